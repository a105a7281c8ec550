<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ro">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Reinstalați software-ul Ravost de pe CD-ul de instalare.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Canalul denumit nu a fost găsit. Verificați pluginul.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Conexiunea a fost refuzată de partenerul de comunicare. Asigurați-vă că serverul rulează și verificați dacă setările pluginului sunt corecte.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Eroare: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Element de meniu necunoscut</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Tip de mesaj necunoscut</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Modificare în așteptare</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Necunoscut</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Dezactivat</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Activare</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Dezactivare</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>separator</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Argumente lipsă</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Lipsește opțiunea -pipe</translation>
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
