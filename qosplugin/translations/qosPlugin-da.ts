<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="da">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Geninstaller Ravost-softwaren fra installations-cd'en.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Den navngivne pipe blev ikke fundet. Kontrollér plug-in'et.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Forbindelsen blev afvist af modparten. Sørg for, at serveren kører, og kontrollér, at plug-in'ets indstillinger er korrekte.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Fejl: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Ukendt menupunkt</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Ukendt meddelelsestype</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Ændring afventer</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Ukendt</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Fra</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivér</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Deaktiver</translation>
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
        <translation>Manglende argumenter</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Parameteren -pipe mangler</translation>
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
