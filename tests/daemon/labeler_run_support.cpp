#include "tests/daemon/labeler_run_support.h"

#include "tests/support/BuiltPrograms.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace labelertest {

namespace {

// Reads `name="value"` pairs (backslash escapes) from `at` on.
void parseAttributes(const std::string& line, size_t at, std::map<std::string, std::string>& out) {
    // Each round either returns or moves `at` past a closing quote, so the loop ends on malformed
    // text too.
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        // The key is everything up to the next `="`. Without one, the rest of the line is ignored.
        const size_t equals = line.find("=\"", at);
        if (equals == std::string::npos) return;
        const std::string key = line.substr(at, equals - at);
        std::string value;
        size_t i = equals + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            // An escaped quote does not end the value: `a="x\"y" b="1"` gives a = x"y and b = 1. A
            // backslash that is the line's last character stands for itself.
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                value += line[i] == 'n' ? '\n' : line[i];
            } else {
                value += line[i];
            }
        }
        out[key] = value;
        // For a value without a closing quote `i` equals the line's length, so `at` passes the end
        // and the loop stops with the partial value stored.
        at = i + 1;
    }
}

}  // namespace

std::string binary(const std::string& name) { return testsupport::builtProgram(name); }

std::string Event::attribute(const std::string& key) const {
    const auto found = attributes.find(key);
    // An absent attribute and an empty one look the same to the caller.
    return found == attributes.end() ? std::string() : found->second;
}

bool parseEvent(const std::string& line, Event& event) {
    // Clears what an earlier line left, so a caller may reuse one Event.
    event = Event();
    const size_t space = line.find(' ');
    event.kind = line.substr(0, space);
    if (event.kind == "hello") {
        parseAttributes(line, space + 1, event.attributes);
        return true;
    }
    if (event.kind != "notification" && event.kind != "response") return false;
    size_t at = space + 1;
    size_t end = line.find(' ', at);
    // With no further space `end` is npos and the length is huge; substr cuts it at the end of the
    // line.
    event.name = line.substr(at, end - at);
    // Only a response has a bare word after its name: `response OVD_START 200 a="b"` gives the
    // name OVD_START, the result 200 and then the attribute a.
    if (event.kind == "response" && end != std::string::npos) {
        at = end + 1;
        end = line.find(' ', at);
        event.result = line.substr(at, end - at);
    }
    if (end != std::string::npos) parseAttributes(line, end + 1, event.attributes);
    return true;
}

std::string answerXml(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& genre, const std::string& date) {
    // The values are inserted without escaping, so they have to be valid XML text already. An
    // empty date or album leaves its element out altogether.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response xmlns:orx=\"urn:x-orx\"><track>";
    xml += "<title>" + title + "</title><artist><name>" + artist + "</name></artist>";
    xml += "<orx:genre><name>" + genre + "</name></orx:genre>";
    if (!date.empty()) xml += "<orx:first-release-date>" + date + "</orx:first-release-date>";
    if (!album.empty()) xml += "<release-list><release><title>" + album + "</title></release></release-list>";
    return xml + "</track></response>";
}

FrontEndProgram::FrontEndProgram(const std::vector<std::string>& requests, int listenMs)
    : m_program([&] {
          // The requests come after the options, in the order given.
          std::vector<std::string> args{binary("ovdfrontend"), "--listen", std::to_string(listenMs), "--timeout",
                                        "60000"};
          args.insert(args.end(), requests.begin(), requests.end());
          return args;
      }()) {}

bool FrontEndProgram::readUntil(const std::function<bool(const std::vector<Event>&)>& done) {
    // The condition is tested before reading, so nothing is read when the events so far already
    // meet it.
    while (!done(m_events)) {
        const std::string line = m_program.line();
        // An empty line is taken as the end of the program's output.
        if (line.empty()) return done(m_events);
        Event event;
        if (parseEvent(line, event)) m_events.push_back(std::move(event));
    }
    return true;
}

bool FrontEndProgram::readUntilCount(const std::string& name, int count) {
    // The argument can be ignored because indexesOf looks at the same m_events that readUntil
    // fills.
    return readUntil([&](const std::vector<Event>&) { return static_cast<int>(indexesOf(name).size()) >= count; });
}

std::vector<size_t> FrontEndProgram::indexesOf(const std::string& name) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < m_events.size(); ++i)
        if (m_events[i].kind == "notification" && m_events[i].name == name) found.push_back(i);
    return found;
}

LabelerRun::LabelerRun() { QDir().mkpath(basePath()); }

LabelerRun::~LabelerRun() {
    // The daemon goes first, while the services it may be talking to still run. After an explicit
    // stopDaemon the pointer is null and nothing is signalled twice.
    if (daemon) stopDaemon();
    service.reset();
    lookupServer.reset();
}

