/*
 * Runs a state machine over the bytes of an XML document to find the end of its root element
 * without building a tree. The current state picks the method that takes the next byte, and that
 * method sets the state for the one after. Names of open elements are kept on a stack; the root
 * has ended when the stack becomes empty again. Comments, CDATA sections, processing instructions,
 * quoted values and declarations are skipped, so that markup characters inside them do not count
 * as tags.
 */
#include "pluginapi/XmlEndScanner.h"

namespace plugin_api_definition::detail {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up are accepted unchecked: they belong to multi-byte characters, which are not
// decoded here.
bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

}  // namespace

// All progress lives in the members, so a piece may end anywhere: "<ro" followed by "ot>" still
// gives the name "root".
void XmlEndScanner::feed(const char* data, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i) {
        const char c = data[i];
        switch (state_) {
            case State::Text:
                text(c);
                break;
            case State::Open:
                open(c);
                break;
            case State::Bang:
                bang(c);
                break;
            case State::Until:
                until(c);
                break;
            case State::StartTag:
                startTag(c);
                break;
            case State::InStartTag:
                inStartTag(c);
                break;
            case State::AttributeValue:
                if (c == quote_) state_ = State::InStartTag;
                break;
            case State::EndTag:
                endTag(c);
                break;
            case State::InEndTag:
                inEndTag(c);
                break;
            case State::Declaration:
                declaration(c);
                break;
            case State::DeclarationQuote:
                if (c == quote_) state_ = State::Declaration;
                break;
        }
    }
}

void XmlEndScanner::text(char c) {
    if (c == '<') {
        state_ = State::Open;
        // Tells open() and bang() that this '<' stands in the content, not in the internal subset,
        // and where to go back to.
        after_ = State::Text;
    } else if (open_.isEmpty() && !isSpace(c)) {
        suspect_ = true;  // text outside the root element
    }
}

void XmlEndScanner::open(char c) {
    if (after_ == State::Declaration) {
        // Markup inside the internal subset of a document type declaration.
        if (c == '!') {
            state_ = State::Bang;
            bangHead_.clear();
        } else if (c == '?') {
            enterUntil("?>", State::Declaration);
        } else {
            state_ = State::Declaration;
            // Passed on so that it is not lost: a quote or ']' right after the '<' still has to
            // count in the declaration.
            declaration(c);
        }
        return;
    }
    if (c == '/') {
        state_ = State::EndTag;
        name_.clear();
    } else if (c == '!') {
        state_ = State::Bang;
        bangHead_.clear();
    } else if (c == '?') {
        enterUntil("?>", State::Text);
    } else if (isNameStart(c)) {
        state_ = State::StartTag;
        name_ = QByteArray(1, c);
    } else {
        suspect_ = true;
        state_ = State::Text;
        // Handled again as text. In "<<a>" the first '<' raises the suspicion and the second still
        // opens the tag.
        text(c);
    }
}

void XmlEndScanner::bang(char c) {
    static const QByteArray comment("--");
    static const QByteArray cdata("[CDATA[");
    // Collects bytes until they spell one of the two openings or can no longer become either. For
    // "<!DOCTYPE" the "D" already decides.
    bangHead_ += c;
    const State back = after_;
    if (bangHead_ == comment) {
        enterUntil("-->", back);
    } else if (bangHead_ == cdata && back == State::Text) {
        enterUntil("]]>", State::Text);
    } else if (!comment.startsWith(bangHead_) && !cdata.startsWith(bangHead_)) {
        // A document type declaration, or a markup declaration of its subset.
        if (back == State::Text && started_) suspect_ = true;
        state_ = State::Declaration;
        // The bytes held back are replayed, since a '[', a quote or a '>' among them changes the
        // state of the declaration.
        const QByteArray head = bangHead_;
        for (char h : head) declaration(h);
    }
}

void XmlEndScanner::enterUntil(const char* terminator, State after) {
    state_ = State::Until;
    terminator_ = terminator;
    // Counting starts after the opening, so the hyphens of "<!--" cannot serve as part of the
    // closing "-->". The terminator is kept as a pointer and must outlive the scan, as string
    // literals do.
    matched_ = 0;
    after_ = after;
}

void XmlEndScanner::until(char c) {
    // With "--->" two hyphens bring matched_ to 2, the third leaves it there, and '>' completes
    // the terminator.
    if (c == terminator_[matched_]) {
        if (terminator_[++matched_] == 0) {
            state_ = after_;
            matched_ = 0;
        }
    } else if (c == terminator_[0]) {
        // "-->", "]]>" and "?>" begin with a repeated character: one more of
        // it keeps what was matched.
        if (matched_ == 0 || terminator_[matched_ - 1] != terminator_[0]) matched_ = 1;
    } else {
        matched_ = 0;
    }
}

void XmlEndScanner::startTag(char c) {
    if (isSpace(c) || c == '/') {
        state_ = State::InStartTag;
        // Remembers a '/' directly after the name, so that "<a/>" is seen as an empty element at
        // the '>'.
        previous_ = c;
    } else if (c == '>') {
        startElement(false);
    } else {
        name_ += c;
    }
}

void XmlEndScanner::inStartTag(char c) {
    if (c == '"' || c == '\'') {
        // Only the same quote ends the value, so a '>' or the other quote inside it has no effect.
        // The bytes of the value never reach previous_: in <a b="x/"> the tag is not taken for an
        // empty one.
        quote_ = c;
        state_ = State::AttributeValue;
    } else if (c == '>') {
        startElement(previous_ == '/');
        return;
    } else if (c == '<') {
        suspect_ = true;
    }
    previous_ = c;
}

void XmlEndScanner::startElement(bool empty) {
    if (started_ && open_.isEmpty()) suspect_ = true;  // a second root element
    started_ = true;
    // An empty element never goes on the stack; as the root it ends the document at once.
    if (!empty)
        open_.append(name_);
    else if (open_.isEmpty())
        ended_ = true;
    state_ = State::Text;
}

void XmlEndScanner::endTag(char c) {
    if (isSpace(c))
        state_ = State::InEndTag;
    else if (c == '>')
        endElement();
    else
        name_ += c;
}

void XmlEndScanner::inEndTag(char c) {
    if (c == '>')
        endElement();
    else if (!isSpace(c))
        suspect_ = true;
}

void XmlEndScanner::endElement() {
    state_ = State::Text;
    if (open_.isEmpty()) {
        suspect_ = true;
        return;
    }
    if (open_.last() != name_) suspect_ = true;
    // Removed even when the names differ, so that the depth keeps following the end tags.
    open_.removeLast();
    if (open_.isEmpty()) ended_ = true;
}

// Ends at a '>' outside brackets and quotes. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the '[' raises
// subset_ to 1, so the first '>' is passed over; ']' lowers it to 0 and the last '>' returns to
// the text.
void XmlEndScanner::declaration(char c) {
    switch (c) {
        case '"':
        case '\'':
            quote_ = c;
            state_ = State::DeclarationQuote;
            break;
        case '[':
            ++subset_;
            break;
        case ']':
            if (subset_ > 0) --subset_;
            break;
        case '<':
            if (subset_ > 0) {
                state_ = State::Open;
                after_ = State::Declaration;
            }
            break;
        case '>':
            if (subset_ == 0) state_ = State::Text;
            break;
        default:
            break;
    }
}

}  // namespace plugin_api_definition::detail
