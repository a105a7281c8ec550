// The traffic-priority menu: what the plug-in shows after a language message,
// how rules replies become menu items, and what menu choices send to the
// router.

#include <QTimer>

#include <gtest/gtest.h>

#include "qosplugin/RouterBroadcastListener.h"
#include "tests/qosplugin/plugin_support.h"

using plugintest::MenuView;
using plugintest::PluginRig;
using standin::HostDocument;
using standin::StandInRouter;

namespace {

// The order matters, because the tests compare it with the menu's ids as a list.
const QStringList kEnablePair{QStringLiteral("QOSMenu-Enable"), QStringLiteral("QOSMenu-Disable")};

// Sends `language` and returns the index of its response.
int startWithLanguage(PluginRig& rig, const QString& lang = QStringLiteral("en-US")) {
    rig.start();
    return rig.ask(rig.host->sendLanguage(lang));
}

// Index of the last packet that asked for the rules, -1 when none.
int lastRulesRequest(const StandInRouter& router) {
    const QList<standin::RouterPacket> packets = router.packets();
    // The signed index lets an empty list start at -1, so the loop is skipped and -1 is returned.
    for (qsizetype i = packets.size() - 1; i >= 0; --i) {
        // The type alone is not enough: a priority change is sent as a setup packet too and
        // differs in its command.
        if (packets.at(i).type() == plugintest::kSetupPacket && packets.at(i).command() == plugintest::kGetQosRules)
            return static_cast<int>(i);
    }
    return -1;
}

// Index of the last commit packet, -1 when none. It counts in the same packet list as
// lastRulesRequest(), so comparing the two results tells which packet was sent later.
int lastCommit(const StandInRouter& router) {
    const QList<standin::RouterPacket> packets = router.packets();
    for (qsizetype i = packets.size() - 1; i >= 0; --i) {
        if (packets.at(i).type() == plugintest::kCommitPacket) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Follows one language message through the whole chain: the plug-in sends an empty menu, reads the
// rules from the router, sends the filled menu and only then confirms.
TEST(PluginMenu, LanguageSendsTheRoutersPrioritiesBeforeItsConfirmation) {
    PluginRig rig;
    const int response = startWithLanguage(rig);
    ASSERT_GE(response, 0);
    const HostDocument& confirmation = rig.host->documents().at(response);
    EXPECT_EQ(confirmation.attribute(QStringLiteral("result")), QStringLiteral("200"));

    // Everything before the confirmation is a valid menu document.
    for (int i = 0; i < response; ++i) {
        const HostDocument& document = rig.host->documents().at(i);
        EXPECT_TRUE(plugintest::isMenu(document)) << document.text.toStdString();
        EXPECT_TRUE(document.valid) << document.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(document.attribute(QStringLiteral("plug-in-id")), QStringLiteral("QOS Plugin"));
        EXPECT_EQ(document.attribute(QStringLiteral("description")), QStringLiteral("qos menu"));
    }
    const QList<MenuView> menus = rig.menusFrom(0);
    // The index of the confirmation equals the number of documents before it. Equal counts
    // therefore also show that no menu came after the confirmation.
    ASSERT_EQ(menus.size(), response);
    ASSERT_EQ(menus.size(), 3) << "one menu before the router work, two after loading the rules";
    EXPECT_TRUE(menus.first().children.isEmpty()) << "no items before the first load";

    const MenuView& menu = menus.last();
    EXPECT_EQ(menu.topId, QStringLiteral("QOSTopMenu"));
    EXPECT_EQ(menu.graphic, QStringLiteral("QOS.png"));
    EXPECT_EQ(menu.label, QStringLiteral("Flowvance: Gaming"));
    EXPECT_EQ(menu.ids(),
              (kEnablePair + QStringList{QStringLiteral("separator"), QStringLiteral("QOSMenu-1-Gaming"),
                                         QStringLiteral("QOSMenu-2-Video"), QStringLiteral("QOSMenu-3-Voice")}));
    const plugintest::MenuEntry* gaming = menu.find(QStringLiteral("QOSMenu-1-Gaming"));
    const plugintest::MenuEntry* video = menu.find(QStringLiteral("QOSMenu-2-Video"));
    const plugintest::MenuEntry* enable = menu.find(QStringLiteral("QOSMenu-Enable"));
    const plugintest::MenuEntry* disable = menu.find(QStringLiteral("QOSMenu-Disable"));
    ASSERT_TRUE(gaming && video && enable && disable);
    EXPECT_TRUE(gaming->checked);
    EXPECT_FALSE(video->checked);
    // The digit is part of the id only: the id is QOSMenu-2-Video, the description QOSMenu-Video
    // and the label Video.
    EXPECT_EQ(video->description, QStringLiteral("QOSMenu-Video"));
    EXPECT_EQ(video->label, QStringLiteral("Video"));
    EXPECT_EQ(video->menuGroup, QStringLiteral("1"));
    EXPECT_TRUE(video->checkable);
    EXPECT_TRUE(enable->checked);
    EXPECT_FALSE(disable->checked);
    // The switch pair and the priorities are in different groups, which is why Enable and Gaming
    // can both be checked at once.
    EXPECT_EQ(enable->menuGroup, QStringLiteral("0"));
    EXPECT_EQ(menu.find(QStringLiteral("separator"))->label, QStringLiteral("separator"));

    // A router that sends events is followed by its datagrams, not polled.
    EXPECT_TRUE(rig.plugin->usesRouterEvents());
    // Events and polling exclude each other here; a timer would reload the rules in addition to
    // the datagrams.
    EXPECT_EQ(rig.plugin->pollTimer(), nullptr);
    EXPECT_EQ(rig.plugin->routerAddress(), QHostAddress(QHostAddress::LocalHost));
}

TEST(PluginMenu, OlderRoutersArePolledAndGetNoEnablePair) {
    PluginRig rig;
    // Has to come before the language message, as that is what makes the plug-in contact the
    // router and choose between events and polling.
    rig.router.setApiVersion(2, 0, 6);
    ASSERT_GE(startWithLanguage(rig), 0);
    const MenuView menu = rig.menusFrom(0).last();
    EXPECT_EQ(menu.ids(), (QStringList{QStringLiteral("separator"), QStringLiteral("QOSMenu-1-Gaming"),
                                       QStringLiteral("QOSMenu-2-Video"), QStringLiteral("QOSMenu-3-Voice")}));
    ASSERT_NE(rig.plugin->pollTimer(), nullptr);
    EXPECT_TRUE(rig.plugin->pollTimer()->isActive());
    EXPECT_EQ(rig.plugin->pollTimer()->interval(), 10000);
    EXPECT_FALSE(rig.plugin->pollTimer()->isSingleShot());
    EXPECT_FALSE(rig.plugin->usesRouterEvents());

    // A tick of the timer reloads the rules and sends the menu again.
    const qsizetype rulesBefore = rig.routerSetups(plugintest::kGetQosRules).size();
    const qsizetype documentsBefore = rig.host->documents().size();
    // Restarts the same timer with an interval of 1 ms, so that the test need not wait the full 10
    // seconds for a tick.
    rig.plugin->pollTimer()->start(1);
    ASSERT_TRUE(plugintest::waitUntil([&] { return rig.host->documents().size() > documentsBefore; }));
    // The timer repeats, so it is stopped once a document has arrived, before further ticks pile
    // up more reloads.
    rig.plugin->pollTimer()->stop();
    EXPECT_GT(rig.routerSetups(plugintest::kGetQosRules).size(), rulesBefore);
}

// Feeds raw replies through a full start and reads the last menu. Each line of a reply is a digit
// used as key, then the name, then a newline.
TEST(PluginMenu, RulesRepliesBecomeMenuItems) {
    struct Case {
        const char* name;
        QByteArray rules;
        // Expected priority ids in key order, not reply order: "5E\n3C\n" lists 3-C before 5-E.
        QStringList priorityIds;
        const char* label;
        // The one priority that is checked; the menu's label names the same one.
        const char* checkedId;
    };
    // In the NUL case the reply is "1A\n2B", a NUL, then "\n3C\n". The text ends at the NUL, which
    // leaves "2B" without its newline, so it is dropped like any unfinished last line and only 1-A
    // remains. The length 5 is given because the NUL is appended separately.
    const Case cases[] = {
        {"three lines",
         "1Gaming\n2Video\n3Voice\n",
         {"QOSMenu-1-Gaming", "QOSMenu-2-Video", "QOSMenu-3-Voice"},
         "Flowvance: Gaming",
         "QOSMenu-1-Gaming"},
        {"key 1 wins over a smaller key", "0A\n1B\n", {"QOSMenu-0-A", "QOSMenu-1-B"}, "Flowvance: B", "QOSMenu-1-B"},
        {"without key 1 the smallest key", "5E\n3C\n", {"QOSMenu-3-C", "QOSMenu-5-E"}, "Flowvance: C", "QOSMenu-3-C"},
        {"an unfinished last line is dropped", "2A\n3B", {"QOSMenu-2-A"}, "Flowvance: A", "QOSMenu-2-A"},
        {"a line with no name is skipped", "1\n2Video\n", {"QOSMenu-2-Video"}, "Flowvance: Video", "QOSMenu-2-Video"},
        {"the same digit twice shows the later name", "3X\n3Y\n", {"QOSMenu-3-Y"}, "Flowvance: Y", "QOSMenu-3-Y"},
        {"a NUL ends the rules",
         QByteArray("1A\n2B", 5) + QByteArray(1, '\0') + "\n3C\n",
         {"QOSMenu-1-A"},
         "Flowvance: A",
         "QOSMenu-1-A"},
        {"names are UTF-8",
         "1M\xC3\xBCzik\n",
         {QStringLiteral("QOSMenu-1-M\u00FCzik")},
         "Flowvance: M\xC3\xBCzik",
         "QOSMenu-1-M\xC3\xBCzik"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginRig rig;
        // Only the rules reply is scripted, so the enable pair is still expected in front of the
        // separator.
        rig.router.setReply(
            plugintest::kGetQosRules,
            standin::ScriptedReply{{StandInRouter::variableReply(plugintest::kGetQosRules, c.rules, false)}, 0, false});
        ASSERT_GE(startWithLanguage(rig), 0);
        const MenuView menu = rig.menusFrom(0).last();
        EXPECT_EQ(menu.label, QString::fromUtf8(c.label));
        EXPECT_EQ(menu.ids(), kEnablePair + QStringList{QStringLiteral("separator")} + c.priorityIds);
        for (const plugintest::MenuEntry& entry : menu.children) {
            // Skips the separator and the switch pair; Enable is checked as well and would break
            // the comparison.
            if (entry.menuGroup == QLatin1String("1")) {
                EXPECT_EQ(entry.checked, entry.id == QString::fromUtf8(c.checkedId)) << entry.id.toStdString();
            }
        }
    }
}

// With the feature off the separator goes along with the priorities, so the switch pair is all
// that remains, and the label shows Off in place of a priority.
TEST(PluginMenu, FeatureSwitchedOffShowsOffAndTheDisableChoice) {
    PluginRig rig;
    rig.router.setQosEnabled(false);
    ASSERT_GE(startWithLanguage(rig), 0);
    const MenuView menu = rig.menusFrom(0).last();
    EXPECT_EQ(menu.label, QStringLiteral("Flowvance: Off"));
    EXPECT_EQ(menu.ids(), kEnablePair);
    EXPECT_FALSE(menu.find(QStringLiteral("QOSMenu-Enable"))->checked);
    EXPECT_TRUE(menu.find(QStringLiteral("QOSMenu-Disable"))->checked);
}

TEST(PluginMenu, NoRouterLeavesOnlyTheTopItem) {
    PluginRig rig;
    // Nothing listens on this port.
    rig.settings.tcpPort = plugintest::freeTcpPort();
    // The port has to be changed before this call, because the language message starts the router
    // work.
    const int response = startWithLanguage(rig);
    ASSERT_GE(response, 0);
    // The result tells the host that its message was handled, not that a router was found, so it
    // is 200 here too.
    EXPECT_EQ(rig.host->documents().at(response).attribute(QStringLiteral("result")), QStringLiteral("200"));
    const QList<MenuView> menus = rig.menusFrom(0);
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_EQ(menus.last().label, QStringLiteral("Flowvance: Unknown"));
    EXPECT_TRUE(menus.last().children.isEmpty());
    EXPECT_TRUE(rig.plugin->routerAddress().isNull());
    EXPECT_NE(rig.plugin->pollTimer(), nullptr) << "without a router the plug-in polls";
    EXPECT_EQ(rig.router.connectionCount(), 0);
}

TEST(PluginMenu, ChoosingAPrioritySendsItsPositionAndReloads) {
    PluginRig rig;
    ASSERT_GE(startWithLanguage(rig), 0);
    // Drops the packets of the first load, so that the counts below belong to the choice alone.
    rig.router.clearPackets();
    const qsizetype from = rig.host->documents().size();

    const int response = rig.ask(rig.host->sendAction(QStringLiteral("QOSMenu-2-Video")));
    ASSERT_GE(response, 0);
    EXPECT_EQ(rig.host->documents().at(response).attribute(QStringLiteral("result")), QStringLiteral("200"));

    const QList<standin::RouterPacket> setups = rig.routerSetups(plugintest::kSetQos);
    ASSERT_EQ(setups.size(), 1);
    // The router is sent the zero-based position in the list, not the key: Video has key 2 but
    // stands second, so the byte is 1.
    EXPECT_EQ(setups.first().data(), QByteArray(1, '\1'));
    EXPECT_EQ(rig.routerCommits(), 1);
    // With no rules request at all the left side would be -1, so this also fails when the reload
    // is missing.
    EXPECT_GT(lastRulesRequest(rig.router), lastCommit(rig.router)) << "the rules are read again after the change";

    // While the change is on its way the menu has no items.
    const QList<MenuView> menus = rig.menusFrom(static_cast<int>(from));
    // The first menu after the choice is the pending one; those that follow come from the reload.
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_EQ(menus.first().label, QStringLiteral("Flowvance: Pending Change"));
    EXPECT_TRUE(menus.first().children.isEmpty());
}

TEST(PluginMenu, TheRoutersQosEventReloadsTheMenu) {
    PluginRig rig;
    ASSERT_GE(startWithLanguage(rig), 0);
    ASSERT_TRUE(rig.plugin->usesRouterEvents());
    ASSERT_EQ(rig.plugin->pollTimer(), nullptr);
    // Voice moves to the first place and takes key 1, so a reload shows in the label as a change
    // from Gaming to Voice.
    rig.router.setQosRules({"Voice", "Gaming"});
    const int rulesBefore = static_cast<int>(rig.routerSetups(plugintest::kGetQosRules).size());
    const int from = static_cast<int>(rig.host->documents().size());

    // With no poll timer present, this datagram is what prompts the plug-in to read the rules
    // again.
    ASSERT_TRUE(StandInRouter::sendDatagram(StandInRouter::eventDatagram(0xA0, QByteArray()),
                                            QHostAddress(QHostAddress::LocalHost), rig.settings.eventPort));
    // Waits for the new label, not just for the next menu, because one load can send several
    // menus.
    const int index = rig.host->waitFor(
        [](const HostDocument& document) {
            // Documents that are not menus give no value, so the result has to be tested before
            // its label is read.
            const auto menu = plugintest::menuOf(document);
            return menu && menu->label == QLatin1String("Flowvance: Voice");
        },
        from, 10000);
    ASSERT_GE(index, 0);
    EXPECT_GT(rig.routerSetups(plugintest::kGetQosRules).size(), rulesBefore);
    const MenuView menu = *plugintest::menuOf(rig.host->documents().at(index));
    EXPECT_EQ(menu.ids(), (kEnablePair + QStringList{QStringLiteral("separator"), QStringLiteral("QOSMenu-1-Voice"),
                                                     QStringLiteral("QOSMenu-2-Gaming")}));
}

// The switches use the same setup command as a priority choice; the value 0xFE or 0xFF takes the
// place of a position.
TEST(PluginMenu, EnableAndDisableSwitchTheFeatureWithoutReloading) {
    struct Case {
        const char* item;
        unsigned char value;
    };
    // The plain "Disable" without the menu prefix is accepted too and acts like the full id.
    const Case cases[] = {{"QOSMenu-Enable", 0xFE}, {"QOSMenu-Disable", 0xFF}, {"Disable", 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        PluginRig rig;
        ASSERT_GE(startWithLanguage(rig), 0);
        rig.router.clearPackets();
        const int from = static_cast<int>(rig.host->documents().size());
        const int response = rig.ask(rig.host->sendAction(QString::fromUtf8(c.item)));
        ASSERT_GE(response, 0);
        EXPECT_EQ(rig.host->documents().at(response).attribute(QStringLiteral("result")), QStringLiteral("200"));
        const QList<standin::RouterPacket> setups = rig.routerSetups(plugintest::kSetQos);
        ASSERT_EQ(setups.size(), 1);
        EXPECT_EQ(setups.first().data(), QByteArray(1, static_cast<char>(c.value)));
        EXPECT_EQ(rig.routerCommits(), 1);
        // clearPackets() removed the request made at the start, so -1 really means that none
        // followed the switch.
        EXPECT_EQ(lastRulesRequest(rig.router), -1) << "no reload follows a switch";
        const QList<MenuView> menus = rig.menusFrom(from);
        // Since nothing is reloaded, the pending menu is the only one sent and its label stays.
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus.first().label, QStringLiteral("Flowvance: Pending Change"));
    }
}

// A refusal must end before both the router and the menu: one confirmation with 599 and nothing
// else.
TEST(PluginMenu, UnknownItemsAreRefusedAndSendNothing) {
    // Near misses of the real ids QOSMenu-1-Gaming and QOSMenu-2-Video-HD: a missing entry, the
    // wrong case, an empty id, the right name with the wrong digit, and only the part after the
    // name's last dash.
    const char* const items[] = {"QOSMenu-9-Nope", "QOSMenu-1-gaming", "", "QOSMenu-1-Video-HD", "QOSMenu-HD"};
    for (const char* item : items) {
        SCOPED_TRACE(item);
        PluginRig rig;
        // The dash inside Video-HD catches an id that is cut at the last dash instead of being
        // matched as a whole.
        rig.router.setQosRules({"Gaming", "Video-HD"});
        ASSERT_GE(startWithLanguage(rig), 0);
        rig.router.clearPackets();
        const int from = static_cast<int>(rig.host->documents().size());
        const int response = rig.ask(rig.host->sendAction(QString::fromUtf8(item)));
        ASSERT_GE(response, 0);
        const HostDocument& confirmation = rig.host->documents().at(response);
        EXPECT_EQ(confirmation.attribute(QStringLiteral("result")), QStringLiteral("599"));
        EXPECT_EQ(confirmation.attribute(QStringLiteral("description")), QStringLiteral("Unknown menu item"));
        EXPECT_FALSE(confirmation.attribute(QStringLiteral("message-id")).isEmpty());
        EXPECT_TRUE(rig.router.packets().isEmpty());
        // The count taken before the action is the index of the next document, so equality means
        // that the confirmation came first.
        EXPECT_EQ(response, from) << "no menu is sent for an unknown item";
    }
}

TEST(PluginMenu, PositionsCountEveryLineOfTheReply) {
    struct Case {
        const char* name;
        QByteArray rules;
        const char* item;
        // Zero-based position that is expected as the single data byte.
        char position;
    };
    // For "3X\n3Y\n" the menu shows only Y, yet X still holds position 0, so Y is sent as 1. For
    // "1\n2A\n3B\n" the nameless line takes no place, so A is 0 and B is 1, not 2.
    const Case cases[] = {
        {"a repeated digit keeps both names in the list", "3X\n3Y\n", "QOSMenu-3-Y", 1},
        {"names outside ASCII can be chosen", "1Gaming\n2\xC3\x9Cn\xC3\xAF\n", "QOSMenu-2-\xC3\x9Cn\xC3\xAF", 1},
        {"a skipped line takes no position", "1\n2A\n3B\n", "QOSMenu-3-B", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginRig rig;
        rig.router.setReply(
            plugintest::kGetQosRules,
            standin::ScriptedReply{{StandInRouter::variableReply(plugintest::kGetQosRules, c.rules, false)}, 0, false});
        ASSERT_GE(startWithLanguage(rig), 0);
        rig.router.clearPackets();
        const int response = rig.ask(rig.host->sendAction(QString::fromUtf8(c.item)));
        ASSERT_GE(response, 0);
        EXPECT_EQ(rig.host->documents().at(response).attribute(QStringLiteral("result")), QStringLiteral("200"));
        const QList<standin::RouterPacket> setups = rig.routerSetups(plugintest::kSetQos);
        ASSERT_EQ(setups.size(), 1);
        // Neither the key nor the order of the visible items gives this value in the
        // repeated-digit case: the key is 3 and Y is the only item shown.
        EXPECT_EQ(setups.first().data(), QByteArray(1, c.position));
    }
}

TEST(PluginMenu, AFailedChangeKeepsThePendingLabelUntilTheNextLoad) {
    PluginRig rig;
    ASSERT_GE(startWithLanguage(rig), 0);
    // The router takes the setup but never answers the commit.
    rig.router.setCommitReply(standin::ScriptedReply{{StandInRouter::commitReply(QByteArray())}, 0, true});
    rig.router.clearPackets();
    const int from = static_cast<int>(rig.host->documents().size());
    // The confirmation follows the router exchange, so this wait has to outlast the plug-in's own
    // wait for the missing commit answer.
    const int response = rig.ask(rig.host->sendAction(QStringLiteral("QOSMenu-3-Voice")), 20000);
    ASSERT_GE(response, 0);
    // As with a missing router, a failed change is still confirmed with 200; the host can see the
    // failure only by the label that stays.
    EXPECT_EQ(rig.host->documents().at(response).attribute(QStringLiteral("result")), QStringLiteral("200"));
    EXPECT_EQ(lastRulesRequest(rig.router), -1) << "no reload after a failed change";
    const QList<MenuView> menus = rig.menusFrom(from);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.last().label, QStringLiteral("Flowvance: Pending Change"));

    // The next load shows the rules again.
    rig.router.clearCommitReply();
    // No host message is involved in this load, so there is no confirmation to wait for and the
    // menus are counted instead.
    rig.plugin->slotLoadQOSSettings();
    // Three menus are the pending one from the failed change and the two that a load sends.
    ASSERT_TRUE(plugintest::waitUntil([&] { return rig.menusFrom(from).size() >= 3; }));
    EXPECT_EQ(rig.menusFrom(from).last().label, QStringLiteral("Flowvance: Gaming"));
}
