/*
 * Finds translation catalogues for a locale and installs them in the application as CTranslator
 * objects, which answer from their .utf8 entries first and from the compiled catalogue otherwise.
 * The setCurrentLocale() without a result drops what its last call installed, settles the locale
 * and calls the other setCurrentLocale() once for the program's texts and once for Qt's. The list
 * of installed translators lives in a function-local static; those of addTranslation() are not
 * entered there, which is why they survive a change of locale.
 */
#include "pluginapi/KxTranslations.h"

#include "pluginapi/KxLocale.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>

namespace KxShared {

CTranslator::CTranslator(QObject* parent) : QTranslator(parent) {}

bool CTranslator::loadUtf8Translations(const QString& context, const QString& fileName) {
    QMap<QString, QString> entries;
    QSettings file(fileName, QSettings::IniFormat);
    const QStringList keys = file.allKeys();
    // Keys below a group arrive as "group/key", and that whole string is the source text to match.
    for (const QString& key : keys) {
        const QString value = QString::fromUtf8(file.value(key).toByteArray());
        if (!value.isEmpty()) entries.insert(key, value);
    }
    // Replaces the context's map as a whole, without merging; a second file for the same context
    // discards the entries of the first.
    fTranslations.insert(context, entries);
    return true;
}

QString CTranslator::translate(const char* context, const char* sourceText, const char* disambiguation) const {
    const auto found = fTranslations.constFind(QString::fromUtf8(context));
    if (found != fTranslations.constEnd()) {
        const QString entry = found->value(QString::fromUtf8(sourceText));
        if (!entry.isEmpty()) return entry;
    }
    // The class name in the call matters: an unqualified call with four arguments would reach the
    // override below, which comes back here for -1, without end.
    return QTranslator::translate(context, sourceText, disambiguation, -1);
}

QString CTranslator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const {
    // The .utf8 entries hold one text per source and no plural forms, so calls with a count bypass
    // them.
    if (n == -1) return translate(context, sourceText, disambiguation);
    return QTranslator::translate(context, sourceText, disambiguation, n);
}

bool CTranslator::isEmpty() const { return QTranslator::isEmpty() && fTranslations.isEmpty(); }

QString findTranslationFile(const QString& base, const QStringList& localeParts, const QDir& folder) {
    if (localeParts.isEmpty()) return QString();
    const QString language = localeParts.at(0).toLower();
    const QString region = localeParts.size() >= 2 ? localeParts.at(1).toLower() : QString();

    const QStringList filters{base + QStringLiteral("-") + language + QStringLiteral("*.qm"),
                              base + QStringLiteral("_") + language + QStringLiteral("*.qm")};
    const QFileInfoList files = folder.entryInfoList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty()) return QString();
    // A single file is taken whatever its region: for "de-AT", a lone "app-de-DE.qm" will do.
    if (files.size() == 1 || region.isEmpty()) return files.first().absoluteFilePath();

    static const QRegularExpression separators(QStringLiteral("-|_"));
    // The 1 is the separator. For base "app" and "app-zh-Hant.qm" the prefix is 6, leaving
    // "-Hant", compared as "hant".
    const qsizetype prefix = base.size() + language.size() + 1;
    QFileInfo candidate = files.first();
    for (const QFileInfo& file : files) {
        const QString rest = file.baseName().mid(prefix).remove(separators).toLower();
        if (rest == region) return file.absoluteFilePath();
        // A file without region beats the first one by name, but not an exact match later in the
        // list.
        if (rest.isEmpty()) candidate = file;
    }
    return candidate.absoluteFilePath();
}

