<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hr">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Ponovno instalirajte softver Ravost s instalacijskog CD-a.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Imenovana cijev nije pronađena. Provjerite dodatak.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Druga strana odbila je vezu. Provjerite radi li poslužitelj i jesu li postavke dodatka ispravne.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Pogreška: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>U redu</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Nepoznata stavka izbornika</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Nepoznata vrsta poruke</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Promjena na čekanju</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Nepoznato</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Isključeno</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Omogući</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Onemogući</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>razdjelnik</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Nedostaju argumenti</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Nedostaje prekidač -pipe</translation>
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
