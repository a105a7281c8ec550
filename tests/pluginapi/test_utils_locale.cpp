/*
 * Checks how the user's locale is worked out and which catalogue files it leads to. Most tests put
 * a fake platform with fixed answers in place of the system, and settings redirected to a private
 * folder keep the machine's own choices out. The first preferred language and the current locale
 * identifier are combined into a code, which a stored setting and then a program-wide override can
 * replace. The last test installs no fake platform, so the code is derived from environment
 * variables instead.
 */
#include "pluginapi/KxLocale.h"
#include "pluginapi/KxTranslations.h"

#include "tests/pluginapi/test_utils_app.h"
#include "tests/pluginapi/test_utils_locale_support.h"
#include "tests/support/ScopedEnv.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;
using utilstest::FakeLocalePlatform;
using utilstest::IsolatedLocaleSettings;

// The members are built before SetUp runs, so the fake platform and the redirected settings are in
// place by the time the application is requested. Each test gets a new fixture, and so starts with
// no setting and no override.
class LocaleDetection : public ::testing::Test {
protected:
    void SetUp() override { utilstest::app(); }
    FakeLocalePlatform platform;
    IsolatedLocaleSettings settings;
};

QStringList partsOf(const QString& code) {
    // Empty parts are skipped, so "" gives an empty list and "zh-Hant-TW" gives three parts.
    return code.split(QRegularExpression(QStringLiteral("_|-")), Qt::SkipEmptyParts);
}

QString catalogueName(const QString& base, const QString& code) {
    // No folder is passed, so the search uses the function's default place. An empty path is kept
    // apart as "no match", and a hit is cut down to its file name to suit the tables.
    const QString path = KxShared::findTranslationFile(base, partsOf(code));
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

// Platform languages and locales give the locale code, and the code picks the
// catalogues from those compiled in (Qt's own "qt-*" and the test's "sample-*").
TEST_F(LocaleDetection, PlatformPreferencesGiveLocaleCodeAndCatalogues) {
    // A region in the preferred language wins over the identifier's: "pt-BR" with "de_DE" gives
    // BR. For Spanish, the rows with MX, AR and US yield 419 while ES stays, and English with
    // "es_MX" keeps MX. Both Norwegian forms, nb and nn, become "no". In the last rows the buffer
    // must also hold the terminator, so a ten-character region does not fit in 10 bytes and is
    // dropped without falling back to US. If the language is dropped, the whole code is empty.
    const struct {
        const char* preferred;   // first preferred language
        const char* identifier;  // current locale
        const char* language;
        const char* region;
        const char* code;
        const char* qtCatalogue;
        const char* sampleCatalogue;
    } cases[] = {
        {"nb-NO", "nb_NO", "no", "NO", "no-NO", "qt-no.qm", "sample-no.qm"},
        {"nn", "nn_NO", "no", "NO", "no-NO", "qt-no.qm", "sample-no.qm"},
        {"es", "es_MX", "es", "419", "es-419", "qt-es-419.qm", "sample-es-419.qm"},
        {"es", "es_AR", "es", "419", "es-419", "qt-es-419.qm", "sample-es-419.qm"},
        {"es-US", "en_US", "es", "419", "es-419", "qt-es-419.qm", "sample-es-419.qm"},
        {"es", "es_ES", "es", "ES", "es-ES", "qt-es.qm", "sample-es.qm"},
        // Region codes are compared exactly.
        {"es", "es_mx", "es", "mx", "es-mx", "qt-es.qm", "sample-es.qm"},
        {"en", "es_MX", "en", "MX", "en-MX", "", ""},
        {"pt-BR", "de_DE", "pt", "BR", "pt-BR", "qt-pt-BR.qm", ""},
        {"pt", "pt_PT", "pt", "PT", "pt-PT", "qt-pt.qm", ""},
        {"zh-Hans", "zh_CN", "zh", "Hans", "zh-Hans", "qt-zh-Hans.qm", "sample-zh-Hans.qm"},
        {"zh-Hant-TW", "zh_TW", "zh", "Hant-TW", "zh-Hant-TW", "qt-zh-Hant.qm", "sample-zh-Hans.qm"},
        {"en", "en_US", "en", "US", "en-US", "", ""},
        {"fr", "fr_FR", "fr", "FR", "fr-FR", "qt-fr.qm", "sample-fr.qm"},
        {"fr", "fr_CA", "fr", "CA", "fr-CA", "qt-fr-CA.qm", "sample-fr.qm"},
        {"de_AT", "de_AT", "de", "AT", "de-AT", "qt-de.qm", "sample-de.qm"},
        // An identifier without separator carries no region.
        {"de", "de", "de", "", "de", "qt-de.qm", "sample-de.qm"},
        {"", "", "", "", "", "", ""},
        // Codes that do not fit the 10-byte buffers are left out.
        {"abcdefghijk", "en_US", "", "US", "", "", ""},
        {"en-abcdefghij", "en_US", "en", "", "en", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preferred) + " / " + c.identifier);
        // The second preferred language is there to be ignored; no expected value contains "it".
        platform.set(QStringList{QString::fromUtf8(c.preferred), QStringLiteral("it")},
                     QString::fromUtf8(c.identifier));
        EXPECT_EQ(KxShared::getLanguageName(), QByteArray(c.language));
        // The preset value shows that the identifier is written in every case, even when it is
        // empty.
        QString identifier = QStringLiteral("unchanged");
        EXPECT_EQ(KxShared::getRegion(QStringLiteral("ignored"), &identifier), QByteArray(c.region));
        EXPECT_EQ(identifier, QString::fromUtf8(c.identifier));
        EXPECT_EQ(KxShared::getLocaleName(), QByteArray(c.code));
        // With neither a setting nor an override present, the system locale is the plain platform
        // code. Passing null for the description is allowed.
        EXPECT_EQ(KxShared::determineSystemLocale(nullptr), QString::fromUtf8(c.code));
        EXPECT_EQ(catalogueName(QStringLiteral("qt"), QString::fromUtf8(c.code)), QString::fromUtf8(c.qtCatalogue));
        EXPECT_EQ(catalogueName(QStringLiteral("sample"), QString::fromUtf8(c.code)),
                  QString::fromUtf8(c.sampleCatalogue));
    }
}

