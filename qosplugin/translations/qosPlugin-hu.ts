<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hu">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Telepítse újra a Ravost szoftvert a telepítő CD-ről.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>A névvel ellátott csővezeték nem található. Ellenőrizze a bővítményt.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>A kapcsolatot a másik fél elutasította. Győződjön meg arról, hogy a kiszolgáló fut, és ellenőrizze, hogy a bővítmény beállításai helyesek.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Hiba: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Ismeretlen menüelem</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Ismeretlen üzenettípus</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Függőben lévő módosítás</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Ismeretlen</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Ki</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Engedélyezés</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Letiltás</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>elválasztó</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Hiányzó argumentumok</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Hiányzik a -pipe kapcsoló</translation>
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
