#pragma once
// Reader and validator of the host's plug-in XML API. Cuts what arrives on the
// host socket into documents, parses each one, hands it to the loader of its
// root element and checks attributes and children with fixed, translatable
// messages appended to a caller-owned error list.

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "pluginapi/PluginApiDefinition.h"
#include "pluginapi/XmlEndScanner.h"

class QLocalSocket;

namespace plugin_api_definition {

class NParser {
public:
    NParser() = delete;

    using Loader = xmlObject* (*)(const QDomDocument&, QStringList&, bool*);

    // Root tag in lower case -> loader; filled on the first dispatch.
    static QMap<QString, Loader> fLookupMap;

    // Largest incomplete document kept on a socket while its rest is awaited.
    static constexpr qsizetype kMaxPendingBytes = 4 * 1024 * 1024;

    // ---- framing and dispatch ----

    // The unfinished end of one connection's stream, kept between reads
    // together with how far it has been looked at, so that every byte is
    // scanned a bounded number of times however a document is split.
    class Pending {
    public:
        bool isEmpty() const { return bytes.isEmpty(); }
        qsizetype size() const { return bytes.size(); }
        // Forgets the unfinished document; the count of scanned bytes stays.
        void clear();
        // Bytes looked at by the framing so far, each time it looked at them.
        qint64 scannedBytes() const { return scanned; }

    private:
        friend class NParser;
        // Forgets what was learnt about the document that begins the bytes.
        void restartScan();

        QByteArray bytes;  // a document's beginning, or the beginning of its declaration
        detail::XmlEndScanner scanner;
        qsizetype followed = 0;     // bytes the scanner has been given
        qsizetype checkedSize = 0;  // size at the last check of the whole document
        bool trustScanner = true;   // false once a check contradicted it
        qint64 scanned = 0;
    };

    // Reads what is available on the socket and returns one entry per
    // complete document, in arrival order (null where a document fails).
    // A document whose end has not arrived yet is kept with the socket and
    // completed by a later call on the same socket.
    static QList<xmlObject*> parseSocket(QLocalSocket* socket, QStringList& pieces, QStringList& errors, bool* ok);
    // The framing of parseSocket over bytes already read; `pending` holds the
    // incomplete tail between calls.
    static QList<xmlObject*> parseBytes(Pending& pending, const QByteArray& received, QStringList& pieces,
                                        QStringList& errors, bool* ok);

    static xmlObject* parseXML(QString name, QString text, QStringList& errors, bool* ok);
    static xmlObject* parseXML(QString fileName, QStringList& errors, bool* ok);
    static xmlObject* parseXML(const QDomDocument& document, QStringList& errors, bool* ok);

    // ---- attribute helpers ----

    static QString getAttribute(const QDomElement& element, QString name, bool required, QStringList& errors, bool* ok,
                                QVariant defaultValue = QVariant());
    static QString getAttributeIntRange(const QDomElement& element, QString name, bool required, QStringList& errors,
                                        int minimum, int maximum, bool* ok, QVariant defaultValue = QVariant());
    static QString getAttributePositiveInt(const QDomElement& element, QString name, bool required, QStringList& errors,
                                           bool* ok, QVariant defaultValue = QVariant());
    static bool getAttributeBool(const QDomElement& element, QString name, bool required, QStringList& errors, bool* ok,
                                 QVariant defaultValue = QVariant());
    static QString getText(const QDomElement& element);
    // "0" or "false" in any letter case is false, every other value true.
    static bool toBool(const QString& value);

    // ---- loaders of the attribute-only messages ----

