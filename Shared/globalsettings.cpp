/*
 * Keeps settings as text in a database table, with a registry of default texts in memory behind
 * it. Constructing a GlobalSettingsItem registers its default, so the constants below fill the
 * registry during static initialisation. Reads try the table first and then the registry, and the
 * typed reads convert the resulting text. Writes go through one text overload of setValue() inside
 * a Transaction. Table access needs an open database, while reads with defaultOnly need only the
 * registry.
 */
#include "Shared/globalsettings.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovdpreparedquery.h"
#include "Shared/ovdtransaction.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace OVD {

namespace {

// Made on first use, so it exists before the first item registers.
QHash<QString, QString>& s_defaults() {
    // A local static is built at the first call, whichever source file's static items are
    // constructed first.
    static QHash<QString, QString> defaults;
    return defaults;
}

// The keys whose defaults hold for the run only.
QSet<QString>& s_runOnly() {
    // Holds only keys; their texts are in s_defaults() like those of the other keys.
    static QSet<QString> keys;
    return keys;
}

}  // namespace

// Flags are kept as "1" and "0" because valueAsBool() reads them back as numbers.
GlobalSettingsItem::GlobalSettingsItem(const QString& key, bool defaultValue) : m_key(key) {
    GlobalSettings::registerDefault(key, defaultValue ? QStringLiteral("1") : QStringLiteral("0"));
}

GlobalSettingsItem::GlobalSettingsItem(const QString& key, int defaultValue) : m_key(key) {
    GlobalSettings::registerDefault(key, QString::number(defaultValue));
}

GlobalSettingsItem::GlobalSettingsItem(const QString& key, const QString& defaultValue, Default kind) : m_key(key) {
    GlobalSettings::registerDefault(key, defaultValue, kind);
}

// Without this overload a string literal would choose the bool constructor, since a pointer
// converts to bool more readily than to QString, and the default would become "1".
GlobalSettingsItem::GlobalSettingsItem(const QString& key, const char* defaultValue)
    : GlobalSettingsItem(key, QString::fromUtf8(defaultValue)) {}

// The library path and name settings are written at each library start;
// until then they are empty.
const GlobalSettingsItem DATABASE_SCHEMA_VERSION(QStringLiteral("DbSchemaVersion"), 0);
const GlobalSettingsItem PLAYLIST_TYPE(QStringLiteral("PlaylistType"), 0);
const GlobalSettingsItem PLAYLIST_SIZE(QStringLiteral("PlaylistSize"), 10);
const GlobalSettingsItem PLAYLIST_RESTRICT_TO_SEED_GENRES(QStringLiteral("PlaylistRestictToSeedGenres"), false);
const GlobalSettingsItem PLAYLIST_ALWAYS_INCLUDE_SEEDS(QStringLiteral("PlaylistAlwaysIncludeSeeds"), false);
const GlobalSettingsItem PLAYLIST_DISCARD_AFTER(QStringLiteral("PlaylistDiscardAfter"), 1);
const GlobalSettingsItem PLAYLIST_ON_SUNDAY(QStringLiteral("PlaylistOnSunday"), true);
const GlobalSettingsItem PLAYLIST_ON_MONDAY(QStringLiteral("PlaylistOnMonday"), true);
const GlobalSettingsItem PLAYLIST_ON_TUESDAY(QStringLiteral("PlaylistOnTuesday"), true);
const GlobalSettingsItem PLAYLIST_ON_WEDNESDAY(QStringLiteral("PlaylistOnWednesday"), true);
const GlobalSettingsItem PLAYLIST_ON_THURSDAY(QStringLiteral("PlaylistOnThursday"), true);
const GlobalSettingsItem PLAYLIST_ON_FRIDAY(QStringLiteral("PlaylistOnFriday"), true);
const GlobalSettingsItem PLAYLIST_ON_SATURDAY(QStringLiteral("PlaylistOnSaturday"), true);
const GlobalSettingsItem LABELER_LIBRARY_PATH(QStringLiteral("LabelerLibraryPath"), QString(""));
const GlobalSettingsItem LABELER_LIBRARY_NAME(QStringLiteral("LabelerLibraryName"), QString(""));
const GlobalSettingsItem LABELER_LIBRARY_TYPE(QStringLiteral("LabelerLibraryType"), 0);
const GlobalSettingsItem LABELER_LIBRARY_COMPLETE(QStringLiteral("LabelerLibraryComplete"), false);
const GlobalSettingsItem DJ_LIBRARY_PATH(QStringLiteral("DjLibraryPath"), QString(""));
const GlobalSettingsItem DJ_LIBRARY_NAME(QStringLiteral("DjLibraryName"), QString(""));
const GlobalSettingsItem DJ_LIBRARY_TYPE(QStringLiteral("DjLibraryType"), 0);
const GlobalSettingsItem DJ_LIBRARY_COMPLETE(QStringLiteral("DjLibraryComplete"), false);
const GlobalSettingsItem PLAYLIST_AUTO_GENERATE(QStringLiteral("PlaylistAutoGenerate"), true);

