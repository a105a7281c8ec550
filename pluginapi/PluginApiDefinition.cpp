/*
 * Keeps the registry of plug-in definitions and hands child objects over to their owners. The set_
 * methods put a raw pointer into a shared pointer, which deletes it later, so callers must not
 * delete it themselves; only a menu item's parent is held without ownership.
 */
#include "pluginapi/PluginApiDefinition.h"

namespace plugin_api_definition {

QMap<QString, plugin*> fPlugins;

xmlObject::~xmlObject() = default;

namespace {
// Owner of a registered definition seen from a menu item: never deletes.
void noDelete(plugin*) {}
}  // namespace

// The owner is looked up just once, here: a definition registered later leaves parentPlugin null
// until set_parentPlugin is called.
menuitem::menuitem(const QString& owner) : pluginId(owner) { set_parentPlugin(findPlugin(owner)); }

void menuitem::set_label(parameterizableText* value) { label.reset(value); }

void menuitem::set_parentPlugin(plugin* value) {
    if (value)
        parentPlugin = QSharedPointer<plugin>(value, noDelete);
    else
        parentPlugin.reset();
}

void add::set_item(menuitem* value) { item.reset(value); }
void insert::set_item(menuitem* value) { item.reset(value); }
void modify::set_item(menuitem* value) { item.reset(value); }

void alert::set_message(parameterizableText* value) { message.reset(value); }
void dlgButton::set_customText(parameterizableText* value) { customText.reset(value); }
void messageBox::set_title(parameterizableText* value) { title.reset(value); }
void messageBox::set_body(parameterizableText* value) { body.reset(value); }
void settooltip::set_tooltiptext(parameterizableText* value) { tooltiptext.reset(value); }

void setupdatelist::set_appUpdate(appUpdateItem* value) { appUpdate.reset(value); }
void setupdatelist::set_firmwareUpdate(firmwareUpdateItem* value) { firmwareUpdate.reset(value); }

plugin::~plugin() { removePlugin(this); }

void plugin::set_label(parameterizableText* value) { label.reset(value); }
void plugin::set_targetexecutable(pluginTargetexecutable* value) { targetexecutable.reset(value); }

void addPlugin(plugin* definition) {
    if (!definition) return;
    // Stored under the id of this moment; the id must stay unchanged while registered, because
    // removal goes by it. An entry already under that id is replaced.
    fPlugins.insert(definition->pluginId, definition);
}

void removePlugin(plugin* definition) {
    if (!definition) return;
    fPlugins.remove(definition->pluginId);
}

plugin* findPlugin(const QString& id) { return fPlugins.value(id, nullptr); }

}  // namespace plugin_api_definition
