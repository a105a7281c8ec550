<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_CA">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>Veuillez réinstaller le logiciel Ravost à partir du CD d'installation.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>Le canal nommé est introuvable, veuillez vérifier le plugiciel.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>La connexion a été refusée par l'homologue. Assurez-vous que le serveur est en marche et que les paramètres du plugiciel sont corrects.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>Erreur : %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>Élément de menu inconnu</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>Type de message inconnu</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance : </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>Modification en attente</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Inconnu</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Activer</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Désactiver</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>séparateur</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>Arguments manquants</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>Option -pipe manquante</translation>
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
