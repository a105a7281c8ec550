#pragma once

#include <QString>
#include <QTime>
#include <QtGlobal>

namespace OVD {

// Routes every Qt message (debug, warning, critical, fatal) of every thread
// into one log file while at least one Logger object lives.
//
// The logger does not decide where its file lies: whoever sets it up passes
// the full path (the daemon's main passes "tagwright.log" inside the daemon's
// base folder). This keeps the log free of any dependency on the daemon's
// path helpers, which themselves log through it.
//
// Each line reads "0x<thread> HH:mm:ss:zzz <tag>: <message>" with the tags
// "[Dbg]", "[Msg]", "[Err]" and "[Ftl]".
//
// The file is kept bounded: once a line would take it past the rotation size,
// it is renamed to the same name with ".1" appended (replacing the older one)
// and a new, empty file takes its place.
class Logger {
public:
    static constexpr qint64 kDefaultRotationBytes = 8 * 1024 * 1024;

    // The first living logger opens `path` (emptied when `truncate` is true,
    // appended to otherwise) and, when it could be opened, takes over Qt's
    // message output. Later loggers share that file; their arguments are
    // not used.
    Logger(const QString& path, bool truncate, qint64 rotationBytes = kDefaultRotationBytes);
    // The last logger gives Qt's default output back and closes the file.
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // True while a log file is open and receives the messages.
    static bool isLoggingToFile();

    // One log line, line break included, as the handler writes it.
    static QString formatLine(quintptr threadId, const QTime& time, QtMsgType type, const QString& message);

    // The level tag of a message type.
    static QString levelTag(QtMsgType type);

    // The name the file gets when it is rotated.
    static QString olderFilePath(const QString& path);
};

}  // namespace OVD
