<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Zainstaluj ponownie oprogramowanie Ravost z instalacyjnej płyty CD.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Nie znaleziono potoku nazwanego. Sprawdź wtyczkę.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Połączenie zostało odrzucone przez drugą stronę. Upewnij się, że serwer działa, i sprawdź, czy ustawienia wtyczki są poprawne.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Błąd: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Nieznany element menu</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Nieznany typ komunikatu</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Zmiana w toku</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Nieznany</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Wyłączone</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Włącz</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Wyłącz</translation>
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
        <translation>Brak argumentów</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Brak przełącznika -pipe</translation>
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