    static xmlObject* loadHello(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadLanguage(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadExit(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadAction(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadResponse(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadButtonPressed(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadSetStatusIcon(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadGetStatusIcon(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadRemove(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadClearall(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadGetMenus(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadResetMenu(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadGetPluginsList(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadUpdateFirmware(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadUpdateFirmwareStarted(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadUpdateFirmwareFailed(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadSetManagerPlugin(const QDomDocument&, QStringList& errors, bool* ok);

    // ---- localized texts and paths ----

    static localizedtextText* loadLocalizedtextText(const QDomElement& textElement, bool langRequired,
                                                    QStringList& errors, bool* ok);
    static QSharedPointerList<localizedtextText> loadLabels(QDomElement& labelElement, QString labelName,
                                                            QString ownerName, QStringList& errors, bool required,
                                                            bool* ok);
    static QSharedPointerList<localizedtextText> loadLabels(QString labelName, const QDomElement& owner,
                                                            QStringList& errors, bool required, bool* ok);
    static parameterizableText* loadParameterizableText(QString labelName, const QDomElement& owner,
                                                        QStringList& errors, bool required, bool* ok);
    static parameterizableText* loadParameterizableText(const QDomElement& owner, QStringList& errors, bool required,
                                                        bool* ok);
    static localizedpathPath* loadLocalizedpathPath(const QDomElement& pathElement, bool langRequired,
                                                    QStringList& errors, bool* ok);
    static QSharedPointerList<localizedpathPath> loadLocalizedPath(const QDomElement& owner, QString name,
                                                                   QStringList& errors, bool required, bool* ok);

    // ---- menus ----

    static menuitem* loadMenuItem(QString pluginId, const QDomElement& element, QStringList& errors, bool* ok);
    static QSharedPointerList<menuitem> loadMenuList(QString pluginId, const QDomElement& listElement,
                                                     QStringList& errors, bool required, bool* ok);
    static QSharedPointerList<menuitem> loadNamedMenu(QString pluginId, const QDomElement& owner, QString name,
                                                      QStringList& errors, bool required, bool* ok);
    static xmlObject* loadAdd(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadInsert(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadModify(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadMenu(const QDomDocument&, QStringList& errors, bool* ok);

    // ---- control and dialog messages ----

    static xmlObject* loadAlert(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadMessageBox(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadSetTooltipText(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadSetStatusIconAnimate(const QDomDocument&, QStringList& errors, bool* ok);
    static dlgButton* loadDlgButton(const QDomElement& buttonElement, QStringList& errors, bool* ok);

    // ---- plug-in list and updates ----

    static xmlObject* loadPluginsList(const QDomDocument&, QStringList& errors, bool* ok);
    static xmlObject* loadSetUpdateList(const QDomDocument&, QStringList& errors, bool* ok);

    // ---- plug-in definition ----

    static xmlObject* loadPlugin(const QDomDocument&, QStringList& errors, bool* ok);
    static plugin* loadPluginEle(const QDomElement& pluginElement, QStringList& errors, bool* ok);
    static pluginTargetexecutable* loadTargetExecutable(const QDomElement& pluginElement, QStringList& errors,
                                                        bool* ok);

    // ---- deep copies ----

    template <typename T>
    static T* copyUpdateItem(const T* source);

    static QSharedPointer<localizedtextText> copyLabel(const QSharedPointer<localizedtextText>& source);
    static QSharedPointerList<localizedtextText> copyTextList(const QSharedPointerList<localizedtextText>& source);
    static parameterizableText* copyLabels(const parameterizableText* source);
    static QSharedPointer<localizedpathPath> copyPath(const QSharedPointer<localizedpathPath>& source);
    static QSharedPointerList<localizedpathPath> copyPaths(const QSharedPointerList<localizedpathPath>& source);
    static QSharedPointer<menuitem> copyMenuItem(const QSharedPointer<menuitem>& source);
    static QSharedPointerList<menuitem> copyMenuItems(const QSharedPointerList<menuitem>& source);
    static setupdatelist* copySetUpdateList(const setupdatelist* source);

private:
    static void fillLookupMap();
    // Whether the document in bytes [start, end) of the pending bytes has not
    // ended yet, as far as the bytes that arrived can tell.
    static bool stillUnfinished(Pending& pending, qsizetype start, qsizetype end);
};

template <typename T>
T* NParser::copyUpdateItem(const T* source) {
    if (!source) return nullptr;
    T* copy = new T;
    copy->url = source->url;
    copy->version = source->version;
    copy->label = source->label;
    copy->id = source->id;
    copy->description = source->description;
    copy->arguments = source->arguments;
    copy->signature = source->signature;
    copy->severity = source->severity;
    return copy;
}

extern template appUpdateItem* NParser::copyUpdateItem<appUpdateItem>(const appUpdateItem*);
extern template firmwareUpdateItem* NParser::copyUpdateItem<firmwareUpdateItem>(const firmwareUpdateItem*);
extern template pluginUpdateItem* NParser::copyUpdateItem<pluginUpdateItem>(const pluginUpdateItem*);

}  // namespace plugin_api_definition
