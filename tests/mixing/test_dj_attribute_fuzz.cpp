// A "dj" element whose attributes hold random texts still reads into a sane
// DJ: the reader never overflows or crashes (run it under the sanitizers), and
// the settings stay in range.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "mixing/DJ.h"
#include "mixing/RecipeBook.h"

using Veltracore::DJ;

namespace {

// Bytes an attribute value may hold as they are; many sort below '0', where a
// digit sum goes negative.
const char kAlphabet[] = "0123456789012345678901234567890123456789 !#$%'()*+,-./:;=?@AZaz-.";

std::string randomText(std::mt19937& random) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    return text;
}

TEST(DJAttributeFuzz, RandomAttributeTextsReadIntoSaneDJs) {
    std::mt19937 random(20261218);
    const std::set<int> modes = {0, 1, 2, 3, 4, 5, 9};
    const char* const names[] = {"style", "variety", "requires", "shuffle", "id"};
    for (int round = 0; round < 4000; ++round) {
        std::string attributes;
        for (const char* name : names)
            if (random() % 3 != 0) attributes += std::string(name) + "=\"" + randomText(random) + "\" ";
        const std::string xml = "<v3dj><dj name=\"N\" " + attributes + "/></v3dj>";
        RecipeBook book;
        ASSERT_TRUE(book.load(xml, false, false)) << xml;
        ASSERT_EQ(book.djs.size(), 1u) << xml;
        const DJ* dj = book.djs.front();
        EXPECT_GE(dj->style, 0) << xml;
        EXPECT_LE(dj->style, 200) << xml;
        EXPECT_EQ(modes.count(dj->shuffleMode), 1u) << xml;
    }
}

}  // namespace
