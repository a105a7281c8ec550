/*
 * Works out the user's locale code in layers: platform preferences first, then a system-wide
 * setting, then the program's override. getLanguage() and getRegion() with C linkage read the
 * LocalePlatform in use and fill a caller's buffer; getLanguageName() and the getRegion() of
 * KxShared wrap them, getLocaleName() joins their results, and determineSystemLocale() applies the
 * overrides. The installed platform and the override are globals read anew at each call, so a
 * change takes effect from the next call on.
 */
#include "pluginapi/KxLocale.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <cstring>

namespace KxShared {

QString gLocaleOverride;

namespace {

// Not owned: an installed platform must stay alive until it is replaced; null selects the
// environment one.
const LocalePlatform* gPlatform = nullptr;

// Drops ".codeset" and "@modifier"; "C" and "POSIX" name no locale.
QString localeFromPosixName(QString name) {
    // Cutting comes before the comparison, so that "C.UTF-8" also counts as "C"; "de_DE.UTF-8"
    // becomes "de_DE".
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) name.truncate(cut);
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) return QString();
    return name;
}

// The platform names Chinese preferences by script ("zh-Hans", "zh-Hant"),
// where POSIX locales name the region.
QString preferredLanguageFromPosixLocale(const QString& locale) {
    // Just the plain underscore form is mapped: "zh_TW" becomes "zh-Hant", while "zh-TW" or "zh"
    // passes unchanged.
    static const QRegularExpression chinese(QStringLiteral("^zh_(CN|SG|TW|HK|MO)$"));
    const QRegularExpressionMatch m = chinese.match(locale);
    if (!m.hasMatch()) return locale;
    const QString region = m.captured(1);
    return region == QLatin1String("CN") || region == QLatin1String("SG") ? QStringLiteral("zh-Hans")
                                                                          : QStringLiteral("zh-Hant");
}

qsizetype firstSeparator(const QString& code) {
    const qsizetype dash = code.indexOf(QLatin1Char('-'));
    const qsizetype underscore = code.indexOf(QLatin1Char('_'));
    // -1 means not found and would win in qMin(), so it is ruled out for both first.
    if (dash < 0) return underscore;
    if (underscore < 0) return dash;
    return qMin(dash, underscore);
}

// Copies the UTF-8 bytes of `text` into a cleared buffer when they fit with
// their terminating NUL; otherwise leaves the buffer empty.
bool copyToBuffer(const QString& text, char* buffer, unsigned length) {
    std::memset(buffer, 0, length);
    const QByteArray bytes = text.toUtf8();
    // Equality fails too, as the NUL needs a byte: a buffer of 10 takes at most 9 bytes.
    if (static_cast<qsizetype>(length) <= bytes.size()) return false;
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// No numeric language ids on this platform.
int GetWindowsLangID() { return -1; }

QString translateInApplication(const char* text) {
    const char* context =
        QCoreApplication::instance() ? QCoreApplication::instance()->metaObject()->className() : "QCoreApplication";
    return QCoreApplication::translate(context, text);
}

}  // namespace

LocalePlatform::~LocalePlatform() = default;

QString LocalePlatform::displayName(const QString& identifier, const QString& inLocale) const {
    Q_UNUSED(inLocale);  // names are given in English, the only locale asked for
    if (identifier.isEmpty()) return QString();
    const QLocale locale(identifier);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return QString();
    QString name = QLocale::languageToString(locale.language());
    const qsizetype sep = firstSeparator(identifier);
    if (sep >= 0) {
        const QString rest = identifier.mid(sep + 1);
        QStringList details;
        // QLocale fills in a script and territory that the identifier doesn't name. The script is
        // therefore shown just when the rest is four characters long, as in "zh-Hans"; "de_DE" and
        // "zh-Hant-TW" show their territory.
        if (locale.script() != QLocale::AnyScript && rest.size() == 4)
            details << QLocale::scriptToString(locale.script());
        else if (locale.territory() != QLocale::AnyTerritory)
            details << QLocale::territoryToString(locale.territory());
        if (!details.isEmpty()) name += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    return name;
}

QStringList EnvironmentLocalePlatform::preferredLanguages() const {
    QStringList languages;
    // With LANGUAGE "de:en_US" and LANG "fr_FR.UTF-8" (LC_ALL and LC_MESSAGES unset) the list is
    // de, en_US, fr_FR.
    const QStringList entries = qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QString code = localeFromPosixName(entry);
        if (!code.isEmpty()) languages << preferredLanguageFromPosixLocale(code);
    }
    const QString current = currentLocaleIdentifier();
    if (!current.isEmpty()) languages << preferredLanguageFromPosixLocale(current);
    return languages;
}

QString EnvironmentLocalePlatform::currentLocaleIdentifier() const {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // The first variable with a value decides, even if it names no locale: LC_ALL=C hides
        // LANG=de_DE and gives an empty identifier.
        if (!value.isEmpty()) return localeFromPosixName(value);
    }
    return QString();
}

const LocalePlatform& localePlatform() {
    static const EnvironmentLocalePlatform environment;
    return gPlatform ? *gPlatform : environment;
}

void setLocalePlatform(const LocalePlatform* platform) { gPlatform = platform; }

QByteArray getLanguageName() {
    char buffer[10];
    // getLanguage() returns 0 also for a code too long for the buffer, and the result is then
    // empty, not cut off.
    const int error = ::getLanguage(buffer, sizeof buffer);
    if (error != 0) qDebug("An error occurred getting the user language: %d at %s:%d", error, __FILE__, __LINE__);
    return QByteArray(buffer);
}

