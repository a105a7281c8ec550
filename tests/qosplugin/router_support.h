#pragma once
// Helpers shared by the router link tests.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace routertest {

// The application object the Qt parts need; made once per test program.
QCoreApplication* ensureApp();

// Processes events until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, int deadlineMs = 5000);

// Collects the Qt debug output while it lives.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message);
    QtMessageHandler m_previous;
};

// Bytes from hex text with blanks, "02 00 01".
QByteArray hex(const char* text);

}  // namespace routertest
