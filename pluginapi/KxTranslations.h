#pragma once
// Translation catalogues of plug-in processes: compiled Qt catalogues
// (<base>-<language>[-<region>].qm) found in a fixed sequence of folders
// ending with the catalogues compiled into the program (":/translations"),
// and plain UTF-8 INI files (<context>-<language>[...].utf8) whose entries win
// over the compiled catalogue. GUI thread only.

#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace KxShared {

class CTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit CTranslator(QObject* parent);

    // Replaces the entries of `context` by the non-empty values of the INI
    // file `fileName` (every key, in every group, is a source text; values
    // are UTF-8). Always true, also when the file gave no entries.
    bool loadUtf8Translations(const QString& context, const QString& fileName);

    // The entry of the UTF-8 files for the context and source text when there
    // is a non-empty one, otherwise the compiled catalogue's answer.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr) const;
    // What the application's translation calls use: for n == -1 (no plural)
    // the same as the three-argument form, else the compiled catalogue's answer.
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override;

    bool isEmpty() const override;

private:
    QMap<QString, QMap<QString, QString>> fTranslations;
};

// The absolute path of the best catalogue for `base` in `folder`, or "".
// localeParts are the locale code's parts (language first, then region).
QString findTranslationFile(const QString& base, const QStringList& localeParts, const QDir& folder);
// The best catalogue in the search folders: "translations" beside the program
// (else "../translations", else the program's folder), "/translations/",
// then ":/translations".
QString findTranslationFile(const QString& base, const QStringList& localeParts);

// Builds one translator for `base` and `locale` from the best catalogue and
// the .utf8 files in the "translations" subfolder of each of `folders`,
// installs it and returns it; null when nothing could be loaded. The paths of
// the loaded files are appended to `loadedFiles` when it is given.
CTranslator* setCurrentLocale(const QString& base, const QString& locale, QStringList* loadedFiles,
                              const QStringList& folders);

// Removes the translators installed by the previous call, then installs one
// for `base` (searching `folders` and the program's folder for .utf8 files)
// and one for Qt's own texts ("qt"). An empty locale means the system locale.
void setCurrentLocale(const QString& base, QString locale, const QStringList& folders = QStringList());

// Installs one more translator for `base` in the system locale; later calls
// of setCurrentLocale leave it in place. Returns it, or null.
CTranslator* addTranslation(const QString& base, QStringList* loadedFiles, QString* description);

}  // namespace KxShared

// The catalogues compiled into the program (resource tree "qt_translations",
// folder ":/translations"). The tree is registered at start-up; these register
// it again or unregister it and return 1.
int qInitResources_qt_translations();
int qCleanupResources_qt_translations();
