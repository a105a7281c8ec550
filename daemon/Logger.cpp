#include "daemon/Logger.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace OVD {

namespace {

// Made at program start; never recursive: nothing logs while it is held.
QMutex logMutex;
int liveLoggers = 0;
QFile* logFile = nullptr;
qint64 rotationLimit = Logger::kDefaultRotationBytes;

// Called with the mutex held: moves the full file aside and starts anew.
void rotate() {
    const QString path = logFile->fileName();
    logFile->close();
    const QString older = Logger::olderFilePath(path);
    QFile::remove(older);
    QFile::rename(path, older);
    // Whatever happens to the rename, the file is emptied so it stays bounded.
    logFile->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
}

void loggerMessageOutput(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    const QString line =
        Logger::formatLine(reinterpret_cast<quintptr>(QThread::currentThreadId()), QTime::currentTime(), type, msg);
    // Qt's local 8-bit encoding is UTF-8 here, so message texts reach the
    // file unchanged.
    const QByteArray bytes = line.toLocal8Bit();
    QMutexLocker lock(&logMutex);
    if (!logFile) return;
    if (logFile->isOpen() && logFile->size() > 0 && logFile->size() + bytes.size() > rotationLimit) rotate();
    if (logFile->isOpen()) {
        logFile->write(bytes);
        logFile->flush();
    }
}

}  // namespace

Logger::Logger(const QString& path, bool truncate, qint64 rotationBytes) {
    QMutexLocker lock(&logMutex);
    ++liveLoggers;
    if (liveLoggers != 1) return;
    rotationLimit = rotationBytes > 0 ? rotationBytes : kDefaultRotationBytes;
    auto* file = new QFile(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text;
    mode |= truncate ? QIODevice::Truncate : QIODevice::Append;
    if (file->open(mode)) {
        logFile = file;
        qInstallMessageHandler(loggerMessageOutput);
    } else {
        delete file;
    }
}

Logger::~Logger() {
    QMutexLocker lock(&logMutex);
    --liveLoggers;
    if (liveLoggers != 0) return;
    if (logFile) {
        qInstallMessageHandler(nullptr);
        logFile->close();
        delete logFile;
        logFile = nullptr;
    }
}

bool Logger::isLoggingToFile() {
    QMutexLocker lock(&logMutex);
    return logFile != nullptr;
}

QString Logger::levelTag(QtMsgType type) {
    switch (type) {
        case QtWarningMsg:
            return QStringLiteral("[Msg]");
        case QtCriticalMsg:
            return QStringLiteral("[Err]");
        case QtFatalMsg:
            return QStringLiteral("[Ftl]");
        case QtDebugMsg:
        case QtInfoMsg:
            break;
    }
    return QStringLiteral("[Dbg]");
}

QString Logger::olderFilePath(const QString& path) { return path + QStringLiteral(".1"); }

QString Logger::formatLine(quintptr threadId, const QTime& time, QtMsgType type, const QString& message) {
    const QString thread = QString::number(static_cast<qulonglong>(threadId), 16).rightJustified(8, QLatin1Char('0'));
    // One pass over the pattern, so a "%1" inside the message stays as it is.
    return QStringLiteral("0x%1 %2 %3: %4\n")
        .arg(thread, time.toString(QStringLiteral("HH:mm:ss:zzz")), levelTag(type), message);
}

}  // namespace OVD
