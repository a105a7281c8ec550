// The descriptor owner closes exactly what it owns: once, when it goes away
// or is given another descriptor, and never after handing it over.
#include "foundation/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItOwnsAndNothingElse) {
    int a = openNull();
    ASSERT_GE(a, 0);
    {
        UniqueFd owner(a);
        EXPECT_TRUE(owner.valid());
        UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(a, moved.get());
        EXPECT_TRUE(isOpen(a));
    }
    EXPECT_FALSE(isOpen(a));  // closed once, by the owner it moved to

    int b = openNull();
    int c = openNull();
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    UniqueFd owner(b);
    owner.reset(c);
    EXPECT_FALSE(isOpen(b));
    EXPECT_TRUE(isOpen(c));
    UniqueFd other;
    other = std::move(owner);
    EXPECT_TRUE(isOpen(c));
    int handedOver = other.release();
    EXPECT_EQ(c, handedOver);
    EXPECT_FALSE(other.valid());
    other.reset();
    EXPECT_TRUE(isOpen(c));  // released descriptors are the taker's to close
    EXPECT_TRUE(UniqueFd(c).close());
    EXPECT_FALSE(isOpen(c));
    EXPECT_TRUE(UniqueFd().close());
}

}  // namespace
