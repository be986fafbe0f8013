#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJReadBitBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

RavBHJHuffmanCounts Counts(std::vector<int> perLength)
{
    RavBHJHuffmanCounts c = {};
    int n = 0;
    for (size_t i = 0; i < perLength.size(); ++i) {
        c.counts[i] = perLength[i];
        for (int k = 0; k < perLength[i] && n < 256; ++k, ++n)
            c.symbols[n] = static_cast<uint8_t>(n);
    }
    return c;
}

int DecodeOne(const RavBHJHuffmanTable& t, std::vector<uint8_t> bytes)
{
    RavBHJMemorySource src(bytes.data(), bytes.size());
    RavBHJReadBuffer buf(&src);
    RavBHJReadBitBuffer br(&buf);
    return br.DecodeSymbol(t);
}

}  // namespace

TEST(RavBHJHuffmanTable, CountsAreCheckedForSizeAndFullness)
{
    RavBHJHuffmanTable t;
    EXPECT_TRUE(t.BuildFromCounts(Counts({0, 0, 0, 0, 0, 0, 0, 256})));  // 256 codes of 8 bits: full
    EXPECT_EQ(t.maxLength, 8);
    EXPECT_EQ(DecodeOne(t, {0xFF, 0x00}), 255);
    auto c257 = Counts({0, 0, 0, 0, 0, 0, 0, 0, 257});
    EXPECT_FALSE(t.BuildFromCounts(c257));
    EXPECT_FALSE(t.IsBuilt());
    EXPECT_FALSE(t.BuildFromCounts(Counts({3})));         // three 1-bit codes
    EXPECT_FALSE(t.BuildFromCounts(Counts({1, 2, 2})));   // over-full at length 3
    EXPECT_FALSE(t.BuildFromCounts(Counts({-1, 2})));
}

TEST(RavBHJHuffmanTable, LoneShortCodeAndUnreachedEntries)
{
    RavBHJHuffmanTable t;
    ASSERT_TRUE(t.BuildFromCounts(Counts({1})));
    EXPECT_EQ(t.maxLength, 1);
    EXPECT_EQ(DecodeOne(t, {0x00}), 0);
    // The second entry belongs to no code: refused, not read as garbage.
    try {
        DecodeOne(t, {0x80});
        FAIL() << "unreached entry decoded";
    } catch (const RavBHError& e) {
        EXPECT_EQ(e.Kind(), RavBHJXPROBLEM);
    }
    // Magnitude bits of short codes come from the lookahead: symbol 2 of
    // length 2 in a table of maximum length 5 has its 2 bits in it.
    ASSERT_TRUE(t.BuildFromCounts(Counts({0, 3, 0, 0, 1})));
    EXPECT_EQ(t.extraMask[2], 3);
    EXPECT_EQ(t.extraMask[1], 1);
    EXPECT_EQ(t.extraMask[3], 0);  // symbol 3 has length 5: 5 + 3 > 5
}

TEST(RavBHJHuffmanTable, CodeTablesMaskStrayBitsAndRefuseOverlaps)
{
    // Symbol 0: code 0 (1 bit); symbol 1: code 10 (2 bits) with stray bits
    // below the code; symbol 2: code 11 (2 bits).
    std::vector<uint16_t> e = {0x0001, static_cast<uint16_t>(0x8000 | 0x1FF0 | 2), 0xC002};
    RavBHJHuffmanTable t;
    RavBHJHuffmanCodeTable codes{e.data(), 3, -1};
    ASSERT_TRUE(t.BuildFromCodeTable(codes));
    EXPECT_EQ(t.maxLength, 2);
    EXPECT_EQ(DecodeOne(t, {0x00}), 0);
    EXPECT_EQ(DecodeOne(t, {0x80}), 1);
    EXPECT_EQ(DecodeOne(t, {0xC0}), 2);
    // The limit cuts the entries used: code 11 is then unreached.
    RavBHJHuffmanCodeTable limited{e.data(), 3, 2};
    ASSERT_TRUE(t.BuildFromCodeTable(limited));
    EXPECT_THROW(DecodeOne(t, {0xC0}), RavBHError);
    // Overlapping codes and more than 256 entries are refused.
    std::vector<uint16_t> overlap = {0x0001, 0x0002};
    EXPECT_FALSE(t.BuildFromCodeTable({overlap.data(), 2, -1}));
    std::vector<uint16_t> many(257, 0);
    many[0] = 0x0001;
    EXPECT_FALSE(t.BuildFromCodeTable({many.data(), 257, -1}));
    EXPECT_TRUE(t.BuildFromCodeTable({many.data(), 257, 256}));
    // A 13-bit code shares its last bit (bit 3) with the length nibble: code
    // 0000000000001 of length 13 is 0x000D, and so is 0000000000000.
    std::vector<uint16_t> longCodes = {0x8001, 0x000D};
    EXPECT_FALSE(t.BuildFromCodeTable({longCodes.data(), 2, -1}));
    EXPECT_FALSE(t.IsBuilt());
}
