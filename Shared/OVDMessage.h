#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QMetaType>
#include <QString>

// One message exchanged with a front end: a small XML document whose root
// element's tag is the message name and whose root attributes carry its data.
//
// Copies share the underlying document (as Qt's DOM handles do): an attribute
// set through one copy is seen by every other copy.
class OVDMessage {
public:
    // A document holding only the XML declaration and no root element.
    OVDMessage();
    // A document with the XML declaration and an empty root element `name`.
    explicit OVDMessage(const QString& name);
    // A message over an existing document (shared, not copied).
    explicit OVDMessage(const QDomDocument& document);

    // The root element when the document consists of exactly the XML
    // declaration followed by one element; a null element otherwise.
    QDomElement getRootElement() const;
    QString getRootElementName() const;
    // Empty when the attribute or the root element is missing.
    QString getRootElementAttribute(const QString& name) const;
    // False, with no change, when there is no root element.
    bool setRootElementAttribute(const QString& name, const QString& value);
    // Creates an element in this document and appends it at the top level.
    QDomElement createElement(const QString& name);

    // The `priority` attribute; 0 when missing or not a decimal number.
    int getPriority() const;
    void setPriority(int priority);

    QDomDocument& document() { return m_document; }
    const QDomDocument& document() const { return m_document; }

private:
    QDomDocument m_document;
};

Q_DECLARE_METATYPE(OVDMessage)

namespace OVD {

// A new random UUID as 36 characters (8-4-4-4-12 hexadecimal digits), without braces.
QString createGuid();

}  // namespace OVD
