// Menu items, menu lists and the add, insert, modify and menu messages.
#include <memory>

#include "pluginapi/NParser.h"
#include "pluginapi/NParserInternal.h"

namespace plugin_api_definition {

using detail::AttributeReader;
using detail::setFlag;

// Turns the XML for menus into menuitem trees and into the add, insert, modify and menu messages
// that carry them. loadMenuItem reads one element and loads its "children" list through
// loadNamedMenu and loadMenuList, which call loadMenuItem again for each entry, so the recursion
// follows the nesting of the document. The four message loaders find their root by name, read
// attributes through one AttributeReader and then load their items. Failure travels upwards: one
// bad item at any depth makes the whole load fail. The ok flag is cleared on entry and set only on
// success, and may be null.
menuitem* NParser::loadMenuItem(QString pluginId, const QDomElement& element, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    AttributeReader reader(element, errors);
    const QString id = reader.required(QStringLiteral("id"));
    const QString description = reader.optional(QStringLiteral("description"));
    const QString enabled = reader.optional(QStringLiteral("enabled"), QStringLiteral("true"));
    const QString checked = reader.optional(QStringLiteral("checked"), QStringLiteral("false"));
    const QString checkable = reader.optional(QStringLiteral("checkable"), QStringLiteral("false"));
    // A failed read makes the later ones return at once, so a single check after the last read
    // covers the whole group.
    const QString menuGroup = reader.optional(QStringLiteral("menu-group"), QStringLiteral(""));
    if (reader.failed()) return nullptr;

    bool stepOk = false;
    // The label is held by a unique_ptr because three more steps can still return early; each of
    // those returns then frees it.
    std::unique_ptr<parameterizableText> label(loadParameterizableText(element, errors, true, &stepOk));
    if (!stepOk) return nullptr;
    QSharedPointerList<localizedpathPath> left =
        loadLocalizedPath(element, QStringLiteral("left-graphic"), errors, false, &stepOk);
    if (!stepOk) return nullptr;
    QSharedPointerList<localizedpathPath> right =
        loadLocalizedPath(element, QStringLiteral("right-graphic"), errors, false, &stepOk);
    if (!stepOk) return nullptr;
    QSharedPointerList<menuitem> children =
        loadNamedMenu(pluginId, element, QStringLiteral("children"), errors, false, &stepOk);
    if (!stepOk) return nullptr;

    // The raw object is created after the last early return, so no failure path has to delete it.
    // The caller receives it as an owning pointer.
    auto* item = new menuitem(pluginId);
    item->id = id;
    item->description = description;
    item->enabled = toBool(enabled);
    item->checked = toBool(checked);
    item->checkable = toBool(checkable);
    // The reader can hand back a null string, and this line replaces it so that the group is not
    // stored as null.
    item->menuGroup = menuGroup.isNull() ? QStringLiteral("") : menuGroup;
    item->set_label(label.release());
    item->leftGraphic = left;
    item->rightGraphic = right;
    item->children = children;
    setFlag(ok, true);
    return item;
}

// Loads the direct "menu-item" children of listElement in document order; elements with other
// names are skipped without a message. An empty returned list is ambiguous, since it can mean
// failure or simply no entries, so callers must look at ok.
QSharedPointerList<menuitem> NParser::loadMenuList(QString pluginId, const QDomElement& listElement,
                                                   QStringList& errors, bool required, bool* ok) {
    setFlag(ok, false);
    QSharedPointerList<menuitem> result;
    const QString itemName = QStringLiteral("menu-item");
    for (QDomElement child = listElement.firstChildElement(itemName); !child.isNull();
         child = child.nextSiblingElement(itemName)) {
        bool itemOk = false;
        std::unique_ptr<menuitem> item(loadMenuItem(pluginId, child, errors, &itemOk));
        if (!itemOk || !item) {
            // The list is all or nothing. If the second of three entries fails, the first is
            // dropped with the list, the third is never read, and ok stays false.
            result.clear();
            return result;
        }
        result.append(QSharedPointer<menuitem>(item.release()));
    }
    // An empty list is an error only when it is required; otherwise it falls through to success.
    if (required && result.isEmpty()) {
        errors.append(detail::missingElementText().arg(itemName, listElement.tagName()));
        return result;
    }
    setFlag(ok, true);
    return result;
}

// Finds the first child of owner called name and loads its entries; a second list of the same name
// is not looked at. An absent list is success with no items when it is optional. When it is
// required, the message names the list and its owner, for example 'children' and 'menu-item',
// whereas a list that is present but empty is reported by loadMenuList as lacking 'menu-item'.
QSharedPointerList<menuitem> NParser::loadNamedMenu(QString pluginId, const QDomElement& owner, QString name,
                                                    QStringList& errors, bool required, bool* ok) {
    setFlag(ok, false);
    const QDomElement list = owner.firstChildElement(name);
    if (list.isNull()) {
        if (required) errors.append(detail::missingElementText().arg(name, owner.tagName()));
        setFlag(ok, !required);
        return {};
    }
    return loadMenuList(pluginId, list, errors, required, ok);
}

namespace {

// The loaders of add, insert and modify: the root by its name, its ids and
// description, then the attributes only that message has (`readMore`), then
// the item child, owned by the message's plug-in.
template <typename Message, typename ReadMore>
xmlObject* loadItemMessage(const QDomDocument& document, const char* rootName, QStringList& errors, bool* ok,
                           ReadMore readMore) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QLatin1String(rootName));
    // A root of another name gives null and a false flag but adds nothing to errors, so an empty
    // error list does not prove success.
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    auto message = std::make_unique<Message>();
    message->pluginId = reader.required(QStringLiteral("plug-in-id"));
    message->messageId = reader.required(QStringLiteral("message-id"));
    message->description = reader.optional(QStringLiteral("description"));
    // The extra reads go through the same reader and come before the failed() check, so that check
    // covers them too. The unique_ptr frees the half-filled message if it trips.
    readMore(reader, *message);
    if (reader.failed()) return nullptr;
    bool itemOk = false;
    // The plug-in id must have been read by now, because the item and its children are created
    // with it. Here the "item" element is itself the menu item. It is passed on without a null
    // test, so the outcome for an absent one is left to loadMenuItem.
    std::unique_ptr<menuitem> item(
        NParser::loadMenuItem(message->pluginId, root.firstChildElement(QStringLiteral("item")), errors, &itemOk));
    if (!itemOk || !item) return nullptr;
    message->set_item(item.release());
    setFlag(ok, true);
    return message.release();
}

}  // namespace

