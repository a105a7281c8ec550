<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Panel</name>
    <message>
        <source>Hello</source>
        <translation>Hallo (Katalog)</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Leer (Katalog)</translation>
    </message>
    <message>
        <source>Comma</source>
        <translation>Komma (Katalog)</translation>
    </message>
    <message>
        <source>Quoted</source>
        <translation>Zitat (Katalog)</translation>
    </message>
    <message>
        <source>Catalogue only</source>
        <translation>Nur Katalog</translation>
    </message>
    <message numerus="yes">
        <source>%n files</source>
        <translation>
            <numerusform>%n Datei</numerusform>
            <numerusform>%n Dateien</numerusform>
        </translation>
    </message>
</context>
</TS>
