/*
 * Checks how translation files are found, loaded and swapped at run time. A lookup by base name
 * and locale parts picks one catalogue, .utf8 files add entries that override it, and the
 * resulting translators are installed in the application, where later lookups pass through them.
 * The form that returns a translator leaves its release to the test, while the form without a list
 * of loaded files replaces the current translators and deletes the old ones later. All of this is
 * state of the one application object, so the fixture has to undo it after each test.
 */
#include "pluginapi/KxTranslations.h"

#include "tests/pluginapi/test_utils_app.h"
#include "tests/pluginapi/test_utils_locale_support.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Asks all installed translators and returns the source text itself when none answers, so an
// untranslated entry shows up as its own key.
QString tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

class Translations : public ::testing::Test {
protected:
    void SetUp() override { utilstest::app(); }
    // Translators are taken out of the application before they are deleted. The final call
    // replaces the current set with a locale that has no files, as those translators are not in
    // the list and would otherwise answer in the next test.
    void TearDown() override {
        for (QTranslator* t : installed) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        // Leaves no translator of the three-argument form behind.
        KxShared::setCurrentLocale(QStringLiteral("none"), QStringLiteral("xx"));
    }
    utilstest::FakeLocalePlatform platform;
    utilstest::IsolatedLocaleSettings settings;
    // Translators the test has to release. Tests add them right after the null check, so TearDown
    // frees them even if a later check fails.
    QList<QTranslator*> installed;
};

TEST_F(Translations, BestCatalogueInOneFolder) {
    TempDir dir;
    // The content "x" is no valid catalogue, which is enough because the search goes by file name.
    // "qt-it.ts" has the wrong ending and "qtx-it.qm" the wrong base, so asking for "it" finds
    // nothing.
    for (const char* name : {"qt-fr-CA.qm", "qt-fr.qm", "qt-es.qm", "qt-es-419.qm", "qt_pt_BR.qm", "qt-PT.qm",
                             "qt-zh-Hans.qm", "qt-zh-Hant.qm", "qt-it.ts", "qtx-it.qm", "other-sv.qm"})
        dir.write(name, "x");
    ASSERT_TRUE(QDir().mkpath(qs(dir.file("qt-de.qm"))));  // a folder, not a catalogue

    // Language and region are matched without regard to case, and names may use either separator:
    // "pt" with "br" finds "qt_pt_BR.qm". Extra parts do no harm, so "zh", "Hant", "TW" still
    // reaches the Hant file.
    const struct {
        const char* base;
        QStringList parts;
        const char* expected;
    } cases[] = {
        {"qt", {"fr"}, "qt-fr-CA.qm"},  // no region: the first by name
        {"qt", {"fr", "CA"}, "qt-fr-CA.qm"},
        {"qt", {"FR", "ca"}, "qt-fr-CA.qm"},
        {"qt", {"fr", "BE"}, "qt-fr.qm"},  // no regional match: the one without region
        {"qt", {"es", "419"}, "qt-es-419.qm"},
        {"qt", {"es", "ES"}, "qt-es.qm"},
        {"qt", {"pt", "br"}, "qt_pt_BR.qm"},
        {"qt", {"pt"}, "qt-PT.qm"},
        {"qt", {"zh", "Hant"}, "qt-zh-Hant.qm"},
        {"qt", {"zh", "TW"}, "qt-zh-Hans.qm"},  // neither matches, none without region: the first
        {"qt", {"zh", "Hant", "TW"}, "qt-zh-Hant.qm"},
        {"qt", {"it"}, ""},
        {"qt", {"de"}, ""},
        {"qt", {}, ""},
        {"other", {"sv", "FI"}, "other-sv.qm"},  // a single file is taken whatever its region
        {"other", {"fr"}, ""},
    };
    for (const auto& c : cases) {
        const QString found = KxShared::findTranslationFile(QString::fromUtf8(c.base), c.parts, QDir(qs(dir.path())));
        // An empty expected name stands for no match and must not be resolved, since that would
        // yield the folder's own path.
        const QString expected =
            *c.expected ? QDir(qs(dir.path())).absoluteFilePath(QString::fromUtf8(c.expected)) : QString();
        EXPECT_EQ(found, expected) << c.base << " " << c.parts.join(QLatin1Char('/')).toStdString();
    }
}

