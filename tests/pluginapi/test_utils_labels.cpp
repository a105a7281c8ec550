/*
 * Checks how a label's text is found for a locale, from splitting and comparing locale codes up to
 * filling in parameters. Literal tables go through texts() into lists of shared entries, and the
 * functions under test choose or translate from those lists. The fixture adds a translator fed
 * from two files, one stored under a plugin id and one under an empty context, so the same label
 * can give a catalogue answer for one plugin and its own entry for another. Parameter filling
 * builds on both: label and parameters are translated first, then the place markers are replaced.
 */
#include "pluginapi/KxLabels.h"
#include "pluginapi/KxTranslations.h"

#include "tests/pluginapi/test_utils_app.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

namespace api = plugin_api_definition;
using TextList = QSharedPointerList<api::localizedtextText>;

// {lang, text} pairs; a null lang stands for an absent attribute.
TextList texts(const std::vector<std::pair<const char*, const char*>>& entries) {
    TextList list;
    for (const auto& [lang, text] : entries) {
        QSharedPointer<api::localizedtextText> t(new api::localizedtextText);
        // A null lang becomes a null QString, while "" becomes an empty one that is not null. The
        // two compare equal in Qt, and the selection cases expect both to count as unmarked.
        t->lang = lang ? QString::fromUtf8(lang) : QString();
        t->text = QString::fromUtf8(text);
        list.append(t);
    }
    return list;
}

TEST(LocaleCodes, SplitAndCompare) {
    // Only the first separator splits, and it may be either character: "zh_Hant-TW" gives "zh" and
    // "Hant-TW". A missing side is empty, as in "-x" and "es-".
    const struct {
        const char* code;
        const char* language;
        const char* region;
    } splits[] = {
        {"en-US", "en", "US"},
        {"en_US", "en", "US"},
        {"zh-Hant-TW", "zh", "Hant-TW"},
        {"zh_Hant-TW", "zh", "Hant-TW"},
        {"de", "de", ""},
        {"", "", ""},
        {"-x", "", "x"},
        {"es-", "es", ""},
    };
    for (const auto& s : splits) {
        // Both outputs start with old content, so a split that leaves a missing part untouched is
        // caught: "de" has to overwrite region with an empty string.
        QString language = QStringLiteral("stale"), region = QStringLiteral("stale");
        KxShared::splitLocale(QString::fromUtf8(s.code), language, region);
        EXPECT_EQ(language, QString::fromUtf8(s.language)) << s.code;
        EXPECT_EQ(region, QString::fromUtf8(s.region)) << s.code;
    }

    const struct {
        const char* a;
        const char* b;
        bool sameLanguage;
        bool same;
    } pairs[] = {
        {"en-US", "en_US", true, true}, {"en-US", "en-us", true, false}, {"en", "en-GB", true, false},
        {"EN", "en", false, false},     {"de", "de", true, true},        {"pt-BR", "es-BR", false, false},
    };
    for (const auto& p : pairs) {
        // With true only the language part counts, so "en" matches "en-GB". Letter case still
        // matters, which is why "EN" and "en" differ.
        EXPECT_EQ(KxShared::compareLocales(QString::fromUtf8(p.a), QString::fromUtf8(p.b), true), p.sameLanguage)
            << p.a << " " << p.b;
        // With false the region counts as well, but the separator does not: "en-US" equals "en_US"
        // and differs from "en-us".
        EXPECT_EQ(KxShared::compareLocales(QString::fromUtf8(p.a), QString::fromUtf8(p.b), false), p.same)
            << p.a << " " << p.b;
    }
}

