#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

namespace OVD {

// Carries POSIX signals into the event loop: the handler only writes the
// signal number into a socket pair (safe inside a handler); a notifier on
// the other end emits signalReceived() on the thread that made the relay.
// A signal that was ignored when the relay took it over stays ignored.
// One relay per process.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    explicit SignalRelay(const std::vector<int>& handled, QObject* parent = nullptr);
    ~SignalRelay() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void signalReceived(int signal);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace OVD
