// Alerts, dialogs, tool tips, animated icons, plug-in lists, update lists and
// plug-in definitions.
#include <memory>

#include "pluginapi/NParser.h"
#include "pluginapi/NParserInternal.h"

namespace plugin_api_definition {

using detail::AttributeReader;
using detail::setFlag;

namespace {
// Builds message objects and plug-in definitions from XML documents. The loaders clear ok, locate
// their element, read attributes through an AttributeReader and child elements through helper
// loaders, and create the final object only once nothing can fail any more. Until then the pieces
// sit in smart pointers or lists, so an early return frees them. Apart from loadPlugin, the
// loaders that take a document return null without a message when the root has another name, so
// callers must test the result and not just errors. Plug-in definitions take one further step:
// they are registered and then made the owners of their initial menu items.
constexpr int kMaxInt = 2147483647;
}

// The message text is loaded before the attributes, so when both are faulty only the text is
// reported and the attributes are not examined.
xmlObject* NParser::loadAlert(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("alert"));
    if (root.isNull()) return nullptr;
    bool textOk = false;
    std::unique_ptr<parameterizableText> text(
        loadParameterizableText(QStringLiteral("message"), root, errors, true, &textOk));
    if (!textOk) return nullptr;
    AttributeReader reader(root, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString messageId = reader.required(QStringLiteral("message-id"));
    const QString description = reader.optional(QStringLiteral("description"));
    const QString itemId = reader.required(QStringLiteral("item-id"));
    if (reader.failed()) return nullptr;
    auto* message = new alert;
    message->set_message(text.release());
    message->pluginId = pluginId;
    message->messageId = messageId;
    message->description = description;
    message->itemId = itemId;
    setFlag(ok, true);
    return message;
}

// Loads the label from the button element itself, then its attributes. The url may be absent;
// button-type must be present, but its value is stored without being compared with a list of known
// types.
dlgButton* NParser::loadDlgButton(const QDomElement& buttonElement, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    bool labelOk = false;
    std::unique_ptr<parameterizableText> label(loadParameterizableText(buttonElement, errors, true, &labelOk));
    if (!labelOk) return nullptr;
    AttributeReader reader(buttonElement, errors);
    const QString url = reader.optional(QStringLiteral("url"));
    const QString buttonType = reader.required(QStringLiteral("button-type"));
    if (reader.failed()) return nullptr;
    auto* button = new dlgButton;
    button->set_customText(label.release());
    button->url = url;
    button->buttonType = buttonType;
    setFlag(ok, true);
    return button;
}

// Loads title, body, attributes and buttons in that order and stops at the first failure, so
// errors describes the earliest problem in this order and not in document order.
xmlObject* NParser::loadMessageBox(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("message-box"));
    if (root.isNull()) return nullptr;
    bool stepOk = false;
    std::unique_ptr<parameterizableText> title(
        loadParameterizableText(QStringLiteral("title"), root, errors, true, &stepOk));
    if (!stepOk) return nullptr;
    // The title is already held at this point; if the body fails, its unique_ptr frees it on
    // return.
    std::unique_ptr<parameterizableText> body(
        loadParameterizableText(QStringLiteral("body"), root, errors, true, &stepOk));
    if (!stepOk) return nullptr;
    AttributeReader reader(root, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString messageId = reader.required(QStringLiteral("message-id"));
    const QString description = reader.optional(QStringLiteral("description"));
    const QString itemId = reader.required(QStringLiteral("item-id"));
    const bool centerButtons = reader.boolean(QStringLiteral("center-buttons"), false);
    if (reader.failed()) return nullptr;

    QSharedPointerList<dlgButton> buttons;
    const QString buttonName = QStringLiteral("button");
    // When there is no "buttons" element this is a null element, which has no children, so the
    // loop does not run and the box loads with an empty button list.
    const QDomElement buttonList = root.firstChildElement(QStringLiteral("buttons"));
    for (QDomElement child = buttonList.firstChildElement(buttonName); !child.isNull();
         child = child.nextSiblingElement(buttonName)) {
        bool buttonOk = false;
        std::unique_ptr<dlgButton> button(loadDlgButton(child, errors, &buttonOk));
        // One bad button rejects the whole box. With three buttons and a faulty second one, the
        // first is freed along with the list and the third is not read.
        if (!buttonOk || !button) return nullptr;
        buttons.append(QSharedPointer<dlgButton>(button.release()));
    }

    auto* message = new messageBox;
    message->pluginId = pluginId;
    message->messageId = messageId;
    message->description = description;
    message->itemId = itemId;
    // release() gives up the local ownership, so from here on the text is in the hands of the
    // message. Nothing below can return early.
    message->set_title(title.release());
    message->set_body(body.release());
    message->centerButtons = centerButtons;
    message->buttons = buttons;
    setFlag(ok, true);
    return message;
}

// Here the attributes come first and the text last, the reverse of loadAlert, so a missing id is
// reported before the text is looked at.
xmlObject* NParser::loadSetTooltipText(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("settooltip"));
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    const QString messageId = reader.required(QStringLiteral("message-id"));
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    if (reader.failed()) return nullptr;
    bool textOk = false;
    parameterizableText* text = loadParameterizableText(QStringLiteral("message"), root, errors, true, &textOk);
    if (!textOk) return nullptr;
    auto* message = new settooltip;
    message->messageId = messageId;
    message->pluginId = pluginId;
    message->set_tooltiptext(text);
    setFlag(ok, true);
    return message;
}

