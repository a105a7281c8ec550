/*
 * Splits received bytes into XML documents with a resumable state machine that tracks markup and
 * depth. append() adds bytes at the end of the buffer, and next() moves m_pos forward from
 * m_start, handing out the bytes between them when the root element closes. The owner calls next()
 * until it says NeedMore and may then call compact(), the one method that removes bytes from the
 * buffer; after Malformed it must call dropToNextDocument() before going on. If that finds no new
 * start, m_discarding makes next() continue the search as bytes arrive.
 */
#include "Shared/MessageFramer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kDocumentStart = "<?xml";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Compares only as many bytes as there are, so a cut-off token counts as a match: "<!-" passes for
// "<!--". The caller must check the length before relying on the result.
bool startsWith(const char* data, qsizetype available, std::string_view prefix) {
    const qsizetype n = std::min<qsizetype>(available, static_cast<qsizetype>(prefix.size()));
    return std::memcmp(data, prefix.data(), static_cast<size_t>(n)) == 0;
}

}  // namespace

void MessageFramer::append(const char* data, qsizetype size) {
    if (size > 0) m_buffer.append(data, size);
}

void MessageFramer::startDocumentAt(qsizetype at) {
    m_start = at;
    m_pos = at;
    m_state = State::Prolog;
    m_depth = 0;
    m_brackets = 0;
    m_quote = 0;
    m_lastInTag = 0;
}

// Counts from the start of the document under way to the end of the buffer, so later documents are
// included until next() has gone through them. While discarding, the few bytes kept for a split
// "<?xml" don't count.
qsizetype MessageFramer::pendingBytes() const { return m_discarding ? 0 : m_buffer.size() - m_start; }

void MessageFramer::compact() {
    if (m_start == 0) return;
    m_buffer.remove(0, m_start);
    m_pos -= m_start;
    // This position and the next may still point into a document already taken, before m_start,
    // and are held at zero instead of going negative.
    m_tokenStart = std::max<qsizetype>(0, m_tokenStart - m_start);
    m_bodyStart = std::max<qsizetype>(0, m_bodyStart - m_start);
    m_start = 0;
}

// Returns the position of the terminator and leaves m_pos after it, or returns -1 with m_pos at
// the end of the buffer. Starting no earlier than m_bodyStart keeps the opening from serving as
// the end: in "<!-->" the two dashes belong to the opening, so the comment stays open.
qsizetype MessageFramer::findTerminator(const char* terminator, qsizetype length) {
    // A terminator cut by the end of the last read starts at most length-1
    // bytes back; nothing before that needs another look.
    const qsizetype from = std::max(m_bodyStart, m_pos - (length - 1));
    const qsizetype size = m_buffer.size();
    const char* data = m_buffer.constData();
    const void* found = size - from >= length ? ::memmem(data + from, static_cast<size_t>(size - from), terminator,
                                                         static_cast<size_t>(length))
                                              : nullptr;
    if (!found) {
        m_scanned += static_cast<quint64>(size - from);
        m_pos = size;
        return -1;
    }
    const qsizetype at = static_cast<const char*>(found) - data;
    m_scanned += static_cast<quint64>(at + length - from);
    m_pos = at + length;
    return at;
}

bool MessageFramer::piIsXmlDeclaration(qsizetype end) const {
    // "<?xml" followed by white space or the end of the instruction.
    const qsizetype target = m_tokenStart + 2;
    if (end - target < 3 || std::memcmp(m_buffer.constData() + target, "xml", 3) != 0) return false;
    // So "<?xml-stylesheet" isn't taken for a declaration and may stand after other markup.
    return target + 3 == end || isXmlSpace(m_buffer.at(target + 3));
}

