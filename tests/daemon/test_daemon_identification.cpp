// The identification worker's pieces that need no service: the wide texts
// it hands the engine, and the online-service settings it hands on.
#include "Shared/globalsettings.h"
#include "daemon/IdentificationThread.h"
#include "daemon/OnlineServiceSettings.h"
#include "lookup/Pelorind.h"
#include "lookup/ServerSettings.h"
#include "tests/Shared/store_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The online settings take their run defaults from TAGWRIGHT_* variables
// while the program starts up; what the tests expect are the engine's own
// values, whatever the shell that runs them has set. So the variables go
// before any other start-up work of the program.
struct WithoutOnlineVariables {
    WithoutOnlineVariables() {
        for (const char* name :
             {"TAGWRIGHT_LOOKUP_SERVER_HOST", "TAGWRIGHT_LOOKUP_SERVER_PORT", "TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT",
              "TAGWRIGHT_IDENTIFICATION_HOST", "TAGWRIGHT_IDENTIFICATION_PORT", "TAGWRIGHT_IDENTIFICATION_CLIENT_ID"})
            ::unsetenv(name);
    }
};
[[gnu::init_priority(101)]] const WithoutOnlineVariables withoutOnlineVariables;

using OVD::GlobalSettings;
using storetest::LogCapture;

TEST(WideTexts, HoldOneCharacterPerCodePointFollowedByNuls) {
    struct Case {
        QString text;
        std::wstring expected;  // the whole result, NULs included
    };
    const Case cases[] = {
        {QString(), std::wstring(1, L'\0')},
        {QStringLiteral("/m/a.mp3"), std::wstring(L"/m/a.mp3") + L'\0'},
        {QString::fromUtf8("Zoë"), std::wstring(L"Zo\u00eb") + L'\0'},
        // A surrogate pair becomes one character; the spare element is a NUL.
        {QString::fromUtf8("a\xf0\x9f\x98\x80"), std::wstring{L'a', static_cast<wchar_t>(0x1F600), L'\0', L'\0'}},
    };
    for (const Case& c : cases) {
        const std::wstring wide = OVD::stdWStringFromQString(c.text);
        EXPECT_EQ(wide.size(), static_cast<size_t>(c.text.size()) + 1) << c.text.toStdString();
        EXPECT_EQ(wide, c.expected) << c.text.toStdString();
    }
}

class OnlineSettings : public storetest::StoreTest {
protected:
    void SetUp() override { ASSERT_TRUE(openDatabase()); }
    void TearDown() override {
        lookup::host = "lookup.orvanta.invalid";
        lookup::port = 10001;
        lookup::proxyPagePort = 80;
        pelorind::host = pelorind::kDefaultHost;
        pelorind::port = 80;
        pelorind::clientId = pelorind::kDefaultClientId;
    }
};

TEST_F(OnlineSettings, StoredValuesReachTheEngineAndBadOnesAreIgnored) {
    // Without stored values the engine keeps its own (no TAGWRIGHT_*
    // variable is set: see above).
    OVD::applyOnlineServiceSettings();
    EXPECT_EQ(pelorind::host, pelorind::kDefaultHost);
    EXPECT_EQ(pelorind::port, 80);
    EXPECT_EQ(pelorind::clientId, pelorind::kDefaultClientId);
    EXPECT_EQ(lookup::port, 10001);

    GlobalSettings::setValue(OVD::LOOKUP_SERVER_HOST, "127.0.0.2");
    GlobalSettings::setValue(OVD::LOOKUP_SERVER_PORT, 4001);
    GlobalSettings::setValue(OVD::LOOKUP_PROXY_PAGE_PORT, 4002);
    GlobalSettings::setValue(OVD::IDENTIFICATION_HOST, "127.0.0.3");
    GlobalSettings::setValue(OVD::IDENTIFICATION_PORT, 4003);
    GlobalSettings::setValue(OVD::IDENTIFICATION_CLIENT_ID, "0123456789abcdef0123456789abcdef");
    LogCapture log;
    OVD::applyOnlineServiceSettings();
    EXPECT_EQ(lookup::host, "127.0.0.2");
    EXPECT_EQ(lookup::port, 4001);
    EXPECT_EQ(lookup::proxyPagePort, 4002);
    EXPECT_EQ(pelorind::host, "127.0.0.3");
    EXPECT_EQ(pelorind::port, 4003);
    EXPECT_EQ(pelorind::clientId, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // A value that is no port, or empty, leaves what the engine has; the
    // client id never reaches the log.
    for (const char* bad : {"0", "65536", "80x", "", "-1"}) {
        GlobalSettings::setValue(OVD::IDENTIFICATION_PORT, bad);
        OVD::applyOnlineServiceSettings();
        EXPECT_EQ(pelorind::port, 4003) << bad;
    }
    GlobalSettings::setValue(OVD::IDENTIFICATION_HOST, " ");
    GlobalSettings::setValue(OVD::IDENTIFICATION_CLIENT_ID, "");
    OVD::applyOnlineServiceSettings();
    EXPECT_EQ(pelorind::host, "127.0.0.3");
    EXPECT_EQ(pelorind::clientId, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(log.has('W', {"IdentificationPort", "not a port", "65536"}));
    EXPECT_TRUE(log.has('W', {"ignoring empty setting", "IdentificationHost"}));
    EXPECT_FALSE(log.lines().join('\n').contains("0123456789abcdef"));
}

TEST_F(OnlineSettings, DefaultsHoldForTheRunOnlyAndAValueSetInTheTableWins) {
    // The database was made by this run: its defaults (the engine's own
    // servers here, a run's stand-ins elsewhere) were not written into it,
    // while the ordinary settings were.
    const OVD::GlobalSettingsItem* const online[] = {&OVD::LOOKUP_SERVER_HOST,     &OVD::LOOKUP_SERVER_PORT,
                                                     &OVD::LOOKUP_PROXY_PAGE_PORT, &OVD::IDENTIFICATION_HOST,
                                                     &OVD::IDENTIFICATION_PORT,    &OVD::IDENTIFICATION_CLIENT_ID};
    for (const OVD::GlobalSettingsItem* item : online) {
        EXPECT_FALSE(scalar(QStringLiteral("SELECT value FROM settings WHERE name=?"), {item->key()}).isValid())
            << item->key().toStdString();
        EXPECT_EQ(GlobalSettings::value(*item), GlobalSettings::defaults().value(item->key()))
            << item->key().toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM settings WHERE name=?"), {QStringLiteral("PlaylistSize")}),
              QVariant(QStringLiteral("10")));
    EXPECT_EQ(GlobalSettings::value(OVD::IDENTIFICATION_PORT), QStringLiteral("80"));

    // Restoring the defaults, as an upgrade from the first schema does,
    // writes none of them either.
    ASSERT_TRUE(GlobalSettings::restoreAllDefaultsInDatabase());
    EXPECT_FALSE(
        scalar(QStringLiteral("SELECT value FROM settings WHERE name=?"), {QStringLiteral("IdentificationPort")})
            .isValid());

    // A row someone wrote is read in every run and outlasts a restore.
    exec(QStringLiteral("INSERT INTO settings (name, value) VALUES ('IdentificationPort', '4711')"));
    EXPECT_EQ(GlobalSettings::value(OVD::IDENTIFICATION_PORT), QStringLiteral("4711"));
    ASSERT_TRUE(GlobalSettings::restoreAllDefaultsInDatabase());
    OVD::applyOnlineServiceSettings();
    EXPECT_EQ(pelorind::port, 4711);
}

}  // namespace
