/*
 * Resolves environment-style names and supplies the process's private data folder and fresh ids.
 * expandEnv passes the name in each reference to getenv, which answers a few fixed names with the
 * program's folder before it asks the environment. getDownloadDir builds on getCommonDataDir,
 * which makes the private folder on first use; an empty path signals failure and is passed on.
 */
#include "pluginapi/KxEnvironment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace KxShared {

namespace {

bool isPluginFolderName(const QString& name) {
    static const char* const names[] = {"QOSPLUGINDIR", "DLNAPLUGINDIR", "TESTPLUGINDIR", "PLUGINDIR"};
    for (const char* n : names) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The private folder of this process in the system temporary folder. It is
// removed with everything in it when the process ends.
class PrivateTempFolder {
public:
    const QString& path() {
        // make() runs once even when it fails, so path_ then stays empty and no later call tries
        // again.
        std::call_once(once_, [this] { make(); });
        return path_;
    }

    ~PrivateTempFolder() {
        // An empty path would make QDir mean the current folder, and that would be deleted
        // instead.
        if (!path_.isEmpty()) QDir(path_).removeRecursively();
    }

private:
    void make() {
        QString base = QDir::tempPath();
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/kxshared-XXXXXX"));
        std::string buf(pattern.constData(), static_cast<size_t>(pattern.size()));
        if (::mkdtemp(buf.data()))
            path_ = QFile::decodeName(QByteArray(buf.c_str()));
        else
            qDebug() << "getCommonDataDir"
                     << "cannot make a private folder in" << base << ::strerror(errno);
    }

    std::once_flag once_;
    QString path_;
};

PrivateTempFolder& privateTempFolder() {
    // As a local static it is destroyed at a normal exit, which removes the folder; a crash leaves
    // it behind.
    static PrivateTempFolder folder;
    return folder;
}

}  // namespace

QString getenv(const QString& name) {
    if (name.compare(QLatin1String("APPDIR"), Qt::CaseInsensitive) == 0 || isPluginFolderName(name))
        return QCoreApplication::applicationDirPath();
    if (name.isEmpty()) return QString();
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString expandEnv(const QString& text) {
    // Group 1 holds the name of a %NAME% reference, group 2 that of a $NAME one. "$1" does not
    // match and stays as text.
    static const QRegularExpression reference(QStringLiteral("\\%([A-Za-z]\\w*)\\%|\\$([A-Za-z]\\w*)"));
    QString result;
    qsizetype pos = 0;
    while (true) {
        QRegularExpressionMatch m = reference.match(text, pos);
        if (!m.hasMatch()) {
            result += text.mid(pos);
            break;
        }
        result += text.mid(pos, m.capturedStart() - pos);
        const QString name = m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2);
        result += getenv(name);
        // The search goes on in the source text, so references inside an inserted value are not
        // expanded. With HOME=/u, "$HOME/x" matches up to position 5, then "/x" is added: "/u/x".
        pos = m.capturedEnd();
    }
    return result;
}

QString getPluginsDir() { return QCoreApplication::applicationDirPath(); }

QString getPlugInDir() {
    const QString dir = QStringLiteral("/Library/Application Support") + QStringLiteral("/") +
                        QCoreApplication::organizationName() + QStringLiteral("/Ravost Dockhub/plug-ins");
    qDebug() << dir;
    return dir;
}

QString getCommonDataDir() { return privateTempFolder().path(); }

QString getDownloadDir() {
    const QString common = getCommonDataDir();
    // Without this check the path below would start at the file system root.
    if (common.isEmpty()) return QString();
    const QString dir = common + QStringLiteral("/") + QCoreApplication::organizationName() + QStringLiteral("/") +
                        QCoreApplication::applicationName();
    if (QFileInfo(dir).isDir()) return dir;
    if (!QDir().mkpath(dir)) return QString();
    return dir;
}

QString getNewUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString getLastWin32ErrorMsg(int* /*code*/) { return QString(); }

}  // namespace KxShared
