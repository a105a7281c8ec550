#pragma once
// The user's locale code, from the platform's language and region
// preferences, a system-wide settings key and a program-wide override.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KxShared {

// What the locale detection needs of the platform. The default is read from
// the environment; tests install their own with setLocalePlatform.
class LocalePlatform {
public:
    virtual ~LocalePlatform();
    // The user's preferred languages, most wanted first (codes such as "de",
    // "pt-BR" or "de_DE").
    virtual QStringList preferredLanguages() const = 0;
    // The identifier of the current locale, such as "en_US"; "" when there is none.
    virtual QString currentLocaleIdentifier() const = 0;
    // The display name of a locale identifier in the locale `inLocale`, such
    // as "German (Germany)"; "" when the identifier names no known language.
    virtual QString displayName(const QString& identifier, const QString& inLocale) const;
};

// Reads the locale from the environment the way the C library does: the
// current locale is the first set one of LC_ALL, LC_MESSAGES and LANG (without
// its ".codeset" and "@modifier"; "C" and "POSIX" name no locale); the
// preferred languages are the entries of LANGUAGE (a colon-separated list)
// followed by the current locale, Chinese ones named by script as the
// platform does (zh_CN and zh_SG as zh-Hans, zh_TW, zh_HK and zh_MO as zh-Hant).
class EnvironmentLocalePlatform : public LocalePlatform {
public:
    QStringList preferredLanguages() const override;
    QString currentLocaleIdentifier() const override;
};

// The platform in use.
const LocalePlatform& localePlatform();
// Installs `platform` (not owned; null restores the environment platform).
void setLocalePlatform(const LocalePlatform* platform);

// Set by setLocaleOverride; when not empty it wins over every other source
// of the system locale.
extern QString gLocaleOverride;

QByteArray getLanguageName();
// The region code; `language` is not used. `currentIdentifier`, when given,
// receives the current locale's identifier.
QByteArray getRegion(const QString& language, QString* currentIdentifier);
// Language, and "-" and region when there is a region.
QByteArray getLocaleName();
// A human-readable description of the language settings, for diagnostics.
QString getLocaleDescription();
// The locale code to use: the platform's, replaced by a non-empty value of
// the system-wide setting Tolvexin/Talmoor options/TestUILanguage, replaced
// by a non-empty gLocaleOverride. Diagnostic lines are appended to
// `description` when it is not null.
QString determineSystemLocale(QString* description);
void setLocaleOverride(const QString& locale);

}  // namespace KxShared

extern "C" {
// The language code of the user's first preferred language (cut before its
// first "-" or "_"; nn and nb become no). Returns 0; a code that does not fit
// leaves the buffer empty.
int getLanguage(char* buffer, unsigned length);
// The region code: the part of the first preferred language after its
// separator, else the part of the current locale identifier after its
// separator; American regions of Spanish become "419". Returns 0, or the
// length of a region that does not fit (the buffer is then left empty).
int getRegion(char* buffer, unsigned length);
}
