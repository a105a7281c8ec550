// Where the plug-in reaches the router: the user's settings.

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "qosplugin/QosSettings.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using qos::RouterSettings;

TEST(PluginRouterSettings, ValuesAreCheckedAndDefaultsKept) {
    struct Case {
        const char* tcp;
        const char* event;
        const char* networks;
        int expectedTcp;
        int expectedEvent;
        QStringList expectedNetworks;
        // How many warnings the values must cause: one for each refused value. An empty text
        // counts as not set and takes the default silently.
        int warnings;
    };
    const Case cases[] = {
        {"", "", "", 10101, 10111, {}, 0},
        {"2000", "3000", "127.0.0.255", 2000, 3000, {"127.0.0.255"}, 0},
        {" 2001 ", "65535", "192.168.1.255, 10.0.0.255", 2001, 65535, {"192.168.1.255", "10.0.0.255"}, 0},
        {"0", "70000", "", 10101, 10111, {}, 2},
        {"port", "-5", "", 10101, 10111, {}, 2},
        {"", "", "not-an-address 0.0.0.0 ::1 127.0.0.255", 10101, 10111, {"127.0.0.255"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tcp) + "|" + c.event + "|" + c.networks);
        QStringList warnings;
        const RouterSettings settings = RouterSettings::fromValues(QString::fromUtf8(c.tcp), QString::fromUtf8(c.event),
                                                                   QString::fromUtf8(c.networks), &warnings);
        EXPECT_EQ(settings.tcpPort, c.expectedTcp);
        EXPECT_EQ(settings.eventPort, c.expectedEvent);
        QStringList networks;
        for (const QHostAddress& address : settings.searchNetworks) networks.append(address.toString());
        EXPECT_EQ(networks, c.expectedNetworks);
        EXPECT_EQ(warnings.size(), c.warnings) << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(PluginRouterSettings, AreReadFromTheUsersSettingsFile) {
    testsupport::TempDir dir;
    // Set before the first load(), so that the settings of whoever runs the tests are not picked
    // up and the empty folder stands for a user without a file.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    testsupport::ScopedEnv home("HOME", dir.path());
    // Without a file: the defaults.
    RouterSettings settings = RouterSettings::load();
    EXPECT_EQ(settings.tcpPort, 10101);
    EXPECT_EQ(settings.eventPort, 10111);
    EXPECT_TRUE(settings.searchNetworks.isEmpty());

    dir.write("Ravost/lanePilot.conf",
              "[router]\nTcpPort=4101\nEventPort=4111\nSearchNetworks=127.0.0.255, 10.1.2.255\n");
    // Loaded anew, since the earlier result is a plain value that does not follow the file.
    settings = RouterSettings::load();
    EXPECT_EQ(settings.tcpPort, 4101);
    EXPECT_EQ(settings.eventPort, 4111);
    // Ends the test on a wrong size, because the two lines below index the list.
    ASSERT_EQ(settings.searchNetworks.size(), 2);
    EXPECT_EQ(settings.searchNetworks.at(0), QHostAddress(QStringLiteral("127.0.0.255")));
    EXPECT_EQ(settings.searchNetworks.at(1), QHostAddress(QStringLiteral("10.1.2.255")));
}
