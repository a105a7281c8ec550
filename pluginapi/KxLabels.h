#pragma once
// Choosing the text of a label of the plug-in API for a locale: the
// application's translators first (context: the owning plug-in's id, key: the
// label's first text), else the entry whose language fits the locale best.
// Also defines plugin_api_definition::parameterizableText::getText.

#include "pluginapi/PluginApiDefinition.h"

#include <QSharedPointer>
#include <QString>

namespace KxShared {

// Splits a locale code at its first "-" or "_": "zh-Hant-TW" gives "zh" and
// "Hant-TW"; a code without separator is all language.
void splitLocale(const QString& locale, QString& language, QString& region);

// Whether two codes have the same language (compared exactly) and, unless
// `languageOnly`, the same region.
bool compareLocales(const QString& a, const QString& b, bool languageOnly);

}  // namespace KxShared

namespace plugin_api_definition {

// The first entry of the list (the translation key), or null.
QSharedPointer<localizedtextText> getTranslationKey(const QSharedPointerList<localizedtextText>& texts);

// The translators' text for `key` in the context of the owner's plug-in id
// (the empty context without owner); null when they have none.
QString translate(const QString& key, const QSharedPointer<plugin>& owner);

// The text to show for `texts` in `locale`: the translators' text for the
// first entry, else the text of the best entry; "" for an empty list.
QString translate(const QSharedPointerList<localizedtextText>& texts, const QString& locale,
                  const QSharedPointer<plugin>& owner);

// The entry that fits `locale` best: an entry with the same language and
// region, else one with the same language and no region, else the first with
// the same language, else the last one without language, else the first
// entry. A list of one entry gives it whatever its language; empty gives null.
QSharedPointer<localizedtextText> getCorrectTranslationOfLocalizedText(
    const QSharedPointerList<localizedtextText>& texts, const QString& locale);

}  // namespace plugin_api_definition
