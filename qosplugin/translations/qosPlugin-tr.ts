<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Lütfen Ravost yazılımını Kurulum CD'sinden yeniden yükleyin.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Adlandırılmış kanal bulunamadı, lütfen eklentiyi denetleyin.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Bağlantı karşı taraf tarafından reddedildi. Sunucunun çalıştığından emin olun ve eklenti ayarlarının doğru olduğunu denetleyin.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Hata: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Bilinmeyen menü öğesi</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Bilinmeyen ileti türü</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Bekleyen Değişiklik</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Bilinmiyor</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Kapalı</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Etkinleştir</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Devre Dışı Bırak</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>ayırıcı</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Eksik Bağımsız Değişkenler</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>-pipe anahtarı eksik</translation>
    </message>
    <message>
        <source>Ravost</source>
        <translation>Ravost</translation>
    </message>
    <message>
        <source>Flowvance</source>
        <translation>Flowvance</translation>
    </message>
</context>
</TS>
