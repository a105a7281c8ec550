#pragma once

#include "Shared/OVDMessage.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// Reading and writing the documents of the message transport.
//
// Almost every message has one shape: the XML declaration, then one empty
// root element that carries attributes only. That shape is read and written
// here directly, in one pass; every other document goes through QDom, so the
// result is always the one QDom gives.
namespace MessageCodec {

// The message of one framed document (UTF-8). A document that does not parse
// gives a message without a root element.
OVDMessage read(const QByteArray& utf8);

// The same, from text already decoded.
OVDMessage read(const QString& text);

// The written form of a message: the text QDomDocument::toString(1) gives
// (declaration and root element each on a line of their own), as UTF-8.
QByteArray write(const QDomDocument& document);

// The written form of a message of the one shape, made without a document:
// the declaration every message of ours carries, then one empty root element
// `name` with the attributes in the order given.
QByteArray writeElement(const QString& name, const std::vector<std::pair<QString, QString>>& attributes);

}  // namespace MessageCodec
