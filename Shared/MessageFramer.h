#pragma once

#include <QByteArray>
#include <QtGlobal>

// Cuts a byte stream of XML documents, sent back to back, into whole
// documents without parsing them.
//
// The framer follows the markup (tags, quoted attribute values, comments,
// processing instructions, CDATA sections, declarations) far enough to see
// where each document's root element ends. Where it stopped and in which
// state is kept between calls, so every byte is looked at about once however
// the stream is split: an unfinished document costs no more than its size.
//
// Data that can never start or continue a document (text outside the root
// element, an XML declaration after other markup, an end tag without a start
// tag) is reported as malformed; the owner then drops it up to the next
// "<?xml", where a new document may begin.
class MessageFramer {
public:
    enum class Result {
        Document,   // a whole document was taken
        NeedMore,   // the bytes end inside a document (or before one)
        Malformed,  // the current document can never be well-formed
    };

    // Adds received bytes.
    void append(const char* data, qsizetype size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }

    // Looks for the next whole document; on Document, `document` receives its
    // bytes (whitespace before it is skipped).
    Result next(QByteArray* document);

    // Drops the current (malformed or unfinished) document: everything up to
    // the next "<?xml" after its first byte. When none has arrived yet, the
    // following bytes are dropped too until one comes. Returns the number of
    // bytes dropped so far; `dropped`, when given, receives them.
    qsizetype dropToNextDocument(QByteArray* dropped = nullptr);

    // Bytes of the document under way (0 between documents).
    qsizetype pendingBytes() const;

    // Every byte the framer has looked at, counted once per look.
    quint64 scannedBytes() const { return m_scanned; }

    // Frees the bytes of documents already taken. Cheap enough to call after
    // every read; positions inside the document under way stay valid.
    void compact();

private:
    enum class State { Prolog, Content, Open, Bang, Pi, Comment, CData, Declaration, StartTag, EndTag };

    void startDocumentAt(qsizetype at);
    // Looks for `terminator` from the body start of the token under way,
    // looking again only at the bytes that may hold a terminator cut short.
    qsizetype findTerminator(const char* terminator, qsizetype length);
    bool piIsXmlDeclaration(qsizetype end) const;
    qsizetype dropToNextDocumentFrom(qsizetype oldStart);

    QByteArray m_buffer;
    qsizetype m_start = 0;       // first byte of the document under way
    qsizetype m_pos = 0;         // next byte to look at
    qsizetype m_tokenStart = 0;  // the "<" of the markup under way
    qsizetype m_bodyStart = 0;   // first byte after the markup's opening
    State m_state = State::Prolog;
    int m_depth = 0;
    int m_brackets = 0;  // "[" nesting inside a declaration
    char m_quote = 0;    // the quote of an attribute value under way
    char m_lastInTag = 0;
    bool m_discarding = false;
    quint64 m_scanned = 0;
};
