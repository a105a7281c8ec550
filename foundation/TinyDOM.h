#pragma once
// A small XML tree reader that keeps only what a schema declares. The schema
// is a tree of TinyContext objects: each context names the attributes of the
// current node (taken from XML attributes or from the text of child elements)
// and maps element names to the contexts of child nodes. Everything else is
// passed over; the only errors are malformed XML and an unreadable file.
#include <map>
#include <string>
#include <vector>

class TinyNode {
public:
    explicit TinyNode(std::string name);
    ~TinyNode();
    TinyNode(const TinyNode&) = delete;
    TinyNode& operator=(const TinyNode&) = delete;

    // The attribute's value, empty when absent.
    std::string get(std::string key) const;
    void set(std::string key, std::string value);
    // Appends text to the body (kept under the key " ").
    void charData(std::string text);
    std::string getBody() const;
    // The first child with that element name, or null.
    TinyNode* getChild(std::string name) const;
    // Appends every child with that name to out; returns out's size afterwards.
    int getChildren(std::string name, std::vector<TinyNode*>& out) const;

    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<TinyNode*> children;  // owned, in document order
};

class TinyContext {
public:
    TinyContext();
    // Deletes the owned child contexts.
    ~TinyContext();
    TinyContext(const TinyContext&) = delete;
    TinyContext& operator=(const TinyContext&) = delete;

    void addAttr(std::string name);
    bool useAttr(std::string name) const;
    // Maps the element name to the child context (replacing an earlier
    // mapping); with owned, this context deletes the child.
    void addContext(std::string element, TinyContext* child, bool owned);
    // The context an element of that name opens, or null.
    TinyContext* getContext(const std::string& element) const;

    TinyNode* parse(std::string text);
    TinyNode* parse(const char* data, int length);

    bool collectText = false;
    std::string error;

private:
    std::vector<std::string> attributeNames;
    std::vector<TinyContext*> owned;
    std::map<std::string, TinyContext*> children;
};

// Each returns the root node (the caller deletes it) or null, with `error`
// emptied at the start and set to the error text on failure.
TinyNode* tinyParse(TinyContext* schema, const char* data, int length, std::string& error);
TinyNode* tinyParse(TinyContext* schema, std::string text, std::string& error);
// Reads the file named by a UTF-8 path.
TinyNode* tinyParseFile(TinyContext* schema, const char* path, std::string& error);
