/*
 * Passes the words of a second start to the daemon that is already running and tells the user on
 * standard error when something went wrong. The words travel as one text, and the same text
 * decides whether to wait for the daemon's end. Nothing is returned, so a failure shows only in
 * the messages.
 */
#include "daemon/SecondStart.h"

#include "Shared/SingleInstance.h"

#include <QFileInfo>

#include <cstdio>

namespace OVD {

namespace {

constexpr int kSendTimeoutMs = 5000;
constexpr int kQuitWaitMs = 30000;

void say(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The running program as this start can call it: beside this one, under the
// name it wrote into the lock (without a folder when this one was found on
// the PATH).
QString runningCommand(const SingleInstance& instance, const QString& program) {
    // Called as bin/a while b is running, this gives bin/b; called as plain a, it gives b. When
    // the lock names no program, this start's own name is used.
    const QFileInfo self(program);
    const QString name = instance.runningProgram().isEmpty() ? self.fileName() : instance.runningProgram();
    return program.contains(QLatin1Char('/')) ? self.path() + QLatin1Char('/') + name : name;
}

QString runningDaemon(const SingleInstance& instance) {
    const QString name =
        instance.runningProgram().isEmpty() ? QStringLiteral("another daemon") : instance.runningProgram();
    // Both values go into one arg() call, so a percent sign in the name is not taken for a
    // placeholder.
    return instance.runningProcessId() > 0
               ? QStringLiteral("%1 (process %2)").arg(name, QString::number(instance.runningProcessId()))
               : name;
}

// Only whole words count, in upper or lower case: "now QUIT" does, "quitter" does not.
bool asksToQuit(const QString& text) {
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String("exit"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

void handOverToRunningDaemon(SingleInstance& instance, const QStringList& words, const QString& program) {
    const QString self = QFileInfo(program).fileName();
    if (words.isEmpty()) {
        say(QStringLiteral("%1: %2 is running already; end it with: %3 quit")
                .arg(self, runningDaemon(instance), runningCommand(instance, program)));
        return;
    }
    QString text;
    for (const QString& word : words) text += word + QLatin1Char(' ');
    if (!instance.sendMessage(text, kSendTimeoutMs)) {
        say(QStringLiteral("%1: %2 did not take \"%3\" within %4 seconds")
                .arg(self, runningDaemon(instance), text.trimmed(), QString::number(kSendTimeoutMs / 1000)));
        return;
    }
    // The wait begins only after a successful delivery and only for quit or exit; with other words
    // the start ends at once.
    if (asksToQuit(text) && !instance.waitUntilRunningHasEnded(kQuitWaitMs))
        say(QStringLiteral("%1: %2 has not ended within %3 seconds")
                .arg(self, runningDaemon(instance), QString::number(kQuitWaitMs / 1000)));
}

void reportNoRunningDaemon(const QString& program) {
    say(QStringLiteral("%1: no Tagwright daemon is running").arg(QFileInfo(program).fileName()));
}

}  // namespace OVD
