/*
 * Turns a parsed message or plug-in definition into text by trying the concrete types one after
 * another and joining the fields of the first that matches. Nested labels, menu items and update
 * entries are rendered by their own helpers, which call each other down to the innermost item.
 * Objects are only read and stay with the caller. The expected texts in the tests are compared
 * character by character, so a change of field name, order or spacing here has to be made there
 * too.
 */
#pragma once
// Renders any plug-in API object as one line of text so that tests can
// compare whole objects (null texts show as ~, texts in quotes).

#include <QString>
#include <QStringList>

#include "pluginapi/PluginApiDefinition.h"

namespace apitest {

using namespace plugin_api_definition;

// Separates an attribute that was not given (null) from one given as empty: the first shows as ~,
// the second as ''. Quotes inside the text are not escaped.
inline QString q(const QString& s) { return s.isNull() ? QStringLiteral("~") : "'" + s + "'"; }
inline QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

// Keeps the order of the document, as in ['en-us':'a','en-US':'b']. A text without a language
// shows as ~:'Hi' and an empty list as [].
inline QString describeTexts(const QSharedPointerList<localizedtextText>& list) {
    QStringList parts;
    for (const auto& t : list) parts << q(t->lang) + ":" + q(t->text);
    return "[" + parts.join(",") + "]";
}

// The same form for graphics, with the path in place of the text: [~:'/r.png'].
inline QString describePaths(const QSharedPointerList<localizedpathPath>& list) {
    QStringList parts;
    for (const auto& p : list) parts << q(p->lang) + ":" + q(p->path);
    return "[" + parts.join(",") + "]";
}

// A missing label gives "nolabel", while a label without texts gives "[]". Each parameter is
// itself a list of texts and follows after a %, for example ['en':'Use %1% of %2']%[~:'A'].
inline QString describeLabel(const QSharedPointer<parameterizableText>& label) {
    if (!label) return QStringLiteral("nolabel");
    QString s = describeTexts(label->texts);
    for (const auto& parameter : label->parameters) s += "%" + describeTexts(parameter);
    return s;
}

// Declared early because describeItems and describeItem call each other for nested menus.
inline QString describeItem(const QSharedPointer<menuitem>& item);

inline QString describeItems(const QSharedPointerList<menuitem>& items) {
    QStringList parts;
    for (const auto& i : items) parts << describeItem(i);
    return "[" + parts.join(",") + "]";
}

// Renders one item and, through its children, the whole menu below it. Graphics and children
// appear only when there are some, which keeps the expected texts of simple items short.
inline QString describeItem(const QSharedPointer<menuitem>& item) {
    if (!item) return QStringLiteral("noitem");
    QString s = "item(owner=" + q(item->pluginId) + " id=" + q(item->id) + " desc=" + q(item->description) +
                " en=" + b(item->enabled) + " ch=" + b(item->checked) + " ca=" + b(item->checkable) +
                " grp=" + q(item->menuGroup) + " label=" + describeLabel(item->label);
    if (!item->leftGraphic.isEmpty()) s += " left=" + describePaths(item->leftGraphic);
    if (!item->rightGraphic.isEmpty()) s += " right=" + describePaths(item->rightGraphic);
    if (!item->children.isEmpty()) s += " children=" + describeItems(item->children);
    return s + ")";
}

// Takes a plain pointer so that callers can pass data() of a shared pointer; a null one means that
// no such update was given.
inline QString describeUpdate(const updateItem* u) {
    if (!u) return QStringLiteral("none");
    return "upd(url=" + q(u->url) + " id=" + q(u->id) + " label=" + q(u->label) + " ver=" + q(u->version) +
           " desc=" + q(u->description) + " args=" + q(u->arguments) + " sig=" + q(u->signature) +
           " sev=" + QString::number(u->severity) + ")";
}

// pid, mid and desc are written by most messages; shorten them.
#define APITEST_IDS(o) ("pid=" + q((o)->pluginId) + " mid=" + q((o)->messageId))

// The first matching cast wins, so a type derived from another one listed here would have to be
// tried before its base. A field that a branch leaves out cannot be checked by any test that
// compares this text.
inline QString describe(const xmlObject* object) {
    if (!object) return QStringLiteral("null");
    if (auto* o = dynamic_cast<const hello*>(object))
        return "hello " + APITEST_IDS(o) + " desc=" + q(o->description) + " api=" + q(o->apiVersion);
    // Qualified because the C library has a global function of the same name; the same holds for
    // remove below.
    if (auto* o = dynamic_cast<const plugin_api_definition::exit*>(object))
        return "exit " + APITEST_IDS(o) + " desc=" + q(o->description);
    if (auto* o = dynamic_cast<const language*>(object))
        return "language " + APITEST_IDS(o) + " desc=" + q(o->description) + " lang=" + q(o->lang);
    if (auto* o = dynamic_cast<const action*>(object))
        return "action " + APITEST_IDS(o) + " desc=" + q(o->description) + " item=" + q(o->itemId);
    if (auto* o = dynamic_cast<const response*>(object))
        return "response " + APITEST_IDS(o) + " desc=" + q(o->description) + " result=" + q(o->result);
    if (auto* o = dynamic_cast<const plugin_api_definition::remove*>(object))
        return "remove " + APITEST_IDS(o) + " desc=" + q(o->description) + " item=" + q(o->itemId);
    if (auto* o = dynamic_cast<const clearall*>(object))
        return "clearall " + APITEST_IDS(o) + " desc=" + q(o->description);
    if (auto* o = dynamic_cast<const getmenus*>(object))
        return "getmenus " + APITEST_IDS(o) + " desc=" + q(o->description);
    // For this type and the next three the text consists of the ids alone.
    if (auto* o = dynamic_cast<const resetmenu*>(object)) return "resetmenu " + APITEST_IDS(o);
    if (auto* o = dynamic_cast<const getstatusicon*>(object)) return "getstatusicon " + APITEST_IDS(o);
    if (auto* o = dynamic_cast<const getpluginslist*>(object)) return "getpluginslist " + APITEST_IDS(o);
    if (auto* o = dynamic_cast<const setManagerPlugin*>(object)) return "setManagerPlugin " + APITEST_IDS(o);
    if (auto* o = dynamic_cast<const buttonPressed*>(object))
        return "buttonPressed " + APITEST_IDS(o) + " desc=" + q(o->description) + " pressed=" + q(o->pressedButton);
    // The description is not part of this text, so a document that gives one looks the same as one
    // without.
    if (auto* o = dynamic_cast<const setstatusicon*>(object))
        return "setstatusicon " + APITEST_IDS(o) + " path=" + q(o->path);
    // The paths are plain strings without a language and are joined without quotes; the durations
    // are numbers.
    if (auto* o = dynamic_cast<const setstatusiconanimate*>(object))
        return "setstatusiconanimate " + APITEST_IDS(o) + " paths=[" + o->paths.join(",") +
               "] animate=" + QString::number(o->animateDuration) + " frame=" + QString::number(o->frameDuration);
    if (auto* o = dynamic_cast<const updateFirmware*>(object))
        return "updateFirmware " + APITEST_IDS(o) + " local=" + q(o->localPath);
    if (auto* o = dynamic_cast<const updateFirmwareStarted*>(object))
        return "updateFirmwareStarted " + APITEST_IDS(o) + " seconds=" + QString::number(o->seconds);
    // The code is text here, unlike the seconds above, so leading zeros as in '007' stay visible.
    if (auto* o = dynamic_cast<const updateFirmwareFailed*>(object))
        return "updateFirmwareFailed " + APITEST_IDS(o) + " code=" + q(o->code);
    if (auto* o = dynamic_cast<const add*>(object))
        return "add " + APITEST_IDS(o) + " desc=" + q(o->description) + " parent=" + q(o->parentId) + " " +
               describeItem(o->item);
    if (auto* o = dynamic_cast<const insert*>(object))
        return "insert " + APITEST_IDS(o) + " desc=" + q(o->description) + " parent=" + q(o->parentId) +
               " before=" + q(o->insertBeforeId) + " " + describeItem(o->item);
    if (auto* o = dynamic_cast<const modify*>(object))
        return "modify " + APITEST_IDS(o) + " desc=" + q(o->description) + " " + describeItem(o->item);
    if (auto* o = dynamic_cast<const menu*>(object))
        return "menu " + APITEST_IDS(o) + " desc=" + q(o->description) + " parent=" + q(o->parentId) + " " +
               describeItems(o->items);
    if (auto* o = dynamic_cast<const alert*>(object))
        return "alert " + APITEST_IDS(o) + " desc=" + q(o->description) + " item=" + q(o->itemId) +
               " message=" + describeLabel(o->message);
    // Each button has its own label, address and type; an address that was not given shows as ~.
    if (auto* o = dynamic_cast<const messageBox*>(object)) {
        QStringList buttons;
        for (const auto& button : o->buttons)
            buttons << "button(" + describeLabel(button->customText) + " url=" + q(button->url) +
                           " type=" + q(button->buttonType) + ")";
        return "messageBox " + APITEST_IDS(o) + " desc=" + q(o->description) + " item=" + q(o->itemId) +
               " title=" + describeLabel(o->title) + " body=" + describeLabel(o->body) +
               " center=" + b(o->centerButtons) + " buttons=[" + buttons.join(",") + "]";
    }
    if (auto* o = dynamic_cast<const settooltip*>(object))
        return "settooltip " + APITEST_IDS(o) + " text=" + describeLabel(o->tooltiptext);
    if (auto* o = dynamic_cast<const pluginslist*>(object)) {
        QStringList entries;
        for (const auto& e : o->plugins)
            entries << "entry(" + q(e->pluginId) + " " + q(e->label) + " " + q(e->apiVersion) + " " +
                           q(e->pluginVersion) + ")";
        return "pluginslist " + APITEST_IDS(o) + " [" + entries.join(",") + "]";
    }
    // The entries are lent to describeUpdate through data(), so the shared pointers keep them. The
    // application and firmware updates may be null and then show as "none".
    if (auto* o = dynamic_cast<const setupdatelist*>(object)) {
        QStringList entries;
        for (const auto& e : o->pluginUpdates) entries << describeUpdate(e.data());
        return "setupdatelist " + APITEST_IDS(o) + " user=" + b(o->userRequested) + " plugins=[" + entries.join(",") +
               "] app=" + describeUpdate(o->appUpdate.data()) + " firmware=" + describeUpdate(o->firmwareUpdate.data());
    }
    // A definition is written without a message id, so the macro for the ids is not used. Numbers
    // such as the API version, autorun and the sort order are kept as text and appear in quotes.
    if (auto* o = dynamic_cast<const plugin*>(object)) {
        QString target = QStringLiteral("notarget");
        if (o->targetexecutable)
            target = "target(" + q(o->targetexecutable->path) + " autorun=" + q(o->targetexecutable->autorun) + ")";
        return "plugin pid=" + q(o->pluginId) + " api=" + q(o->apiVersion) + " ver=" + q(o->pluginVersion) + " " +
               target + " label=" + describeLabel(o->label) + " sort=" + b(o->sortmenuitems) + " group=" + q(o->group) +
               " order=" + q(o->sortOrder) + " items=" + describeItems(o->initialMenuItems);
    }
    // A type without a branch above gives a text that matches no expectation, so the comparison
    // fails visibly.
    return QStringLiteral("unknown");
}

}  // namespace apitest
