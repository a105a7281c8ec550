/*
 * Expat callbacks drive a small state machine that walks the schema alongside the XML and builds
 * nodes for what the schema declares. The parse functions keep that state on the stack, run expat
 * over a buffer or a file, and take the finished tree out on success; after an error the state's
 * destructor deletes the partial tree. An element is compared with the context of the innermost
 * open node, so undeclared elements are transparent: declared names inside them still count for
 * that node.
 */
#include "foundation/TinyDOM.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>

namespace {

class TinyParser {
public:
    explicit TinyParser(TinyContext* schema) : rootContext(schema) {}
    ~TinyParser() { delete rootNode; }

    // Hands the tree over and forgets it, so the destructor does not delete what the caller now
    // owns.
    TinyNode* release() {
        TinyNode* n = rootNode;
        rootNode = nullptr;
        return n;
    }

    void startElement(const char* name, const char** attributes) {
        ++depth;
        bool isRoot = false;
        // The root element gets a node whatever its name, and the top context applies to it. With
        // a null schema that bare node is the whole result.
        if (rootNode == nullptr) {
            rootNode = new TinyNode(name);
            push(rootContext, rootNode);
            isRoot = true;
        }
        // Attribute names win over child contexts. The element's text is appended to any value
        // already present: a title XML attribute "A" followed by a title child element holding "B"
        // gives "AB".
        if (context != nullptr && context->useAttr(name)) {
            inAttribute = true;
            attributeName = name;
            // The root goes on instead, because its own XML attributes still have to be read.
            if (!isRoot) return;
        } else if (TinyContext* child = context ? context->getContext(name) : nullptr) {
            TinyNode* n = new TinyNode(name);
            node->children.push_back(n);
            push(child, n);
        } else if (!isRoot) {
            return;
        }
        if (context == nullptr) return;
        for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
            if (context->useAttr(attributes[i])) node->set(attributes[i], attributes[i + 1]);
        }
    }

    void endElement() {
        inAttribute = false;
        // Just the end tag of the element that opened the current node may pop it, compared before
        // depth drops. With the root at depth 1, an undeclared element at 2 and a child node at 3,
        // entryDepth is 3; the end at 3 restores it to 1, and the end at 2 pops nothing.
        if (depth == entryDepth) pop();
        --depth;
    }

    void charData(const char* text, int length) {
        if (length <= 0 || node == nullptr) return;
        if (inAttribute) {
            // Appended in place: expat hands text over in many small pieces.
            node->attributes[attributeName].append(text, static_cast<size_t>(length));
        } else if (context != nullptr && context->collectText) {
            node->charData(std::string(text, static_cast<size_t>(length)));
        }
    }

private:
    // Saves the outer state on three parallel stacks, which must grow and shrink together. Nothing
    // is saved for the root, so pop takes empty stacks to mean that the root is closing.
    void push(TinyContext* next, TinyNode* n) {
        if (context != nullptr) {
            contexts.push_back(context);
            nodes.push_back(node);
            depths.push_back(entryDepth);
        }
        context = next;
        node = n;
        entryDepth = depth;
    }

    void pop() {
        if (contexts.empty()) {
            context = nullptr;
            entryDepth = 0;
            return;
        }
        context = contexts.back();
        node = nodes.back();
        entryDepth = depths.back();
        contexts.pop_back();
        nodes.pop_back();
        depths.pop_back();
    }

    TinyContext* rootContext;
    TinyContext* context = nullptr;
    TinyNode* node = nullptr;
    TinyNode* rootNode = nullptr;
    int depth = 0;
    int entryDepth = 0;
    bool inAttribute = false;
    std::string attributeName;
    std::vector<TinyContext*> contexts;
    std::vector<TinyNode*> nodes;
    std::vector<int> depths;
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    static_cast<TinyParser*>(user)->startElement(name, attributes);
}
void XMLCALL onEnd(void* user, const XML_Char*) { static_cast<TinyParser*>(user)->endElement(); }
void XMLCALL onText(void* user, const XML_Char* text, int length) {
    static_cast<TinyParser*>(user)->charData(text, length);
}

XML_Parser makeParser(TinyParser& state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (p == nullptr) return nullptr;
    XML_SetUserData(p, &state);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    return p;
}