TEST_F(Translations, CompiledInQtCataloguesAreRegisteredAtStart) {
    const char* locales[] = {"ar",    "bg",    "cs", "da", "de", "dk", "el", "es", "es-419", "fi",      "fr",
                             "fr-CA", "he",    "hr", "hu", "it", "iw", "ja", "ko", "nl",     "no",      "pl",
                             "pt",    "pt-BR", "ro", "ru", "sk", "sl", "sr", "sv", "tr",     "zh-Hans", "zh-Hant"};
    for (const char* locale : locales) {
        const QString path = QStringLiteral(":/translations/qt-%1.qm").arg(QString::fromUtf8(locale));
        // A new translator is loaded for each file and asked directly, without being installed, so
        // no other catalogue can answer in its place.
        QTranslator t;
        EXPECT_TRUE(t.load(path)) << locale;
        const QString cancel = t.translate("QPlatformTheme", "Cancel");
        // These two catalogues are expected to load but to have no text for this entry. An empty
        // answer from a translator means "not found".
        const bool empty = std::string(locale) == "he" || std::string(locale) == "ko";
        EXPECT_EQ(cancel.isEmpty(), empty) << locale;
        EXPECT_NE(cancel, QStringLiteral("Cancel")) << locale;
    }
    // Exact texts show that each name leads to the right language and that characters outside
    // ASCII survive loading.
    const struct {
        const char* locale;
        const char* cancel;
    } samples[] = {{"de", "Abbrechen"}, {"fr-CA", "Annuler"}, {"ja", "キャンセル"}, {"pt-BR", "Cancelar"}};
    for (const auto& s : samples) {
        QTranslator t;
        ASSERT_TRUE(t.load(QStringLiteral(":/translations/qt-%1.qm").arg(QString::fromUtf8(s.locale))));
        EXPECT_EQ(t.translate("QPlatformTheme", "Cancel"), QString::fromUtf8(s.cancel)) << s.locale;
    }

    // Unregistering and registering again shows that the catalogues really come from this
    // resource. The second step must not be left out, because later tests in the same process read
    // the same files.
    EXPECT_EQ(qCleanupResources_qt_translations(), 1);
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/translations/qt-de.qm")));
    EXPECT_EQ(qInitResources_qt_translations(), 1);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/translations/qt-de.qm")));
}

// A catalogue and .utf8 files for German; the files' entries win.
class Utf8Files : public Translations {
protected:
    // The base version runs first because it provides the application object.
    void SetUp() override {
        Translations::SetUp();
        // The part of the file name before the locale becomes the context, here "Panel". Keys are
        // percent-encoded, so "%25n%20files" is "%n files", and a key below [Group] is looked up
        // as "Group/Key". An unquoted comma makes the value a list, while quotes keep it a single
        // text.
        dir.write("translations/Panel-de.utf8",
                  "Hello=Hallo (Datei)\n"
                  "Empty=\n"
                  "Comma=Eins, zwei\n"
                  "Quoted=\"Drei, vier\"\n"
                  "%25n%20files=Eintrag\n"
                  "Only%20file=Gr\xc3\xbc\xc3\x9f"
                  "e aus der Datei\n"
                  "[Group]\n"
                  "Key=Gruppe\n");
        // The region does not have to match: this file is loaded for de-DE as well as for plain
        // "de".
        dir.write("translations/Beta-de-AT.utf8", "X=Beta AT\n");
        // The language has to match as a whole and in lower case, so neither "deu" here nor "DE"
        // in the next file counts as "de".
        dir.write("translations/Gamma-deu.utf8", "X=Gamma\n");
        dir.write("translations/Delta-DE.utf8", "X=Delta\n");
        dir.write("translations/Eps_de_DE.utf8", "X=Eps\n");
        dir.write("translations/Zeta-fr.utf8", "X=Zeta\n");
        // Has the right name but the wrong ending; its different text for "Hello" would show up if
        // it were read.
        dir.write("translations/Panel-de.txt", "Hello=Falsch\n");
    }
    // Gives the absolute form in which loaded files are reported.
    QString file(const char* name) const { return QFileInfo(qs(dir.file(name))).absoluteFilePath(); }
    TempDir dir;
};

