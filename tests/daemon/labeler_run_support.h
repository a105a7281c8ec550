#pragma once

// The labeler as a newcomer runs it: the Tagwright program with the stand-in
// look-up server and identification service on the loopback, its settings
// pointed at them through the environment, driven by the stand-in front end
// program over the real socket.

#include "tests/Shared/messaging_test_support.h"
#include "tests/Shared/store_support.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ScopedEnv.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace labelertest {

// A program of the build's bin folder.
std::string binary(const std::string& name);

// One line of the front end program: "hello ...", "response NAME RESULT
// ..." or "notification NAME attr="value" ...".
struct Event {
    std::string kind;
    std::string name;
    std::string result;  // responses only
    std::map<std::string, std::string> attributes;
    std::string attribute(const std::string& key) const;
};
// False for a line of another form.
bool parseEvent(const std::string& line, Event& event);

// The identification service's answer, on one line, as the table takes it.
std::string answerXml(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& genre, const std::string& date);

// The stand-in front end program with its requests, listening for `ms`
// after its last answer. Events are read as they come.
class FrontEndProgram {
public:
    FrontEndProgram(const std::vector<std::string>& requests, int listenMs);

    // Reads events until `done` holds over all seen so far, or the program
    // has ended (its listening time is over); returns `done`.
    bool readUntil(const std::function<bool(const std::vector<Event>&)>& done);
    // Reads until `count` notifications of that name have come.
    bool readUntilCount(const std::string& name, int count);
    // Indexes of the notifications of that name in events().
    std::vector<size_t> indexesOf(const std::string& name) const;

    const std::vector<Event>& events() const { return m_events; }

private:
    testsupport::ChildProgram m_program;
    std::vector<Event> m_events;
};

// Private data home and runtime folder; stand-in services and the daemon on
// demand, all stopped when the test ends.
class LabelerRun : public storetest::StoreTest {
protected:
    LabelerRun();
    ~LabelerRun() override;

    // Starts the look-up server and the identification service with this
    // table (see the stand-in's table lines) and points the daemon's
    // settings at them through the environment, on new ports each time.
    void startServices(const std::string& table, int delayMs = 0);
    // Starts the program (Tagwright of the build unless given) and waits
    // until it listens on its socket.
    void startDaemon(const std::string& program = binary("Tagwright"));
    // Sends SIGTERM and waits; the exit status (-1 when it did not end
    // normally within 30 s).
    int stopDaemon();
    // A second start with these words; its exit status.
    int forward(const std::string& word);

    // Stops the identification service; the requests it answered.
    int stopServiceAndCountRequests();

    QString log() const;
    bool logHas(const QString& piece, int ms = 10000) const;
    // A value of the daemon's database, read on a connection of the test's own.
    QVariant dbValue(const QString& sql, const QVariantList& bind = {});
    void dbExec(const QString& sql);

    // A tagged MP3 file in the test's music folder.
    QString makeMp3(const QString& name, const storetest::Tags& tags);

    msgtest::RuntimeFolder runtime;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> settings;
    std::unique_ptr<testsupport::ChildProgram> lookupServer, service, daemon;
    int servicePort = -1;  // of the identification service started last
    int serviceStarts = 0;
    std::string serviceOutput;
};

}  // namespace labelertest