// Reads the error code and line from the parser, so it has to run before XML_ParserFree.
std::string expatError(XML_Parser p) {
    char line[64];
    snprintf(line, sizeof line, " at line %lu", (unsigned long)XML_GetCurrentLineNumber(p));
    const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(p));
    return std::string(message ? message : "XML error") + line;
}

}  // namespace

// ---- TinyNode ----

TinyNode::TinyNode(std::string n) : name(std::move(n)) {}

TinyNode::~TinyNode() {
    // Frees the subtree without recursion, so deep documents cannot exhaust the stack.
    std::vector<TinyNode*> pending;
    pending.swap(children);
    while (!pending.empty()) {
        TinyNode* n = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), n->children.begin(), n->children.end());
        // Emptied before the delete, so that n's destructor finds no children and does not free
        // nodes that pending now holds.
        n->children.clear();
        delete n;
    }
}

std::string TinyNode::get(std::string key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

void TinyNode::set(std::string key, std::string value) { attributes[key] = std::move(value); }

// An XML name cannot contain a space, so this key cannot clash with an attribute read from a
// document.
void TinyNode::charData(std::string text) { attributes[" "] += text; }

std::string TinyNode::getBody() const { return get(" "); }

TinyNode* TinyNode::getChild(std::string n) const {
    for (TinyNode* child : children)
        if (child->name == n) return child;
    return nullptr;
}

int TinyNode::getChildren(std::string n, std::vector<TinyNode*>& out) const {
    for (TinyNode* child : children)
        if (child->name == n) out.push_back(child);
    return (int)out.size();
}

// ---- TinyContext ----

TinyContext::TinyContext() = default;

TinyContext::~TinyContext() {
    for (TinyContext* c : owned) delete c;
}

void TinyContext::addAttr(std::string n) {
    if (!useAttr(n)) attributeNames.push_back(std::move(n));
}

bool TinyContext::useAttr(std::string n) const {
    return std::find(attributeNames.begin(), attributeNames.end(), n) != attributeNames.end();
}

void TinyContext::addContext(std::string element, TinyContext* child, bool own) {
    children[element] = child;
    // A child replaced in the map stays in this list and is still deleted by the destructor. A
    // context mapped under several names may be passed as owned just once, or it would be deleted
    // twice.
    if (own) owned.push_back(child);
}

TinyContext* TinyContext::getContext(const std::string& element) const {
    auto it = children.find(element);
    return it == children.end() ? nullptr : it->second;
}

TinyNode* TinyContext::parse(std::string text) { return tinyParse(this, std::move(text), error); }
TinyNode* TinyContext::parse(const char* data, int length) { return tinyParse(this, data, length, error); }

// ---- parsing ----

TinyNode* tinyParse(TinyContext* schema, const char* data, int length, std::string& error) {
    error.clear();
    TinyParser state(schema);
    XML_Parser p = makeParser(state);
    if (p == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    TinyNode* result = nullptr;
    // The whole text goes in as one final block. Empty input is therefore an error, not an empty
    // tree, as XML needs a root element.
    if (XML_Parse(p, data, length < 0 ? 0 : length, 1) == XML_STATUS_ERROR) {
        error = expatError(p);
    } else {
        result = state.release();
    }
    XML_ParserFree(p);
    return result;
}

TinyNode* tinyParse(TinyContext* schema, std::string text, std::string& error) {
    return tinyParse(schema, text.data(), (int)text.size(), error);
}

TinyNode* tinyParseFile(TinyContext* schema, const char* path, std::string& error) {
    error.clear();
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        error = std::string("File does not exist: ") + (path ? path : "");
        return nullptr;
    }
    TinyParser state(schema);
    XML_Parser p = makeParser(state);
    if (p == nullptr) {
        fclose(file);
        error = "out of memory";
        return nullptr;
    }
    TinyNode* result = nullptr;
    char block[1024];
    for (;;) {
        size_t got = fread(block, 1, sizeof block, file);
        // A short read marks the end. A file of exactly 2048 bytes takes three reads of 1024, 1024
        // and 0 bytes, the last one only telling expat that the input is complete.
        bool final = got < sizeof block;
        if (XML_Parse(p, block, (int)got, final) == XML_STATUS_ERROR) {
            error = expatError(p);
            break;
        }
        if (final) {
            result = state.release();
            break;
        }
    }
    XML_ParserFree(p);
    fclose(file);
    return result;
}