// Needs at least one "path" child, kept in document order. The ids are checked before the paths
// and the durations after them, so a bad duration is reported only when ids and paths are in
// order.
xmlObject* NParser::loadSetStatusIconAnimate(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("setstatusiconanimate"));
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString messageId = reader.required(QStringLiteral("message-id"));
    if (reader.failed()) return nullptr;
    QStringList paths;
    const QString pathName = QStringLiteral("path");
    for (QDomElement child = root.firstChildElement(pathName); !child.isNull();
         child = child.nextSiblingElement(pathName))
        paths.append(getText(child));
    if (paths.isEmpty()) {
        errors.append(detail::missingElementText().arg(QStringLiteral("paths"), root.tagName()));
        return nullptr;
    }
    // The same reader continues here; it has not failed so far, or the function would have
    // returned above. 10000 and 100 are the defaults passed for absent attributes. If the first
    // read fails, the second is skipped and adds no further message.
    const QString animate = reader.intRange(QStringLiteral("animate-duration"), false, 0, kMaxInt, 10000);
    const QString frame = reader.intRange(QStringLiteral("frame-duration"), false, 0, kMaxInt, 100);
    if (reader.failed()) return nullptr;
    auto* message = new setstatusiconanimate;
    message->pluginId = pluginId;
    message->messageId = messageId;
    message->paths = paths;
    // The conversion result is not tested here, because both strings have passed a range check
    // from 0 to kMaxInt and so fit an int. The conversion must stay below the failed() check: a
    // failed read yields an empty string, which toInt would turn into 0.
    message->animateDuration = animate.toInt();
    message->frameDuration = frame.toInt();
    setFlag(ok, true);
    return message;
}

// Loads a flat list of plug-in entries. The id on the root belongs to the message, while each
// entry carries its own id in an attribute of the same name.
xmlObject* NParser::loadPluginsList(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("pluginslist"));
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString messageId = reader.required(QStringLiteral("message-id"));
    if (reader.failed()) return nullptr;
    QSharedPointerList<pluginListItem> entries;
    const QString entryName = QStringLiteral("plug-in");
    // An absent "plug-ins" element behaves like an empty one: the loop is skipped and the message
    // succeeds with no entries.
    const QDomElement list = root.firstChildElement(QStringLiteral("plug-ins"));
    for (QDomElement child = list.firstChildElement(entryName); !child.isNull();
         child = child.nextSiblingElement(entryName)) {
        // Each entry needs its own reader, since a reader is bound to one element.
        AttributeReader entryReader(child, errors);
        auto entry = QSharedPointer<pluginListItem>::create();
        entry->pluginId = entryReader.required(QStringLiteral("plug-in-id"));
        entry->label = entryReader.required(QStringLiteral("label"));
        // The version is taken as plain text here, without the integer range check that
        // loadPluginEle applies to the attribute of the same name.
        entry->apiVersion = entryReader.required(QStringLiteral("api-version"));
        entry->pluginVersion = entryReader.required(QStringLiteral("plug-in-version"));
        if (entryReader.failed()) return nullptr;
        entries.append(entry);
    }
    auto* message = new pluginslist;
    message->pluginId = pluginId;
    message->messageId = messageId;
    message->plugins = entries;
    setFlag(ok, true);
    return message;
}

