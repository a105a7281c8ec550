/*
 * Moves tag values between the entries of a FakeTagStore and the field stores that decoders and
 * writers work on. A decoder loads its fields once, when it is built. A writer copies the entry
 * into pendingTags and loads its fields from there; its data setters change the field store, while
 * its picture setters change pendingTags directly. pending() joins the two, and a save puts the
 * result into the store's map.
 */
#include "tests/fakes/FakeTags.h"

#include <cstring>
#include <cwchar>

#include "foundation/xml.h"

namespace fakes {

// The description ends at its own terminator, so the zero byte has to be added separately. For
// "ab" and "QQ==" the result has 2 + 1 + 4 = 7 bytes with the separator and 6 without.
std::string dataString(const char* description, const std::string& base64, bool separator) {
    std::string text = description;
    if (separator) text.push_back('\0');
    return text + base64;
}

FakeTagReader::FakeTagReader(FakeTagStore& s, std::wstring p) : files(s), path(std::move(p)) {}

// Uses find, so reading a missing path adds no entry to the store. Without an overlay the lookup
// is repeated on each call, and later changes to the entry show.
const FakeTags& FakeTagReader::tags() const {
    static const FakeTags none;
    if (overlay != nullptr) return *overlay;
    auto it = files.files.find(path);
    return it == files.files.end() ? none : it->second;
}

// The caller owns the returned array and frees it with delete[]. Without a picture the length
// becomes 0 and mimeType keeps its old value.
unsigned char* FakeTagReader::imageCopy(int* length, std::string& mimeType) const {
    const FakeTags& t = tags();
    if (t.image.empty()) {
        if (length) *length = 0;
        return nullptr;
    }
    unsigned char* copy = new unsigned char[t.image.size()];
    memcpy(copy, t.image.data(), t.image.size());
    if (length) *length = (int)t.image.size();
    mimeType = t.imageMime;
    return copy;
}

namespace {

using Veltracore::TagField;

// The entry's member of each text field.
std::wstring FakeTags::*const TEXT_MEMBER[Veltracore::kTextFieldCount] = {
    &FakeTags::name,     &FakeTags::artist,     &FakeTags::album,       &FakeTags::genre,     &FakeTags::composer,
    &FakeTags::lyricist, &FakeTags::orchestra,  &FakeTags::conductor,   &FakeTags::publisher, &FakeTags::comments,
    &FakeTags::lyrics,   &FakeTags::yearString, &FakeTags::trackString, &FakeTags::partOfSet};

void loadBytes(const std::string& text, Veltracore::TagBytes& bytes) {
    if (text.empty()) {
        bytes.take(nullptr, 0);
    } else {
        bytes.copy(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
}

// The explicit length keeps zero bytes inside the data, such as the separator from dataString; a
// plain C string conversion would stop there.
std::string savedBytes(const Veltracore::TagBytes& bytes) {
    return bytes.held() ? std::string(reinterpret_cast<const char*>(bytes.data()), (size_t)bytes.length())
                        : std::string();
}

}  // namespace

void loadFields(const FakeTags& tags, Veltracore::TagFieldStore& fields) {
    // The order of TEXT_MEMBER has to follow the indices of fields.text. saveFields uses the same
    // table, so a load followed by a save would not reveal a swapped pair.
    for (int i = 0; i < Veltracore::kTextFieldCount; ++i) fields.text[i] = tags.*TEXT_MEMBER[i];
    loadBytes(tags.analysis, fields.analysis);
    loadBytes(tags.fingerprint, fields.fingerprint);
    fields.extAnalysis = tags.extAnalysis;
    fields.extAUID = tags.extAUID;
    fields.trackGain = tags.trackGain;
    fields.trackPeak = tags.trackPeak;
    fields.albumGain = tags.albumGain;
    fields.albumPeak = tags.albumPeak;
}

// The picture, its type and the audio properties of the target stay as they are.
void saveFields(const Veltracore::TagFieldStore& fields, FakeTags& tags) {
    for (int i = 0; i < Veltracore::kTextFieldCount; ++i) tags.*TEXT_MEMBER[i] = fields.text[i];
    tags.analysis = savedBytes(fields.analysis);
    tags.fingerprint = savedBytes(fields.fingerprint);
    tags.extAnalysis = fields.extAnalysis;
    tags.extAUID = fields.extAUID;
    tags.trackGain = fields.trackGain;
    tags.trackPeak = fields.trackPeak;
    tags.albumGain = fields.albumGain;
    tags.albumPeak = fields.albumPeak;
}

FakeTagDecoder::FakeTagDecoder(FakeTagStore& s, std::wstring p) : FakeTagReader(s, std::move(p)) {
    loadFields(tags(), store);
}

FakeTagWriter::FakeTagWriter(FakeTagStore& s, std::wstring p, int formatCode)
    : TagFieldWriter(formatCode), FakeTagReader(s, std::move(p)) {
    // A path without an entry starts from default tags, and the store gains the entry only at a
    // successful save.
    auto it = files.files.find(path);
    if (it != files.files.end()) pendingTags = it->second;
    // From here tags() answers from pendingTags, so a picture shows before it is saved.
    overlay = &pendingTags;
    loadFields(pendingTags, store);
}

// Brings the fields of pendingTags up to date first; until then they may lag behind the setters.
// The reference is to the member itself, so a later call changes what it shows.
const FakeTags& FakeTagWriter::pending() const {
    saveFields(store, pendingTags);
    return pendingTags;
}

bool FakeTagWriter::setAnalysis(unsigned char* data, int length) {
    // A negative length is passed on as 0.
    store.analysis.take(data, length > 0 ? length : 0);
    return true;
}

bool FakeTagWriter::setFingerprint(unsigned char* data, int length) {
    store.fingerprint.take(data, length > 0 ? length : 0);
    return true;
}

bool FakeTagWriter::setExtAnalysis(std::string v) {
    store.extAnalysis = std::move(v);
    return true;
}

bool FakeTagWriter::setExtAUID(std::string v) {
    store.extAUID = std::move(v);
    return true;
}

bool FakeTagWriter::setImage(std::wstring imagePath) {
    unsigned char* data = nullptr;
    int length = 0;
    // A failed read returns before the current picture is touched.
    if (!getBinaryFileContents(imagePath.c_str(), data, length)) return false;
    pendingTags.image.assign(data, data + length);
    delete[] data;
    // The size check keeps size() - 4 from wrapping round for names such as "a.b". Letter case
    // counts, so "a.PNG" gets image/jpeg.
    bool png = imagePath.size() >= 4 && imagePath.compare(imagePath.size() - 4, 4, L".png") == 0;
    pendingTags.imageMime = png ? "image/png" : "image/jpeg";
    return true;
}

// Copies the bytes and leaves the array to the caller.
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
    // Failed saves count too. They leave the store alone and keep the pending changes, so a later
    // save can still write them.
    ++files.saves;
    lastPreserveTimestamp = preserveTimestamp;
    if (files.saveResult != 0) return files.saveResult;
    // An empty target means the writer's own path. Saving to another target does not change that
    // path.
    files.files[targetPath.empty() ? path : targetPath] = pending();
    return 0;
}

}  // namespace fakes
