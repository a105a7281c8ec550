<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sk">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Preinštalujte softvér Ravost z inštalačného disku CD.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Pomenovaný kanál sa nenašiel. Skontrolujte doplnok.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Pripojenie bolo odmietnuté protistranou. Overte, či server beží, a skontrolujte, či sú nastavenia doplnku správne.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Chyba: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Neznáma položka ponuky</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Neznámy typ správy</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Čakajúca zmena</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Neznáme</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Vypnuté</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Zapnúť</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Vypnúť</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>oddeľovač</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Chýbajúce argumenty</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Chýba prepínač -pipe</translation>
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
