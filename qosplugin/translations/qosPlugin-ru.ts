<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Переустановите программное обеспечение Ravost с установочного компакт-диска.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Именованный канал не найден. Проверьте подключаемый модуль.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Удалённая сторона отклонила подключение. Убедитесь, что сервер запущен, и проверьте правильность настроек подключаемого модуля.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Ошибка: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Неизвестный пункт меню</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Неизвестный тип сообщения</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Ожидается изменение</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>разделитель</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Отсутствуют аргументы</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Отсутствует параметр -pipe</translation>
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
