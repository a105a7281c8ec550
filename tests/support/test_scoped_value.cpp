// ScopedValue puts a process-wide setting back however its scope is left:
// at its end, by an early return (what a failing ASSERT does) or by an
// exception, and keeps a value that was only guarded.
#include "tests/support/ScopedValue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

int level = 1;
std::string name = "before";
bool (*hook)(int) = nullptr;

void leaveEarly(bool early) {
    testsupport::ScopedValue raised(level, 7);
    testsupport::ScopedValue renamed(name, "during");
    if (early) return;
    throw std::runtime_error("left by an exception");
}

TEST(ScopedValue, PutsTheSettingBackHoweverTheScopeIsLeft) {
    {
        testsupport::ScopedValue raised(level, 5);
        EXPECT_EQ(5, level);
    }
    EXPECT_EQ(1, level);
    leaveEarly(true);
    EXPECT_EQ(1, level);
    EXPECT_EQ("before", name);
    EXPECT_THROW(leaveEarly(false), std::runtime_error);
    EXPECT_EQ(1, level);
    EXPECT_EQ("before", name);
    {
        testsupport::ScopedValue installed(hook, [](int v) { return v > 0; });
        ASSERT_NE(nullptr, hook);
        EXPECT_TRUE(hook(3));
    }
    EXPECT_EQ(nullptr, hook);
    {
        testsupport::ScopedValue<int> guarded(level);
        level = 9;  // changed by the code under test
    }
    EXPECT_EQ(1, level);
}

}  // namespace
