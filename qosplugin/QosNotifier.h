#pragma once
// Every message box of the plug-in goes through one notifier, so that runs
// without a screen (the offscreen platform, tests) record the notes instead
// of blocking in a modal dialog.

#include <QList>
#include <QString>

class QWidget;

namespace qos {

struct Note {
    enum Kind { Information, Critical };
    Kind kind = Information;
    QString title;
    QString text;
};

class CNotifier {
public:
    virtual ~CNotifier();
    // Shows a note with one OK button and returns when it was dismissed.
    virtual void notify(Note::Kind kind, QWidget* parent, const QString& title, const QString& text) = 0;

    // The notifier in use: the one set with setInstance, else message boxes
    // on a screen, or a recording notifier when the platform has no screen.
    static CNotifier& instance();
    // Installs `notifier` (not owned); null goes back to the default.
    static void setInstance(CNotifier* notifier);
    // True when the GUI platform shows nothing ("offscreen", "minimal").
    static bool isHeadless();
};

// Modal message boxes, one OK button.
class CMessageBoxNotifier : public CNotifier {
public:
    void notify(Note::Kind kind, QWidget* parent, const QString& title, const QString& text) override;
};

// Keeps every note and writes one line per note to the warning output.
class CRecordingNotifier : public CNotifier {
public:
    void notify(Note::Kind kind, QWidget* parent, const QString& title, const QString& text) override;
    const QList<Note>& notes() const { return m_notes; }
    void clear() { m_notes.clear(); }

private:
    QList<Note> m_notes;
};

}  // namespace qos