MessageFramer::Result MessageFramer::next(QByteArray* document) {
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();

    if (m_discarding) {
        const qsizetype from = std::max(m_start, m_pos - static_cast<qsizetype>(kDocumentStart.size() - 1));
        const qsizetype at = m_buffer.indexOf(QByteArrayView(kDocumentStart.data(), kDocumentStart.size()), from);
        m_scanned += static_cast<quint64>((at < 0 ? size : at + 1) - from);
        if (at < 0) {
            // Keep only what may be the beginning of a document start.
            m_pos = size;
            // With 100 bytes and m_start at 20, m_start moves to 96; if those last four bytes are
            // "<?xm" and an "l" follows, the next call finds the start there.
            m_start = std::max(m_start, size - static_cast<qsizetype>(kDocumentStart.size() - 1));
            return Result::NeedMore;
        }
        m_discarding = false;
        startDocumentAt(at);
    }

    while (m_pos < size) {
        switch (m_state) {
            case State::Prolog: {
                const char c = data[m_pos];
                ++m_scanned;
                if (isXmlSpace(c)) {
                    if (m_start == m_pos) ++m_start;  // white space between documents
                    ++m_pos;
                    break;
                }
                if (c != '<') return Result::Malformed;
                m_tokenStart = m_pos++;
                m_state = State::Open;
                break;
            }
            case State::Content: {
                const void* lt = std::memchr(data + m_pos, '<', static_cast<size_t>(size - m_pos));
                if (!lt) {
                    m_scanned += static_cast<quint64>(size - m_pos);
                    m_pos = size;
                    break;
                }
                const qsizetype at = static_cast<const char*>(lt) - data;
                m_scanned += static_cast<quint64>(at + 1 - m_pos);
                m_tokenStart = at;
                m_pos = at + 1;
                m_state = State::Open;
                break;
            }
            case State::Open: {
                const char c = data[m_pos];
                if (c == '?') {
                    ++m_scanned;
                    m_bodyStart = ++m_pos;
                    m_state = State::Pi;
                } else if (c == '!') {
                    ++m_scanned;
                    ++m_pos;
                    m_state = State::Bang;
                } else if (c == '/') {
                    ++m_scanned;
                    ++m_pos;
                    m_state = State::EndTag;
                } else {
                    m_state = State::StartTag;
                    m_quote = 0;
                    m_lastInTag = 0;
                }
                break;
            }
            case State::Bang: {
                // "<!--", "<![CDATA[" or a declaration such as "<!DOCTYPE".
                const char* token = data + m_tokenStart;
                const qsizetype available = size - m_tokenStart;
                const bool maybeComment = startsWith(token, available, "<!--");
                const bool maybeCData = startsWith(token, available, "<![CDATA[");
                // The bytes so far fit an opening but don't complete it, as with "<!-" or "<![CD".
                // The state stays Bang, and the next call compares again from m_tokenStart with
                // more bytes.
                if ((maybeComment && available < 4) || (maybeCData && available < 9)) {
                    m_scanned += static_cast<quint64>(size - m_pos);
                    m_pos = size;
                    return Result::NeedMore;
                }
                if (maybeComment) {
                    m_bodyStart = m_tokenStart + 4;
                    m_state = State::Comment;
                } else if (maybeCData) {
                    // A CDATA section is text, so it needs an open element; a declaration, in the
                    // branch below, needs there to be none.
                    if (m_depth == 0) return Result::Malformed;
                    m_bodyStart = m_tokenStart + 9;
                    m_state = State::CData;
                } else {
                    if (m_depth > 0) return Result::Malformed;
                    m_bodyStart = m_tokenStart + 2;
                    m_state = State::Declaration;
                    m_brackets = 0;
                    m_quote = 0;
                }
                m_scanned += static_cast<quint64>(std::max<qsizetype>(0, m_bodyStart - m_pos));
                m_pos = std::max(m_pos, m_bodyStart);
                break;
            }
            case State::Pi: {
                const qsizetype end = findTerminator("?>", 2);
                if (end < 0) break;
                // A declaration starts its document; one anywhere else means
                // a new document began before this one was complete.
                if (piIsXmlDeclaration(end) && m_tokenStart != m_start) {
                    m_pos = m_tokenStart;
                    return Result::Malformed;
                }
                m_state = m_depth > 0 ? State::Content : State::Prolog;
                break;
            }
            case State::Comment:
                if (findTerminator("-->", 3) >= 0) m_state = m_depth > 0 ? State::Content : State::Prolog;
                break;
            case State::CData:
                if (findTerminator("]]>", 3) >= 0) m_state = State::Content;
                break;
            case State::Declaration: {
                const char c = data[m_pos++];
                ++m_scanned;
                if (m_quote) {
                    if (c == m_quote) m_quote = 0;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                } else if (c == '[') {
                    ++m_brackets;
                } else if (c == ']') {
                    --m_brackets;
                } else if (c == '>' && m_brackets <= 0) {
                    // Inside brackets ">" ends an inner declaration only: in "<!DOCTYPE a
                    // [<!ELEMENT a ANY>]>" the first one comes with m_brackets at 1 and is passed
                    // over, while the last comes after "]" has brought it back to 0.
                    m_state = State::Prolog;
                }
                break;
            }
            case State::StartTag: {
                if (m_quote) {
                    const void* close = std::memchr(data + m_pos, m_quote, static_cast<size_t>(size - m_pos));
                    if (!close) {
                        m_scanned += static_cast<quint64>(size - m_pos);
                        m_pos = size;
                        break;
                    }
                    const qsizetype at = static_cast<const char*>(close) - data;
                    m_scanned += static_cast<quint64>(at + 1 - m_pos);
                    m_pos = at + 1;
                    m_quote = 0;
                    // Quoted bytes never reach m_lastInTag, so the slash in <a b="x/"> doesn't
                    // count and the tag opens an element, whereas <a b="x"/> is empty.
                    m_lastInTag = '"';
                    break;
                }
                const char c = data[m_pos++];
                ++m_scanned;
                if (c == '"' || c == '\'') {
                    m_quote = c;
                } else if (c == '<') {
                    // Outside quotes a tag can't contain "<", so a tag cut off by the start of a
                    // new document is noticed at once.
                    return Result::Malformed;
                } else if (c == '>') {
                    if (m_lastInTag != '/') {
                        ++m_depth;
                        m_state = State::Content;
                        break;
                    }
                    if (m_depth == 0) {  // an empty root element ends the document
                        *document = m_buffer.mid(m_start, m_pos - m_start);
                        // The next document starts right after this ">"; the bytes taken stay in
                        // the buffer until compact().
                        startDocumentAt(m_pos);
                        return Result::Document;
                    }
                    m_state = State::Content;
                } else {
                    m_lastInTag = c;
                }
                break;
            }
            case State::EndTag: {
                const void* gt = std::memchr(data + m_pos, '>', static_cast<size_t>(size - m_pos));
                if (!gt) {
                    m_scanned += static_cast<quint64>(size - m_pos);
                    m_pos = size;
                    break;
                }
                const qsizetype at = static_cast<const char*>(gt) - data;
                m_scanned += static_cast<quint64>(at + 1 - m_pos);
                m_pos = at + 1;
                // Goes below zero when an end tag comes before any root element, as in a lone
                // "</a>". The name isn't compared with the start tag's; only the depth counts.
                if (--m_depth < 0) return Result::Malformed;
                if (m_depth == 0) {
                    *document = m_buffer.mid(m_start, m_pos - m_start);
                    startDocumentAt(m_pos);
                    return Result::Document;
                }
                m_state = State::Content;
                break;
            }
        }
    }
    // The bytes are used up; m_state, m_quote and m_depth carry the unfinished markup over to the
    // next call.
    return Result::NeedMore;
}