// A later registration replaces both the text and the kind, so a key can move from run-only to
// stored and back.
void GlobalSettings::registerDefault(const QString& key, const QString& text, GlobalSettingsItem::Default kind) {
    s_defaults().insert(key, text);
    if (kind == GlobalSettingsItem::Default::RunOnly)
        s_runOnly().insert(key);
    else
        s_runOnly().remove(key);
}

// The caller gets a copy, which later registrations do not change.
QHash<QString, QString> GlobalSettings::defaults() { return s_defaults(); }

QString GlobalSettings::value(const QString& key, bool defaultOnly) {
    if (!defaultOnly) {
        // The mutex covers the query and the reading of its result, and is released before the
        // fallback to the defaults.
        QMutexLocker lock(&Transaction::m_mutex);
        PreparedQuery query("SELECT value FROM settings WHERE name=:name");
        query->bindValue(QStringLiteral(":name"), key);
        // A row that exists wins even when its text is empty. A missing row and a failed query
        // both go on to the default.
        if (query->exec() && query->next()) return query->value(0).toString();
    }
    const auto it = s_defaults().constFind(key);
    if (it == s_defaults().constEnd()) {
        qDebug() << "value"
                 << "no default value for global setting" << key;
        // An unknown key gives a null string, which the typed reads turn into 0 or false.
        return QString();
    }
    return it.value();
}

// Surrounding blanks are allowed, but the rest must be a whole decimal number: " 12 " gives 12,
// while "3.5" and "abc" give 0. A stored text that is no number therefore yields 0, not the
// registered default.
int GlobalSettings::valueAsInt(const QString& key, bool defaultOnly) {
    bool ok = false;
    const int number = value(key, defaultOnly).trimmed().toInt(&ok, 10);
    return ok ? number : 0;
}

// Any number but 0 is true; the word "true" is no number and so reads as false.
bool GlobalSettings::valueAsBool(const QString& key, bool defaultOnly) { return valueAsInt(key, defaultOnly) != 0; }

bool GlobalSettings::setValue(const QString& key, const QString& text) {
    Transaction transaction;
    // The table has no unique key on the name, so the look-up decides between UPDATE and INSERT to
    // keep one row for a key. It shares the Transaction with the write.
    bool exists = false;
    {
        // The inner block ends the look-up statement before the write starts.
        PreparedQuery lookUp("SELECT value FROM settings WHERE name=:name");
        lookUp->bindValue(QStringLiteral(":name"), key);
        exists = lookUp->exec() && lookUp->next();
    }
    PreparedQuery write(exists ? "UPDATE settings SET value=:value WHERE name=:name"
                               : "INSERT INTO settings (value, name) VALUES (:value, :name)");
    write->bindValue(QStringLiteral(":value"), text);
    write->bindValue(QStringLiteral(":name"), key);
    if (!write->exec()) {
        qWarning() << "setValue"
                   << "error writing setting" << key << ":" << write->lastError().text();
        transaction.rollback();
        return false;
    }
    if (!transaction.commit()) {
        qWarning() << "setValue"
                   << "error writing setting" << key << ":"
                   << "commit failed";
        return false;
    }
    return true;
}

bool GlobalSettings::setValue(const QString& key, int number) { return setValue(key, QString::number(number)); }

// The conditional yields an int, so this goes to the int overload and stores "1" or "0".
bool GlobalSettings::setValue(const QString& key, bool flag) { return setValue(key, flag ? 1 : 0); }

// Overwrites values that were already chosen, not just missing ones. Each setValue() opens its own
// Transaction inside this one, and the first key that fails rolls the whole restore back.
bool GlobalSettings::restoreAllDefaultsInDatabase() {
    Transaction transaction;
    // The loop runs over a copy, so a registration made meanwhile cannot disturb the iteration.
    const QHash<QString, QString> all = s_defaults();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (s_runOnly().contains(it.key())) continue;
        if (!setValue(it.key(), it.value())) {
            transaction.rollback();
            return false;
        }
    }
    return transaction.commit();
}

}  // namespace OVD