namespace {

// Reads the attributes of one update entry into `item`; false on failure.
bool readUpdateEntry(const QDomElement& element, updateItem& item, QStringList& errors) {
    // Works on the base type so that plug-in, application and firmware updates share one set of
    // attributes. On failure the item is left partly filled, so callers must discard it, as
    // loadSetUpdateList does by returning null.
    AttributeReader reader(element, errors);
    item.url = reader.required(QStringLiteral("url"));
    item.id = reader.required(QStringLiteral("id"));
    item.label = reader.required(QStringLiteral("label"));
    item.version = reader.required(QStringLiteral("version"));
    item.description = reader.optional(QStringLiteral("description"));
    item.arguments = reader.optional(QStringLiteral("arguments"));
    item.signature = reader.optional(QStringLiteral("signature"));
    const QString severity = reader.intRange(QStringLiteral("severity"), false, 0, kMaxInt, QStringLiteral("0"));
    // If an earlier read failed, severity is empty and converts to 0. That is harmless only
    // because the return value reports the failure.
    item.severity = severity.toInt();
    return !reader.failed();
}

}  // namespace

// Sorts the children of the root into any number of plug-in updates, at most one application
// update and at most one firmware update. None of the three kinds has to be present, so an empty
// update list is valid.
xmlObject* NParser::loadSetUpdateList(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("set-update-list"));
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString messageId = reader.required(QStringLiteral("message-id"));
    const bool userRequested = reader.boolean(QStringLiteral("user-requested"), false);
    if (reader.failed()) return nullptr;

    QSharedPointerList<pluginUpdateItem> pluginUpdates;
    std::unique_ptr<appUpdateItem> appUpdate;
    std::unique_ptr<firmwareUpdateItem> firmwareUpdate;
    // This walks every child element instead of filtering by name, which is what allows an unknown
    // tag to be noticed further down.
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("plugin_update")) {
            auto entry = QSharedPointer<pluginUpdateItem>::create();
            if (!readUpdateEntry(child, *entry, errors)) return nullptr;
            pluginUpdates.append(entry);
        } else if (tag == QLatin1String("app_update")) {
            auto entry = std::make_unique<appUpdateItem>();
            if (!readUpdateEntry(child, *entry, errors)) return nullptr;
            // The duplicate test comes after the entry has been read, so a second app_update with
            // a missing url is reported for the url and not as a duplicate. For app_update,
            // plugin_update, app_update, all well formed, the third adds the message, null is
            // returned and the first two are freed.
            if (appUpdate) {
                errors.append(QStringLiteral("only 1 app_update is allowed"));
                return nullptr;
            }
            appUpdate = std::move(entry);
        } else if (tag == QLatin1String("firmware_update")) {
            auto entry = std::make_unique<firmwareUpdateItem>();
            if (!readUpdateEntry(child, *entry, errors)) return nullptr;
            if (firmwareUpdate) {
                errors.append(QStringLiteral("only 1 firmware_update is allowed"));
                return nullptr;
            }
            firmwareUpdate = std::move(entry);
        } else {
            // An unknown tag rejects the whole list but adds nothing to errors; a new kind of
            // entry needs its own branch above.
            return nullptr;
        }
    }

    auto* message = new setupdatelist;
    message->pluginId = pluginId;
    message->messageId = messageId;
    message->userRequested = userRequested;
    // Either pointer is null when the document had no such entry, so readers of the message must
    // expect that.
    message->set_appUpdate(appUpdate.release());
    message->set_firmwareUpdate(firmwareUpdate.release());
    message->pluginUpdates = pluginUpdates;
    setFlag(ok, true);
    return message;
}

// ---------------------------------------------------------------------------
// Plug-in definitions