TEST(LabelLanguage, BestEntryForTheLocale) {
    // The rows fix a ranking: the exact locale, the bare language, the same language with another
    // region, an unmarked entry, then simply the first entry. Ties differ by rank. The first exact
    // or other-region match is kept, while among bare-language or unmarked entries the last one
    // wins, so {"de", "early"}, {"de", "late"} gives "late" for "de-AT".
    const struct {
        const char* locale;
        std::vector<std::pair<const char*, const char*>> entries;
        const char* expected;  // null: no entry
    } cases[] = {
        {"en-US", {{"en", "Hello"}, {"en-US", "Hi"}, {nullptr, "Yo"}}, "Hi"},
        {"en_US", {{"en", "Hello"}, {"en-US", "Hi"}}, "Hi"},
        {"en-GB", {{"en-US", "US"}, {"en", "plain"}}, "plain"},
        {"en-GB", {{"en-US", "US"}, {"en-AU", "AU"}, {"de", "German"}}, "US"},
        {"fr", {{"en", "English"}, {nullptr, "unmarked"}}, "unmarked"},
        {"fr", {{"en", "English"}, {"de", "German"}}, "English"},
        {"en-us", {{"de", "German"}, {"en-US", "US"}}, "US"},
        {"en-us", {{"en-US", "US"}, {"en", "plain"}}, "plain"},
        {"EN", {{"en", "English"}, {nullptr, "unmarked"}}, "unmarked"},
        {"EN", {{"de", "German"}, {"en", "English"}}, "German"},
        {"ja", {{"de", "only"}}, "only"},
        {"zh-Hant-TW", {{"zh-Hant", "Hant"}, {"zh-Hant-TW", "Hant TW"}}, "Hant TW"},
        {"zh-Hant", {{"zh-Hans", "Hans"}, {"zh-Hant", "Hant"}}, "Hant"},
        {"en-US", {{"en-US", "first"}, {"en_US", "second"}}, "first"},
        {"fr", {{nullptr, "early"}, {"", "late"}, {"en", "English"}}, "late"},
        {"de-AT", {{"de", "early"}, {"de", "late"}, {"de-CH", "CH"}}, "late"},
        {"", {{"en", "English"}, {nullptr, "unmarked"}}, "unmarked"},
        {"de", {}, nullptr},
    };
    for (const auto& c : cases) {
        const TextList list = texts(c.entries);
        const QSharedPointer<api::localizedtextText> best =
            api::getCorrectTranslationOfLocalizedText(list, QString::fromUtf8(c.locale));
        // An empty list has no best entry. The row ends here because everything below dereferences
        // the result.
        if (!c.expected) {
            EXPECT_TRUE(best.isNull()) << c.locale;
            continue;
        }
        ASSERT_FALSE(best.isNull()) << c.locale;
        EXPECT_EQ(best->text, QString::fromUtf8(c.expected)) << c.locale;
        // The entry itself is handed out, not a copy.
        EXPECT_TRUE(list.contains(best)) << c.locale;
        // Without a plugin and without a matching translator, translate() has to agree with the
        // entry chosen above.
        EXPECT_EQ(api::translate(list, QString::fromUtf8(c.locale), QSharedPointer<api::plugin>()),
                  QString::fromUtf8(c.expected))
            << c.locale;
    }
    // The key of an empty list is a null pointer, so callers have to test it before reading its
    // text.
    EXPECT_TRUE(api::getTranslationKey(TextList()).isNull());
    const TextList two = texts({{"fr", "Bonjour"}, {"en", "Hello"}});
    // Shared pointers compare by address, so this proves that the key is the first entry object
    // and not an equal copy.
    EXPECT_EQ(api::getTranslationKey(two), two.first());
}

// Translators installed in the application win over the label's entries.
class LabelTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        // Translators can only be installed once the application object exists, so this comes
        // first.
        utilstest::app();
        // Keys are percent-encoded: "Count%20%251" is read as "Count %1". The literal is broken
        // before the "e" because a hex escape takes in every hex digit that follows, and "\x9fe"
        // would be one escape.
        dir.write("owner.utf8",
                  "Hello=Hallo vom Katalog\n"
                  "Echo=Echo\n"
                  "Gr\xc3\xbc\xc3\x9f"
                  "e=Greetings\n"
                  "Count%20%251=Anzahl %1\n");
        dir.write("empty-context.utf8", "Unowned=Ohne Besitzer\n");
        translator = new KxShared::CTranslator(nullptr);
        translator->loadUtf8Translations(QStringLiteral("org.example.plugin"),
                                         QString::fromStdString(dir.file("owner.utf8")));
        // The empty context serves lookups made without a plugin.
        translator->loadUtf8Translations(QString(), QString::fromStdString(dir.file("empty-context.utf8")));
        QCoreApplication::installTranslator(translator);
        owner.reset(new api::plugin);
        // The id has to equal the context used for owner.utf8, since that match is what leads a
        // lookup to the file. The other plugin has an id with no entries.
        owner->pluginId = QStringLiteral("org.example.plugin");
        other.reset(new api::plugin);
        other->pluginId = QStringLiteral("org.example.other");
    }
    void TearDown() override {
        // The application must stop using the translator before it is freed.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    testsupport::TempDir dir;
    KxShared::CTranslator* translator = nullptr;
    QSharedPointer<api::plugin> owner;
    QSharedPointer<api::plugin> other;
};

