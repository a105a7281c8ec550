/*
 * Turns message text into a DOM document and back, with a short path for a declaration followed by
 * one root element that has only attributes. ShapeReader walks the text once with a cursor, and
 * read() builds the document from what it collected; when the reader returns false, its partial
 * results are dropped and QDom parses the whole text from the start. The reader may therefore
 * refuse any input, but must not accept one it would read differently from QDom. In the other
 * direction write() and writeElement() share appendAttribute(), whose escapes readValue() resolves
 * again.
 */
#include "Shared/MessageCodec.h"

#include <QDomNamedNodeMap>
#include <QDomNodeList>
#include <QDomProcessingInstruction>

#include <utility>
#include <vector>

namespace MessageCodec {

namespace {

using Attributes = std::vector<std::pair<QString, QString>>;

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// ASCII letters and underscore only, so a name with a colon or an accented letter makes the reader
// give up and leaves the text to QDom.
bool isNameStart(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }

bool isNameChar(QChar c) { return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-'; }

// Checks the result of a numeric reference: surrogate code points, 0xFFFE, 0xFFFF and the control
// characters below 0x20 other than tab, LF and CR are refused, so "&#0;" fails here.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Reads the one shape of a message straight from the text; false for
// anything else (which QDom then reads).
class ShapeReader {
public:
    explicit ShapeReader(QStringView text) : m_text(text) {}

    // Advances m_at through the declaration, the root's name and its attributes. The outputs may
    // be partly filled when it returns false, so they count only on true.
    bool read(QString* declaration, QString* name, Attributes* attributes) {
        if (!take(u"<?xml") || !skipSpace()) return false;
        QString version;
        QString encoding;
        QString standalone;
        if (!pseudoAttribute(u"version", &version) || version != u"1.0") return false;
        // White space must separate the parts of the declaration. The flag set after the version
        // also serves standalone when encoding is absent; in version="1.0"encoding="utf-8" it is
        // false, both parts are skipped and the test for "?>" fails.
        bool spaced = skipSpace();
        if (spaced && peekName(u"encoding")) {
            if (!pseudoAttribute(u"encoding", &encoding)) return false;
            if (encoding.compare(u"utf-8", Qt::CaseInsensitive) != 0) return false;
            spaced = skipSpace();
        }
        if (spaced && peekName(u"standalone")) {
            if (!pseudoAttribute(u"standalone", &standalone)) return false;
            if (standalone != u"yes" && standalone != u"no") return false;
            skipSpace();
        }
        if (!take(u"?>")) return false;
        *declaration = QStringLiteral("version=\"%1\"").arg(version);
        // Null means the part was absent, since the checks above refuse an empty value. The
        // declaration is rebuilt with double quotes and single spaces: version='1.0'
        // encoding='UTF-8' becomes version="1.0" encoding="UTF-8", with the case kept.
        if (!encoding.isNull()) *declaration += QStringLiteral(" encoding=\"%1\"").arg(encoding);
        if (!standalone.isNull()) *declaration += QStringLiteral(" standalone=\"%1\"").arg(standalone);

        skipSpace();
        // A comment or DOCTYPE before the root stops here: "<" is taken, but "!" can't start a
        // name.
        if (!take(u"<") || !readName(name)) return false;
        for (;;) {
            const bool separated = skipSpace();
            if (take(u"/>")) break;
            // This test comes after the one for "/>" because <a/> needs no space, whereas
            // b="1"c="2" must be refused.
            if (!separated) return false;
            QString attribute;
            QString value;
            if (!readName(&attribute)) return false;
            skipSpace();
            if (!take(u"=")) return false;
            skipSpace();
            if (!readValue(&value)) return false;
            for (const auto& [known, unused] : *attributes)
                if (known == attribute) return false;  // QDom refuses it
            attributes->emplace_back(std::move(attribute), std::move(value));
        }
        skipSpace();
        // Only white space may follow the root, so a second element or a trailing comment sends
        // the whole text to QDom.
        return m_at == m_text.size();
    }

private:
    bool take(QStringView literal) {
        if (!m_text.mid(m_at).startsWith(literal)) return false;
        m_at += literal.size();
        return true;
    }

    // True when white space was skipped.
    bool skipSpace() {
        const qsizetype from = m_at;
        while (m_at < m_text.size() && isSpace(m_text[m_at])) ++m_at;
        return m_at > from;
    }

    // Looks without moving. The character after the name is checked too, so "encoding" isn't found
    // in "encodings"; the end of the text also ends a name.
    bool peekName(QStringView name) const {
        return m_text.mid(m_at).startsWith(name) &&
               (m_at + name.size() >= m_text.size() || !isNameChar(m_text[m_at + name.size()]));
    }

    bool readName(QString* name) {
        const qsizetype from = m_at;
        if (m_at >= m_text.size() || !isNameStart(m_text[m_at])) return false;
        while (m_at < m_text.size() && isNameChar(m_text[m_at])) ++m_at;
        *name = m_text.mid(from, m_at - from).toString();
        return true;
    }

    bool pseudoAttribute(QStringView name, QString* value) {
        if (!take(name)) return false;
        skipSpace();
        if (!take(u"=")) return false;
        skipSpace();
        if (m_at >= m_text.size()) return false;
        const QChar quote = m_text[m_at];
        if (quote != u'"' && quote != u'\'') return false;
        const qsizetype end = m_text.indexOf(quote, m_at + 1);
        if (end < 0) return false;
        const QStringView raw = m_text.mid(m_at + 1, end - m_at - 1);
        // Name characters only, which keeps quotes and references out of the value, so read() can
        // put it back between double quotes unescaped.
        for (QChar c : raw)
            if (!isNameChar(c)) return false;
        *value = raw.toString();
        m_at = end + 1;
        return true;
    }

    // An attribute value with its references resolved and its white space
    // normalised as an XML parser does for attributes without a DTD.
    bool readValue(QString* value) {
        if (m_at >= m_text.size()) return false;
        const QChar quote = m_text[m_at++];
        if (quote != u'"' && quote != u'\'') return false;
        value->clear();
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == quote) {
                ++m_at;
                return true;
            }
            if (c == u'<') return false;
            if (c == u'&') {
                // The reference reader moves m_at past the semicolon itself, hence the continue.
                // What it appends is not normalised: "&#10;" stays a line break, while a raw one
                // becomes a space.
                if (!readReference(value)) return false;
                continue;
            }
            if (c == u'\r') {
                // A line end of CR LF or CR alone is one line break.
                if (m_at + 1 < m_text.size() && m_text[m_at + 1] == u'\n') ++m_at;
                value->append(u' ');
            } else if (c == u'\n' || c == u'\t') {
                value->append(u' ');
            } else if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
                return false;
            } else {
                value->append(c);
            }
            ++m_at;
        }
        return false;
    }