QByteArray getRegion(const QString& /*language*/, QString* currentIdentifier) {
    if (currentIdentifier) *currentIdentifier = localePlatform().currentLocaleIdentifier();
    char buffer[10];
    // The :: is needed, since the plain name would find this function. A region longer than 9
    // bytes is logged with its length and comes back empty.
    const int error = ::getRegion(buffer, sizeof buffer);
    if (error != 0) qDebug("An error occurred getting the user region: %d at %s:%d", error, __FILE__, __LINE__);
    return QByteArray(buffer);
}

QByteArray getLocaleName() {
    QByteArray name = getLanguageName();
    // A region alone is no locale code.
    if (name.isEmpty()) return name;
    const QByteArray region = getRegion(QString::fromUtf8(name), nullptr);
    // The two parts may have different sources: LANGUAGE "en" with LANG "de_DE" gives "en-DE".
    // Preference "nb_NO" gives "no-NO" and "zh_TW" gives "zh-Hant".
    if (!name.contains('-') && !region.isEmpty()) name += '-' + region;
    return name;
}

QString getLocaleDescription() {
    const LocalePlatform& platform = localePlatform();
    // For LANG "de_DE.UTF-8" alone the text is "German (Germany)(de_DE) determined from Format".
    const QString first = platform.preferredLanguages().value(0);
    const QString name = platform.displayName(first, QStringLiteral("en-US"));
    if (name.isEmpty()) return QString::fromUtf8(getLocaleName());
    return name + QStringLiteral("(") + platform.currentLocaleIdentifier() + QStringLiteral(") determined from Format");
}

QString determineSystemLocale(QString* description) {
    QString locale = QString::fromUtf8(getLocaleName());
    // These lines show the platform's answer before the overrides below, which add their own
    // lines. The language id -1 is printed as unsigned, so it reads 0xffffffff.
    if (description) {
        const QString br = QStringLiteral("<br>");
        *description += br + translateInApplication("Tolvexin Language") + QStringLiteral(": ") + locale;
        *description +=
            br + translateInApplication("TolvexinDescription") + QStringLiteral(": ") + getLocaleDescription();
        *description += br + QStringLiteral("LangID: 0x") +
                        QStringLiteral("%1").arg(static_cast<quint32>(GetWindowsLangID()), 4, 16, QLatin1Char('0'));
        *description += br + translateInApplication("Qt Region") + QStringLiteral(": ") +
                        QLocale::territoryToString(QLocale::system().territory());
    }

    // System scope leaves out per-user settings, and without fallbacks the organisation-wide ones
    // aren't consulted either; just the key of this very application counts.
    QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Tolvexin"),
                       QStringLiteral("Talmoor"));
    settings.setFallbacksEnabled(false);
    settings.beginGroup(QStringLiteral("options"));
    if (settings.contains(QStringLiteral("TestUILanguage"))) {
        const QString value = settings.value(QStringLiteral("TestUILanguage")).toString();
        if (!value.isEmpty()) {
            locale = value;
            if (description)
                *description += QStringLiteral("<br>") + translateInApplication("Registry Override") +
                                QStringLiteral(": ") + locale;
        }
    }
    settings.endGroup();

    if (!gLocaleOverride.isEmpty()) {
        locale = gLocaleOverride;
        if (description)
            *description +=
                QStringLiteral("<br>") + translateInApplication("Local Override") + QStringLiteral(": ") + locale;
    }
    return locale;
}

void setLocaleOverride(const QString& locale) { gLocaleOverride = locale; }

}  // namespace KxShared

extern "C" int getLanguage(char* buffer, unsigned length) {
    if (!buffer || length == 0) return -1;
    QString code = KxShared::localePlatform().preferredLanguages().value(0);
    const qsizetype sep = KxShared::firstSeparator(code);
    if (sep >= 0) code.truncate(sep);
    // Compared after the cut, so "nb_NO" is caught as well.
    if (code == QLatin1String("nn") || code == QLatin1String("nb")) code = QStringLiteral("no");
    KxShared::copyToBuffer(code, buffer, length);
    return 0;
}

extern "C" int getRegion(char* buffer, unsigned length) {
    if (!buffer || length == 0) return -1;
    const KxShared::LocalePlatform& platform = KxShared::localePlatform();
    const QString preferred = platform.preferredLanguages().value(0);
    const QString identifier = platform.currentLocaleIdentifier();

    // An identifier without a separator carries no region of its own.
    QString region;
    const qsizetype idSep = KxShared::firstSeparator(identifier);
    if (idSep >= 0) region = identifier.mid(idSep + 1);

    QString language = preferred;
    const qsizetype sep = KxShared::firstSeparator(preferred);
    if (sep >= 0) {
        // The preferred language's own part replaces the identifier's region, even if it is a
        // script: "zh-Hant" with "zh_TW" gives "Hant".
        region = preferred.mid(sep + 1);
        language = preferred.left(sep);
    }

    static const char* const latinAmerica[] = {"AR", "BO", "CL", "CO", "CR", "CU", "EC", "FK", "SV", "GT", "HN",
                                               "MX", "NI", "PA", "PY", "PE", "PR", "VE", "DO", "US", "UY"};
    // The region may stem from the current locale here: "es" with "en_US" gives US and so "419",
    // while "es_ES" keeps ES.
    if (language == QLatin1String("es")) {
        for (const char* code : latinAmerica) {
            if (region == QLatin1String(code)) {
                region = QStringLiteral("419");
                break;
            }
        }
    }

    if (KxShared::copyToBuffer(region, buffer, length)) return 0;
    // Length in bytes without the NUL, so the buffer needs one byte more. It is positive, which
    // sets it apart from -1 for bad arguments.
    return static_cast<int>(region.toUtf8().size());
}