pluginTargetexecutable* NParser::loadTargetExecutable(const QDomElement& pluginElement, QStringList& errors, bool* ok) {
    // Loads the mandatory "target-executable" child of a plug-in. An absent element gets its own
    // message, unlike an absent root in the document loaders.
    setFlag(ok, false);
    const QDomElement element = pluginElement.firstChildElement(QStringLiteral("target-executable"));
    if (element.isNull()) {
        errors.append(QObject::tr("Invalid format for plug-in.  No target-executable element found."));
        return nullptr;
    }
    AttributeReader reader(element, errors);
    const QString path = reader.required(QStringLiteral("path"));
    // The value is limited to 0 to 2, with "1" as the default, and is stored as text; a value such
    // as 3 makes the load fail.
    const QString autorun = reader.intRange(QStringLiteral("autorun"), false, 0, 2, QStringLiteral("1"));
    if (reader.failed()) return nullptr;
    auto* target = new pluginTargetexecutable;
    target->path = path;
    target->autorun = autorun;
    setFlag(ok, true);
    return target;
}

namespace {

// Sets the owner on the items and on all their descendants; an empty children list ends the
// recursion. For one item with two children, three items get the owner.
void setOwner(const QSharedPointerList<menuitem>& items, plugin* owner) {
    for (const auto& item : items) {
        item->set_parentPlugin(owner);
        setOwner(item->children, owner);
    }
}

}  // namespace

// Builds a definition from a plug-in element and registers it. Every check comes before the object
// is created, so a faulty element never reaches addPlugin.
plugin* NParser::loadPluginEle(const QDomElement& pluginElement, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    AttributeReader reader(pluginElement, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString apiVersion = reader.intRange(QStringLiteral("api-version"), true, 0, kMaxInt);
    const QString pluginVersion = reader.required(QStringLiteral("plug-in-version"));
    if (reader.failed()) return nullptr;

    bool stepOk = false;
    std::unique_ptr<pluginTargetexecutable> target(loadTargetExecutable(pluginElement, errors, &stepOk));
    if (!stepOk) return nullptr;
    // The label is optional here, in contrast to the label of a menu item; only a failing load
    // stops the definition.
    std::unique_ptr<parameterizableText> label(loadParameterizableText(pluginElement, errors, false, &stepOk));
    if (!stepOk) return nullptr;
    QSharedPointerList<menuitem> initialItems =
        loadNamedMenu(pluginId, pluginElement, QStringLiteral("initial-menu-items"), errors, false, &stepOk);
    if (!stepOk) return nullptr;

    // These reads reuse the reader from the top, after the child elements. A missing group is
    // therefore reported only if the executable, label and initial items have loaded.
    const QString sortmenuitems = reader.optional(QStringLiteral("sortmenuitems"), QStringLiteral("true"));
    const QString group = reader.required(QStringLiteral("group"));
    const QString sortOrder = reader.required(QStringLiteral("sort-order"));
    if (reader.failed()) return nullptr;

    auto* definition = new plugin;
    definition->pluginId = pluginId;
    definition->apiVersion = apiVersion;
    definition->pluginVersion = pluginVersion;
    definition->set_targetexecutable(target.release());
    definition->set_label(label.release());
    definition->initialMenuItems = initialItems;
    definition->sortmenuitems = toBool(sortmenuitems);
    definition->group = group;
    definition->sortOrder = sortOrder;
    // The fields are filled in before registration, so the definition is complete at this point
    // except for the owner links of its menu items. The pointer returned below is this same
    // object, which matters to anyone thinking of deleting it.
    addPlugin(definition);
    // The initial items were made before this definition existed; they
    // belong to it, not to whatever definition held the id before.
    setOwner(definition->initialMenuItems, definition);
    setFlag(ok, true);
    return definition;
}

// Passes the element on even when it is null and leaves it to loadPluginEle to fail and to set ok.
xmlObject* NParser::loadPlugin(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement element = document.firstChildElement(QStringLiteral("plug-in"));
    plugin* definition = loadPluginEle(element, errors, ok);
    // This general message follows on any failure, after the specific one if there is one. A
    // definition without a group, for example, ends with the complaint about the attribute first
    // and this line second.
    if (!definition) errors.append(QObject::tr("Invalid format for plug-in.  No plug-in elements found"));
    return definition;
}

}  // namespace plugin_api_definition
