<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_419">
<context>
    <name>Panel</name>
    <message>
        <source>Hello</source>
        <translation>Hola (419)</translation>
    </message>
</context>
</TS>