xmlObject* NParser::loadAdd(const QDomDocument& document, QStringList& errors, bool* ok) {
    return loadItemMessage<add>(document, "add", errors, ok, [](AttributeReader& reader, add& message) {
        message.parentId = reader.optional(QStringLiteral("parent-id"));
    });
}

xmlObject* NParser::loadInsert(const QDomDocument& document, QStringList& errors, bool* ok) {
    return loadItemMessage<insert>(document, "insert", errors, ok, [](AttributeReader& reader, insert& message) {
        message.parentId = reader.optional(QStringLiteral("parent-id"));
        const QString before = reader.optional(QStringLiteral("insert-before-id"), QStringLiteral(""));
        message.insertBeforeId = before.isNull() ? QStringLiteral("") : before;
    });
}

// Adds no attributes of its own, so the callback is empty and neither a parent id nor a position
// is read.
xmlObject* NParser::loadModify(const QDomDocument& document, QStringList& errors, bool* ok) {
    return loadItemMessage<modify>(document, "modify", errors, ok, [](AttributeReader&, modify&) {});
}

xmlObject* NParser::loadMenu(const QDomDocument& document, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QStringLiteral("menu"));
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    const QString pluginId = reader.required(QStringLiteral("plug-in-id"));
    const QString messageId = reader.required(QStringLiteral("message-id"));
    const QString description = reader.optional(QStringLiteral("description"));
    const QString parentId = reader.optional(QStringLiteral("parent-id"));
    if (reader.failed()) return nullptr;
    bool itemsOk = false;
    // Unlike in the add, insert and modify messages, "item" here is a wrapper whose "menu-item"
    // children are the entries. It is optional: a menu without it loads successfully with an empty
    // list.
    QSharedPointerList<menuitem> items = loadNamedMenu(pluginId, root, QStringLiteral("item"), errors, false, &itemsOk);
    if (!itemsOk) return nullptr;
    auto* message = new menu;
    message->pluginId = pluginId;
    message->messageId = messageId;
    message->description = description;
    message->parentId = parentId;
    message->items = items;
    setFlag(ok, true);
    return message;
}

}  // namespace plugin_api_definition