TEST_F(LabelTranslation, TranslatorsWinOverEntries) {
    const QSharedPointer<api::plugin> none;
    // Each row names its plugin by address, so the null pointer can take part like the two fixture
    // plugins. In the row with "Bonjour" first, the key "Bonjour" is unknown, so the entry "Hello"
    // is returned as it stands, although the catalogue could translate that word. "Unowned" is
    // found only without a plugin, as an owner's lookup does not fall back to the empty context.
    const struct {
        std::vector<std::pair<const char*, const char*>> entries;
        const char* locale;
        const QSharedPointer<api::plugin>* by;
        QString expected;
    } cases[] = {
        {{{"en", "Hello"}, {"de", "Hallo"}}, "de", &owner, QStringLiteral("Hallo vom Katalog")},
        {{{"en", "Hello"}, {"de", "Hallo"}}, "en-US", &owner, QStringLiteral("Hallo vom Katalog")},
        {{{"en", "Hello"}, {"de", "Hallo"}}, "de", &other, QStringLiteral("Hallo")},
        {{{"en", "Hello"}, {"de", "Hallo"}}, "de", &none, QStringLiteral("Hallo")},
        // The key is the first entry, whatever its language.
        {{{"fr", "Bonjour"}, {"en", "Hello"}}, "en", &owner, QStringLiteral("Hello")},
        // An answer equal to the key is no translation.
        {{{"en", "Echo"}, {"de", "Echo auf Deutsch"}}, "de", &owner, QStringLiteral("Echo auf Deutsch")},
        {{{nullptr,
           "Gr\xc3\xbc\xc3\x9f"
           "e"}},
         "de",
         &owner,
         QStringLiteral("Greetings")},
        {{{nullptr, "Unowned"}}, "de", &none, QStringLiteral("Ohne Besitzer")},
        {{{nullptr, "Unowned"}}, "de", &owner, QStringLiteral("Unowned")},
    };
    for (const auto& c : cases) {
        const TextList list = texts(c.entries);
        EXPECT_EQ(api::translate(list, QString::fromUtf8(c.locale), *c.by), c.expected)
            << c.entries.front().second << " " << c.locale;
    }

    EXPECT_EQ(api::translate(QStringLiteral("Hello"), owner), QStringLiteral("Hallo vom Katalog"));
    // For a single text, null means no translation, whether the key is missing or its value only
    // repeats it.
    EXPECT_TRUE(api::translate(QStringLiteral("Echo"), owner).isNull());
    EXPECT_TRUE(api::translate(QStringLiteral("Missing"), owner).isNull());

    // An empty list gives an empty string that is not null, unlike the failed lookups above.
    const QString empty = api::translate(TextList(), QStringLiteral("de"), owner);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
}

TEST_F(LabelTranslation, LabelTextFillsParameters) {
    // Markers are filled by rank and not by number, so "%5 and %10" takes the first and second
    // parameter. A marker has at most two digits: "%123" is %12 followed by "3" and gives "A3". A
    // percent sign closing a marker is dropped, even with no parameters, where "100%1%" becomes
    // "100%1". Markers without a parameter stay, and a parameter with no entries fills in as empty
    // text. Filling happens in one pass: replacing one marker after another would turn "Use %1 of
    // %2" with "%2" and "B" into "Use B of B".
    const struct {
        std::vector<std::pair<const char*, const char*>> label;
        std::vector<std::vector<std::pair<const char*, const char*>>> parameters;
        const char* locale;
        QString expected;
    } cases[] = {
        {{{nullptr, "Use %1% of %2"}}, {{{nullptr, "A"}}, {{nullptr, "B"}}}, "en", QStringLiteral("Use A of B")},
        {{{nullptr, "No markers"}}, {{{nullptr, "A"}}}, "en", QStringLiteral("No markers")},
        {{}, {{{nullptr, "A"}}}, "en", QStringLiteral("")},
        {{{nullptr, "%2 then %1 and %1"}},
         {{{nullptr, "X"}}, {{nullptr, "Y"}}},
         "en",
         QStringLiteral("Y then X and X")},
        {{{nullptr, "%5 and %10"}}, {{{nullptr, "A"}}, {{nullptr, "B"}}}, "en", QStringLiteral("A and B")},
        {{{nullptr, "%1%%2%"}}, {{{nullptr, "A"}}, {{nullptr, "B"}}}, "en", QStringLiteral("AB")},
        {{{nullptr, "%1 %2"}}, {{{nullptr, "A"}}}, "en", QStringLiteral("A %2")},
        {{{nullptr, "Size %1"}}, {{}}, "en", QStringLiteral("Size ")},
        {{{nullptr, "Done 100%1%"}}, {}, "en", QStringLiteral("Done 100%1")},
        {{{nullptr, "%123"}}, {{{nullptr, "A"}}}, "en", QStringLiteral("A3")},
        {{{"en", "%1 of %2"}, {"de", "%1 von %2"}},
         {{{"en", "one"}, {"de", "eins"}}, {{"en", "two"}, {"de", "zwei"}}},
         "de-DE",
         QStringLiteral("eins von zwei")},
        // Parameters go through the translators too.
        {{{nullptr, "Say %1"}}, {{{"en", "Hello"}, {"de", "Hallo"}}}, "en", QStringLiteral("Say Hallo vom Katalog")},
        {{{nullptr, "Count %1"}}, {{{nullptr, "7"}}}, "en", QStringLiteral("Anzahl 7")},
        // A parameter that looks like a place marker stays as it is.
        {{{nullptr, "Use %1 of %2"}}, {{{nullptr, "%2"}}, {{nullptr, "B"}}}, "en", QStringLiteral("Use %2 of B")},
    };
    for (const auto& c : cases) {
        api::parameterizableText label;
        label.texts = texts(c.label);
        // The order of appending decides which marker a parameter fills.
        for (const auto& p : c.parameters) label.parameters.append(texts(p));
        // The label may have no entries, so the failure message tests for that before calling
        // front().
        EXPECT_EQ(label.getText(QString::fromUtf8(c.locale), owner), c.expected)
            << (c.label.empty() ? "(empty)" : c.label.front().second);
    }
}

}  // namespace