TEST_F(LocaleDetection, PlatformFunctionsRespectTheBufferLength) {
    // The two answers disagree on purpose: the region has to come from "de-CH" and not from
    // "fr_FR".
    platform.set({QStringLiteral("de-CH")}, QStringLiteral("fr_FR"));
    // The length includes the terminator, so "de" and "CH" need 3. A value that does not fit is
    // left out whole and never cut short. The language call still returns 0 then, while the region
    // call returns 2.
    const struct {
        unsigned length;
        const char* language;
        int regionResult;
        const char* region;
    } cases[] = {
        {1, "", 2, ""},
        {2, "", 2, ""},
        {3, "de", 0, "CH"},
        {10, "de", 0, "CH"},
    };
    for (const auto& c : cases) {
        // The buffer is larger than the greatest length tested, 10, so the byte at index length is
        // always valid to read and shows any write past the end.
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(getLanguage(buffer, c.length), 0);
        EXPECT_STREQ(buffer, c.language) << c.length;
        // The language call has to clear the rest of the given length: for 10 and "de", bytes 2 to
        // 9 are zero.
        for (unsigned i = static_cast<unsigned>(std::strlen(c.language)); i < c.length; ++i)
            EXPECT_EQ(buffer[i], '\0') << "byte " << i << " of " << c.length;
        EXPECT_EQ(buffer[c.length], 'x') << "wrote beyond the buffer of " << c.length;

        // Refilling removes the zeros left by the language call, which could otherwise pass for a
        // correct region result.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(getRegion(buffer, c.length), c.regionResult) << c.length;
        EXPECT_STREQ(buffer, c.region) << c.length;
        EXPECT_EQ(buffer[c.length], 'x') << "wrote beyond the buffer of " << c.length;
    }
}

