/*
 * Runs the bit reader over short byte arrays in memory and checks how it treats 0xFF bytes and the
 * end of the data. The bit-reader tests stack a memory source, a read buffer and the bit reader,
 * each built on a pointer to the one before, so the declaration order matters. The last test uses
 * the read buffer alone, for its marker search and its byte limit.
 */
#include "RavBH/RavBHJReadBitBuffer.h"
#include "RavBH/RavBHJReadBuffer.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RavBHJReadBitBuffer, UnstuffsAndStopsAtMarkers)
{
    // Each FF 00 pair yields one data byte 0xFF, so the bytes before the marker give FF 12 FF 34,
    // exactly the two 16-bit reads below.
    const std::vector<uint8_t> d = {0xFF, 0x00, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x55};
    RavBHJMemorySource src(d.data(), d.size());
    RavBHJReadBuffer buf(&src);
    RavBHJReadBitBuffer br(&buf);
    EXPECT_EQ(br.GetBits(16), 0xFF12u);
    EXPECT_EQ(br.GetBits(16), 0xFF34u);
    EXPECT_EQ(br.PendingMarker(), 0xD0);
    try {
        br.GetBits(1);
        FAIL();
    } catch (const RavBHError& e) {
        EXPECT_EQ(e.Kind(), RavBHJXMARKER);
        EXPECT_EQ(e.MarkerCode(), 0xD0);
    }
    // The plain refill never throws at the marker: missing bits are zero.
    br.Fill();
    EXPECT_EQ(br.Peek(8), 0u);
}

TEST(RavBHJReadBitBuffer, StrictReadsThrowForScanEndingMarkersOnly)
{
    for (int marker : {0xC4, 0xD0, 0xD3, 0xD7, 0xD9, 0xDA, 0xDB, 0xDE}) {
        // The bytes after the marker ensure that a throw comes from the marker and not from
        // running out of data.
        const std::vector<uint8_t> d = {0xA5, 0xFF, static_cast<uint8_t>(marker), 0x77, 0x77};
        RavBHJMemorySource src(d.data(), d.size());
        RavBHJReadBuffer buf(&src);
        RavBHJReadBitBuffer br(&buf);
        EXPECT_EQ(br.GetBits(8), 0xA5u);
        try {
            br.GetBits(4);
            ADD_FAILURE() << std::hex << marker;
        } catch (const RavBHError& e) {
            EXPECT_EQ(e.MarkerCode(), marker);
        }
    }
    // Any other marker is stepped over.
    const std::vector<uint8_t> d = {0xA5, 0xFF, 0xE1, 0x77};
    RavBHJMemorySource src(d.data(), d.size());
    RavBHJReadBuffer buf(&src);
    RavBHJReadBitBuffer br(&buf);
    EXPECT_EQ(br.GetBits(8), 0xA5u);
    // The marker is already reported as pending here, yet the next read passes it and returns the
    // 0x77 behind it.
    EXPECT_EQ(br.PendingMarker(), 0xE1);
    EXPECT_EQ(br.GetBits(8), 0x77u);
    // The end of the data is a problem 8197.
    try {
        br.GetBits(1);
        FAIL();
    } catch (const RavBHError& e) {
        EXPECT_EQ(e.Kind(), RavBHJXPROBLEM);
        EXPECT_EQ(e.Code(), 8197);
    }
}

TEST(RavBHJReadBuffer, NextMarkerGivesUpAfterAHundredBytes)
{
    // The limit is inclusive: 100 junk bytes are skipped and the marker is found, while one more
    // gives code 8199.
    for (int junk : {100, 101}) {
        std::vector<uint8_t> d(static_cast<size_t>(junk), 0x12);
        d.push_back(0xFF);
        d.push_back(0xD9);
        RavBHJMemorySource src(d.data(), d.size());
        RavBHJReadBuffer buf(&src);
        if (junk == 100) {
            EXPECT_EQ(buf.NextMarker(), 0xD9);
        } else {
            try {
                buf.NextMarker();
                FAIL();
            } catch (const RavBHError& e) {
                EXPECT_EQ(e.Code(), 8199);
            }
        }
    }
    const std::vector<uint8_t> d = {0x01};
    RavBHJMemorySource src(d.data(), d.size());
    RavBHJReadBuffer buf(&src, 0);  // a byte limit of 0 hides the byte
    try {
        buf.ReadByte();
        FAIL();
    } catch (const RavBHError& e) {
        EXPECT_EQ(e.Code(), 8197);
    }
}
