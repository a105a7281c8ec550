#pragma once
// Small helpers shared by the loader sources of NParser.

#include <QDomElement>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "pluginapi/NParser.h"

namespace plugin_api_definition::detail {

inline void setFlag(bool* ok, bool value) {
    if (ok) *ok = value;
}

inline QString missingElementText() { return QObject::tr("Missing Element '%1' on Element: '%2'"); }

// Reads the attributes of one element in order; after the first failing
// check every further read is skipped, so at most one message is added.
class AttributeReader {
public:
    AttributeReader(const QDomElement& element, QStringList& errors) : element_(element), errors_(errors) {}

    QString required(const QString& name) { return read(name, true, QVariant()); }
    QString optional(const QString& name, const QVariant& def = QVariant()) { return read(name, false, def); }
    QString intRange(const QString& name, bool required, int minimum, int maximum, const QVariant& def = QVariant()) {
        if (failed_) return QString();
        bool ok = false;
        QString value = NParser::getAttributeIntRange(element_, name, required, errors_, minimum, maximum, &ok, def);
        failed_ = !ok;
        return value;
    }
    bool boolean(const QString& name, const QVariant& def) {
        if (failed_) return false;
        bool ok = false;
        bool value = NParser::getAttributeBool(element_, name, false, errors_, &ok, def);
        failed_ = !ok;
        return value;
    }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

private:
    QString read(const QString& name, bool required, const QVariant& def) {
        if (failed_) return QString();
        bool ok = false;
        QString value = NParser::getAttribute(element_, name, required, errors_, &ok, def);
        failed_ = !ok;
        return value;
    }

    const QDomElement& element_;
    QStringList& errors_;
    bool failed_ = false;
};

}  // namespace plugin_api_definition::detail
