/*
 * Decodes a Base64 text and hands the resulting buffer with its length to the TagBytes that will
 * lend it.
 */
#include "facade/StaticDecoder.h"

#include "foundation/escapes.h"

namespace Veltracore {

void StaticDecoder::decodeInto(TagBytes& bytes, const std::string& base64) {
    int length = 0;
    unsigned char* decoded =
        base64decode(reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()), length);
    bytes.take(decoded, length);
}

}  // namespace Veltracore
