<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Installeer de Ravost-software opnieuw vanaf de installatie-cd.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>De named pipe is niet gevonden. Controleer de plug-in.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>De verbinding is geweigerd door de andere kant. Controleer of de server actief is en of de instellingen van de plug-in juist zijn.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Fout: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Onbekend menu-item</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Onbekend berichttype</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Wijziging in behandeling</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Onbekend</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Uit</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Inschakelen</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Uitschakelen</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>scheidingslijn</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Ontbrekende argumenten</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Optie -pipe ontbreekt</translation>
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
