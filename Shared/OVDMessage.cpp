/*
 * Builds and reads small XML documents consisting of a declaration and one root element, whose
 * attributes hold the data. Reads and writes of attributes go through getRootElement, so a
 * document of another shape gives empty strings, priority 0 and refused writes. Qt's DOM handles
 * point at shared nodes, which is why setting an attribute on a returned element changes the
 * document itself.
 */
#include "Shared/OVDMessage.h"

#include <QUuid>

namespace {

void appendDeclaration(QDomDocument& document) {
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
}

}  // namespace

OVDMessage::OVDMessage() { appendDeclaration(m_document); }

OVDMessage::OVDMessage(const QString& name) {
    appendDeclaration(m_document);
    createElement(name);
}

OVDMessage::OVDMessage(const QDomDocument& document) : m_document(document) {}

QDomElement OVDMessage::getRootElement() const {
    // Exactly two top-level nodes, the second an element. Walked by sibling
    // links: this runs several times for every message.
    const QDomNode first = m_document.firstChild();
    if (first.isNull()) return QDomElement();
    const QDomNode second = first.nextSibling();
    if (second.isNull() || !second.nextSibling().isNull() || !second.isElement()) return QDomElement();
    return second.toElement();
}

QString OVDMessage::getRootElementName() const {
    const QDomElement root = getRootElement();
    return root.isNull() ? QString() : root.tagName();
}

QString OVDMessage::getRootElementAttribute(const QString& name) const {
    const QDomElement root = getRootElement();
    return root.isNull() ? QString() : root.attribute(name);
}

bool OVDMessage::setRootElementAttribute(const QString& name, const QString& value) {
    QDomElement root = getRootElement();
    if (root.isNull()) return false;
    root.setAttribute(name, value);
    return true;
}

// Meant for one call per document: once a third top-level node exists, getRootElement returns a
// null element and the attributes can no longer be reached.
QDomElement OVDMessage::createElement(const QString& name) {
    QDomElement element = m_document.createElement(name);
    m_document.appendChild(element);
    return element;
}

int OVDMessage::getPriority() const {
    bool ok = false;
    // An empty, non-numeric or overflowing value clears ok: "7" gives 7, while "high" and
    // "99999999999" both give 0.
    const int priority = getRootElementAttribute(QStringLiteral("priority")).toInt(&ok, 10);
    return ok ? priority : 0;
}

void OVDMessage::setPriority(int priority) {
    setRootElementAttribute(QStringLiteral("priority"), QString::number(priority));
}

namespace OVD {

QString createGuid() {
    // The text form without braces holds only hexadecimal digits and "-".
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace OVD