TEST_F(Utf8Files, FileEntriesWinOverTheCatalogue) {
    QStringList loaded;
    KxShared::CTranslator* t =
        KxShared::setCurrentLocale(QStringLiteral("sample"), QStringLiteral("de-DE"), &loaded, {qs(dir.path())});
    ASSERT_NE(t, nullptr);
    installed << t;
    // The application is the parent, yet the test may still delete the translator itself, as a
    // QObject leaves its parent when destroyed.
    EXPECT_EQ(t->parent(), QCoreApplication::instance());
    // The catalogue is listed first and the .utf8 files follow by name. The comparison is exact,
    // so a skipped file that was loaded after all would fail here.
    EXPECT_EQ(loaded, (QStringList{QStringLiteral(":/translations/sample-de.qm"), file("translations/Beta-de-AT.utf8"),
                                   file("translations/Eps_de_DE.utf8"), file("translations/Panel-de.utf8")}));

    // An expected text equal to the source marks an entry that nobody translates. The rows for
    // Gamma, Delta and Zeta show in this way that their files were left out.
    const struct {
        const char* context;
        const char* source;
        QString expected;
    } cases[] = {
        {"Panel", "Hello", QStringLiteral("Hallo (Datei)")},
        {"Panel", "Empty", QStringLiteral("Leer (Katalog)")},   // empty value: the catalogue's
        {"Panel", "Comma", QStringLiteral("Komma (Katalog)")},  // a list is no entry
        {"Panel", "Quoted", QStringLiteral("Drei, vier")},
        {"Panel", "Catalogue only", QStringLiteral("Nur Katalog")},
        {"Panel", "Only file", QStringLiteral("Gr\u00fc\u00dfe aus der Datei")},
        {"Panel", "Group/Key", QStringLiteral("Gruppe")},
        {"Panel", "Unknown", QStringLiteral("Unknown")},
        {"Beta", "X", QStringLiteral("Beta AT")},
        {"Eps", "X", QStringLiteral("Eps")},
        {"Gamma", "X", QStringLiteral("X")},
        {"Delta", "X", QStringLiteral("X")},
        {"Zeta", "X", QStringLiteral("X")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tr(c.context, c.source), c.expected) << c.context << "/" << c.source;
        // The translator on its own returns an empty string where the application falls back to
        // the source text, so such rows are converted before comparing.
        EXPECT_EQ(t->translate(c.context, c.source), c.expected == QString::fromUtf8(c.source) ? QString() : c.expected)
            << c.context << "/" << c.source;
    }
    // Plural lookups go to the catalogue only.
    EXPECT_EQ(QCoreApplication::translate("Panel", "%n files", nullptr, 2), QStringLiteral("2 Dateien"));
    EXPECT_EQ(QCoreApplication::translate("Panel", "%n files", nullptr, 1), QStringLiteral("1 Datei"));
    // Without a count the same key is an ordinary lookup, and the file's entry wins again.
    EXPECT_EQ(QCoreApplication::translate("Panel", "%n files"), QStringLiteral("Eintrag"));
}

TEST_F(Utf8Files, FilesAloneMakeATranslatorAndNothingMakesNone) {
    QStringList loaded;
    // No catalogue named "files" exists; the .utf8 files are enough.
    KxShared::CTranslator* t = KxShared::setCurrentLocale(QStringLiteral("files"), QStringLiteral("de"), &loaded,
                                                          {qs(dir.path()), qs(dir.file("missing"))});
    ASSERT_NE(t, nullptr);
    installed << t;
    // The three files are those of Beta, Eps and Panel. The folder that does not exist is passed
    // over without making the call fail.
    EXPECT_EQ(loaded.size(), 3);
    EXPECT_EQ(tr("Panel", "Hello"), QStringLiteral("Hallo (Datei)"));
    // The file's value is empty and no catalogue stands behind it, so the source text comes back.
    EXPECT_EQ(tr("Panel", "Empty"), QStringLiteral("Empty"));

    // Neither "" nor "-_-" contains a language, and no file exists for "it" or "sv". Each case has
    // to give no translator at all, not an empty one.
    for (const char* locale : {"it", "", "-_-", "sv-SE"}) {
        // The list still holds the files of the previous successful call.
        loaded.clear();
        EXPECT_EQ(
            KxShared::setCurrentLocale(QStringLiteral("files"), QString::fromUtf8(locale), &loaded, {qs(dir.path())}),
            nullptr)
            << locale;
        EXPECT_TRUE(loaded.isEmpty()) << locale;
    }
    // A language with pattern characters matches literally.
    EXPECT_EQ(KxShared::setCurrentLocale(QStringLiteral("files"), QStringLiteral("d."), nullptr, {qs(dir.path())}),
              nullptr);
    // Taken as a wildcard, "*" would match each file in the folder, just as "d." would match "de"
    // as a regular expression.
    EXPECT_EQ(KxShared::setCurrentLocale(QStringLiteral("files"), QStringLiteral("*"), nullptr, {qs(dir.path())}),
              nullptr);
}

