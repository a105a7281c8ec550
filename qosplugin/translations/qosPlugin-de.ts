<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Bitte installieren Sie die Ravost-Software von der Setup-CD neu.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Die Named Pipe wurde nicht gefunden. Bitte überprüfen Sie das Plug-in.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Die Verbindung wurde von der Gegenstelle abgelehnt. Stellen Sie sicher, dass der Server läuft, und prüfen Sie, ob die Einstellungen des Plug-ins korrekt sind.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Fehler: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Unbekannter Menüeintrag</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Unbekannter Nachrichtentyp</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Änderung ausstehend</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Deaktivieren</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>Trennlinie</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Fehlende Argumente</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Schalter -pipe fehlt</translation>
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
