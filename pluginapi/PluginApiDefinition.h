#pragma once
// Object model of the host's plug-in XML API: one class per root element of a
// message or definition document, the pieces they are made of, and the
// registry of plug-in definitions that menu items look their owner up in.

#include <QList>
#include <QMap>
#include <QSharedData>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// Holder of every repeated child of the plug-in API objects.
template <typename T>
class QSharedPointerList : public QList<QSharedPointer<T>> {
public:
    QSharedPointerList() = default;
    QSharedPointerList(const QSharedPointerList& other) = default;
    QSharedPointerList& operator=(const QSharedPointerList& other) = default;
};

namespace plugin_api_definition {

class plugin;

// Base of every message and definition class. The QSharedData reference
// count is not used: objects are shared through QSharedPointer.
class xmlObject : public QSharedData {
public:
    xmlObject() = default;
    virtual ~xmlObject();
};

// One "text" element of a label: a text in one language.
class localizedtextText : public xmlObject {
public:
    localizedtextText() = default;
    QString lang;
    QString text;
};

// One "path" element of a left or right graphic: a picture in one language.
class localizedpathPath : public xmlObject {
public:
    localizedpathPath() = default;
    QString lang;
    QString path;
};

// A label of the API ("label", "message", "title", "body"): its texts in
// several languages plus, for each %n place marker, the texts of a parameter.
class parameterizableText {
public:
    parameterizableText() = default;

    QSharedPointerList<localizedtextText> texts;
    QList<QSharedPointerList<localizedtextText>> parameters;

    // The text to show for a locale with the parameters filled in. Defined
    // with the label translation helpers (KxShared), which own the choice of
    // language and the translators it consults.
    QString getText(const QString& locale, const QSharedPointer<plugin>& owner) const;
};

class menuitem : public xmlObject {
public:
    explicit menuitem(const QString& pluginId);

    void set_label(parameterizableText* value);
    // Refers to a registered definition without owning it.
    void set_parentPlugin(plugin* value);

    QString pluginId;
    QSharedPointer<plugin> parentPlugin;
    QSharedPointer<parameterizableText> label;
    QSharedPointerList<localizedpathPath> leftGraphic;
    QSharedPointerList<localizedpathPath> rightGraphic;
    QSharedPointerList<menuitem> children;
    QString id;
    QString description;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    QString menuGroup;
};

// ---- messages with attributes only ----

class hello : public xmlObject {
public:
    QString pluginId, messageId, description, apiVersion;
};

class exit : public xmlObject {
public:
    QString pluginId, messageId, description;
};

class language : public xmlObject {
public:
    QString pluginId, messageId, description, lang;
};

class action : public xmlObject {
public:
    QString pluginId, messageId, description, itemId;
};

class response : public xmlObject {
public:
    QString pluginId, messageId, description, result;
};

class remove : public xmlObject {
public:
    QString pluginId, messageId, description, itemId;
};

class clearall : public xmlObject {
public:
    QString pluginId, messageId, description;
};

class getmenus : public xmlObject {
public:
    QString pluginId, messageId, description;
};

class resetmenu : public xmlObject {
public:
    QString pluginId, messageId;
};

class getstatusicon : public xmlObject {
public:
    QString pluginId, messageId;
};

class getpluginslist : public xmlObject {
public:
    QString pluginId, messageId;
};

class setManagerPlugin : public xmlObject {
public:
    QString pluginId, messageId;
};

class buttonPressed : public xmlObject {
public:
    QString pluginId, messageId, description, pressedButton;
};

class setstatusicon : public xmlObject {
public:
    QString path, pluginId, messageId;
};

class setstatusiconanimate : public xmlObject {
public:
    QStringList paths;
    QString pluginId, messageId;
    int frameDuration = 0;
    int animateDuration = 0;
};

class updateFirmware : public xmlObject {
public:
    QString pluginId, messageId, localPath;
};

class updateFirmwareStarted : public xmlObject {
public:
    QString pluginId, messageId;
    int seconds = 0;
};

class updateFirmwareFailed : public xmlObject {
public:
    QString pluginId, messageId, code;
};

// ---- menu messages ----

class add : public xmlObject {
public:
    void set_item(menuitem* value);
    QSharedPointer<menuitem> item;
    QString pluginId, messageId, description, parentId;
};

class insert : public xmlObject {
public:
    void set_item(menuitem* value);
    QSharedPointer<menuitem> item;
    QString pluginId, messageId, description, parentId, insertBeforeId;
};

class modify : public xmlObject {
public:
    void set_item(menuitem* value);
    QSharedPointer<menuitem> item;
    QString pluginId, messageId, description;
};

class menu : public xmlObject {
public:
    QSharedPointerList<menuitem> items;
    QString pluginId, messageId, description, parentId;
};

// ---- control and dialog messages ----

class alert : public xmlObject {
public:
    void set_message(parameterizableText* value);
    QSharedPointer<parameterizableText> message;
    QString pluginId, messageId, description, itemId;
};

class dlgButton : public xmlObject {
public:
    void set_customText(parameterizableText* value);
    QSharedPointer<parameterizableText> customText;
    QString url, buttonType;
};

class messageBox : public xmlObject {
public:
    void set_title(parameterizableText* value);
    void set_body(parameterizableText* value);
    QString pluginId, messageId, description, itemId;
    QSharedPointer<parameterizableText> title;
    QSharedPointer<parameterizableText> body;
    bool centerButtons = false;
    QSharedPointerList<dlgButton> buttons;
};

class settooltip : public xmlObject {
public:
    void set_tooltiptext(parameterizableText* value);
    QString pluginId, messageId;
    QSharedPointer<parameterizableText> tooltiptext;
};

// ---- plug-in lists and updates ----

class pluginListItem : public xmlObject {
public:
    QString pluginId, apiVersion, label, pluginVersion;
};

class pluginslist : public xmlObject {
public:
    QString pluginId, messageId;
    QSharedPointerList<pluginListItem> plugins;
};

class updateItem : public xmlObject {
public:
    QString url, version, label, id, description, arguments, signature;
    int severity = 0;
};

class appUpdateItem : public updateItem {};
class firmwareUpdateItem : public updateItem {};
class pluginUpdateItem : public updateItem {};

class setupdatelist : public xmlObject {
public:
    void set_appUpdate(appUpdateItem* value);
    void set_firmwareUpdate(firmwareUpdateItem* value);
    QString pluginId, messageId;
    bool userRequested = false;
    QSharedPointerList<pluginUpdateItem> pluginUpdates;
    QSharedPointer<appUpdateItem> appUpdate;
    QSharedPointer<firmwareUpdateItem> firmwareUpdate;
};

// ---- plug-in definition ----

class pluginTargetexecutable : public xmlObject {
public:
    QString path, autorun;
};

class plugin : public xmlObject {
public:
    plugin() = default;
    // Leaves the registry under this definition's id.
    ~plugin() override;

    void set_label(parameterizableText* value);
    void set_targetexecutable(pluginTargetexecutable* value);

    QSharedPointer<parameterizableText> label;
    QSharedPointer<pluginTargetexecutable> targetexecutable;
    QSharedPointerList<menuitem> initialMenuItems;
    QString pluginId, apiVersion, pluginVersion;
    bool sortmenuitems = true;
    QString group, sortOrder;
};

// Registry of plug-in definitions by id; it does not own them.
extern QMap<QString, plugin*> fPlugins;

void addPlugin(plugin* definition);
void removePlugin(plugin* definition);
plugin* findPlugin(const QString& id);

}  // namespace plugin_api_definition
