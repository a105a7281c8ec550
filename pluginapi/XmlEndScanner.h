#pragma once
// Follows an XML document as its bytes arrive, a piece at a time, and tells
// when its root element may have ended or when something in it looks wrong.
// Each byte is looked at once. It is no parser: it only says when the whole
// document is worth handing to one.

#include <QByteArray>
#include <QByteArrayList>

namespace plugin_api_definition::detail {

class XmlEndScanner {
public:
    void feed(const char* data, qsizetype length);
    // The root element has ended (possibly followed by more).
    bool rootEnded() const { return ended_; }
    // Something no well-formed document holds: a stray '<', text or an end
    // tag outside the root, an end tag that does not close the open element.
    bool suspect() const { return suspect_; }

private:
    enum class State {
        Text,
        Open,        // after '<'
        Bang,        // after "<!": a comment, a CDATA section or a declaration
        Until,       // inside a comment, CDATA section or processing instruction
        StartTag,    // the name of a start tag
        InStartTag,  // after the name, up to '>'
        AttributeValue,
        EndTag,       // the name of an end tag
        InEndTag,     // after the name, up to '>'
        Declaration,  // <!DOCTYPE ...> and the declarations of its internal subset
        DeclarationQuote,
    };

    void text(char c);
    void open(char c);
    void bang(char c);
    void until(char c);
    void startTag(char c);
    void inStartTag(char c);
    void endTag(char c);
    void inEndTag(char c);
    void declaration(char c);
    void enterUntil(const char* terminator, State after);
    void startElement(bool empty);
    void endElement();

    State state_ = State::Text;
    // Until: the text that ends the construct, how much of it has been seen,
    // and the state to return to.
    const char* terminator_ = "";
    int matched_ = 0;
    State after_ = State::Text;
    QByteArray bangHead_;  // what follows "<!" while it is being told apart
    char quote_ = 0;       // of the attribute value or declaration literal
    char previous_ = 0;    // last character inside a start tag, outside values
    int subset_ = 0;       // depth of '[' inside a declaration
    QByteArray name_;      // of the tag being read
    QByteArrayList open_;  // names of the open elements
    bool started_ = false;
    bool ended_ = false;
    bool suspect_ = false;
};

}  // namespace plugin_api_definition::detail
