// Labels, their parameters and the localized picture paths of menu items.
#include <QSet>

#include <memory>

#include "pluginapi/NParser.h"
#include "pluginapi/NParserInternal.h"

namespace plugin_api_definition {

using detail::setFlag;

namespace {

QString uniqueLanguageText() { return QObject::tr("Languages must be unique '%1' is already in use on Element '%2'"); }

// "lang" is required as soon as the element has a second child of that name.
bool languageRequired(const QDomElement& element, const QString& childName) {
    // One "text" child gives false, two or more give true; an element without such a child, or a
    // null element, gives false.
    const QDomElement first = element.firstChildElement(childName);
    return !first.isNull() && !first.nextSiblingElement(childName).isNull();
}

// The repeated language of a list, or a null text when every one differs.
template <typename T>
QString repeatedLanguage(const QSharedPointerList<T>& list) {
    // For the languages "de", "en", "de" the third entry is found in the set and "de" is returned.
    QSet<QString> seen;
    for (const auto& entry : list) {
        // Callers test the result with isNull(), so a repeated language that is itself null is
        // swapped for a non-null text. Returned as it stands, it would read as "no repeat".
        if (seen.contains(entry->lang)) return entry->lang.isNull() ? QStringLiteral("") : entry->lang;
        seen.insert(entry->lang);
    }
    return QString();
}

}  // namespace

// The caller owns the returned object. The flag starts as false and turns true only on the last
// step, so the early return needs no flag handling of its own.
localizedtextText* NParser::loadLocalizedtextText(const QDomElement& textElement, bool langRequired,
                                                  QStringList& errors, bool* ok) {
    setFlag(ok, false);
    bool langOk = false;
    const QString lang = getAttribute(textElement, QStringLiteral("lang"), langRequired, errors, &langOk);
    if (!langOk) return nullptr;
    // Allocated after the language check, so the failing return above has nothing to free.
    auto* text = new localizedtextText;
    text->lang = lang;
    text->text = getText(textElement);
    setFlag(ok, true);
    return text;
}

// Works like loadLocalizedtextText, with the element's text stored as the picture path. The caller
// takes ownership; loadLocalizedPath does so with a unique_ptr.
localizedpathPath* NParser::loadLocalizedpathPath(const QDomElement& pathElement, bool langRequired,
                                                  QStringList& errors, bool* ok) {
    setFlag(ok, false);
    bool langOk = false;
    const QString lang = getAttribute(pathElement, QStringLiteral("lang"), langRequired, errors, &langOk);
    if (!langOk) return nullptr;
    auto* path = new localizedpathPath;
    path->lang = lang;
    path->path = getText(pathElement);
    setFlag(ok, true);
    return path;
}

// The two names serve the error messages only; the element itself has already been looked up. An
// empty list can mean success or failure, so callers have to go by the flag.
QSharedPointerList<localizedtextText> NParser::loadLabels(QDomElement& labelElement, QString labelName,
                                                          QString ownerName, QStringList& errors, bool required,
                                                          bool* ok) {
    setFlag(ok, false);
    QSharedPointerList<localizedtextText> result;
    if (labelElement.isNull()) {
        if (required) errors.append(detail::missingElementText().arg(labelName, ownerName));
        // A missing optional label is a success with no texts, a missing required one a failure.
        setFlag(ok, !required);
        return result;
    }
    const QString textName = QStringLiteral("text");
    // Settled once before the loop, so that with two or more texts the first is held to the same
    // rule as the later ones.
    const bool langRequired = languageRequired(labelElement, textName);
    for (QDomElement child = labelElement.firstChildElement(textName); !child.isNull();
         child = child.nextSiblingElement(textName)) {
        bool textOk = false;
        // Owns the object until it is handed to the shared pointer below, so the early return
        // cannot leak it.
        std::unique_ptr<localizedtextText> text(loadLocalizedtextText(child, langRequired, errors, &textOk));
        if (!textOk || !text) {
            // One unreadable text fails the whole label. The texts read so far are dropped, so
            // that no caller sees part of a label.
            result.clear();
            return result;
        }
        result.append(QSharedPointer<localizedtextText>(text.release()));
    }
    if (required && result.isEmpty()) errors.append(detail::missingElementText().arg(textName, ownerName));
    // Needs the complete list, hence after the loop. A repeat discards the texts too, since a
    // language has to pick out one text.
    const QString repeated = repeatedLanguage(result);
    if (!repeated.isNull()) {
        errors.append(uniqueLanguageText().arg(repeated, ownerName));
        result.clear();
        return result;
    }
    setFlag(ok, true);
    return result;
}

// Takes the first child of that name. When there is none, the null element is passed on and the
// other overload decides by the required flag; the owner's tag name ends up in its messages.
QSharedPointerList<localizedtextText> NParser::loadLabels(QString labelName, const QDomElement& owner,
                                                          QStringList& errors, bool required, bool* ok) {
    QDomElement label = owner.firstChildElement(labelName);
    return loadLabels(label, labelName, owner.tagName(), errors, required, ok);
}

// Reads the label's own texts first, then the texts of its parameters. The caller owns the result.
// A missing optional label still gives an object, with both lists empty; null is returned only on
// failure.
parameterizableText* NParser::loadParameterizableText(QString labelName, const QDomElement& owner, QStringList& errors,
                                                      bool required, bool* ok) {
    setFlag(ok, false);
    bool textsOk = false;
    QSharedPointerList<localizedtextText> texts = loadLabels(labelName, owner, errors, required, &textsOk);
    if (!textsOk) return nullptr;

    QList<QSharedPointerList<localizedtextText>> parameters;
    // On a null element the lookup gives another null element, so a label that is absent or has no
    // "parameters" child just skips the loop.
    const QDomElement parametersElement =
        owner.firstChildElement(labelName).firstChildElement(QStringLiteral("parameters"));
    const QString parameterName = QStringLiteral("parameter");
    for (QDomElement parameter = parametersElement.firstChildElement(parameterName); !parameter.isNull();
         parameter = parameter.nextSiblingElement(parameterName)) {
        bool parameterOk = false;
        // A parameter is built like a label, with "text" children of its own. It is read as not
        // required, so one without texts adds an empty list and the parameters after it keep their
        // positions.
        QSharedPointerList<localizedtextText> list =
            loadLabels(parameter, parameterName, parametersElement.tagName(), errors, false, &parameterOk);
        if (!parameterOk) return nullptr;
        parameters.append(list);
    }

    // Created once nothing can fail any more, so the returns above have no object to clean up.
    auto* label = new parameterizableText;
    label->texts = texts;
    label->parameters = parameters;
    setFlag(ok, true);
    return label;
}

parameterizableText* NParser::loadParameterizableText(const QDomElement& owner, QStringList& errors, bool required,
                                                      bool* ok) {
    return loadParameterizableText(QStringLiteral("label"), owner, errors, required, ok);
}

// Follows the scheme of loadLabels for the "path" children of the named element: the flag decides
// between an empty success and a failure, and a failing child or a repeated language empties the
// list.
QSharedPointerList<localizedpathPath> NParser::loadLocalizedPath(const QDomElement& owner, QString name,
                                                                 QStringList& errors, bool required, bool* ok) {
    setFlag(ok, false);
    QSharedPointerList<localizedpathPath> result;
    const QDomElement list = owner.firstChildElement(name);
    if (list.isNull()) {
        if (required) errors.append(detail::missingElementText().arg(name, owner.tagName()));
        setFlag(ok, !required);
        return result;
    }
    const QString pathName = QStringLiteral("path");
    const bool langRequired = languageRequired(list, pathName);
    for (QDomElement child = list.firstChildElement(pathName); !child.isNull();
         child = child.nextSiblingElement(pathName)) {
        bool pathOk = false;
        // Holds the path until the shared pointer takes it over, as for the texts of a label.
        std::unique_ptr<localizedpathPath> path(loadLocalizedpathPath(child, langRequired, errors, &pathOk));
        if (!pathOk || !path) {
            result.clear();
            return result;
        }
        result.append(QSharedPointer<localizedpathPath>(path.release()));
    }
    const QString repeated = repeatedLanguage(result);
    if (!repeated.isNull()) {
        errors.append(uniqueLanguageText().arg(repeated, owner.tagName()));
        result.clear();
        return result;
    }
    setFlag(ok, true);
    return result;
}

}  // namespace plugin_api_definition