TEST_F(Utf8Files, ReplacingTranslatorsKeepsAddedOnes) {
    // addTranslation takes no locale and follows the system, so this has to be set before it is
    // called.
    platform.set({QStringLiteral("es")}, QStringLiteral("es_ES"));
    QStringList loaded;
    QString description;
    KxShared::CTranslator* added = KxShared::addTranslation(QStringLiteral("sample"), &loaded, &description);
    ASSERT_NE(added, nullptr);
    installed << added;
    EXPECT_EQ(loaded, QStringList{QStringLiteral(":/translations/sample-es.qm")});
    EXPECT_TRUE(description.contains(QStringLiteral("Tolvexin Language: es-ES")));

    // An empty locale means the system's choice: the override, then the setting, then the
    // platform's Spanish. Qt asks the most recently installed translator first, so the current one
    // answers before the added Spanish one, which fills the gaps. With "it" there is no sample
    // catalogue and "Hello" falls through to "Hola", while Qt's own catalogue does exist and gives
    // "Annulla".
    const struct {
        const char* locale;
        const char* setting;  // TestUILanguage, null: absent
        const char* override_;
        QString hello;
        QString cancel;
        QString catalogueOnly;
    } steps[] = {
        {"de", nullptr, "", QStringLiteral("Hallo (Datei)"), QStringLiteral("Abbrechen"),
         QStringLiteral("Nur Katalog")},
        {"fr", nullptr, "", QStringLiteral("Bonjour"), QStringLiteral("Annuler"), QStringLiteral("Catalogue only")},
        {"", nullptr, "", QStringLiteral("Hola"), QStringLiteral("Cancelar"), QStringLiteral("Catalogue only")},
        {"", "de", "", QStringLiteral("Hallo (Datei)"), QStringLiteral("Abbrechen"), QStringLiteral("Nur Katalog")},
        {"", "", "", QStringLiteral("Hola"), QStringLiteral("Cancelar"), QStringLiteral("Catalogue only")},
        {"", "de", "zh_Hans", QStringLiteral("\u4f60\u597d"), QStringLiteral("\u53d6\u6d88"),
         QStringLiteral("Catalogue only")},
        {"it", nullptr, "", QStringLiteral("Hola"), QStringLiteral("Annulla"), QStringLiteral("Catalogue only")},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.locale) + " setting " + (s.setting ? s.setting : "(absent)") + " override " +
                     s.override_);
        // Setting and override both persist, so each step states them anew and does not inherit
        // the previous step's values.
        if (s.setting)
            utilstest::IsolatedLocaleSettings::setTestLanguage(QString::fromUtf8(s.setting));
        else
            utilstest::IsolatedLocaleSettings::clearTestLanguage();
        KxShared::setLocaleOverride(QString::fromUtf8(s.override_));
        // This form also swaps Qt's own catalogue, which is why the "Cancel" column follows the
        // locale.
        KxShared::setCurrentLocale(QStringLiteral("sample"), QString::fromUtf8(s.locale), {qs(dir.path())});
        EXPECT_EQ(tr("Panel", "Hello"), s.hello);
        EXPECT_EQ(tr("QPlatformTheme", "Cancel"), s.cancel);
        EXPECT_EQ(tr("Panel", "Catalogue only"), s.catalogueOnly);
        // The added translator stays whatever the current locale.
        EXPECT_EQ(tr("Panel", "Only system"), QStringLiteral("Solo sistema (es)"));
    }
}

TEST_F(Utf8Files, ReplacedTranslatorsAreDeletedLater) {
    // Translators replaced in earlier tests may still be waiting for deletion as children of the
    // application. They are flushed first, or the count of 2 below would not hold.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KxShared::setCurrentLocale(QStringLiteral("sample"), QStringLiteral("de"), {qs(dir.path())});
    // A QPointer turns null when its object is destroyed, so deletion can be checked without
    // touching freed memory.
    QList<QPointer<QTranslator>> first;
    for (QObject* child : QCoreApplication::instance()->children())
        if (auto* t = qobject_cast<KxShared::CTranslator*>(child)) first << t;
    ASSERT_EQ(first.size(), 2);  // "sample" and Qt's own

    KxShared::setCurrentLocale(QStringLiteral("sample"), QStringLiteral("fr"), {qs(dir.path())});
    EXPECT_EQ(tr("Panel", "Hello"), QStringLiteral("Bonjour"));
    // No event loop runs in the test, so the pending deletions have to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& t : first) EXPECT_TRUE(t.isNull());
}

}  // namespace
