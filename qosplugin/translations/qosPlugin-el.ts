<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="el">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Εγκαταστήστε ξανά το λογισμικό Ravost από το CD εγκατάστασης.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Δεν βρέθηκε η επώνυμη διοχέτευση. Ελέγξτε την προσθήκη.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>Η σύνδεση απορρίφθηκε από το απομακρυσμένο μέρος. Βεβαιωθείτε ότι ο διακομιστής εκτελείται και ελέγξτε ότι οι ρυθμίσεις της προσθήκης είναι σωστές.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Σφάλμα: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Άγνωστο στοιχείο μενού</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Άγνωστος τύπος μηνύματος</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Αλλαγή σε εκκρεμότητα</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Άγνωστο</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Ανενεργό</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Ενεργοποίηση</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Απενεργοποίηση</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>διαχωριστικό</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Λείπουν ορίσματα</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Λείπει ο διακόπτης -pipe</translation>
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
