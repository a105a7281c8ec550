<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Поново инсталирајте софтвер Ravost са инсталационог CD-а.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Именована цев није пронађена. Проверите прикључак.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Друга страна је одбила везу. Проверите да ли сервер ради и да ли су подешавања прикључка исправна.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Грешка: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>У реду</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Непозната ставка менија</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Непозната врста поруке</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Промена на чекању</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Непознато</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Искључено</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Омогући</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Онемогући</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>раздвајач</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Недостају аргументи</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Недостаје прекидач -pipe</translation>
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
