#pragma once
// Outside sources of music that the look-up service offers, and the records
// of suggested albums and songs.
#include <memory>
#include <string>

class DataInput;
class DataOutput;

namespace Veltracore {

class MusicSource {
public:
    MusicSource() = default;
    MusicSource(std::wstring name, int id, bool flag) : name(std::move(name)), id(id), flag(flag) {}
    // Version 3; reads 1 to 3 and throws "unsupported version" for others.
    void writeExternal(DataOutput& out) const;
    void readExternal(DataInput& in);

    std::wstring name;
    std::wstring secondText;
    std::wstring thirdText;
    int32_t id = 0;
    bool flag = false;
};

class Idea {
public:
    virtual ~Idea();
};

// A suggested album.
class CDIdea : public Idea {
public:
    CDIdea() = default;
    void writeExternal(DataOutput& out) const;
    void readExternal(DataInput& in);

    int32_t number = 0;
    std::wstring textA, textB, textC, textD;
};

// A suggested song, which may carry the suggestion of its album.
class SongIdea : public Idea {
public:
    SongIdea() = default;
    void writeExternal(DataOutput& out) const;
    void readExternal(DataInput& in);

    int32_t number = 0;
    std::wstring title;  // text A
    std::wstring textB, textC;
    std::wstring location;  // text D: the line naming the song in a playlist file
    std::unique_ptr<CDIdea> album;
    int32_t seconds = 0;
};

}  // namespace Veltracore
