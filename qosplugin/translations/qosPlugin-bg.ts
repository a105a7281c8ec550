<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="bg">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Моля, инсталирайте отново софтуера на Ravost от инсталационния компактдиск.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Именуваният канал не е намерен. Моля, проверете приставката.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Връзката е отказана от отсрещната страна. Уверете се, че сървърът работи, и проверете дали настройките на приставката са правилни.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Грешка: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Неизвестен елемент от менюто</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Неизвестен тип съобщение</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Предстояща промяна</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Изключено</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включване</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Изключване</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>разделител</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Липсващи аргументи</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Липсва превключвателят -pipe</translation>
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
