/*
 * Gives the router tests a Qt application, a wait that keeps events flowing, hex conversion and a
 * record of Qt messages. Captured messages go through one static handler into one list guarded by
 * a mutex, because Qt may call the handler from any thread. Captures therefore share their lines,
 * and creating one empties the list for all. They must end in reverse order of creation, since
 * each puts back the handler it found.
 */
#include "tests/qosplugin/router_support.h"

#include <QDeadlineTimer>
#include <QThread>

namespace routertest {

namespace {
std::mutex g_captureMutex;
QStringList g_captured;
}  // namespace

QCoreApplication* ensureApp() {
    static int argc = 1;
    static char name[] = "router-tests";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so these have to live as long as it
    // does.
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

bool waitUntil(const std::function<bool()>& condition, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

DebugCapture::DebugCapture() {
    {
        std::lock_guard<std::mutex> lock(g_captureMutex);
        g_captured.clear();
    }
    m_previous = qInstallMessageHandler(&DebugCapture::handler);
}

DebugCapture::~DebugCapture() { qInstallMessageHandler(m_previous); }

void DebugCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    g_captured.append(message);
}

QStringList DebugCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    return g_captured;
}

bool DebugCapture::contains(const QString& text) const {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    for (const QString& line : g_captured) {
        if (line.contains(text)) return true;
    }
    return false;
}

QByteArray hex(const char* text) {
    QByteArray compact(text);
    compact.replace(' ', "");
    return QByteArray::fromHex(compact);
}

}  // namespace routertest
