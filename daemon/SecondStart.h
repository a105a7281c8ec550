#pragma once

#include <QString>
#include <QStringList>

class SingleInstance;

namespace OVD {

// A start that finds a daemon of either role running hands its words to it
// and ends; these say on standard error what became of the start, so it
// never ends in silence.
//
// Without words: one line naming the running daemon and how to end it.
// With words: they are sent, each followed by a blank, with a 5-second
// time-out (a failed delivery is reported). When they hold "quit" or "exit",
// waits until the running daemon has ended, up to 30 seconds (longer than
// its own stop of a busy worker takes), and says so when it has not.
// `program` is the path this start was called by; the advice names the
// running program beside it.
void handOverToRunningDaemon(SingleInstance& instance, const QStringList& words, const QString& program);

// A start with words that finds no daemon running says so on standard error
// instead of starting one.
void reportNoRunningDaemon(const QString& program);

}  // namespace OVD
