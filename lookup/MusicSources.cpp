/*
 * Fetches the server's source list on demand and keeps it, with two tables of 35 values, in
 * globals that the other functions work on. getCDIdeaSources sends one request, reads the whole
 * reply into locals and publishes them together at the end. After a failed fetch cdidea_ok stays
 * false, so the next call asks again. lookupSource only searches what has been fetched, and
 * clearCDIdeaSources makes a new fetch possible.
 */
#include "lookup/MusicSources.h"

#include <algorithm>
#include <memory>

#include "foundation/DataInput.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

std::vector<Veltracore::MusicSource*> cdidea_sources;
bool cdidea_ok = false;
double cdidea_average[35] = {};
double cdidea_variance[35] = {};

namespace {

// The smallest source record: the version byte, the id and an empty name.
constexpr long long kMinRecordBytes = 1 + 4 + 2;

void deleteAll(std::vector<Veltracore::MusicSource*>& list) {
    for (Veltracore::MusicSource* source : list) delete source;
    list.clear();
}

}  // namespace

bool getCDIdeaSources() {
    if (cdidea_ok) return true;
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::MusicSource);
    writeClientPart(out, RequestKind::MusicSource);
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    // cdidea_ok can only be false at this and the later early returns, since a true value has
    // already left the function.
    if (!reply) return cdidea_ok;
    BufferDataInput in("MusicSourceRequest", reply.get(), length);
    if (openReply(in, "MusicSourceResponse") != ReplyClass::Expected) return cdidea_ok;
    bool failed = false;
    const int first = in.readUnsignedByte(failed);
    const int second = in.readUnsignedByte(failed);
    if (failed) return cdidea_ok;
    if (first != 5 || second != 1) throw "unsupported version";
    double average[35];
    double variance[35];
    for (double& v : average) v = in.readDouble(failed);
    for (double& v : variance) v = in.readDouble(failed);
    const int count = in.readInt(failed);
    // A record takes at least 7 bytes, so 70 bytes left admit a count of up to 10. Dividing, not
    // multiplying the count, leaves nothing to overflow.
    if (failed || count < 0 || count > in.available() / kMinRecordBytes) return cdidea_ok;
    // The new list is read whole before it replaces the old one.
    std::vector<Veltracore::MusicSource*> list;
    // Frees the records read so far on an early return and also when readExternal throws.
    struct ListGuard {
        std::vector<Veltracore::MusicSource*>& list;
        ~ListGuard() { deleteAll(list); }
    } guard{list};
    for (int i = 0; i < count; ++i) {
        auto source = std::make_unique<Veltracore::MusicSource>();
        source->readExternal(in);
        // The record that failed is still held by its unique_ptr and goes with it.
        if (in.failed) break;
        list.push_back(source.release());
    }
    if (in.failed) return cdidea_ok;
    std::copy(average, average + 35, cdidea_average);
    std::copy(variance, variance + 35, cdidea_variance);
    cdidea_sources.swap(list);  // the guard deletes the old list
    cdidea_ok = true;
    return cdidea_ok;
}

Veltracore::MusicSource* lookupSource(int id) {
    for (Veltracore::MusicSource* source : cdidea_sources)
        if (source->id == id) return source;
    return nullptr;
}

void clearCDIdeaSources() {
    // Pointers obtained from lookupSource dangle after this.
    deleteAll(cdidea_sources);
    cdidea_ok = false;
}
