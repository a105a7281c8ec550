/*
 * Turns bytes from a local socket, or a text or file, into message objects, and makes deep copies
 * of some of those objects. Socket bytes are cut before each XML declaration; an unfinished tail
 * waits in a Pending that is tied to the socket, and the finished pieces go on as text. Each
 * document first passes a nesting check, then becomes a DOM tree, and its root tag selects a
 * loader from fLookupMap. Loaders return a new object, or null with the reason usually added to
 * the shared error list. Failed documents keep their place as null entries, so the results stay in
 * step with the pieces.
 */
#include "pluginapi/NParser.h"

#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

#include "pluginapi/NParserInternal.h"

namespace plugin_api_definition {

using detail::AttributeReader;
using detail::setFlag;

// Filled under a mutex by the DOM overload of parseXML while it is still empty. The lookup runs
// after that lock is released, so entries must not be added or removed while documents are being
// dispatched.
QMap<QString, NParser::Loader> NParser::fLookupMap;

namespace {

// The framing depends on this exact, case-sensitive text. sizeof counts the closing zero byte too:
// it is 6 for these 5 characters, hence the "- 1" and "- 2" further down.
const char kDeclaration[] = "<?xml";
// Socket property that points to the keeper of its unfinished document.
const char kPendingProperty[] = "plugin_api_definition_pending";

// True when the piece is the beginning of a document whose end has not
// arrived yet (as opposed to one that is complete or not well-formed).
bool isUnfinishedDocument(const QByteArray& piece) {
    // A piece without a declaration is never waited for. It counts as finished and is parsed as it
    // stands.
    if (!piece.startsWith(kDeclaration)) return false;
    // atEnd() also turns true after an error, so the loop ends on malformed input as well.
    QXmlStreamReader reader(piece);
    while (!reader.atEnd()) reader.readNext();
    // Only a premature end means that more bytes could help. Any other error, or none, lets the
    // piece go on to the parser, which builds it or reports it.
    return reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

// Length of the longest proper beginning of "<?xml" that ends the piece.
qsizetype partialDeclarationAtEnd(const QByteArray& piece) {
    const QByteArray declaration(kDeclaration);
    // Tries 4 characters first and then fewer, so the longest match wins: a piece ending in "<?x"
    // gives 3, one ending in "<" gives 1. The full 5 are left out because a whole declaration is
    // already a cut position.
    for (qsizetype n = declaration.size() - 1; n > 0; --n) {
        if (piece.endsWith(declaration.left(n))) return n;
    }
    return 0;
}

// Deepest element nesting accepted in a document. The document tree, its
// printing and the loaders all recurse over the nesting, so a peer must not
// be able to choose its depth.
constexpr int kMaxElementDepth = 256;

// True, with the position of the offending element, when the document nests
// elements deeper than kMaxElementDepth. Documents that are not well-formed
// are left to the DOM parser, which reports them.
template <typename Source>
bool nestedTooDeep(const Source& source, int* line, int* column) {
    // Source is a QString for text already decoded and a QByteArray for file contents, where the
    // reader works out the encoding itself. The stream reader builds no tree, so this pass does
    // not recurse over the nesting it measures.
    QXmlStreamReader reader(source);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The root counts as level 1, so 256 levels pass and the start tag of the 257th stops
            // the scan. Line and column are written only in this case.
            if (++depth > kMaxElementDepth) {
                *line = static_cast<int>(reader.lineNumber());
                *column = static_cast<int>(reader.columnNumber());
                return true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return false;
}

// Built on each call and not held in a static, so the text follows the translator installed at
// that moment.
QString tooDeepText() { return QObject::tr("elements nested deeper than %1 levels").arg(kMaxElementDepth); }

}  // namespace

// ---------------------------------------------------------------------------
// Framing and dispatch

namespace {

// Keeps a socket's unfinished document; a child of the socket, so it goes
// with it.
class PendingHolder : public QObject {
public:
    // The parent is the socket, which deletes this holder in its own destructor. The pointer in
    // the socket's property therefore stays valid for as long as the socket can be asked for it.
    explicit PendingHolder(QObject* parent) : QObject(parent) {}
    NParser::Pending pending;
};

}  // namespace

// Bytes and scan state must go together: the followed position is an index into the bytes and
// would point past the end of an emptied buffer.
void NParser::Pending::clear() {
    bytes.clear();
    restartScan();
}

// With checkedSize at 0 the next look at a document always checks it whole, and trustScanner
// returns to true because distrust applies to one document only. The bytes themselves stay, since
// a new document may already have begun in them.
void NParser::Pending::restartScan() {
    scanner = detail::XmlEndScanner();
    followed = 0;
    checkedSize = 0;
    trustScanner = true;
}

QList<xmlObject*> NParser::parseSocket(QLocalSocket* socket, QStringList& pieces, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    if (!socket) return {};
    // The property is written below as a QObject pointer to a PendingHolder, which is what makes
    // this cast valid. On the first call for a socket it is unset and yields null.
    auto* holder = static_cast<PendingHolder*>(socket->property(kPendingProperty).value<QObject*>());
    if (!holder) {
        // What waits belongs to one connection: a socket that is closed or
        // connected anew starts from nothing.
        holder = new PendingHolder(socket);
        socket->setProperty(kPendingProperty, QVariant::fromValue(static_cast<QObject*>(holder)));
        const auto forget = [holder] { holder->pending.clear(); };
        // The holder is also the context object of both connections, so Qt drops them when it is
        // destroyed and the lambda cannot run on a dead pointer.
        QObject::connect(socket, &QLocalSocket::connected, holder, forget);
        QObject::connect(socket, &QLocalSocket::disconnected, holder, forget);
    }
    return parseBytes(holder->pending, socket->readAll(), pieces, errors, ok);
}

QList<xmlObject*> NParser::parseBytes(Pending& pending, const QByteArray& received, QStringList& pieces,
                                      QStringList& errors, bool* ok) {
    // Works in three stages: find where documents start, decide which tail must wait, then parse
    // the rest in order. Offsets in all three count from the front of pending.bytes, which is
    // shortened only at the very end.
    setFlag(ok, false);

    // A zero byte ends the text; the rest of that read is dropped.
    const qsizetype zero = received.indexOf('\0');
    pending.scanned += received.size();
    // A zero byte also means that nothing is kept for later: whatever stands before it is parsed
    // now, finished or not.
    const bool truncated = zero >= 0;
    QByteArray& buffer = pending.bytes;
    const qsizetype old = buffer.size();
    buffer.append(received.constData(), truncated ? zero : received.size());
    const qsizetype end = buffer.size();

    // Cut before every declaration but one at the very start. The bytes kept
    // from earlier reads hold none, though one may have begun at their end.
    QList<qsizetype> starts{0};
    // Goes back 4 bytes into the kept data, enough for a declaration split between reads. With 100
    // bytes kept the search starts at 96, where "<?xm" may wait for its "l". The lower limit of 1
    // skips a declaration at offset 0, which is already in the list. The cast keeps the
    // subtraction signed when fewer than 4 bytes are kept.
    const qsizetype searchFrom = std::max<qsizetype>(1, old - qsizetype(sizeof kDeclaration - 2));
    for (qsizetype from = searchFrom;;) {
        const qsizetype next = buffer.indexOf(kDeclaration, from);
        if (next < 0) break;
        starts.append(next);
        from = next + 1;
    }
    pending.scanned += std::max<qsizetype>(0, end - searchFrom);
    const qsizetype lastStart = starts.last();
    // The scanner state describes the document at offset 0. Once a later one has started, that
    // state must not be applied to it.
    if (lastStart > 0) pending.restartScan();  // the kept document has ended

    // Keep the unfinished end of the stream for the next read, within bounds.
    qsizetype keepFrom = -1;
    // Three tails can wait: a lone fragment of a declaration, an unfinished document with any such
    // fragment behind it, or just the fragment after a finished document. Otherwise keepFrom stays
    // -1 and everything is parsed now.
    if (!truncated) {
        const qsizetype n =
            partialDeclarationAtEnd(QByteArray::fromRawData(buffer.constData() + lastStart, end - lastStart));
        // The last n bytes are held back from the scanner because they may belong to the next
        // document. If "<" turns out to open an ordinary tag, it is fed to the scanner on the next
        // read.
        const qsizetype headEnd = end - n;
        if (n > 0 && headEnd == lastStart)
            keepFrom = lastStart;  // only the beginning of a declaration
        else if (stillUnfinished(pending, lastStart, headEnd))
            keepFrom = lastStart;
        else if (n > 0)
            keepFrom = headEnd;  // the next declaration has begun after a complete document
        // A tail over the limit is no longer waited for. It is parsed as it stands, so the buffer
        // cannot grow without bound between reads.
        if (keepFrom >= 0 && end - keepFrom > kMaxPendingBytes) keepFrom = -1;
    }

    QList<xmlObject*> result;
    bool flag = false;
    qsizetype parsed = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype from = starts.at(i);
        qsizetype to = i + 1 < starts.size() ? starts.at(i + 1) : end;
        // Only the last piece can be held back, either entirely or from keepFrom onwards. In the
        // second case the finished document before the fragment is still parsed in this call.
        if (i + 1 == starts.size() && keepFrom >= 0) {
            if (keepFrom == from) break;
            to = keepFrom;
        }
        // Decoding happens only after cutting, so a multi-byte character split between two reads
        // is whole again by now, as long as its document was kept.
        const QString text = QString::fromUtf8(buffer.constData() + from, to - from);
        pieces.append(text);
        // The loader's object is appended even when it is null, which keeps result and pieces at
        // matching indexes. The empty name appears in error messages in place of a file name.
        result.append(parseXML(QStringLiteral(""), text, errors, &flag));
        ++parsed;
    }
    // The flag is overwritten for every document, so ok reports on the last one parsed, and is
    // false when all that arrived is still waiting. Earlier failures show as null entries in the
    // result.
    setFlag(ok, parsed > 0 && flag);

    if (keepFrom < 0) {
        pending.clear();
    } else if (keepFrom > 0) {
        // The followed position is an index, so it moves down with the bytes: with 40 removed, 100
        // becomes 60. checkedSize is a length and stays valid. If only a declaration fragment
        // remains, it belongs to a new document and the scan starts afresh.
        buffer.remove(0, keepFrom);
        if (keepFrom == lastStart)
            pending.followed -= keepFrom;
        else
            pending.restartScan();
    }
    return result;
}

bool NParser::stillUnfinished(Pending& pending, qsizetype start, qsizetype end) {
    // The range must lie inside pending.bytes. The raw views made here copy nothing and are valid
    // only while that buffer is unchanged.
    const qsizetype size = end - start;
    const qsizetype declaration = sizeof kDeclaration - 1;
    if (size < declaration ||
        !QByteArray::fromRawData(pending.bytes.constData() + start, declaration).startsWith(kDeclaration))
        return false;
    // Follow the bytes that arrived; the whole document is checked when the
    // scanner sees it may have ended or gone wrong, and else only each time
    // it has doubled (for faults the scanner does not see), so no byte is
    // checked more than a few times.
    if (pending.followed < start) pending.followed = start;
    // Feeds only what the scanner has not seen. Its state carries over from earlier reads, so
    // skipping or repeating bytes would spoil its view of the document.
    pending.scanner.feed(pending.bytes.constData() + pending.followed, end - pending.followed);
    pending.scanned += end - pending.followed;
    pending.followed = end;
    const bool scannerSaysCheck = pending.trustScanner && (pending.scanner.rootEnded() || pending.scanner.suspect());
    // After a check at 1000 bytes the next one waits for 2000, then 4000, unless the scanner asks
    // sooner. The checked sizes then add up to less than twice the last one, however small the
    // reads are. The first look always checks, because checkedSize is 0.
    if (!scannerSaysCheck && size < 2 * pending.checkedSize) return true;
    pending.checkedSize = size;
    pending.scanned += size;
    const bool unfinished = isUnfinishedDocument(QByteArray::fromRawData(pending.bytes.constData() + start, size));
    // The scanner saw an end or a fault where the full check found neither. Its answer would
    // probably stay the same on later reads and force a full check each time, so from here only
    // the doubling rule decides for this document.
    if (unfinished && scannerSaysCheck) pending.trustScanner = false;
    return unfinished;
}

xmlObject* NParser::parseXML(QString name, QString text, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // Must come before setContent, which builds the tree whose depth is being limited. A non-null
    // message then skips setContent and leaves the line and column of the offending element in
    // place for the error.
    if (nestedTooDeep(text, &line, &column)) message = tooDeepText();
    if (!message.isNull() || !document.setContent(text, &message, &line, &column)) {
        // All values go into one arg() call, which replaces the markers in a single pass. A "%2"
        // inside the name or message is therefore left alone.
        errors.append(QObject::tr("Error Loading plug-in file '%1' (%2,%3): %4")
                          .arg(name, QString::number(line), QString::number(column), message));
        return nullptr;
    }
    qDebug().noquote() << text;
    // Prints the document as the parser understood it, next to the raw text above. toString
    // recurses over the elements, so it too relies on the depth check.
    qDebug().noquote() << document.toString(1);
    return parseXML(document, errors, ok);
}

xmlObject* NParser::parseXML(QString fileName, QStringList& errors, bool* ok) {
    setFlag(ok, false);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives null and one error, before any parsing is tried.
        errors.append(QObject::tr("Could not open '%1' for reading.").arg(fileName));
        return nullptr;
    }
    // The raw bytes go to the parser undecoded, so an encoding named in the file's own declaration
    // is honoured. The socket path differs: it has already decoded its text as UTF-8.
    const QByteArray bytes = file.readAll();
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (nestedTooDeep(bytes, &line, &column)) message = tooDeepText();
    if (!message.isNull() || !document.setContent(bytes, &message, &line, &column)) {
        errors.append(QObject::tr("Error Loading plug-in file '%1' (%2,%3): %4")
                          .arg(fileName, QString::number(line), QString::number(column), message));
        return nullptr;
    }
    return parseXML(document, errors, ok);
}

// Keys must be in lower case, because the root tag is lowered before the lookup and any other
// spelling would never match. A new message type needs an entry here as well as its loader.
void NParser::fillLookupMap() {
    fLookupMap.insert(QStringLiteral("plug-in"), &loadPlugin);
    fLookupMap.insert(QStringLiteral("alert"), &loadAlert);
    fLookupMap.insert(QStringLiteral("message-box"), &loadMessageBox);
    fLookupMap.insert(QStringLiteral("button-pressed"), &loadButtonPressed);
    fLookupMap.insert(QStringLiteral("response"), &loadResponse);
    fLookupMap.insert(QStringLiteral("remove"), &loadRemove);
    fLookupMap.insert(QStringLiteral("clearall"), &loadClearall);
    fLookupMap.insert(QStringLiteral("add"), &loadAdd);
    fLookupMap.insert(QStringLiteral("insert"), &loadInsert);
    fLookupMap.insert(QStringLiteral("modify"), &loadModify);
    fLookupMap.insert(QStringLiteral("getmenus"), &loadGetMenus);
    fLookupMap.insert(QStringLiteral("menu"), &loadMenu);
    fLookupMap.insert(QStringLiteral("hello"), &loadHello);
    fLookupMap.insert(QStringLiteral("language"), &loadLanguage);
    fLookupMap.insert(QStringLiteral("exit"), &loadExit);
    fLookupMap.insert(QStringLiteral("action"), &loadAction);
    fLookupMap.insert(QStringLiteral("setstatusicon"), &loadSetStatusIcon);
    fLookupMap.insert(QStringLiteral("setstatusiconanimate"), &loadSetStatusIconAnimate);
    fLookupMap.insert(QStringLiteral("getstatusicon"), &loadGetStatusIcon);
    fLookupMap.insert(QStringLiteral("resetmenu"), &loadResetMenu);
    fLookupMap.insert(QStringLiteral("settooltip"), &loadSetTooltipText);
    fLookupMap.insert(QStringLiteral("getpluginslist"), &loadGetPluginsList);
    fLookupMap.insert(QStringLiteral("pluginslist"), &loadPluginsList);
    fLookupMap.insert(QStringLiteral("set-update-list"), &loadSetUpdateList);
    fLookupMap.insert(QStringLiteral("update-firmware"), &loadUpdateFirmware);
    fLookupMap.insert(QStringLiteral("update-firmware-started"), &loadUpdateFirmwareStarted);
    fLookupMap.insert(QStringLiteral("update-firmware-failed"), &loadUpdateFirmwareFailed);
    fLookupMap.insert(QStringLiteral("set-manager-plugin"), &loadSetManagerPlugin);
}

// The last step shared by the text and file overloads. An unknown root, or a document without one,
// gives null with no error added and ok left as the caller set it; both overloads have set it to
// false by then.
xmlObject* NParser::parseXML(const QDomDocument& document, QStringList& errors, bool* ok) {
    {
        // C++ initialises this static once even when several threads arrive together. The
        // emptiness test sits inside the lock so that two first calls cannot both fill the map.
        static QMutex fillMutex;
        QMutexLocker lock(&fillMutex);
        if (fLookupMap.isEmpty()) fillLookupMap();
    }
    const QString key = document.firstChildElement().tagName().toLower();
    const auto found = fLookupMap.constFind(key);
    if (found == fLookupMap.constEnd()) return nullptr;
    return (*found)(document, errors, ok);
}

// ---------------------------------------------------------------------------
// Attribute helpers

QString NParser::getAttribute(const QDomElement& element, QString name, bool required, QStringList& errors, bool* ok,
                              QVariant defaultValue) {
    setFlag(ok, false);
    QString value;
    if (element.hasAttribute(name)) {
        value = element.attribute(name);
        // Null and empty are kept apart because null alone stands for a missing value below. An
        // attribute written as x="" therefore satisfies a required attribute.
        if (value.isNull()) value = QStringLiteral("");  // present but empty is not missing
    } else {
        // A QVariant without a value converts to a null string, so omitting the default leaves the
        // value missing. A real default satisfies even a required attribute.
        value = defaultValue.toString();
    }
    // An optional attribute that is absent without a default passes this test: the result is null
    // and ok is true. Callers tell that apart from a failure by ok, not by the value.
    if (value.isNull() && required) {
        errors.append(QObject::tr("Missing attribute '%1' on Element: '%2'").arg(name, element.tagName()));
        return QString();
    }
    setFlag(ok, true);
    return value;
}

QString NParser::getAttributeIntRange(const QDomElement& element, QString name, bool required, QStringList& errors,
                                      int minimum, int maximum, bool* ok, QVariant defaultValue) {
    const QString value = getAttribute(element, name, required, errors, ok, defaultValue);
    // Null means either a required attribute that failed or an optional one that is absent. ok is
    // already right for both, so it must not be touched before this return.
    if (value.isNull()) return value;
    setFlag(ok, false);
    bool isNumber = false;
    // Conversion also fails when the number does not fit an int, so "3000000000" gets the
    // "positive integer" message and not the one about the maximum. A default value goes through
    // the same checks as a written one.
    const int number = value.toInt(&isNumber, 10);
    if (!isNumber) {
        errors.append(QObject::tr("Invalid attribute value '%1' for '%2' on Element: '%3'.  Spec "
                                  "requires a positive integer")
                          .arg(value, name, element.tagName()));
        return QString();
    }
    if (number < minimum) {
        errors.append(QObject::tr("Invalid attribute value '%1' for '%2' on Element: '%3'.  Spec "
                                  "requires a minimum value of '%4'")
                          .arg(value, name, element.tagName(), QString::number(minimum)));
        return QString();
    }
    if (number > maximum) {
        errors.append(QObject::tr("Invalid attribute value '%1' for '%2' on Element: '%3'.  Spec "
                                  "requires a maximum value of '%4'")
                          .arg(value, name, element.tagName(), QString::number(maximum)));
        return QString();
    }
    setFlag(ok, true);
    // Returns the text as written, not the number: "007" passes as 7 but stays "007".
    return value;
}

QString NParser::getAttributePositiveInt(const QDomElement& element, QString name, bool required, QStringList& errors,
                                         bool* ok, QVariant defaultValue) {
    // Zero is accepted and "-1" fails the minimum. The upper bound is the largest int, so larger
    // values already fail in the conversion.
    return getAttributeIntRange(element, name, required, errors, 0, 2147483647, ok, defaultValue);
}

// Anything other than the two false spellings counts as true, including an empty or null string.
bool NParser::toBool(const QString& value) {
    return !(value == QLatin1String("0") || value.toLower() == QLatin1String("false"));
}

bool NParser::getAttributeBool(const QDomElement& element, QString name, bool required, QStringList& errors, bool* ok,
                               QVariant defaultValue) {
    // An absent attribute without a default comes back as true, since toBool gets a null string. A
    // caller that needs false for absence must pass a default, and a failure can be seen only in
    // ok.
    return toBool(getAttribute(element, name, required, errors, ok, defaultValue));
}

QString NParser::getText(const QDomElement& element) {
    // Takes only the leading text when there is some: <a>x<b>y</b></a> gives "x", where
    // element.text() would give "xy". If the element starts with a child or an empty section, the
    // text of all its descendants is joined instead, so <a><b>y</b></a> gives "y".
    const QDomNode first = element.firstChild();
    if (first.isText() || first.isCDATASection()) {
        const QString data = first.toCharacterData().data();
        if (!data.isEmpty()) return data;
    }
    return element.text();
}

// ---------------------------------------------------------------------------
// Messages made of attributes only

namespace {

// The two integer kinds are read and checked alike. They differ only in where the value is stored:
// one keeps the text, the other converts it to an int.
enum class Kind { Required, Optional, PositiveIntText, PositiveIntNumber };

// One row of a message's table, linking an attribute name to a member of T. The kind decides which
// member pointer is used: number for PositiveIntNumber, text for the other three. That pointer
// must be set, because the unused one is null and is not tested before use.
template <typename T>
struct Field {
    const char* name;
    Kind kind;
    QString T::*text = nullptr;
    int T::*number = nullptr;
};

template <typename T>
xmlObject* loadAttributesOnly(const QDomDocument& document, const char* rootName,
                              std::initializer_list<Field<T>> fields, QStringList& errors, bool* ok) {
    // Reads every attribute first and creates the object only when all have passed, so a caller
    // never gets a half-filled message. A document without the named root gives null with ok false
    // and adds no error.
    setFlag(ok, false);
    const QDomElement root = document.firstChildElement(QLatin1String(rootName));
    if (root.isNull()) return nullptr;
    AttributeReader reader(root, errors);
    QStringList values;
    // Appends exactly one value per row, in table order. The second loop relies on this to match
    // values to fields by index.
    for (const Field<T>& field : fields) {
        const QString name = QLatin1String(field.name);
        switch (field.kind) {
            case Kind::Required:
                values.append(reader.required(name));
                break;
            case Kind::Optional:
                values.append(reader.optional(name));
                break;
            case Kind::PositiveIntText:
            case Kind::PositiveIntNumber:
                values.append(reader.intRange(name, true, 0, 2147483647));
                break;
        }
        // Stops at the first failing attribute, so the order of the rows decides which problem is
        // reported.
        if (reader.failed()) return nullptr;
    }
    // Owned here until release() hands it to the caller, who must delete it.
    auto object = std::make_unique<T>();
    qsizetype i = 0;
    for (const Field<T>& field : fields) {
        // The accepted range, 0 to 2147483647, fits an int, so this conversion needs no check of
        // its own.
        if (field.kind == Kind::PositiveIntNumber)
            (*object).*(field.number) = values.at(i).toInt();
        else
            (*object).*(field.text) = values.at(i);
        ++i;
    }
    setFlag(ok, true);
    return object.release();
}

constexpr Kind R = Kind::Required;
constexpr Kind O = Kind::Optional;

}  // namespace

// The pattern for the loaders below: each passes its root name and a table of attributes, and
// loadAttributesOnly does the work. The api-version is only required to be present; its value is
// stored as text and not compared with anything here.
xmlObject* NParser::loadHello(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<hello>(d, "hello",
                                     {{"plug-in-id", R, &hello::pluginId},
                                      {"message-id", R, &hello::messageId},
                                      {"description", O, &hello::description},
                                      {"api-version", R, &hello::apiVersion}},
                                     errors, ok);
}

xmlObject* NParser::loadLanguage(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<language>(d, "language",
                                        {{"plug-in-id", R, &language::pluginId},
                                         {"message-id", R, &language::messageId},
                                         {"description", O, &language::description},
                                         {"lang", R, &language::lang}},
                                        errors, ok);
}

// In this table exit is the message type, not the C library function of the same name.
xmlObject* NParser::loadExit(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<exit>(d, "exit",
                                    {{"plug-in-id", R, &exit::pluginId},
                                     {"message-id", R, &exit::messageId},
                                     {"description", O, &exit::description}},
                                    errors, ok);
}

xmlObject* NParser::loadAction(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<action>(d, "action",
                                      {{"plug-in-id", R, &action::pluginId},
                                       {"message-id", R, &action::messageId},
                                       {"description", O, &action::description},
                                       {"item-id", R, &action::itemId}},
                                      errors, ok);
}

// The result attribute must be present, but its text is stored unchecked, so whoever uses it must
// deal with unexpected values.
xmlObject* NParser::loadResponse(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<response>(d, "response",
                                        {{"plug-in-id", R, &response::pluginId},
                                         {"message-id", R, &response::messageId},
                                         {"description", O, &response::description},
                                         {"result", R, &response::result}},
                                        errors, ok);
}

// The root element and one of its attributes share the name "button-pressed". The attribute's
// value is stored in pressedButton.
xmlObject* NParser::loadButtonPressed(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<buttonPressed>(d, "button-pressed",
                                             {{"plug-in-id", R, &buttonPressed::pluginId},
                                              {"message-id", R, &buttonPressed::messageId},
                                              {"description", O, &buttonPressed::description},
                                              {"button-pressed", R, &buttonPressed::pressedButton}},
                                             errors, ok);
}

// Has no description row, so a description sent with this message is ignored without an error. The
// same holds for other tables below that lack the row.
xmlObject* NParser::loadSetStatusIcon(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<setstatusicon>(d, "setstatusicon",
                                             {{"plug-in-id", R, &setstatusicon::pluginId},
                                              {"message-id", R, &setstatusicon::messageId},
                                              {"path", R, &setstatusicon::path}},
                                             errors, ok);
}

xmlObject* NParser::loadGetStatusIcon(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<getstatusicon>(
        d, "getstatusicon", {{"plug-in-id", R, &getstatusicon::pluginId}, {"message-id", R, &getstatusicon::messageId}},
        errors, ok);
}

// As with exit, remove is the message type here and not the C library function.
xmlObject* NParser::loadRemove(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<remove>(d, "remove",
                                      {{"plug-in-id", R, &remove::pluginId},
                                       {"message-id", R, &remove::messageId},
                                       {"description", O, &remove::description},
                                       {"item-id", R, &remove::itemId}},
                                      errors, ok);
}

xmlObject* NParser::loadClearall(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<clearall>(d, "clearall",
                                        {{"plug-in-id", R, &clearall::pluginId},
                                         {"message-id", R, &clearall::messageId},
                                         {"description", O, &clearall::description}},
                                        errors, ok);
}

xmlObject* NParser::loadGetMenus(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<getmenus>(d, "getmenus",
                                        {{"plug-in-id", R, &getmenus::pluginId},
                                         {"message-id", R, &getmenus::messageId},
                                         {"description", O, &getmenus::description}},
                                        errors, ok);
}

xmlObject* NParser::loadResetMenu(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<resetmenu>(
        d, "resetmenu", {{"plug-in-id", R, &resetmenu::pluginId}, {"message-id", R, &resetmenu::messageId}}, errors,
        ok);
}

xmlObject* NParser::loadGetPluginsList(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<getpluginslist>(
        d, "getpluginslist",
        {{"plug-in-id", R, &getpluginslist::pluginId}, {"message-id", R, &getpluginslist::messageId}}, errors, ok);
}

xmlObject* NParser::loadUpdateFirmware(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<updateFirmware>(d, "update-firmware",
                                              {{"plug-in-id", R, &updateFirmware::pluginId},
                                               {"message-id", R, &updateFirmware::messageId},
                                               {"local-path", R, &updateFirmware::localPath}},
                                              errors, ok);
}

// Seconds is the one value in these tables stored as a number, so its text pointer is null and the
// int member comes fourth. "90" is stored as 90, while "90s" or "-5" makes the whole message fail.
xmlObject* NParser::loadUpdateFirmwareStarted(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<updateFirmwareStarted>(
        d, "update-firmware-started",
        {{"message-id", R, &updateFirmwareStarted::messageId},
         {"plug-in-id", R, &updateFirmwareStarted::pluginId},
         {"seconds", Kind::PositiveIntNumber, nullptr, &updateFirmwareStarted::seconds}},
        errors, ok);
}

// The code must be a whole number from 0 up, yet it is kept as text exactly as it was sent. A
// missing message-id is reported before a missing plug-in-id, because its row comes first.
xmlObject* NParser::loadUpdateFirmwareFailed(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<updateFirmwareFailed>(d, "update-firmware-failed",
                                                    {{"message-id", R, &updateFirmwareFailed::messageId},
                                                     {"plug-in-id", R, &updateFirmwareFailed::pluginId},
                                                     {"code", Kind::PositiveIntText, &updateFirmwareFailed::code}},
                                                    errors, ok);
}

xmlObject* NParser::loadSetManagerPlugin(const QDomDocument& d, QStringList& errors, bool* ok) {
    return loadAttributesOnly<setManagerPlugin>(
        d, "set-manager-plugin",
        {{"message-id", R, &setManagerPlugin::messageId}, {"plug-in-id", R, &setManagerPlugin::pluginId}}, errors, ok);
}

// ---------------------------------------------------------------------------
// Deep copies

template appUpdateItem* NParser::copyUpdateItem<appUpdateItem>(const appUpdateItem*);
// The header declares these three instantiations extern, so other source files expect to find them
// here. A further item type that is declared extern there needs a matching line here, or linking
// fails.
template firmwareUpdateItem* NParser::copyUpdateItem<firmwareUpdateItem>(const firmwareUpdateItem*);
template pluginUpdateItem* NParser::copyUpdateItem<pluginUpdateItem>(const pluginUpdateItem*);

// A null source gives a null copy, which the list version uses to skip entries. The new object is
// separate from the source, so changing one does not affect the other.
QSharedPointer<localizedtextText> NParser::copyLabel(const QSharedPointer<localizedtextText>& source) {
    if (!source) return {};
    auto copy = QSharedPointer<localizedtextText>::create();
    copy->lang = source->lang;
    copy->text = source->text;
    return copy;
}

QSharedPointerList<localizedtextText> NParser::copyTextList(const QSharedPointerList<localizedtextText>& source) {
    QSharedPointerList<localizedtextText> copy;
    for (const auto& entry : source) {
        // Null entries are dropped, so the copy can be shorter than its source and indexes may
        // shift.
        if (auto c = copyLabel(entry)) copy.append(c);
    }
    return copy;
}

// Returns a new object that the caller must take over, or null for a null source.
parameterizableText* NParser::copyLabels(const parameterizableText* source) {
    if (!source) return nullptr;
    auto* copy = new parameterizableText;
    copy->texts = copyTextList(source->texts);
    // Appends a list for every parameter, even an empty one, so the position of each parameter is
    // preserved. Three parameters always give three lists, although null texts inside them are
    // dropped.
    for (const auto& parameter : source->parameters) copy->parameters.append(copyTextList(parameter));
    return copy;
}

QSharedPointer<localizedpathPath> NParser::copyPath(const QSharedPointer<localizedpathPath>& source) {
    if (!source) return {};
    auto copy = QSharedPointer<localizedpathPath>::create();
    copy->lang = source->lang;
    copy->path = source->path;
    return copy;
}

// Follows the same rule as copyTextList: order is kept and null entries are left out.
QSharedPointerList<localizedpathPath> NParser::copyPaths(const QSharedPointerList<localizedpathPath>& source) {
    QSharedPointerList<localizedpathPath> copy;
    for (const auto& entry : source) {
        if (auto c = copyPath(entry)) copy.append(c);
    }
    return copy;
}

// Copies a whole submenu by calling copyMenuItems for the children, which calls back here for each
// of them. The items must form a tree, since an item found among its own descendants would make
// this recurse without end.
QSharedPointer<menuitem> NParser::copyMenuItem(const QSharedPointer<menuitem>& source) {
    if (!source) return {};
    // The plug-in id goes in through the constructor; the other members are assigned one by one. A
    // member added to menuitem must be added here too, or copies will silently lack it.
    auto copy = QSharedPointer<menuitem>::create(source->pluginId);
    copy->id = source->id;
    copy->description = source->description;
    copy->enabled = source->enabled;
    copy->checked = source->checked;
    copy->checkable = source->checkable;
    copy->menuGroup = source->menuGroup;
    // Without a label copyLabels returns null, and that null is passed on, so a missing label
    // stays missing.
    copy->set_label(copyLabels(source->label.data()));
    copy->leftGraphic = copyPaths(source->leftGraphic);
    copy->rightGraphic = copyPaths(source->rightGraphic);
    copy->children = copyMenuItems(source->children);
    return copy;
}

QSharedPointerList<menuitem> NParser::copyMenuItems(const QSharedPointerList<menuitem>& source) {
    QSharedPointerList<menuitem> copy;
    for (const auto& entry : source) {
        if (auto c = copyMenuItem(entry)) copy.append(c);
    }
    return copy;
}

// Copies the update items as well as the list itself, so the result can be kept or changed
// independently of the source. The caller receives a plain pointer and must delete it.
setupdatelist* NParser::copySetUpdateList(const setupdatelist* source) {
    if (!source) return nullptr;
    auto* copy = new setupdatelist;
    copy->pluginId = source->pluginId;
    copy->messageId = source->messageId;
    copy->userRequested = source->userRequested;
    // Both single updates are optional: a null one is copied as null.
    copy->set_appUpdate(copyUpdateItem(source->appUpdate.data()));
    copy->set_firmwareUpdate(copyUpdateItem(source->firmwareUpdate.data()));
    for (const auto& entry : source->pluginUpdates) {
        // Null entries are skipped. Each new item goes straight into a shared pointer, which then
        // owns it.
        if (pluginUpdateItem* c = copyUpdateItem(entry.data()))
            copy->pluginUpdates.append(QSharedPointer<pluginUpdateItem>(c));
    }
    return copy;
}

}  // namespace plugin_api_definition
