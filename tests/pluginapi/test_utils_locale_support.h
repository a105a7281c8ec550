#pragma once
// A locale platform with fixed answers, installed for the life of the object,
// and the system-wide settings redirected into a private folder.
#include "pluginapi/KxLocale.h"
#include "tests/support/TempDir.h"

#include <QSettings>

namespace utilstest {

class FakeLocalePlatform : public KxShared::LocalePlatform {
public:
    FakeLocalePlatform() { KxShared::setLocalePlatform(this); }
    ~FakeLocalePlatform() override { KxShared::setLocalePlatform(nullptr); }
    FakeLocalePlatform(const FakeLocalePlatform&) = delete;
    FakeLocalePlatform& operator=(const FakeLocalePlatform&) = delete;

    void set(const QStringList& preferred, const QString& identifier) {
        preferred_ = preferred;
        identifier_ = identifier;
    }
    QStringList preferredLanguages() const override { return preferred_; }
    QString currentLocaleIdentifier() const override { return identifier_; }

private:
    QStringList preferred_;
    QString identifier_;
};

// Points the system-wide settings at a private folder and clears the
// program-wide override; both are undone at the end.
class IsolatedLocaleSettings {
public:
    IsolatedLocaleSettings() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QString::fromStdString(dir_.path()));
        KxShared::setLocaleOverride(QString());
        clearTestLanguage();
    }
    ~IsolatedLocaleSettings() {
        clearTestLanguage();
        KxShared::setLocaleOverride(QString());
    }
    IsolatedLocaleSettings(const IsolatedLocaleSettings&) = delete;
    IsolatedLocaleSettings& operator=(const IsolatedLocaleSettings&) = delete;

    static void setTestLanguage(const QString& value) {
        QSettings s(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Tolvexin"),
                    QStringLiteral("Talmoor"));
        s.setValue(QStringLiteral("options/TestUILanguage"), value);
        s.sync();
    }
    static void clearTestLanguage() {
        QSettings s(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Tolvexin"),
                    QStringLiteral("Talmoor"));
        s.remove(QStringLiteral("options/TestUILanguage"));
        s.sync();
    }

private:
    testsupport::TempDir dir_;
};

}  // namespace utilstest
