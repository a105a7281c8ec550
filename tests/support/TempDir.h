#pragma once
#include <string>

namespace testsupport {

// A private folder (mode 0700) made with mkdtemp and removed with all it
// holds when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes bytes to path()/name, making sub-folders as needed; returns the full path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Whole-file helpers for assertions.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace testsupport
