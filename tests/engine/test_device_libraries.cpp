// Device kinds, their descriptors on disk and inside cache files.
#include "audio/FileFormat.h"
#include "engine/DeviceLibraries.h"
#include "foundation/CocoaUtil.h"
#include "foundation/paths.h"
#include "tests/engine/CacheFixture.h"

namespace cachetest {
namespace {

// A descriptor whose whole content is one string. What writeExternal puts out is exactly what
// LabelKind::create reads, and the two must change together.
class LabelThunk : public DeviceThunk {
public:
    LabelThunk(DeviceManager* m, std::wstring name, std::wstring text) : DeviceThunk(m, std::move(name)), label(text) {}
    void writeExternal(DataOutput& out) override { out.writeUTF(label.c_str()); }
    std::wstring label;
};

class LabelKind : public DeviceManager {
public:
    // Stored in descriptor files as a four-byte number after the version byte; loading uses it to
    // find the manager that can read the rest.
    int deviceID() const override { return 77; }
    DeviceThunk* create(std::wstring name, DataInput& in) override {
        bool failed = false;
        // readUTF returns a heap array that the caller owns, or null on failure, which becomes an
        // empty label.
        std::unique_ptr<wchar_t[]> text(in.readUTF(failed));
        return new LabelThunk(this, std::move(name), text ? text.get() : L"");
    }
    void scan(std::vector<DeviceThunk*>*, EngineListener*, void*) override { ++scans; }
    void shutdown() override { ++shutdowns; }
    int scans = 0;
    int shutdowns = 0;
};

class DeviceLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        // The lists, the counter and the folder are globals shared by the whole process, so each
        // test starts by clearing what another may have left.
        managers.clear();
        thunks.clear();
        ThunkCount = 0;
        devicesFolder = expand(folder.path + "/devices");
    }
    void TearDown() override {
        // Runs while the kind member is still alive. The manager list holds a plain pointer to it,
        // and closing calls its shutdown.
        closeThunks(nullptr);
        devicesFolder.clear();
    }
    TempFolder folder;
    LabelKind kind;
    RecordingListener listener;
};

TEST_F(DeviceLibraries, ThunkNamesAndNewNames) {
    // A match also feeds the number into ThunkCount. Digits are collected across other characters,
    // so "1x3" counts as 13, and a number that is too large stops at 1000000000. A name without an
    // extension or with a capital T leaves the counter alone.
    struct Case {
        const wchar_t* name;
        bool accepted;
        int count;
    } cases[] = {{L"thunk12.bin", true, 12},
                 {L"thunk12", false, 0},
                 {L"Thunk1.bin", false, 0},
                 {L"thunk1x3.v3lib", true, 13},
                 {L"thunk99999999999999.bin", true, 1000000000}};
    for (const Case& c : cases) {
        ThunkCount = 0;
        EXPECT_EQ(checkThunkName(c.name), c.accepted) << squash(c.name);
        EXPECT_EQ(ThunkCount, c.count) << squash(c.name);
    }
    // From zero, the names thunk1 and thunk2 turn out to be taken on disk, so the next free one is
    // thunk3.
    ThunkCount = 0;
    ::mkdir(squash(devicesFolder.c_str()).c_str(), 0700);
    writeFile(squash(devicesFolder.c_str()) + "/thunk1.bin", Bytes{1});
    writeFile(squash(devicesFolder.c_str()) + "/thunk2.bin", Bytes{1});
    EXPECT_EQ(createNewThunk(), L"thunk3");
}

TEST_F(DeviceLibraries, DescriptorsAreSavedAndFound) {
    Engine engine(&listener, false, false);
    EXPECT_EQ(getDevice(&engine), nullptr);
    VeltracoreMixer().addDevice(&kind);
    scanThunks(&listener, nullptr);
    EXPECT_EQ(kind.scans, 1);

    LabelThunk thunk(&kind, createNewThunk(), L"Player");
    ASSERT_TRUE(saveThunk(&thunk));
    const std::string dir = squash(devicesFolder.c_str());
    writeFile(dir + "/thunk7.bin", Bytes{2, 0, 0, 0, 77});       // another version
    writeFile(dir + "/thunk8.bin", Bytes{1, 0, 0, 0, 78});       // unknown kind
    writeFile(dir + "/notes.bin", Bytes{1, 0, 0, 0, 77, 0, 0});  // not a thunk name
    // Reset so that loading has to work the counter out from the file names. It ends at 8 although
    // thunk8 is not loaded: unreadable files still reserve their number.
    ThunkCount = 0;
    loadThunks(nullptr);
    ASSERT_EQ(thunks.size(), 1u);
    auto* found = static_cast<LabelThunk*>(thunks[0]);
    EXPECT_EQ(found->name, L"thunk1");
    EXPECT_EQ(found->label, L"Player");
    EXPECT_EQ(ThunkCount, 8);

    // Its library lives beside the descriptor and goes with it.
    found->loadEngine(&listener, nullptr);
    ASSERT_NE(found->engine, nullptr);
    EXPECT_TRUE(found->engine->isDevice);
    found->open = true;
    EXPECT_EQ(getDevice(found->engine), found);
    found->engine->setDirty(false);
    found->flushEngine();
    EXPECT_TRUE(fileExists(found->getCache()));
    EXPECT_TRUE(hasThunkData());
    removeThunk(found, false, nullptr);
    EXPECT_TRUE(thunks.empty());
    EXPECT_FALSE(fileExists(expand(dir + "/thunk1.bin")));
    EXPECT_FALSE(fileExists(expand(dir + "/thunk1.v3lib")));
    // Shuts the manager down once and empties the list, so the call in TearDown does not shut it
    // down again.
    closeThunks(nullptr);
    EXPECT_EQ(kind.shutdowns, 1);
    EXPECT_TRUE(managers.empty());
}

TEST_F(DeviceLibraries, DescriptorInsideACacheFile) {
    VeltracoreMixer().addDevice(&kind);
    OwnedEngine owned(new Engine(&listener, false, true));
    LabelThunk thunk(&kind, L"thunk4", L"Car");
    owned->deviceThunk = &thunk;
    const Bytes bytes = bytesOf(*owned);
    // The thunk lives on the stack and is destroyed before the engine, which was declared first.
    // Left attached, it would be a dangling pointer during the engine's destruction.
    owned->deviceThunk = nullptr;
    {
        BufferDataInput in("cache", bytes.data(), static_cast<int>(bytes.size()));
        OwnedEngine back(readEngine(in, nullptr, false, true, &listener, nullptr));
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->deviceThunk, nullptr);
        EXPECT_TRUE(back->deviceThunk->embedded);
        // The name thunk4 does not come back; an embedded descriptor gets this fixed name, as it
        // has no file of its own.
        EXPECT_EQ(back->deviceThunk->name, L"internal");
        EXPECT_EQ(static_cast<LabelThunk*>(back->deviceThunk)->label, L"Car");
        EXPECT_TRUE(saveThunk(back->deviceThunk));  // embedded: no file
    }
    // Without the kind the file cannot be read.
    managers.clear();
    // The library is refused as a whole, not loaded without its device.
    EXPECT_EQ(engineOf(bytes, &listener), nullptr);
}

}  // namespace
}  // namespace cachetest