namespace {

// Starts a stand-in service whose lines go to a file (a pipe nobody reads
// would fill and stall it) and reads the first line, which it prints once
// it listens; empty when it did not within ten seconds.
std::string startService(std::unique_ptr<testsupport::ChildProgram>& program, const std::string& output,
                         std::vector<std::string> args) {
    // In the script "sh" is $0 and the output path $1; after the shift "$@" is the program with
    // its arguments. exec replaces the shell, so the child's pid is the service's own and signals
    // reach it.
    args.insert(args.begin(), {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", output});
    program = std::make_unique<testsupport::ChildProgram>(args);
    std::string first;
    msgtest::waitFor(
        [&] {
            std::ifstream file(output);
            // good() is false when getline stopped at the end of the file instead of a newline, so
            // a half-written line such as "ports 40" is read again on the next try.
            return static_cast<bool>(std::getline(file, first)) && file.good();
        },
        10000);
    return first;
}

}  // namespace

void LabelerRun::startServices(const std::string& table, int delayMs) {
    // Each start has files of its own, so services of an earlier start that
    // a test keeps do not share them.
    const std::string round = std::to_string(++serviceStarts);
    int direct = -1, proxyPage = -1;
    const std::string lookupLine = startService(lookupServer, dir.file("lookup-" + round + ".out"),
                                                {binary("lookupStandIn"), "--port", "0", "--proxy-port", "0"});
    // sscanf returns how many numbers it converted, 2 for "ports 4001 4002". On failure only this
    // function is left, before any setting changes.
    ASSERT_EQ(std::sscanf(lookupLine.c_str(), "ports %d %d", &direct, &proxyPage), 2) << lookupLine;

    const std::string tablePath = dir.write("identification-" + round + ".table", table + "\n");
    // Remembered for stopServiceAndCountRequests, which therefore counts for the latest start
    // only.
    serviceOutput = dir.file("identification-" + round + ".out");
    const std::string serviceLine = startService(
        service, serviceOutput,
        {binary("identificationStandIn"), "--port", "0", "--table", tablePath, "--delay", std::to_string(delayMs)});
    int port = -1;
    ASSERT_EQ(std::sscanf(serviceLine.c_str(), "port %d", &port), 1) << serviceLine;
    servicePort = port;

    // Every online setting is the test's: the one it does not give is
    // taken away from the shell's environment.
    const std::pair<const char*, std::optional<std::string>> values[] = {
        {"TAGWRIGHT_LOOKUP_SERVER_HOST", "127.0.0.1"},
        {"TAGWRIGHT_LOOKUP_SERVER_PORT", std::to_string(direct)},
        {"TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT", std::to_string(proxyPage)},
        {"TAGWRIGHT_IDENTIFICATION_HOST", "127.0.0.1"},
        {"TAGWRIGHT_IDENTIFICATION_PORT", std::to_string(port)},
        {"TAGWRIGHT_IDENTIFICATION_CLIENT_ID", std::nullopt},
    };
    // An earlier start's values go first, so the test ends with the
    // environment it began with.
    settings.clear();
    for (const auto& [name, value] : values) settings.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
}

void LabelerRun::startDaemon(const std::string& program) {
    // The log of an earlier run would say it listens already.
    QFile::remove(basePath() + QStringLiteral("/tagwright.log"));
    // The daemon's own output (the engine's progress lines) is not read, so
    // it goes nowhere rather than into a pipe that could fill.
    daemon = std::make_unique<testsupport::ChildProgram>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" >/dev/null 2>&1", program});
    // The text has to match the daemon's log letter for letter, its spelling included.
    ASSERT_TRUE(logHas("listening for incomming connections")) << log().toStdString();
}

int LabelerRun::stopDaemon() {
    // kill with a pid of 0 or -1 would signal a whole group of processes instead of one.
    if (!daemon || daemon->pid <= 0) return -1;
    ::kill(daemon->pid, SIGTERM);
    int status = -1;
    const pid_t pid = daemon->pid;
    int raw = 0;
    // Waits up to 30 s without blocking for good.
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, &raw, WNOHANG) == pid) {
            // The pid is reaped and the system may reuse it, so it must not be signalled or waited
            // for again.
            daemon->pid = -1;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        msgtest::spin(100);
    }
    daemon.reset();
    return status;
}

int LabelerRun::forward(const std::string& word) {
    testsupport::ChildProgram second(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/null 2>&1", binary("Tagwright"), word});
    const int raw = second.wait();
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

int LabelerRun::stopServiceAndCountRequests() {
    if (!service) return -1;
    // The service is stopped before its output is read, so no request is added during the count.
    // The result -1 means no service was running, as opposed to 0 requests.
    service->stop();
    service.reset();
    std::ifstream file(serviceOutput);
    int requests = 0;
    for (std::string line; std::getline(file, line);)
        if (line.rfind("POST /zpn/1/track", 0) == 0) ++requests;
    return requests;
}

QString LabelerRun::log() const {
    QFile file(basePath() + QStringLiteral("/tagwright.log"));
    // A log that does not exist yet reads as empty, which lets logHas poll before the daemon has
    // created it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool LabelerRun::logHas(const QString& piece, int ms) const {
    return msgtest::waitFor([&] { return log().contains(piece); }, ms);
}

QVariant LabelerRun::dbValue(const QString& sql, const QVariantList& bind) {
    QVariant result;
    {
        // The inner block destroys the query and the handle before removeDatabase, which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("labeler-run"));
        db.setDatabaseName(basePath() + QStringLiteral("/labeler.db"));
        // Waits up to 10 s for a lock the daemon holds, where the query would otherwise fail at
        // once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& value : bind) query.addBindValue(value);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        // Just the first column of the first row is returned. A statement without rows gives an
        // invalid QVariant, which converts to 0 or an empty string.
        if (query.next()) result = query.value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("labeler-run"));
    return result;
}

void LabelerRun::dbExec(const QString& sql) { dbValue(sql); }

QString LabelerRun::makeMp3(const QString& name, const storetest::Tags& tags) {
    const QString path =
        storetest::AudioFixtures::copy(QStringLiteral("mp3"), dataHome() + QStringLiteral("/music"), name);
    storetest::writeTags(path, tags);
    return path;
}

}  // namespace labelertest
