/*
 * Defines the shared tag descriptions and the base-class defaults; the presence checks simply run
 * the format's own getters.
 */
#include "foundation/TagDecoder.h"

const char* VCDATA = "Veltracore Data";
const char* VCFP = "Veltracore Fingerprint";
const char* OrxDATA = "Orvanta Data";
const char* OrxAUID = "Orvanta AUID";

bool preserveTimestampOnModify = false;

namespace Veltracore {

TagDecoder::TagDecoder() = default;
// Pure virtual, yet needs a body because derived destructors call it.
TagDecoder::~TagDecoder() = default;

bool TagDecoder::isReadonly() const { return false; }

bool TagDecoder::hasAnalysis() {
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    // The returned pointer belongs to the decoder, so it is dropped without delete[].
    return getAnalysis(data, length, separator);
}

bool TagDecoder::hasFingerprint() {
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    return getFingerprint(data, length, separator);
}

TagWriter::TagWriter(int formatCode) : format(formatCode) {}
TagWriter::~TagWriter() { format = 0; }

}  // namespace Veltracore