qsizetype MessageFramer::dropToNextDocument(QByteArray* dropped) {
    const qsizetype oldStart = m_start;
    const qsizetype dropCount = dropToNextDocumentFrom(oldStart);
    // The bytes can still be copied after the drop because it only moves positions and leaves the
    // buffer as it was.
    if (dropped) *dropped = m_buffer.mid(oldStart, dropCount);
    return dropCount;
}

// Skipping the first byte keeps a broken document that begins with "<?xml" from being found again
// as its own successor.
qsizetype MessageFramer::dropToNextDocumentFrom(qsizetype oldStart) {
    // Look again from just after the document's first byte.
    m_pos = std::min(m_buffer.size(), m_start + 1);
    const qsizetype at = m_buffer.indexOf(QByteArrayView(kDocumentStart.data(), kDocumentStart.size()), m_pos);
    if (at >= 0) {
        m_scanned += static_cast<quint64>(at + 1 - m_pos);
        m_discarding = false;
        startDocumentAt(at);
        return at - oldStart;
    }
    m_scanned += static_cast<quint64>(m_buffer.size() - m_pos);
    m_discarding = true;
    m_pos = m_buffer.size();
    // Keeps the last 4 bytes for a split "<?xml", but moves at least one byte past oldStart if
    // there is one: with 100 bytes and oldStart 20, m_start becomes 96 and 76 is returned; with
    // oldStart 98 it becomes 99.
    m_start = std::min(m_pos, std::max(m_pos - static_cast<qsizetype>(kDocumentStart.size() - 1), oldStart + 1));
    return m_start - oldStart;
}
