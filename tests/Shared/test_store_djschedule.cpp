// DJ schedule rows and the weekly run rule.
#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddjschedule.h"
#include "tests/Shared/store_support.h"
#include "tests/support/ScopedEnv.h"

#include <QList>

#include <ctime>
#include <memory>
#include <thread>

namespace {

using OVD::DjSchedule;
using OVD::GlobalSettings;

// Monday comes first, so index i here matches letter i of the day strings used by the tests.
const OVD::GlobalSettingsItem* const kDays[] = {
    &OVD::PLAYLIST_ON_MONDAY, &OVD::PLAYLIST_ON_TUESDAY,  &OVD::PLAYLIST_ON_WEDNESDAY, &OVD::PLAYLIST_ON_THURSDAY,
    &OVD::PLAYLIST_ON_FRIDAY, &OVD::PLAYLIST_ON_SATURDAY, &OVD::PLAYLIST_ON_SUNDAY};

class Schedules : public storetest::StoreTest {
protected:
    void SetUp() override {
        // The tz member is set before SetUp runs; this call makes the C library take up the new
        // zone before dates are computed.
        tzset();
        ASSERT_TRUE(openDatabase());
    }
    void TearDown() override { tzset(); }

    // Days as a string of seven letters, Monday first: 'x' on, '.' off.
    void switchDays(const char* days) {
        // Writes all seven settings, so nothing remains from an earlier case. The string needs at
        // least seven letters, and any letter but 'x' switches the day off.
        for (int i = 0; i < 7; ++i) GlobalSettings::setValue(*kDays[i], days[i] == 'x');
    }

    // A daylight-saving zone, so the rule is seen across a change of offset.
    testsupport::ScopedEnv tz{"TZ", "Europe/Berlin"};
};

// The text has no offset, so it is read as local time and depends on the zone set by the fixture.
QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

struct RuleCase {
    const char* days;  // Monday first
    const char* after;
    const char* timeOfDay;
    const char* expected;  // nullptr: no answer
};

// Midnight on the day itself is no longer ahead on a Monday at 10:00, so with only Monday switched
// on the search must reach seven days further, to the 21st. Looking at seven days including today
// would find nothing.
TEST_F(Schedules, TheWeeklyRuleTakesTheNextSwitchedOnDayStrictlyLater) {
    // 2026-12-14 is a Monday; 2027-03-28 is the day clocks go forward in Berlin.
    const RuleCase cases[] = {
        {".......", "2026-12-14T10:00:00", "00:00", nullptr},
        {"x......", "2026-12-14T10:00:00", "00:00", "2026-12-21T00:00:00"},  // the eighth day
        {"x......", "2026-12-14T00:00:00", "00:00", "2026-12-21T00:00:00"},  // not strictly later
        {"x......", "2026-12-13T23:59:59", "00:00", "2026-12-14T00:00:00"},
        {"......x", "2026-12-19T22:00:00", "00:00", "2026-12-20T00:00:00"},  // Sunday after Saturday
        {"x.....x", "2026-12-19T22:00:00", "00:00", "2026-12-20T00:00:00"},
        {"..x....", "2026-12-30T12:00:00", "00:00", "2027-01-06T00:00:00"},  // across the year
        {"xxxxxxx", "2026-12-14T06:00:00", "07:30", "2026-12-14T07:30:00"},  // same day, later time
        {"......x", "2027-03-27T12:00:00", "02:30", "2027-03-28T03:30:00"},  // 02:30 does not exist that night
        {"x......", "2027-03-27T12:00:00", "00:00", "2027-03-29T00:00:00"},  // after the change
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.days) + " " + c.after + " " + c.timeOfDay);
        switchDays(c.days);
        QDateTime result;
        const bool found = DjSchedule::getClosestGlobalRunTimeAfter(
            at(c.after), QTime::fromString(QString::fromLatin1(c.timeOfDay), "HH:mm"), &result);
        // A false return means that no day is switched on; the result is compared only when an
        // answer is expected.
        ASSERT_EQ(found, c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(result, at(c.expected)) << result.toString(Qt::ISODate).toStdString();
        }
    }
    storetest::LogCapture log;
    // An invalid start time is refused with a warning. The capture has to exist before this call
    // to see it.
    EXPECT_FALSE(DjSchedule::getClosestGlobalRunTimeAfter(QDateTime(), QTime(0, 0), nullptr));
    EXPECT_TRUE(log.has('W', {"getClosestGlobalRunTimeAfter", "Wrong the after time is specified"}));
}

