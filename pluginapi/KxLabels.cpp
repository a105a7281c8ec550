/*
 * Turns a label, given as a list of texts in several languages, into the one string to show.
 * getText() resolves the label and then each of its parameters through translate(), which asks the
 * installed translators first and falls back to picking an entry by locale; after that the
 * parameter values are put into the place markers. Nothing is cached, so the result follows the
 * translators that are installed at the time of the call.
 */
#include "pluginapi/KxLabels.h"

#include <QCoreApplication>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace KxShared {

// `language` is written before `region` is cut out of `locale`, so `language` must not be the same
// object as `locale`.
void splitLocale(const QString& locale, QString& language, QString& region) {
    static const QRegularExpression separator(QStringLiteral("-|_"));
    const QRegularExpressionMatch m = separator.match(locale);
    if (!m.hasMatch()) {
        language = locale;
        region = QString();
        return;
    }
    language = locale.left(m.capturedStart());
    region = locale.mid(m.capturedEnd());
}

bool compareLocales(const QString& a, const QString& b, bool languageOnly) {
    QString languageA, regionA, languageB, regionB;
    splitLocale(a, languageA, regionA);
    splitLocale(b, languageB, regionB);
    if (languageA != languageB) return false;
    return languageOnly || regionA == regionB;
}

}  // namespace KxShared

namespace plugin_api_definition {

namespace {

struct PlaceMarker {
    qsizetype start;
    qsizetype length;
    int number;
};

// The %n place markers of `text` (n from 1 to 99, at most two digits, an
// optional L before the digits), in text order.
QList<PlaceMarker> placeMarkers(const QString& text) {
    QList<PlaceMarker> markers;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) continue;
        qsizetype j = i + 1;
        if (j < text.size() && text.at(j) == QLatin1Char('L')) ++j;
        int number = 0;
        int digits = 0;
        // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
        // nonsense, hence the limit to ASCII.
        while (j < text.size() && digits < 2 && text.at(j).isDigit() && text.at(j).unicode() < 128) {
            number = number * 10 + (text.at(j).unicode() - '0');
            ++j;
            ++digits;
        }
        if (digits == 0 || number == 0) continue;
        markers.append({i, j - i, number});
        // With the loop's ++i the scan resumes behind the marker; "%123" is marker 12 followed by
        // a plain 3.
        i = j - 1;
    }
    return markers;
}

// Puts values[k] in place of every marker with the k-th lowest number, in one
// pass, so that a value that itself looks like a marker is kept as it is.
QString fillPlaceMarkers(const QString& text, const QList<QString>& values) {
    const QList<PlaceMarker> markers = placeMarkers(text);
    QList<int> numbers;
    // Ranks come from the sorted distinct numbers, so gaps don't matter: "%5 %2 %5" gives 2 and 5,
    // and values[0] goes to %2, values[1] to both %5.
    for (const PlaceMarker& m : markers) numbers.append(m.number);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    QString out;
    qsizetype pos = 0;
    for (const PlaceMarker& m : markers) {
        const qsizetype rank = numbers.indexOf(m.number);
        // pos is left alone here, so a marker without a value is copied as text along with the
        // next piece.
        if (rank >= values.size()) continue;
        out += QStringView(text).mid(pos, m.start - pos);
        out += values.at(rank);
        pos = m.start + m.length;
    }
    out += QStringView(text).mid(pos);
    return out;
}

}  // namespace

QSharedPointer<localizedtextText> getTranslationKey(const QSharedPointerList<localizedtextText>& texts) {
    if (texts.isEmpty()) return QSharedPointer<localizedtextText>();
    return texts.first();
}

QString translate(const QString& key, const QSharedPointer<plugin>& owner) {
    const QByteArray context = owner ? owner->pluginId.toUtf8() : QByteArray("");
    const QByteArray source = key.toUtf8();
    const QString answer = QCoreApplication::translate(context.constData(), source.constData());
    // Qt hands back the source text when no translator knows it. A translation that equals the key
    // therefore also counts as none, and the caller goes on to the entries.
    if (answer == key) return QString();
    return answer;
}

QString translate(const QSharedPointerList<localizedtextText>& texts, const QString& locale,
                  const QSharedPointer<plugin>& owner) {
    const QString empty = QStringLiteral("");
    const QSharedPointer<localizedtextText> key = getTranslationKey(texts);
    if (!key) return empty;
    const QString translated = translate(key->text, owner);
    if (!translated.isEmpty()) return translated;
    const QSharedPointer<localizedtextText> best = getCorrectTranslationOfLocalizedText(texts, locale);
    return best ? best->text : empty;
}

QSharedPointer<localizedtextText> getCorrectTranslationOfLocalizedText(
    const QSharedPointerList<localizedtextText>& texts, const QString& locale) {
    if (texts.isEmpty()) return QSharedPointer<localizedtextText>();
    if (texts.size() == 1) return texts.first();

    QSharedPointer<localizedtextText> unmarked;
    QSharedPointer<localizedtextText> languageEntry;
    QList<QSharedPointer<localizedtextText>> regional;
    for (const QSharedPointer<localizedtextText>& entry : texts) {
        if (!entry) continue;
        if (entry->lang.isEmpty()) {
            // A later entry without language replaces an earlier one; the same goes for
            // languageEntry, whereas of the regional ones the first is kept for the fallback.
            unmarked = entry;
        } else if (KxShared::compareLocales(entry->lang, locale, true)) {
            QString language, region;
            KxShared::splitLocale(entry->lang, language, region);
            if (region.isEmpty())
                languageEntry = entry;
            else
                regional.append(entry);
        }
    }
    // These entries all have a region, so a locale such as "de" matches none of them and falls
    // through to languageEntry.
    for (const QSharedPointer<localizedtextText>& entry : regional) {
        if (KxShared::compareLocales(entry->lang, locale, false)) return entry;
    }
    if (languageEntry) return languageEntry;
    if (!regional.isEmpty()) return regional.first();
    if (unmarked) return unmarked;
    return texts.first();
}

QString parameterizableText::getText(const QString& locale, const QSharedPointer<plugin>& owner) const {
    static const QRegularExpression closedMarker(QStringLiteral("%(\\d{1,2})%"));
    QString text = translate(texts, locale, owner);
    // Shortens "%1%" to "%1" before any value is put in, so values keep such sequences. This
    // happens without parameters too.
    text.replace(closedMarker, QStringLiteral("%\\1"));
    if (parameters.isEmpty()) return text;
    QList<QString> values;
    for (const QSharedPointerList<localizedtextText>& parameter : parameters)
        values.append(translate(parameter, locale, owner));
    return fillPlaceMarkers(text, values);
}

}  // namespace plugin_api_definition
