#pragma once
#include <utility>

namespace testsupport {

// Gives a process-wide setting a value for a scope and puts the earlier
// value back when the scope ends, also when an assertion leaves the test
// early, so no test leaks its settings into the next one.
template <typename T>
class ScopedValue {
public:
    template <typename U>
    ScopedValue(T& setting, U&& value) : setting_(setting), old_(std::move(setting)) {
        setting_ = std::forward<U>(value);
    }
    // Only keeps the current value, to be put back at the end of the scope.
    explicit ScopedValue(T& setting) : setting_(setting), old_(setting) {}
    ~ScopedValue() { setting_ = std::move(old_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& setting_;
    T old_;
};

template <typename T, typename U>
ScopedValue(T&, U&&) -> ScopedValue<T>;

}  // namespace testsupport