TEST_F(LocaleDetection, SettingAndOverrideWinInOrder) {
    platform.set({QStringLiteral("es")}, QStringLiteral("es_MX"));
    // The override beats the setting, and the setting beats the platform's es-419. An empty string
    // counts as absent for both.
    const struct {
        const char* setting;  // null: key absent
        const char* override_;
        const char* expected;
        bool registryLine;
        bool overrideLine;
    } cases[] = {
        {nullptr, "", "es-419", false, false}, {"de", "", "de", true, false},      {"", "", "es-419", false, false},
        {"de", "fr-CA", "fr-CA", true, true},  {nullptr, "ja", "ja", false, true}, {"", "ja", "ja", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(absent)") + " / " + c.override_);
        // The stored setting outlives a single pass of the loop, so each row either writes it or
        // removes it.
        if (c.setting)
            IsolatedLocaleSettings::setTestLanguage(QString::fromUtf8(c.setting));
        else
            IsolatedLocaleSettings::clearTestLanguage();
        KxShared::setLocaleOverride(QString::fromUtf8(c.override_));
        EXPECT_EQ(KxShared::gLocaleOverride, QString::fromUtf8(c.override_));

        EXPECT_EQ(KxShared::determineSystemLocale(nullptr), QString::fromUtf8(c.expected));
        // Text already in the description has to survive, as the details are appended to it.
        QString description = QStringLiteral("start");
        EXPECT_EQ(KxShared::determineSystemLocale(&description), QString::fromUtf8(c.expected));
        // The detected es-419 is reported even when the setting or the override decides the
        // result.
        EXPECT_TRUE(description.startsWith(QStringLiteral("start<br>Tolvexin Language: es-419<br>")))
            << description.toStdString();
        EXPECT_TRUE(
            description.contains(QStringLiteral("<br>TolvexinDescription: Spanish(es_MX) determined from Format<br>")))
            << description.toStdString();
        EXPECT_TRUE(description.contains(QStringLiteral("<br>LangID: 0xffffffff<br>Qt Region: ")));
        // Each non-empty setting in the table is "de", so the literal text is enough here.
        EXPECT_EQ(description.contains(QStringLiteral("<br>Registry Override: de")), c.registryLine);
        EXPECT_EQ(description.contains(QStringLiteral("<br>Local Override: ") + QString::fromUtf8(c.override_)),
                  c.overrideLine);
    }
}

TEST_F(LocaleDetection, DescriptionFallsBackToTheLocaleName) {
    // A known locale is described by its name and the platform identifier. "zz" is no known
    // language, so the second case falls back to the code built from the preferred language, not
    // to "en_US".
    platform.set({QStringLiteral("de-AT")}, QStringLiteral("de_AT"));
    EXPECT_EQ(KxShared::getLocaleDescription(), QStringLiteral("German (Austria)(de_AT) determined from Format"));
    platform.set({QStringLiteral("zz-QQ")}, QStringLiteral("en_US"));
    EXPECT_EQ(KxShared::getLocaleDescription(), QStringLiteral("zz-QQ"));
}

// The environment platform reads the variables the C library reads.
TEST(EnvironmentLocale, VariablesGiveLanguagesAndCurrentLocale) {
    // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty variable counts as unset. LANGUAGE
    // changes only the preferred languages: "::es" with LANG es_MX skips the empty items, prefers
    // "es" and still takes its region from es_MX, giving es-419. Encoding and modifier are cut
    // off, and Chinese regions turn into a script in the preferred language only. C and POSIX mean
    // no locale, so LC_ALL=C hides a LANG of de_DE.
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* firstPreferred;
        const char* identifier;
        const char* code;
    } cases[] = {
        {"", "", "", "de_DE.UTF-8", "de_DE", "de_DE", "de-DE"},
        {"", "fr_CA.UTF-8", "", "de_DE.UTF-8", "fr_CA", "fr_CA", "fr-CA"},
        {"", "", "sr_RS@latin", "de_DE", "sr_RS", "sr_RS", "sr-RS"},
        {"pt_BR:en", "", "", "de_DE.UTF-8", "pt_BR", "de_DE", "pt-BR"},
        {"::es", "", "", "es_MX.UTF-8", "es", "es_MX", "es-419"},
        {"", "", "", "nb_NO.UTF-8", "nb_NO", "nb_NO", "no-NO"},
        {"", "", "", "zh_TW.UTF-8", "zh-Hant", "zh_TW", "zh-Hant"},
        {"zh_CN:en", "", "", "en_US.UTF-8", "zh-Hans", "en_US", "zh-Hans"},
        {"", "", "", "zh_HK", "zh-Hant", "zh_HK", "zh-Hant"},
        {"", "C", "", "de_DE", "", "", ""},
        {"", "", "", "C.UTF-8", "", "", ""},
        {"", "", "", "POSIX", "", "", ""},
        {"", "", "", "", "", "", ""},
    };
    utilstest::app();
    // Created for its effect alone: a setting or override must not reach the results.
    IsolatedLocaleSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "|" + c.lcAll + "|" + c.lcMessages + "|" + c.lang);
        // All four variables are set for each row, even to empty, so that values from the
        // surrounding shell cannot take part.
        ScopedEnv language("LANGUAGE", std::string(c.language));
        ScopedEnv lcAll("LC_ALL", std::string(c.lcAll));
        ScopedEnv lcMessages("LC_MESSAGES", std::string(c.lcMessages));
        ScopedEnv lang("LANG", std::string(c.lang));
        KxShared::EnvironmentLocalePlatform env;
        // value(0) gives an empty string for an empty list, which is what the rows without a
        // locale expect.
        EXPECT_EQ(env.preferredLanguages().value(0), QString::fromUtf8(c.firstPreferred));
        EXPECT_EQ(env.currentLocaleIdentifier(), QString::fromUtf8(c.identifier));
        // Without an installed platform the environment is used.
        EXPECT_EQ(KxShared::getLocaleName(), QByteArray(c.code));
    }
}

}  // namespace