TEST_F(Schedules, ARowIsFoundByItsPathInsertedOnceAndLoadedByItsId) {
    DjSchedule fresh(QStringLiteral("/djs/evening.v3dj"));
    // The constructor looks the path up; id 0 means that no row exists yet, and save gives the
    // object its real id.
    EXPECT_EQ(fresh.id(), 0);
    EXPECT_EQ(fresh.pathToDjFile(), "/djs/evening.v3dj");
    EXPECT_FALSE(fresh.forceCreation());
    EXPECT_FALSE(fresh.nextRun().isValid());
    fresh.setPlaylistName("Evening");
    fresh.setForceCreation(true);
    fresh.setNextRun(at("2026-12-14T00:00:00"));
    ASSERT_TRUE(fresh.save());
    ASSERT_NE(fresh.id(), 0);
    // Times are stored as ISO text without an offset, and a run that has not happened is stored as
    // NULL.
    EXPECT_EQ(scalar("SELECT nextRun FROM djSchedule").toString(), "2026-12-14T00:00:00");
    EXPECT_TRUE(scalar("SELECT lastRun FROM djSchedule").isNull());

    DjSchedule again(QStringLiteral("/djs/evening.v3dj"));
    EXPECT_EQ(again.id(), fresh.id());
    EXPECT_EQ(again.playlistName(), "Evening");
    EXPECT_TRUE(again.forceCreation());
    again.setLastRun(at("2026-12-14T00:05:00"));
    ASSERT_TRUE(again.save());
    // The second object found the row by its path, so its save updated that row instead of adding
    // another.
    EXPECT_EQ(rowCount("djSchedule"), 1);

    const DjSchedule byId(fresh.id());
    ASSERT_TRUE(byId.isLoaded());
    EXPECT_EQ(byId.lastRun(), at("2026-12-14T00:05:00"));
    EXPECT_FALSE(DjSchedule(fresh.id() + 100).isLoaded());

    // Id 0 stands for an unsaved schedule, so a row that really has this id could not be told
    // apart from one.
    exec("INSERT INTO djSchedule (id, pathToDjFile) VALUES (0, '/djs/zero.v3dj')");
    QList<DjSchedule*> all;
    OVD::Database::instance()->loadDjs(all);
    ASSERT_EQ(all.size(), 1);  // the row with id 0 is skipped
    EXPECT_EQ(all.first()->id(), fresh.id());
    // The loaded objects belong to the caller, who has to delete them.
    qDeleteAll(all);

    ASSERT_TRUE(again.remove());
    EXPECT_EQ(DjSchedule::idFromDjFilePath("/djs/evening.v3dj"), 0);
}

TEST_F(Schedules, AScheduleThatMissedDaysIsDueOnceForEachOfThem) {
    switchDays("xxxxxxx");
    // Ten o'clock lies after today's midnight run, so today counts as due as well as the two days
    // before.
    const QDateTime now = QDateTime(QDate::currentDate(), QTime(10, 0));
    const QDate today = now.date();
    DjSchedule late(QStringLiteral("/djs/late.v3dj"));
    late.setNextRun(QDateTime(today.addDays(-2), QTime(0, 0)));
    ASSERT_TRUE(late.save());
    DjSchedule later(QStringLiteral("/djs/later.v3dj"));
    later.setNextRun(QDateTime(today.addDays(5), QTime(0, 0)));
    ASSERT_TRUE(later.save());

    // Each call returns one due time and moves the stored next run to the following switched-on
    // day: two days ago, yesterday, today. The same schedule therefore comes back three times.
    for (int back = 2; back >= 0; --back) {
        QDateTime due;
        std::unique_ptr<DjSchedule> next(DjSchedule::nextScheduledDj(now, &due));
        ASSERT_TRUE(next) << back;
        EXPECT_EQ(next->id(), late.id());
        EXPECT_EQ(due, QDateTime(today.addDays(-back), QTime(0, 0)));
    }
    // Loads the row again to show that the move was saved. Tomorrow and the other schedule's day
    // are both after now, so the next call finds nothing.
    EXPECT_EQ(DjSchedule(late.id()).nextRun(), QDateTime(today.addDays(1), QTime(0, 0)));
    EXPECT_EQ(DjSchedule::nextScheduledDj(now), nullptr);
}

TEST_F(Schedules, TheEarlierOfTwoDueSchedulesComesFirst) {
    switchDays("xxxxxxx");
    const QDateTime now = at("2026-12-16T12:00:00");
    // The later schedule is saved first and the earlier one second, so returning rows in order of
    // insertion would fail the test.
    DjSchedule second(QStringLiteral("/djs/b.v3dj"));
    second.setNextRun(at("2026-12-16T00:00:00"));
    ASSERT_TRUE(second.save());
    DjSchedule first(QStringLiteral("/djs/a.v3dj"));
    first.setNextRun(at("2026-12-15T00:00:00"));
    ASSERT_TRUE(first.save());
    std::unique_ptr<DjSchedule> next(DjSchedule::nextScheduledDj(now));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id(), first.id());
}

// The schedule's statements are kept prepared per connection: they read the
// file opened last, in another thread as well, and a dropped table makes
// them fail plainly.
TEST_F(Schedules, StatementsFollowTheDatabaseWhenItIsOpenedAgain) {
    DjSchedule old(QStringLiteral("/djs/old.v3dj"));
    ASSERT_TRUE(old.save());
    ASSERT_NE(DjSchedule::idFromDjFilePath("/djs/old.v3dj"), 0);

    // Opening another file must also redirect statements already prepared for the first one;
    // otherwise the old path would still be found.
    ASSERT_TRUE(OVD::Database::instance()->open(QString::fromStdString(dir.file("other.db"))));
    EXPECT_EQ(DjSchedule::idFromDjFilePath("/djs/old.v3dj"), 0);
    DjSchedule fresh(QStringLiteral("/djs/new.v3dj"));
    ASSERT_TRUE(fresh.save());
    // Starts at -1 to tell a worker that never stored a result from one that failed to load the
    // row, which stores 0.
    int seenByWorker = -1;
    std::thread worker([&] { seenByWorker = DjSchedule(fresh.id()).isLoaded() ? fresh.id() : 0; });
    // Joining before the comparison guarantees that the worker's write is finished and visible
    // here.
    worker.join();
    EXPECT_EQ(seenByWorker, fresh.id());

    // With the table gone, lookups fall back to the values for "not found", while save returns
    // false and logs a warning, so the caller can notice the lost change.
    exec("DROP TABLE djSchedule");
    storetest::LogCapture log;
    EXPECT_EQ(DjSchedule::idFromDjFilePath("/djs/new.v3dj"), 0);
    EXPECT_FALSE(DjSchedule(fresh.id()).isLoaded());
    fresh.setPlaylistName(QStringLiteral("Later"));
    EXPECT_FALSE(fresh.save());
    EXPECT_TRUE(log.has('W', {"commitToDb", "can't update djSchedule table:"}));
}

}  // namespace
