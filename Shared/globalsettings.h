#pragma once

#include <QHash>
#include <QString>

namespace OVD {

// One settings key with its registered default text.
class GlobalSettingsItem {
public:
    // Whether restoring the defaults writes the key's default into the table.
    // A run default (one the run takes from its environment, say) is read like
    // any other but never stored, so it cannot outlast its run as if someone
    // had chosen it.
    enum class Default { Stored, RunOnly };

    GlobalSettingsItem(const QString& key, bool defaultValue);
    GlobalSettingsItem(const QString& key, int defaultValue);
    GlobalSettingsItem(const QString& key, const QString& defaultValue, Default kind = Default::Stored);
    GlobalSettingsItem(const QString& key, const char* defaultValue);

    operator QString() const { return m_key; }
    const QString& key() const { return m_key; }

private:
    QString m_key;
};

// Reads and writes the settings table; reads fall back to the registered
// defaults.
class GlobalSettings {
public:
    GlobalSettings() = delete;

    static QString value(const QString& key, bool defaultOnly = false);
    static int valueAsInt(const QString& key, bool defaultOnly = false);
    static bool valueAsBool(const QString& key, bool defaultOnly = false);

    static bool setValue(const QString& key, const QString& text);
    static bool setValue(const QString& key, const char* text) { return setValue(key, QString::fromUtf8(text)); }
    static bool setValue(const QString& key, int number);
    static bool setValue(const QString& key, bool flag);

    // Writes the default of every key registered as stored.
    static bool restoreAllDefaultsInDatabase();

    // Every registered key with its default text.
    static QHash<QString, QString> defaults();
    // Registers (or replaces) the default text of a key.
    static void registerDefault(const QString& key, const QString& text,
                                GlobalSettingsItem::Default kind = GlobalSettingsItem::Default::Stored);
};

extern const GlobalSettingsItem DATABASE_SCHEMA_VERSION;
extern const GlobalSettingsItem PLAYLIST_TYPE;
extern const GlobalSettingsItem PLAYLIST_SIZE;
extern const GlobalSettingsItem PLAYLIST_RESTRICT_TO_SEED_GENRES;
extern const GlobalSettingsItem PLAYLIST_ALWAYS_INCLUDE_SEEDS;
extern const GlobalSettingsItem PLAYLIST_DISCARD_AFTER;
extern const GlobalSettingsItem PLAYLIST_ON_SUNDAY;
extern const GlobalSettingsItem PLAYLIST_ON_MONDAY;
extern const GlobalSettingsItem PLAYLIST_ON_TUESDAY;
extern const GlobalSettingsItem PLAYLIST_ON_WEDNESDAY;
extern const GlobalSettingsItem PLAYLIST_ON_THURSDAY;
extern const GlobalSettingsItem PLAYLIST_ON_FRIDAY;
extern const GlobalSettingsItem PLAYLIST_ON_SATURDAY;
extern const GlobalSettingsItem LABELER_LIBRARY_PATH;
extern const GlobalSettingsItem LABELER_LIBRARY_NAME;
extern const GlobalSettingsItem LABELER_LIBRARY_TYPE;
extern const GlobalSettingsItem LABELER_LIBRARY_COMPLETE;
extern const GlobalSettingsItem DJ_LIBRARY_PATH;
extern const GlobalSettingsItem DJ_LIBRARY_NAME;
extern const GlobalSettingsItem DJ_LIBRARY_TYPE;
extern const GlobalSettingsItem DJ_LIBRARY_COMPLETE;
extern const GlobalSettingsItem PLAYLIST_AUTO_GENERATE;

}  // namespace OVD
