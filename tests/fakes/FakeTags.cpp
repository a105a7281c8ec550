#include "tests/fakes/FakeTags.h"

#include <cstring>
#include <cwchar>

#include "foundation/xml.h"

namespace fakes {

std::string dataString(const char* description, const std::string& base64, bool separator) {
    std::string text = description;
    if (separator) text.push_back('\0');
    return text + base64;
}

FakeTagReader::FakeTagReader(FakeTagStore& s, std::wstring p) : store(s), path(std::move(p)) {}

const FakeTags& FakeTagReader::tags() const {
    static const FakeTags none;
    if (overlay != nullptr) return *overlay;
    auto it = store.files.find(path);
    return it == store.files.end() ? none : it->second;
}

bool FakeTagReader::storedData(const std::string& text, std::vector<unsigned char>& buffer, unsigned char*& data,
                               int& length, bool& separator) const {
    separator = store.separator;
    if (text.empty()) return false;
    buffer.assign(text.begin(), text.end());
    data = buffer.data();
    length = (int)buffer.size();
    return true;
}

#define FAKE_TAG_METHODS(Class)                                                            \
    int Class::getTrack() { return (int)wcstol(tags().trackString.c_str(), nullptr, 10); } \
    int Class::getYear() { return (int)wcstol(tags().yearString.c_str(), nullptr, 10); }   \
    bool Class::getAnalysis(unsigned char*& data, int& length, bool& separator) {          \
        return storedData(tags().analysis, analysisBuffer, data, length, separator);       \
    }                                                                                      \
    bool Class::getFingerprint(unsigned char*& data, int& length, bool& separator) {       \
        return storedData(tags().fingerprint, fingerprintBuffer, data, length, separator); \
    }                                                                                      \
    unsigned char* Class::getImage(int* length, std::string& mimeType) {                   \
        const FakeTags& t = tags();                                                        \
        if (t.image.empty()) {                                                             \
            if (length) *length = 0;                                                       \
            return nullptr;                                                                \
        }                                                                                  \
        unsigned char* copy = new unsigned char[t.image.size()];                           \
        memcpy(copy, t.image.data(), t.image.size());                                      \
        if (length) *length = (int)t.image.size();                                         \
        mimeType = t.imageMime;                                                            \
        return copy;                                                                       \
    }

FAKE_TAG_METHODS(FakeTagDecoder)
FAKE_TAG_METHODS(FakeTagWriter)

#undef FAKE_TAG_METHODS

FakeTagWriter::FakeTagWriter(FakeTagStore& s, std::wstring p, int formatCode)
    : TagWriter(formatCode), FakeTagReader(s, std::move(p)) {
    auto it = store.files.find(path);
    if (it != store.files.end()) pendingTags = it->second;
    overlay = &pendingTags;
}

bool FakeTagWriter::set(std::wstring FakeTags::*field, const std::wstring& value) {
    pendingTags.*field = value;
    return true;
}

bool FakeTagWriter::setData(std::string FakeTags::*field, unsigned char* data, int length) {
    if (data == nullptr) {
        (pendingTags.*field).clear();
        return true;
    }
    (pendingTags.*field).assign(reinterpret_cast<const char*>(data), length > 0 ? length : 0);
    delete[] data;
    return true;
}

bool FakeTagWriter::setAnalysis(unsigned char* data, int length) { return setData(&FakeTags::analysis, data, length); }
bool FakeTagWriter::setFingerprint(unsigned char* data, int length) {
    return setData(&FakeTags::fingerprint, data, length);
}

bool FakeTagWriter::setExtAnalysis(std::string v) {
    pendingTags.extAnalysis = std::move(v);
    return true;
}

bool FakeTagWriter::setExtAUID(std::string v) {
    pendingTags.extAUID = std::move(v);
    return true;
}

bool FakeTagWriter::setImage(std::wstring imagePath) {
    unsigned char* data = nullptr;
    int length = 0;
    if (!getBinaryFileContents(imagePath.c_str(), data, length)) return false;
    pendingTags.image.assign(data, data + length);
    delete[] data;
    bool png = imagePath.size() >= 4 && imagePath.compare(imagePath.size() - 4, 4, L".png") == 0;
    pendingTags.imageMime = png ? "image/png" : "image/jpeg";
    return true;
}

bool FakeTagWriter::setImageBytes(unsigned char* bytes, int length, std::string mimeType) {
    if (bytes == nullptr || length <= 0) return false;
    pendingTags.image.assign(bytes, bytes + length);
    pendingTags.imageMime = std::move(mimeType);
    return true;
}

bool FakeTagWriter::clearAllImages() {
    pendingTags.image.clear();
    pendingTags.imageMime.clear();
    return true;
}

int FakeTagWriter::savePendingChanges(std::wstring targetPath, bool preserveTimestamp) {
    ++store.saves;
    lastPreserveTimestamp = preserveTimestamp;
    if (store.saveResult != 0) return store.saveResult;
    store.files[targetPath.empty() ? path : targetPath] = pendingTags;
    return 0;
}

}  // namespace fakes