    bool readReference(QString* value) {
        const qsizetype semicolon = m_text.indexOf(u';', m_at);
        // A reference to the highest code point, "&#x10FFFF;", has its semicolon 9 places after
        // the ampersand, so 12 leaves room for three leading zeros and keeps a stray ampersand
        // from pairing with a distant semicolon.
        if (semicolon < 0 || semicolon - m_at > 12) return false;
        const QStringView name = m_text.mid(m_at + 1, semicolon - m_at - 1);
        m_at = semicolon + 1;
        if (name == u"lt") {
            value->append(u'<');
        } else if (name == u"gt") {
            value->append(u'>');
        } else if (name == u"amp") {
            value->append(u'&');
        } else if (name == u"quot") {
            value->append(u'"');
        } else if (name == u"apos") {
            value->append(u'\'');
        } else if (name.startsWith(u'#') && name.size() > 1) {
            const bool hex = name[1] == u'x';
            const QStringView digits = name.mid(hex ? 2 : 1);
            if (digits.isEmpty()) return false;
            char32_t code = 0;
            for (QChar d : digits) {
                int digit = -1;
                if (d >= u'0' && d <= u'9') digit = d.unicode() - u'0';
                if (hex && d >= u'a' && d <= u'f') digit = d.unicode() - u'a' + 10;
                if (hex && d >= u'A' && d <= u'F') digit = d.unicode() - u'A' + 10;
                if (digit < 0) return false;
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                // Checked after each digit, so code is at most 0x10FFFF before the next
                // multiplication and can't overflow 32 bits, however many digits follow.
                if (code > 0x10FFFF) return false;
            }
            if (!isXmlChar(code)) return false;
            // A QString holds UTF-16, so a code above 0xFFFF takes two units: "&#x1F600;" becomes
            // 0xD83D and 0xDE00.
            if (QChar::requiresSurrogates(code)) {
                value->append(QChar(QChar::highSurrogate(code)));
                value->append(QChar(QChar::lowSurrogate(code)));
            } else {
                value->append(QChar(static_cast<char16_t>(code)));
            }
        } else {
            return false;
        }
        return true;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

void appendEscaped(QString& out, const QString& value) {
    for (QChar c : value) {
        switch (c.unicode()) {
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            // Line breaks and tabs go out as references because a reader turns raw ones into
            // spaces; a line break between a and b is written as a&#xa;b and comes back unchanged
            // through readReference().
            case u'\n':
                out += QLatin1String("&#xa;");
                break;
            case u'\r':
                out += QLatin1String("&#xd;");
                break;
            case u'\t':
                out += QLatin1String("&#x9;");
                break;
            default:
                out += c;
        }
    }
}

void appendAttribute(QString& out, const QString& name, const QString& value) {
    out += u' ';
    out += name;
    out += QLatin1String("=\"");
    appendEscaped(out, value);
    out += u'"';
}

}  // namespace

OVDMessage read(const QString& text) {
    QString declaration;
    QString name;
    Attributes attributes;
    if (ShapeReader(text).read(&declaration, &name, &attributes)) {
        QDomDocument document;
        document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"), declaration));
        QDomElement root = document.createElement(name);
        for (const auto& [attribute, value] : attributes) root.setAttribute(attribute, value);
        document.appendChild(root);
        return OVDMessage(document);
    }
    QDomDocument document;
    if (document.setContent(text)) return OVDMessage(document);
    return OVDMessage();
}

OVDMessage read(const QByteArray& utf8) { return read(QString::fromUtf8(utf8)); }

QByteArray write(const QDomDocument& document) {
    QString out;
    out.reserve(256);
    const QDomNodeList nodes = document.childNodes();
    for (int i = 0; i < nodes.count(); ++i) {
        const QDomNode node = nodes.item(i);
        if (node.isProcessingInstruction()) {
            const QDomProcessingInstruction pi = node.toProcessingInstruction();
            out += QLatin1String("<?");
            out += pi.target();
            out += u' ';
            out += pi.data();
            out += QLatin1String("?>\n");
            continue;
        }
        // A node of any other kind, or an element with children, drops the text built so far and
        // lets QDom write the whole document, so the two writers are never mixed in one result.
        if (!node.isElement() || node.hasChildNodes()) return document.toString(1).toUtf8();
        const QDomElement element = node.toElement();
        out += u'<';
        out += element.tagName();
        const QDomNamedNodeMap attributes = element.attributes();
        for (int a = 0; a < attributes.count(); ++a) {
            const QDomAttr attribute = attributes.item(a).toAttr();
            appendAttribute(out, attribute.name(), attribute.value());
        }
        out += QLatin1String("/>\n");
    }
    return out.toUtf8();
}

// Only the values are escaped: the element and attribute names go out as given, so they must be
// valid XML names, and no attribute name may occur twice.
QByteArray writeElement(const QString& name, const std::vector<std::pair<QString, QString>>& attributes) {
    QString out;
    out.reserve(256);
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<");
    out += name;
    for (const auto& [attribute, value] : attributes) appendAttribute(out, attribute, value);
    out += QLatin1String("/>\n");
    return out.toUtf8();
}

}  // namespace MessageCodec
