#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

namespace OVD {

// Carries POSIX signals into the event loop: the handler only writes the
// signal number into a socket pair (safe inside a handler); a notifier on
// the other end emits signalReceived() on the thread that made the relay.
// A signal that the process was started with ignored stays ignored.
// Qt's socket code sets SIGPIPE to ignored once, on its first write; the
// relay has that happen before it installs its handler, so the handler stays.
// (QProcess does the same once of its own when it writes to a child's
// standard input, which the daemon never does.) One relay per process.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    // The signals of `among` that are ignored now. Take them first
    // thing, before anything can change them (Qt's socket code sets SIGPIPE
    // to ignored), and hand them to the relay.
    static std::vector<int> ignoredNow(const std::vector<int>& among);

    // Handles the signals of `handled` that are not in `ignoredAtStart`.
    // Make it after the application object.
    SignalRelay(const std::vector<int>& handled, const std::vector<int>& ignoredAtStart, QObject* parent = nullptr);
    ~SignalRelay() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void signalReceived(int signal);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace OVD
