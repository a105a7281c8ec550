#pragma once
#include <string>

namespace testsupport {

// A private folder (mode 0700) made at the top of a writable scratch file
// system ($TMPDIR, /tmp, /var/tmp, /dev/shm, the user's runtime folder) that
// is another file system than the one holding `near`; removed with all it
// holds when the object goes out of scope. Many machines have no such file
// system: then path() is empty and reason() says what was looked at.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const std::string& near);
    ~OtherFileSystemDir();
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

    const std::string& path() const { return path_; }
    // The top folder of the file system path() lies on (its mount point).
    const std::string& top() const { return top_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    std::string top_;
    std::string reason_;
};

}  // namespace testsupport
