/*
 * Decides at each call where a note goes: to the installed notifier if there is one, otherwise to
 * a modal box, or to a list and the warning output on a platform without a screen.
 */
#include "qosplugin/QosNotifier.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>

namespace qos {

namespace {
CNotifier* gInstalled = nullptr;
}

CNotifier::~CNotifier() = default;

bool CNotifier::isHeadless() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

CNotifier& CNotifier::instance() {
    if (gInstalled) return *gInstalled;
    if (isHeadless()) {
        // Created on first use and kept until the process ends, so notes from different callers
        // gather in one list.
        static CRecordingNotifier recorder;
        return recorder;
    }
    static CMessageBoxNotifier boxes;
    return boxes;
}

void CNotifier::setInstance(CNotifier* notifier) { gInstalled = notifier; }

void CMessageBoxNotifier::notify(Note::Kind kind, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(kind == Note::Critical ? QMessageBox::Critical : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    // Runs a nested event loop, so other slots of the caller can run before this returns.
    box.exec();
}

void CRecordingNotifier::notify(Note::Kind kind, QWidget*, const QString& title, const QString& text) {
    m_notes.append(Note{kind, title, text});
    qWarning().noquote() << (kind == Note::Critical ? "Critical:" : "Information:") << title << "-" << text;
}

}  // namespace qos