QString findTranslationFile(const QString& base, const QStringList& localeParts) {
    const QDir appDir(QCoreApplication::applicationDirPath());
    QString first = appDir.absolutePath();
    if (QFileInfo(appDir.filePath(QStringLiteral("translations"))).isDir())
        first = appDir.filePath(QStringLiteral("translations"));
    else if (QFileInfo(appDir.filePath(QStringLiteral("../translations"))).isDir())
        first = appDir.filePath(QStringLiteral("../translations"));

    // The first folder with a fitting file ends the search, even if a later folder has one with
    // the exact region.
    for (const QString& folder : {first, QStringLiteral("/translations/"), QStringLiteral(":/translations")}) {
        qDebug() << folder;
        const QString found = findTranslationFile(base, localeParts, QDir(folder));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

CTranslator* setCurrentLocale(const QString& base, const QString& locale, QStringList* loadedFiles,
                              const QStringList& folders) {
    auto* translator = new CTranslator(QCoreApplication::instance());
    bool loaded = false;

    static const QRegularExpression separators(QStringLiteral("_|-"));
    const QStringList parts = locale.split(separators, Qt::SkipEmptyParts);

    const QString catalogue = findTranslationFile(base, parts);
    if (!catalogue.isEmpty() && translator->load(catalogue, QString(), QString(), QString())) {
        loaded = true;
        if (loadedFiles) *loadedFiles << catalogue;
    }

    // Without a language there is no .utf8 file to look for.
    const QString language = parts.value(0).toLower();
    if (!language.isEmpty()) {
        // The language comes from outside (the host's message): match it literally.
        const QRegularExpression contextEnd(QStringLiteral("[-_]") + QRegularExpression::escape(language) +
                                            QStringLiteral("([-_].*)?$"));
        // The wildcards also let "plug-default" through for "de"; contextEnd rejects it. From
        // "plug-de-AT" it leaves the context "plug".
        const QStringList filters{QStringLiteral("*-") + language + QStringLiteral("*.utf8"),
                                  QStringLiteral("*_") + language + QStringLiteral("*.utf8")};
        for (const QString& folder : folders) {
            const QDir dir(QDir(folder).filePath(QStringLiteral("translations")));
            qDebug() << dir.absolutePath();
            if (!dir.exists()) continue;
            const QFileInfoList files = dir.entryInfoList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo& file : files) {
                const QString name = file.baseName();
                const QRegularExpressionMatch m = contextEnd.match(name);
                if (!m.hasMatch()) continue;
                translator->loadUtf8Translations(name.left(m.capturedStart()), file.absoluteFilePath());
                loaded = true;
                if (loadedFiles) *loadedFiles << file.absoluteFilePath();
            }
        }
    }

    if (!loaded) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

namespace {
// QPointer, because the translators are children of the application object and may be deleted
// elsewhere; such entries turn null and are skipped.
QList<QPointer<QTranslator>>& previousTranslators() {
    static QList<QPointer<QTranslator>> sPreviousTranslators;
    return sPreviousTranslators;
}
}  // namespace

void setCurrentLocale(const QString& base, QString locale, const QStringList& folders) {
    QList<QPointer<QTranslator>>& previous = previousTranslators();
    for (const QPointer<QTranslator>& translator : previous) {
        if (!translator) continue;
        QCoreApplication::removeTranslator(translator);
        translator->deleteLater();
    }
    previous.clear();

    if (locale.isEmpty()) locale = determineSystemLocale(nullptr);

    QStringList searchFolders = folders;
    const QString appDir = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // The program's folder comes last, so its .utf8 files replace entries of the same context from
    // `folders`, unless it was already listed.
    if (!searchFolders.contains(appDir, Qt::CaseSensitive)) searchFolders << appDir;

    if (CTranslator* own = setCurrentLocale(base, locale, nullptr, searchFolders)) previous << own;
    // No folders, so Qt's texts come from a compiled catalogue alone. Qt asks the translator
    // installed last first, so this one is asked before `own`.
    if (CTranslator* qt = setCurrentLocale(QStringLiteral("qt"), locale, nullptr, QStringList())) previous << qt;
}

CTranslator* addTranslation(const QString& base, QStringList* loadedFiles, QString* description) {
    return setCurrentLocale(base, determineSystemLocale(description), loadedFiles, QStringList());
}

}  // namespace KxShared
