#pragma once
#include <optional>
#include <string>

namespace testsupport {

// Sets (or unsets, with std::nullopt) one environment variable for a scope
// and restores the earlier value afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace testsupport
