/*
 * Checks that the stored home folder is a copy: changing the caller's text leaves it alone, a
 * second call replaces it and null clears it.
 */
#include "lookup/ClientSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientSettings, HomeFolderIsAnOwnedCopy) {
    EXPECT_EQ(nullptr, getHomeDir());  // nothing stored at start
    std::wstring folder = L"/home/u/\u00E9ngine";
    setHomeDir(folder.c_str());
    folder[1] = L'X';
    ASSERT_NE(nullptr, getHomeDir());
    EXPECT_STREQ(L"/home/u/\u00E9ngine", getHomeDir());
    setHomeDir(L"/other");
    EXPECT_STREQ(L"/other", getHomeDir());
    // Null also puts the process-wide value back to how the test found it.
    setHomeDir(nullptr);
    EXPECT_EQ(nullptr, getHomeDir());
}

}  // namespace
