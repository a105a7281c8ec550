// The plug-in's compiled-in catalogues and the language the host asks for.

#include <QFile>
#include <QTranslator>

#include <gtest/gtest.h>

#include "tests/qosplugin/plugin_support.h"

using plugintest::PluginRig;

namespace {

// Each name is the ending of a catalogue's resource path, so "fr-CA" stands for
// :/translations/qosPlugin-fr-CA.qm. English is absent because the source texts are English
// already.
const char* const kLocales[] = {"ar",    "bg", "cs", "da", "de", "el", "es", "es-419", "fi",      "fr",
                                "fr-CA", "hr", "hu", "it", "ja", "ko", "nl", "no",     "pl",      "pt",
                                "pt-BR", "ro", "ru", "sk", "sl", "sr", "sv", "tr",     "zh-Hans", "zh-Hant"};

// Context and source together are the key of a translation. Both must match the catalogue to the
// letter, or the lookup comes back empty.
struct Text {
    const char* context;
    const char* source;
};
const Text kTexts[] = {
    {"CQosPlugin", "Please reinstall the Ravost software from the Setup CD."},
    {"CQosPlugin", "The Named Pipe was not found, please check the plugin."},
    {"CQosPlugin",
     "The connection was refused by the peer. Make sure the server is running, and check that the "
     "plugin is running settings are correct."},
    {"CQosPlugin", "Error: %1."},
    {"CQosPlugin", "OK"},
    {"CQosPlugin", "Unknown menu item"},
    {"CQosPlugin", "Unknown Message Type"},
    {"CQosPlugin", "Flowvance: "},
    {"CQosPlugin", "Pending Change"},
    {"CQosPlugin", "Unknown"},
    {"CQosPlugin", "Off"},
    {"CQosPlugin", "Enable"},
    {"CQosPlugin", "Disable"},
    {"CQosPlugin", "separator"},
    {"main", "Missing Arguments"},
    {"main", "-pipe switch missing"},
    {"main", "Ravost"},
    {"main", "Flowvance"},
};

}  // namespace

TEST(PluginCatalogues, EveryLocaleTranslatesEveryText) {
    plugintest::ensureGuiApp();
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/translations/qosPlugin-%1.qm").arg(QLatin1String(locale))));
        int differing = 0;
        for (const Text& text : kTexts) {
            // Asks this one catalogue directly, without installing it, so no other translator can
            // fill a gap.
            const QString translated = translator.translate(text.context, text.source);
            EXPECT_FALSE(translated.isEmpty()) << text.source;
            // A translation that lost its %1 would have no place for the error text to go.
            if (QString::fromUtf8(text.source).contains(QLatin1String("%1"))) {
                EXPECT_TRUE(translated.contains(QLatin1String("%1"))) << text.source;
            }
            // Of the 18 texts at least 10 must differ from the source, which leaves room for up to
            // 8 that stay as they are.
            differing += translated != QLatin1String(text.source) ? 1 : 0;
        }
        // Names stay, but the sentences are in the locale's language.
        EXPECT_GE(differing, 10);
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/translations/qosPlugin-en.qm")));
}

TEST(PluginCatalogues, TheHostsLanguageTranslatesMenuAndConfirmations) {
    struct Case {
        const char* lang;
        const char* label;
        const char* enable;
        const char* unknownItem;
    };
    // The prefix is translated as well as the state: French has a blank before the colon and
    // Chinese a full-width colon. The en-US row expects the source texts, there being no English
    // catalogue.
    const Case cases[] = {
        {"de", "Flowvance: Aus", "Aktivieren", "Unbekannter Menüeintrag"},
        {"fr-CA", "Flowvance : Désactivé", "Activer", "Élément de menu inconnu"},
        {"zh-Hans", "Flowvance：关闭", "启用", "未知菜单项"},
        {"en-US", "Flowvance: Off", "Enable", "Unknown menu item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // A new rig for each row, so no language or menu is carried over from the row before.
        PluginRig rig;
        // Switched off before the plug-in starts, so that the label ends in the translated "Off"
        // instead of a rule's name.
        rig.router.setQosEnabled(false);
        rig.start();
        // Once this response is in, the menu has been sent, as it comes ahead of it; last() below
        // relies on the list not being empty.
        ASSERT_GE(rig.ask(rig.host->sendLanguage(QString::fromUtf8(c.lang))), 0);
        const plugintest::MenuView menu = rig.menusFrom(0).last();
        EXPECT_EQ(menu.label, QString::fromUtf8(c.label));
        // Has to stop the test when the item is missing, since the next line follows the pointer.
        ASSERT_NE(menu.find(QStringLiteral("QOSMenu-Enable")), nullptr);
        EXPECT_EQ(menu.find(QStringLiteral("QOSMenu-Enable"))->label, QString::fromUtf8(c.enable));
        // This id matches no item in the menu, so the response carries the translated error
        // description.
        const int response = rig.ask(rig.host->sendAction(QStringLiteral("QOSMenu-none")));
        ASSERT_GE(response, 0);
        EXPECT_EQ(rig.host->documents().at(response).attribute(QStringLiteral("description")),
                  QString::fromUtf8(c.unknownItem));
    }
}
