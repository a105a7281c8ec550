#pragma once

#include <functional>

class QObject;
class QTimer;

// Events of one kind that can come in floods (refused connections, say),
// logged as runs: the caller logs the first event of a run, and when the run
// is over, how many more came is reported, so a flood costs two log lines
// instead of one for each event.
class EventRun {
public:
    // A run lasts this long from its first event.
    static constexpr int kRunMs = 5000;

    // The run's timer is a child of `owner`, which must outlive this object.
    EventRun(QObject* owner, std::function<void(int more)> reportMore);
    EventRun(const EventRun&) = delete;
    EventRun& operator=(const EventRun&) = delete;

    // Counts an event; true when it begins a run, for the caller to log.
    bool add();

private:
    QTimer* m_timer;
    int m_more = 0;
    std::function<void(int)> m_reportMore;
};
