/*
 * Checks the tag decoder and writer interfaces with fakes that keep the tags of each path in a
 * store in memory. Decoders read from that store, while a writer gathers changes of its own and
 * carries them over when it is told to save. Tests therefore change the store directly to prepare
 * a file, and look into it again to see what a save did.
 */
#include "foundation/TagDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/fakes/FakeTags.h"

namespace {

using fakes::FakeTagDecoder;
using fakes::FakeTagStore;
using fakes::FakeTagWriter;

TEST(TagInterfaces, DescriptionsAndBaseBehaviour) {
    EXPECT_STREQ("Veltracore Data", VCDATA);
    EXPECT_STREQ("Veltracore Fingerprint", VCFP);
    EXPECT_STREQ("Orvanta Data", OrxDATA);
    EXPECT_STREQ("Orvanta AUID", OrxAUID);
    EXPECT_FALSE(preserveTimestampOnModify);

    FakeTagStore store;
    FakeTagDecoder decoder(store, L"/m/a.mp3");
    Veltracore::TagDecoder& base = decoder;
    EXPECT_FALSE(base.isWriter());
    // The qualified name bypasses virtual dispatch and runs the base class's own function,
    // whatever the fake overrides.
    EXPECT_FALSE(base.Veltracore::TagDecoder::isReadonly());  // the base answer
    FakeTagWriter writer(store, L"/m/a.mp3", 9);
    EXPECT_TRUE(static_cast<Veltracore::TagDecoder&>(writer).isWriter());
    EXPECT_EQ(9, writer.formatCode());
}

TEST(TagInterfaces, StoredDataTextsAndTheSeparatorFlag) {
    for (bool separator : {true, false}) {
        FakeTagStore store;
        store.separator = separator;
        std::string text = fakes::dataString(VCDATA, "QUJD", separator);
        // The zero byte is built with a count because "\0" as a C string would be empty. With it
        // the text has 15 + 1 + 4 = 20 bytes, without it 19.
        EXPECT_EQ(std::string("Veltracore Data") + (separator ? std::string(1, '\0') : "") + "QUJD", text);
        store[L"/m/a.mp3"].analysis = text;
        store[L"/m/b.mp3"].name = L"no data";

        std::unique_ptr<Veltracore::TagDecoder> withData(new FakeTagDecoder(store, L"/m/a.mp3"));
        unsigned char* data = nullptr;
        int length = 0;
        // Starts as the opposite of the expected value, so the check passes only if the call sets
        // it.
        bool sep = !separator;
        ASSERT_TRUE(withData->getAnalysis(data, length, sep));
        // The length has to be passed along: with a separator, reading up to the first zero would
        // end after the description.
        EXPECT_EQ(text, std::string(reinterpret_cast<char*>(data), length));
        EXPECT_EQ(separator, sep);
        EXPECT_TRUE(withData->hasAnalysis());
        EXPECT_FALSE(withData->hasFingerprint());

        std::unique_ptr<Veltracore::TagDecoder> without(new FakeTagDecoder(store, L"/m/b.mp3"));
        sep = !separator;
        EXPECT_FALSE(without->getAnalysis(data, length, sep));
        EXPECT_EQ(separator, sep);  // still the format's value
    }
}

TEST(TagInterfaces, WriterCollectsChangesUntilSaved) {
    FakeTagStore store;
    auto& file = store[L"/m/a.mp3"];
    file.name = L"Old";
    file.trackString = L"3/12";
    file.yearString = L"1999";
    FakeTagWriter writer(store, L"/m/a.mp3", 1);
    EXPECT_EQ(3, writer.getTrack());
    EXPECT_EQ(1999, writer.getYear());

    // Removing analysis that is not there succeeds and changes nothing.
    EXPECT_TRUE(writer.setAnalysis(nullptr, 0));
    EXPECT_TRUE(writer.pending().analysis.empty());

    EXPECT_TRUE(writer.setName(L"New \u00E9"));
    std::string fp = fakes::dataString(VCFP, "RlA=", true);
    // Allocated with array `new` because the writer takes it over below. The test must not free it
    // or use it after that.
    unsigned char* buffer = new unsigned char[fp.size()];
    memcpy(buffer, fp.data(), fp.size());
    EXPECT_TRUE(writer.setFingerprint(buffer, (int)fp.size()));  // the writer owns the buffer now
    EXPECT_TRUE(writer.setExtAUID("auid"));
    EXPECT_EQ(L"Old", store[L"/m/a.mp3"].name);  // nothing written yet

    EXPECT_EQ(0, writer.savePendingChanges(true));
    EXPECT_TRUE(writer.lastPreserveTimestamp);
    EXPECT_EQ(L"New \u00E9", store[L"/m/a.mp3"].name);
    EXPECT_EQ(fp, store[L"/m/a.mp3"].fingerprint);
    EXPECT_EQ("auid", store[L"/m/a.mp3"].extAUID);

    EXPECT_TRUE(writer.setArtist(L"Copy artist"));
    // This overload saves to another path. The new artist shows up in the copy, and the original
    // entry is left without one.
    EXPECT_EQ(0, writer.savePendingChanges(L"/m/copy.mp3", false));
    EXPECT_EQ(L"Copy artist", store[L"/m/copy.mp3"].artist);
    EXPECT_EQ(L"", store[L"/m/a.mp3"].artist);

    // Makes the next save report 4. The store must keep the old name then, and the attempt still
    // counts as one of the three saves.
    store.saveResult = 4;
    EXPECT_TRUE(writer.setName(L"Never"));
    EXPECT_EQ(4, writer.savePendingChanges(false));
    EXPECT_EQ(L"New \u00E9", store[L"/m/a.mp3"].name);
    EXPECT_EQ(3, store.saves);

    unsigned char png[3] = {0x89, 'P', 'N'};
    // This array lives on the stack, so unlike the fingerprint buffer it cannot pass into the
    // writer's ownership.
    EXPECT_TRUE(writer.setImageBytes(png, 3, "image/png"));
    int length = 0;
    std::string mime;
    // Each image returned is an array the caller frees with `delete[]`. Without an image the
    // result is null and the length is set to 0.
    unsigned char* image = writer.getImage(&length, mime);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(3, length);
    EXPECT_EQ("image/png", mime);
    delete[] image;
    EXPECT_TRUE(writer.clearAllImages());
    EXPECT_FALSE(writer.hasImage());
    EXPECT_EQ(nullptr, writer.getImage(&length, mime));
    EXPECT_EQ(0, length);
}

}  // namespace
