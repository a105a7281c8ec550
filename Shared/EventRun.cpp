/*
 * A single-shot timer marks a run: add() starts it when idle and counts while it is active, and
 * the timeout reports that count and clears it.
 */
#include "Shared/EventRun.h"

#include <QTimer>

#include <utility>

EventRun::EventRun(QObject* owner, std::function<void(int more)> reportMore)
    : m_timer(new QTimer(owner)), m_reportMore(std::move(reportMore)) {
    m_timer->setSingleShot(true);
    m_timer->setInterval(kRunMs);
    QObject::connect(m_timer, &QTimer::timeout, owner, [this] {
        if (m_more > 0) m_reportMore(m_more);
        m_more = 0;
    });
}

bool EventRun::add() {
    if (m_timer->isActive()) {
        ++m_more;
        return false;
    }
    m_timer->start();
    return true;
}
