<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sl">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Znova namestite programsko opremo Ravost z namestitvenega CD-ja.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Poimenovane cevi ni bilo mogoče najti. Preverite vtičnik.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Povezavo je druga stran zavrnila. Prepričajte se, da strežnik deluje, in preverite, ali so nastavitve vtičnika pravilne.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Napaka: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>V redu</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Neznan element menija</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Neznana vrsta sporočila</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Sprememba v teku</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Neznano</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Izklopljeno</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Omogoči</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Onemogoči</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>ločilo</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Manjkajoči argumenti</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Manjka stikalo -pipe</translation>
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
