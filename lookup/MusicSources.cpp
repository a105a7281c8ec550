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

MusicSourceRecords records;

// The smallest source record: the version byte, the id and an empty name.
constexpr long long kMinRecordBytes = 1 + 4 + 2;

struct SourceDeleter {
    void operator()(Veltracore::MusicSource* source) const { records.destroy(source); }
};
using OwnedSource = std::unique_ptr<Veltracore::MusicSource, SourceDeleter>;

void deleteAll(std::vector<Veltracore::MusicSource*>& list) {
    for (Veltracore::MusicSource* source : list) records.destroy(source);
    list.clear();
}

}  // namespace

void setMusicSourceRecords(const MusicSourceRecords& given) { records = given; }

bool getCDIdeaSources() {
    if (cdidea_ok) return true;
    if (!records.create || !records.read || !records.id || !records.destroy) return false;
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::MusicSource);
    writeClientPart(out, RequestKind::MusicSource);
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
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
    if (failed || count < 0 || count > in.available() / kMinRecordBytes) return cdidea_ok;
    // The new list is read whole before it replaces the old one.
    std::vector<Veltracore::MusicSource*> list;
    struct ListGuard {
        std::vector<Veltracore::MusicSource*>& list;
        ~ListGuard() { deleteAll(list); }
    } guard{list};
    for (int i = 0; i < count; ++i) {
        OwnedSource source(records.create());
        records.read(source.get(), in);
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
    if (!records.id) return nullptr;
    for (Veltracore::MusicSource* source : cdidea_sources)
        if (records.id(source) == id) return source;
    return nullptr;
}

void clearCDIdeaSources() {
    if (records.destroy) deleteAll(cdidea_sources);
    cdidea_ok = false;
}
