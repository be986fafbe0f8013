// The reader base, the fixed-layout, RGB, single-channel TIFF and Mamiya
// quick readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadFixed.h"
#include "rawread/RavBRawReadMamiya.h"
#include "rawread/RavBRawReadRGB.h"
#include "rawread/RavBTiffMono16BitRead.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/foundation/RavZString.h"
#include "rawread_test_support.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"

namespace {

// A reader whose line `failAt` (0-based) cannot be read.
class CountingReader : public RavBRawReadBase {
 public:
  // The index counts ReadLine calls from 0, so -1 matches no call and gives a reader whose lines
  // can all be read.
  explicit CountingReader(int failAt) : m_failAt(failAt) {}
  // The count rises on the failing call as well, so reads tells how often the base asked for a
  // line and not how many lines it got.
  uint16_t* ReadLine() override { return reads++ == m_failAt ? nullptr : m_line; }
  int reads = 0;

 private:
  int m_failAt;
  uint16_t m_line[4] = {};
};

TEST(RavBRawReadBase, SkipLinesStopsAtTheFirstFailedLine) {
  CountingReader none(-1);
  EXPECT_EQ(none.SkipLines(0), 0);
  EXPECT_EQ(none.reads, 0);
  CountingReader second(1);
  EXPECT_EQ(second.SkipLines(3), -1);
  EXPECT_EQ(second.reads, 2);
}

TEST(RavBRawReadBase, SeeksCountFromThePositionOfAttachingAndReleaseReturnsThere) {
  // No Open has been called, so there is no storage to work on. Seek and Read must both answer
  // with the code for that.
  CountingReader detached(-1);
  uint8_t byte = 0;
  EXPECT_EQ(detached.Seek(0, RAVZ_SEEK_SET), kRavBRawReadNoStorage);
  EXPECT_EQ(detached.Read(&byte, 1, nullptr), kRavBRawReadNoStorage);

  // A Sanyo file starting at byte 1000 of the storage: its 2724-byte header
  // is skipped from there.
  std::vector<uint8_t> bytes(1000 + 2724 + 2704 * 2, 0);
  // Sample 5 of the first line, two bytes per sample, little-endian. The 1000 is the start of the
  // file within the storage.
  RawReadPut16LE(bytes, 1000 + 2724 + 2 * 5, 300);
  RawReadTestStorage storage(bytes);
  // The position at the moment of Open becomes the reader's base, so this seek has to come before
  // it.
  storage.Seek(1000, RAVZ_SEEK_SET);
  {
    RavBRawReadSanyo reader;
    int32_t w = 0, h = 0;
    ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(reader.GetBasePosition(), 1000);
    const uint16_t* line = reader.ReadLine();
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(storage.reads.empty());
    // The line was fetched from 1000 + 2724 = 3724, which shows that the header is skipped
    // relative to the base and not to the start of the storage.
    EXPECT_EQ(storage.reads.back().position, 3724);
    // The stored 300 less the 128 that this layout takes off each sample is 172.
    EXPECT_EQ(line[5], 172);
    // A position the 32-bit storage cannot hold is refused, not wrapped.
    EXPECT_EQ(reader.Seek(int64_t{1} << 31, RAVZ_SEEK_SET), -1);
    EXPECT_EQ(reader.Close(), 0);
  }
  // The storage stood behind the first line after the read; the reader has put it back where it
  // was at Open, so that a caller can go on from there.
  EXPECT_EQ(storage.GetPosition(), 1000);
}

// --- Fixed layouts ---------------------------------------------------------------------------

struct FixedCase {
  const char* name;
  // Gives a new reader that the caller owns; the tests put it into a unique_ptr at once.
  std::function<RavBRawReadBase*()> make;
  size_t header;      // bytes before the first stored line
  size_t lineBytes;   // one stored line
  int width, height;
  int lines;          // stored lines written
  // Gets the whole file and the offset of its first stored line, which equals header. The bytes it
  // leaves alone stay 0.
  std::function<void(std::vector<uint8_t>&, size_t line0)> fill;
  // Checks line `n` (0-based) as returned.
  std::function<void(int n, const uint16_t* line)> check;
};

std::vector<FixedCase> FixedCases() {
  std::vector<FixedCase> c;
  // The expected values are the stored ones less 130, held at 0: 200 gives 70, 500 gives 370 and
  // 100 gives 0 instead of wrapping round. Both borders are filled from inside the line, position
  // 0 from position 2 and position 3071 from position 3069, where 900 gives 770.
  c.push_back({"Korvel1", [] { return new RavBRawReadKorvel1; }, 0, 6144, 3072, 2020, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 RawReadPut16LE(b, at + 2 * 2, 500);
                 RawReadPut16LE(b, at + 2 * 5, 100);
                 RawReadPut16LE(b, at + 2 * 6, 200);
                 RawReadPut16LE(b, at + 2 * 3069, 900);
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[5], 0);
                 EXPECT_EQ(l[6], 70);
                 EXPECT_EQ(l[0], 370);  // copies position 2
                 EXPECT_EQ(l[3071], 770);
               }});
  // The samples are big-endian and the results are (stored - 101) * 16. The first sample, 100,
  // lies below that level and gives 0; 102 gives 16. The difference is limited to 2047 before
  // scaling, so 2057 above the level gives 2047 * 16 = 32752.
  c.push_back({"Mamiya", [] { return new RavBRawReadMamiya; }, 6658, 6144, 3072, 2048, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 RawReadPut16BE(b, at, 100);
                 RawReadPut16BE(b, at + 2, 101);
                 RawReadPut16BE(b, at + 4, 102);
                 RawReadPut16BE(b, at + 2 * 5, 101 + 2047 + 10);
                 RawReadPut16BE(b, at + 2 * 6, 150);
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[0], 0);
                 EXPECT_EQ(l[2], 16);
                 EXPECT_EQ(l[5], 32752);
                 EXPECT_EQ(l[6], 49 * 16);
               }});
  // Two 12-bit samples share three bytes, high bits first, so 3072 samples take 4608 bytes. The
  // extra 4608 in the header size is a stored line that the reader passes over. Decoded sample 0
  // lands at position 1, and position 0 is a copy of position 2.
  c.push_back({"Kyocera", [] { return new RavBRawReadKyocera; }, 2048 + 4608, 4608, 3072, 2046, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 // Samples 0..5: 0x123, 0x456, 0x789, 0xABC, 0x111, 0x222.
                 const uint8_t t[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x11, 0x12, 0x22};
                 std::memcpy(&b[at], t, sizeof t);
                 // Sample 3068 starts at byte 3068 * 3 / 2 = 4602, six before the end of the line.
                 // The three bytes hold 0x333 and 0x444; the first lands at position 3069 and is
                 // copied to 3071.
                 b[at + 4608 - 6] = 0x33;  // samples 3068, 3069
                 b[at + 4608 - 5] = 0x34;
                 b[at + 4608 - 4] = 0x44;
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[1], 0x123);
                 EXPECT_EQ(l[2], 0x456);
                 EXPECT_EQ(l[3], 0x789);
                 EXPECT_EQ(l[0], l[2]);
                 EXPECT_EQ(l[3069], 0x333);
                 EXPECT_EQ(l[3071], l[3069]);
               }});
  c.push_back({"Fuji", [] { return new RavBRawReadFuji; }, 0, 2624, 1312, 1062, 3,
               [](std::vector<uint8_t>& b, size_t at) {
                 for (int n = 0; n < 3; ++n)
                   for (int x = 0; x < 4; ++x) RawReadPut16LE(b, at + n * 2624 + 2 * x, 100);
               },
               [](int n, const uint16_t* l) {
                 if (n == 0) {
                   EXPECT_EQ(l[0], (100 - 27) * 64);
                   EXPECT_EQ(l[1], (100 - 24) * 64);
                 } else if (n == 2) {
                   EXPECT_EQ(l[0], (100 - 26) * 64);
                   EXPECT_EQ(l[1], (100 - 24) * 64);
                 }
               }});
  // A stored line has 1800 words for 1798 samples. The word at byte 2 + 2 * 4 = 10 comes out at
  // position 4, so the first word of the line is not part of the result.
  c.push_back({"Chinon", [] { return new RavBRawReadChinon; }, 3680, 3600, 1798, 1198, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 b[at + 2 + 2 * 4] = 0x40;
                 b[at + 2 + 2 * 4 + 1] = 0x08;
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[4], 32);
                 EXPECT_EQ(l[5], 0);
               }});
  // 128 is the level taken off: a stored 128 gives 0 and 200 gives 72.
  c.push_back({"Sanyo", [] { return new RavBRawReadSanyo; }, 2724, 2704, 1352, 978, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 RawReadPut16LE(b, at, 128);
                 RawReadPut16LE(b, at + 2, 200);
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[0], 0);
                 EXPECT_EQ(l[1], 72);
               }});
  // The low six bits of the big-endian word do not count: 0x103F is taken as 0x1000 = 4096, less
  // 2048, shifted right by 2, which is 512. With those bits kept it would be 527. 0x0700 = 1792
  // lies below 2048 and gives 0.
  c.push_back({"Olympus", [] { return new RavBRawReadOlympus; }, 0, 4512, 2256, 1684, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 RawReadPut16BE(b, at, 0x103F);
                 RawReadPut16BE(b, at + 2, 0x0700);
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[0], (0x1000 - 2048) >> 2);
                 EXPECT_EQ(l[1], 0);
               }});
  // Packed 12-bit samples again, 2012 of them in 3018 bytes, each scaled by 8: 0x123 = 291 gives
  // 2328. Sample 0 lands at position 1 and position 0 copies position 2.
  c.push_back({"NikonD1", [] { return new RavBRawReadNikonD1; }, 62660, 3018, 2012, 1322, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 const uint8_t t[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
                 std::memcpy(&b[at], t, sizeof t);
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[1], 0x123 * 8);
                 EXPECT_EQ(l[2], 0x456 * 8);
                 EXPECT_EQ(l[0], l[2]);
               }});
  // The header is as long as one stored line. The 16-bit samples keep their values but move one
  // position to the right, with position 0 copied from position 2.
  c.push_back({"Kyocera16", [] { return new RavBRawReadKyocera16; }, 4920, 4920, 2460, 1638, 1,
               [](std::vector<uint8_t>& b, size_t at) {
                 RawReadPut16LE(b, at, 1111);
                 RawReadPut16LE(b, at + 2, 2222);
               },
               [](int, const uint16_t* l) {
                 EXPECT_EQ(l[1], 1111);
                 EXPECT_EQ(l[2], 2222);
                 EXPECT_EQ(l[0], 2222);
               }});
  // Samples come out unchanged and at their own position, so word 7 is line[7].
  c.push_back({"Panasonic0", [] { return new RavBRawReadPanasonic0; }, 12288, 3264, 1632, 1224, 1,
               [](std::vector<uint8_t>& b, size_t at) { RawReadPut16LE(b, at + 2 * 7, 4000); },
               [](int, const uint16_t* l) { EXPECT_EQ(l[7], 4000); }});
  return c;
}

TEST(RavBRawReadFixed, EachLayoutDecodesItsSamples) {
  for (const FixedCase& c : FixedCases()) {
    SCOPED_TRACE(c.name);
    // The file ends right after the lines that the case writes, although the layout promises many
    // more. That makes the ReadLine after the loop fail.
    std::vector<uint8_t> bytes(c.header + c.lineBytes * static_cast<size_t>(c.lines), 0);
    c.fill(bytes, c.header);
    RawReadTestStorage storage(bytes);
    std::unique_ptr<RavBRawReadBase> reader(c.make());
    // The offsets start at 7 so that the zeros expected below must have been written by Open.
    int32_t w = 0, h = 0, ox = 7, oy = 7;
    const RavZRect crop(0, 0, 10, 10);
    // These layouts cannot be cropped. The refusal must also leave the reader usable, as the same
    // object is opened without a crop next.
    EXPECT_EQ(reader->Open(&storage, &w, &h, &crop, &ox, &oy), -1);  // no crop here
    ASSERT_EQ(reader->Open(&storage, &w, &h, nullptr, &ox, &oy), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    for (int n = 0; n < c.lines; ++n) {
      const uint16_t* line = reader->ReadLine();
      ASSERT_NE(line, nullptr) << "line " << n;
      c.check(n, line);
    }
    // Past the stored lines the file is short: a failed line, no stale
    // samples.
    EXPECT_EQ(reader->ReadLine(), nullptr);
    EXPECT_EQ(reader->Close(), 0);
    // A closed reader has no size to report.
    EXPECT_EQ(reader->GetSize(&w, &h), -1);
  }
}

TEST(RavBRawReadFixed, NoLinePastTheLastWhenTheFileGoesOn) {
  // Every layout over a file with one stored line more than the sensor
  // has, the RGB reader over a frame with one more: the line after the
  // last is refused, not read from the bytes that follow; a reopen starts
  // at the first line again.
  std::vector<FixedCase> cases = FixedCases();
  // The RGB reader needs its frame size before Open, so the maker function sets it. A line has 7 *
  // 3 = 21 bytes. No fill and no check are given, since this test calls neither; such a case must
  // not go into FixedCases(), where other tests call them.
  cases.push_back({"RGB",
                   [] {
                     auto* reader = new RavBRawReadRGB;
                     reader->SetFrameSize(7, 5);
                     return reader;
                   },
                   0, 21, 7, 5, 0, nullptr, nullptr});
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first line holds a pattern; the header stays 0 (a Kyocera
    // header of no gains: its gain words are judged at the open).
    std::vector<uint8_t> bytes(c.header + c.lineBytes * static_cast<size_t>(c.height + 1));
    // i * 7 alone repeats every 256 bytes; the slow term i / 4099 changes the pattern further
    // along. The other lines stay 0, so starting again at a wrong line would give different
    // samples.
    for (size_t i = c.header; i < c.header + c.lineBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    RawReadTestStorage storage(bytes);
    std::unique_ptr<RavBRawReadBase> reader(c.make());
    // The second pass opens after a Close, while the reopen inside each pass happens without one.
    for (int pass = 0; pass < 2; ++pass) {
      int32_t w = 0, h = 0;
      ASSERT_EQ(reader->Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(h, c.height);
      const uint16_t* first = reader->ReadLine();
      ASSERT_NE(first, nullptr);
      // A copy, because the comparison is made after many more lines have been read through the
      // same reader.
      const std::vector<uint16_t> line0(first, first + w);
      // One line is read already and one follows, so height - 2 are skipped between them. With a
      // height of 5 that is 1 + 3 + 1.
      ASSERT_EQ(reader->SkipLines(c.height - 2), 0);
      ASSERT_NE(reader->ReadLine(), nullptr);
      EXPECT_EQ(reader->ReadLine(), nullptr);
      EXPECT_EQ(reader->SkipLines(1), -1);
      // Reopened on the same storage, the first line again.
      ASSERT_EQ(reader->Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
      // Reading has moved the storage to the end of the image, so this line matches line0 only if
      // the reopen went back to the first position.
      const uint16_t* again = reader->ReadLine();
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(std::vector<uint16_t>(again, again + w), line0);
      reader->Close();
    }
  }
}

TEST(RavBRawReadFixed, ShortFilesFailAtTheFirstLine) {
  for (const FixedCase& c : FixedCases()) {
    SCOPED_TRACE(c.name);
    // Half a stored line is present: enough to get past the header, too little for one ReadLine.
    std::vector<uint8_t> bytes(c.header + c.lineBytes / 2, 0);
    RawReadTestStorage storage(bytes);
    std::unique_ptr<RavBRawReadBase> reader(c.make());
    // A reader may notice the short file at Open or only when it reads; both are accepted, as long
    // as no line comes back.
    if (reader->Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
      EXPECT_EQ(reader->ReadLine(), nullptr);
    }
  }
  // A Kyocera file without its whole header does not open.
  RawReadTestStorage cut(std::vector<uint8_t>(1000, 0));
  RavBRawReadKyocera kyocera;
  EXPECT_EQ(kyocera.Open(&cut, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(RavBRawReadFixed, VudivSizeByFileSizeAndLinesBottomUp) {
  // The layout is chosen by the file size alone. 640 * 484 = 309760 bytes select the large one, so
  // this file, one byte shorter, is read as the small one.
  std::vector<uint8_t> bytes(309759, 0);
  // The last stored line of the small layout: 242 lines of 324 bytes.
  bytes[241 * 324 + 1] = 9;
  // The first stored line, which is returned last. Sample 0 is at byte 1 of a stored line, hence
  // the + 1.
  bytes[0 * 324 + 1] = 3;
  RawReadTestStorage storage(bytes);
  RavBRawReadVudiv small;
  int32_t w = 0, h = 0;
  ASSERT_EQ(small.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 242);
  const uint16_t* first = small.ReadLine();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0], 9 * 128);
  ASSERT_EQ(small.SkipLines(240), 0);
  const uint16_t* last = small.ReadLine();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last[0], 3 * 128);
  EXPECT_EQ(small.ReadLine(), nullptr);

  // One more byte reaches the limit of 309760, and the same contents now open as 640 x 484.
  bytes.push_back(0);
  RawReadTestStorage bigger(bytes);
  RavBRawReadVudiv large;
  ASSERT_EQ(large.Open(&bigger, &w, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 484);
}

TEST(RavBRawReadFixed, KyoceraSkipsBySeekingAndReadsItsCameraSettings) {
  std::vector<uint8_t> bytes(2048 + 4608 * 4, 0);
  uint8_t* h = bytes.data();
  const char* serial = "0123456789";
  std::memcpy(h, serial, 10);
  h[55] = 7;
  // The exponent is in eighths: 16 / 8 = 2, so the exposure is 4 / 16384.
  h[59] = 16;                                  // 2^(16/8) x 2^-14
  // The gain words are in units of 1/64 and the ratios are taken against the word at 66: 128 / 64
  // = 2.0 and 96 / 64 = 1.5. Both are within the bounds that Open checks.
  RawReadPut16BE(bytes, 62, 128);              // 2.0 / G
  RawReadPut16BE(bytes, 66, 64);               // G = 1.0
  RawReadPut16BE(bytes, 74, 96);               // 1.5 / G
  h[79] = 2;
  RawReadPut32BE(bytes, 88, 10);
  RawReadPut32BE(bytes, 92, 4);                // 2.5
  // Numerator and divisor are signed 32-bit words; read as unsigned, this would give a huge ratio
  // instead of -9 / 3.
  RawReadPut32BE(bytes, 96, static_cast<uint32_t>(-9));
  RawReadPut32BE(bytes, 100, 3);               // -3
  // The divisor at byte 108 is left at 0, and the result must be 0.0 and not a division by zero.
  RawReadPut32BE(bytes, 104, 5);               // divisor 0: 0.0
  bytes[2048 + 4608 * 3 + 3] = 0x77;           // stored line 3 (line 2 after the skipped one)
  RawReadTestStorage storage(bytes);
  RavBRawReadKyocera reader;
  ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(reader.GetReaderCode(), 70);
  RavBRawReadKyoceraInfo info;
  ASSERT_EQ(reader.ReadCameraInfo(&info), 0);
  // The text is stored backwards in the header and comes out turned round.
  EXPECT_STREQ(info.text0, "9876543210");
  EXPECT_EQ(info.byte55, 7);
  EXPECT_DOUBLE_EQ(info.exposure, 4.0 / 16384.0);
  EXPECT_DOUBLE_EQ(info.gainRatio1, 2.0);
  EXPECT_DOUBLE_EQ(info.gainRatio2, 1.5);
  EXPECT_DOUBLE_EQ(info.greenGain, 1.0);
  EXPECT_EQ(info.toneKind, 2);
  EXPECT_DOUBLE_EQ(info.ratio88, 2.5);
  EXPECT_DOUBLE_EQ(info.ratio96, -3.0);
  EXPECT_DOUBLE_EQ(info.ratio104, 0.0);
  ASSERT_EQ(reader.SkipLines(2), 0);
  // Skipped lines count as read, so the reader still knows when it reaches the last one.
  EXPECT_EQ(reader.GetLineCount(), 2);
  const uint16_t* line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  // Sample 2 starts at byte 3 of the stored line: 0x77 and the high half of the next byte, 0, make
  // 0x770. It moves one position to the right, to 3.
  EXPECT_EQ(line[3], 0x770);  // decoded sample 2 at position 3

  // A zero green gain gives unit ratios.
  RawReadPut16BE(bytes, 66, 0);
  // The first storage keeps its own copy of the bytes, so the changed header needs a new storage.
  RawReadTestStorage zero(bytes);
  ASSERT_EQ(reader.Open(&zero, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  reader.ReadCameraInfo(&info);
  EXPECT_DOUBLE_EQ(info.gainRatio1, 1.0);
  EXPECT_DOUBLE_EQ(info.gainRatio2, 1.0);
  EXPECT_DOUBLE_EQ(info.greenGain, 1.0);
  reader.Close();
}

// Header gain ratios beyond 16 of green's either way (the bound every raw
// input shares), 0 among them, do not open; a green gain of 0 gives no
// gains to judge.
TEST(RavBRawReadFixed, KyoceraGainsFarFromGreensAreRefused) {
  // The limits themselves are allowed. With green at 64, 1024 is exactly 16 times and opens while
  // 1040 is 16.25 times and does not; 4 is exactly a sixteenth and opens while 3 does not. In the
  // last row the first gain is 65535, which passes only because a green of 0 switches the check
  // off.
  const struct {
    const char* name;
    uint16_t first, green, second;  // the header's words 62, 66 and 74
    int16_t status;
  } cases[] = {
      {"first 16 times green", 1024, 64, 96, 0},      {"first beyond 16 times", 1040, 64, 96, -1},
      {"second a sixteenth", 128, 64, 4, 0},          {"second below a sixteenth", 128, 64, 3, -1},
      {"first 0", 0, 64, 96, -1},                     {"second 0", 128, 64, 0, -1},
      {"green 0: no gains", 65535, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(2048 + 4608 * 2, 0);
    RawReadPut16BE(bytes, 62, c.first);
    RawReadPut16BE(bytes, 66, c.green);
    RawReadPut16BE(bytes, 74, c.second);
    RawReadTestStorage storage(bytes);
    RavBRawReadKyocera reader;
    EXPECT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), c.status);
    reader.Close();
  }
}

// --- RGB -------------------------------------------------------------------------------------

TEST(RavBRawReadRGB, FirstByteThroughTheGammaTableForEveryFrameLine) {
  // One frame of 352 x 287 pixels with three bytes each, so pixel x of the first line starts at
  // byte 3 * x.
  std::vector<uint8_t> bytes(352 * 287 * 3, 0);
  bytes[0] = 255;
  bytes[3] = 0;
  bytes[4] = 200;  // second and third bytes are not used
  bytes[6] = 128;
  RawReadTestStorage storage(bytes);
  RavBRawReadRGB reader;
  // Without a frame size the reader cannot know how long a line is, so Open fails.
  EXPECT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), -1);  // no frame size yet
  reader.SetFrameSize(352, 287);
  reader.SetGamma(1.0);
  int32_t w = 0, h = 0;
  ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 287);
  const uint16_t* line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  // With a gamma of 1.0 the table is close to linear, about 16 per step: 255 gives 4087 and 128
  // gives 2052.
  EXPECT_EQ(line[0], 4087);
  EXPECT_EQ(line[1], 0);
  EXPECT_EQ(line[2], 2052);
  // One storage read per stored line.
  EXPECT_EQ(storage.reads.size(), 1u);
  // Starts at 1 for the line read above; the loop ends at the first null line.
  int lines = 1;
  while (reader.ReadLine()) ++lines;
  EXPECT_EQ(lines, 287);
}

// --- Single-channel TIFF -------------------------------------------------------------------

// A 16-bit (or 12-bit packed) grey TIFF whose Exif IFD holds the older
// maker note: "KORVEL", 1, and tags 1 and 2 at note byte 8.
std::vector<uint8_t> MonoTiff(int bits, bool goodNote, int width = 6, int height = 3) {
  RavTestTiffBuilder t(RavZByteOrder::Big);
  const auto ifd0 = t.addIfd();
  t.setLongs(ifd0, 256, {static_cast<uint32_t>(width)});
  t.setLongs(ifd0, 257, {static_cast<uint32_t>(height)});
  t.setShorts(ifd0, 258, {static_cast<uint16_t>(bits)});
  t.setShorts(ifd0, 259, {1});
  t.setShorts(ifd0, 262, {1});
  t.setShorts(ifd0, 277, {1});
  // As many rows per strip as the image has, so a single strip holds everything.
  t.setLongs(ifd0, 278, {static_cast<uint32_t>(height)});
  std::vector<uint8_t> strip;
  for (int y = 0; y < height; ++y) {
    if (bits == 16) {
      for (int x = 0; x < width; ++x) {
        // The value names its place: row 2, column 5 holds 205. Swapped rows or columns therefore
        // show up in the comparison.
        const uint16_t v = static_cast<uint16_t>(100 * y + x);
        strip.push_back(static_cast<uint8_t>(v >> 8));
        strip.push_back(static_cast<uint8_t>(v));
      }
    } else {
      // Two samples go into three bytes, so the width must be even. In row 1, 102 = 0x066 and 103
      // = 0x067 become 06 60 67.
      for (int x = 0; x < width; x += 2) {
        const uint16_t a = static_cast<uint16_t>(100 * y + x), b = static_cast<uint16_t>(100 * y + x + 1);
        strip.push_back(static_cast<uint8_t>(a >> 4));
        strip.push_back(static_cast<uint8_t>((a & 15) << 4 | b >> 8));
        strip.push_back(static_cast<uint8_t>(b));
      }
    }
  }
  t.setStrips(ifd0, {strip});
  // The note: header, IFD of two BYTE entries, their values.
  std::vector<uint8_t> note = {'K', 'O', 'R', 'V', 'E', 'L', 0, 1};
  // One wrong letter is enough to make the header unknown; the rest of the note stays valid, so a
  // refusal can come only from the header check.
  if (!goodNote) note[0] = 'X';
  // An entry count of 2 bytes, two entries of 12 and a 4-byte offset of the next IFD, left 0: 30
  // bytes in all.
  std::vector<uint8_t> ifd(2 + 2 * 12 + 4, 0);
  // Writes entry i with the type BYTE. Both counts are above 4, so the values do not fit into the
  // entry and the last field is their offset.
  auto entry = [&](int i, uint16_t tag, uint32_t count, uint32_t offset) {
    RawReadPut16BE(ifd, 2 + 12 * i, tag);
    RawReadPut16BE(ifd, 4 + 12 * i, 1);
    RawReadPut32BE(ifd, 6 + 12 * i, count);
    RawReadPut32BE(ifd, 10 + 12 * i, offset);
  };
  RawReadPut16BE(ifd, 0, 2);
  // Offsets count from the start of the note: 8 + 30 = 38 for the 9 bytes of tag 1, and 47 for the
  // 16 bytes of tag 2.
  const uint32_t values = static_cast<uint32_t>(note.size() + ifd.size());
  entry(0, 1, 9, values);
  entry(1, 2, 16, values + 9);
  note.insert(note.end(), ifd.begin(), ifd.end());
  // 9 + 16 = 25 values numbered from 1, so a byte's value tells its place in the joined record.
  for (int i = 0; i < 25; ++i) note.push_back(static_cast<uint8_t>(i + 1));
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setBytes(exif, 37500, note, RavTestTiffType::Undefined);
  return t.build();
}

TEST(RavBTiffMono16BitRead, ReadsRowsByPathAndChecksTheMakerNote) {
  RavTestTempDir dir;
  for (int bits : {16, 12}) {
    SCOPED_TRACE(bits);
    const auto bytes = MonoTiff(bits, true);
    const std::string path = dir.writeFile("mono" + std::to_string(bits) + ".tif", bytes.data(), bytes.size());
    // The reader opens the TIFF by its path, so a real file is needed here and not a storage in
    // memory.
    RavZStorageFile storage(path.c_str());
    ASSERT_EQ(storage.Reopen(1), 0);
    RavBTiffMono16BitRead reader;
    int32_t w = 0, h = 0;
    ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    ASSERT_NE(reader.GetRecord(), nullptr);
    EXPECT_EQ(reader.GetRecord()[0], 1);
    // The record joins the values of both tags: index 24 is the last of the 16 bytes of tag 2.
    EXPECT_EQ(reader.GetRecord()[24], 25);
    for (int y = 0; y < 3; ++y) {
      const uint16_t* line = reader.ReadLine();
      ASSERT_NE(line, nullptr);
      for (int x = 0; x < 6; ++x) EXPECT_EQ(line[x], 100 * y + x);
    }
    EXPECT_EQ(reader.ReadLine(), nullptr);
    EXPECT_EQ(reader.Close(), 0);
    // Nothing is open any more, so a second Close reports -1.
    EXPECT_EQ(reader.Close(), -1);

    // Code 40 scales every sample by 16.
    RavBRawReadKorvel korvel;
    ASSERT_EQ(korvel.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
    korvel.ReadLine();
    const uint16_t* line = korvel.ReadLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[3], (100 + 3) * 16);
  }
  // Another note header, and a storage without a path.
  const auto bad = MonoTiff(16, false);
  const std::string badPath = dir.writeFile("bad.tif", bad.data(), bad.size());
  RavZStorageFile badStorage(badPath.c_str());
  ASSERT_EQ(badStorage.Reopen(1), 0);
  RavBTiffMono16BitRead reader;
  EXPECT_EQ(reader.Open(&badStorage, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  const auto good = MonoTiff(16, true);
  RawReadTestStorage memory(good);
  RavZString none;
  // Open is expected to hand on the very status that GetPathName gives. It must not be 0, or the
  // comparison below would be asking for success.
  const int16_t noPath = memory.GetPathName(none);
  ASSERT_NE(noPath, 0);
  EXPECT_EQ(reader.Open(&memory, nullptr, nullptr, nullptr, nullptr, nullptr), noPath);
}

// --- Mamiya 52 and 53 ----------------------------------------------------------------------

TEST(RavBRawReadMamiya, CroppedRowsFromTheirSensorPositionsLimitedTo4095) {
  std::vector<uint8_t> bytes(4008 * 2 * 2, 0);
  // 0x1234 = 4660 is above the limit and must come out as 4095, while the 77 after it passes
  // unchanged.
  bytes[0] = 0x12;
  bytes[1] = 0x34;
  RawReadPut16BE(bytes, 2, 77);
  RawReadTestStorage storage(bytes);
  RavBRawReadMamiya2 reader;
  const RavZRect crop(0, 0, 100, 10);
  int32_t w = 0, h = 0, ox = -1, oy = -1;
  ASSERT_EQ(reader.Open(&storage, &w, &h, &crop, &ox, &oy), 0);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 10);
  // Open has reported the size of the crop; GetSize reports the whole sensor, whatever the crop
  // is.
  EXPECT_EQ(reader.GetSize(&w, &h), 0);
  EXPECT_EQ(w, 4008);
  EXPECT_EQ(h, 5344);
  const uint16_t* line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line[0], 4095);
  EXPECT_EQ(line[1], 77);
  ASSERT_NE(reader.ReadLine(), nullptr);
  ASSERT_EQ(storage.reads.size(), 2u);
  EXPECT_EQ(storage.reads[0].position, 0);
  // Only the cropped part of a row is read: 100 samples of two bytes. The next row still starts a
  // full sensor row later, at 4008 * 2 = 8016.
  EXPECT_EQ(storage.reads[0].count, 200);
  EXPECT_EQ(storage.reads[1].position, 8016);
  EXPECT_EQ(reader.ReadLine(), nullptr);  // the file ends after two rows
  // A crop outside the sensor does not open.
  const RavZRect outside(5000, 0, 5100, 10);
  EXPECT_EQ(reader.Open(&storage, &w, &h, &outside, &ox, &oy), -1);

  // Mamiya 53 moves its samples one right, with zero ends.
  std::vector<uint8_t> b3(4032 * 2, 0);
  RawReadPut16BE(b3, 0, 500);
  RawReadPut16BE(b3, 2, 600);
  RawReadTestStorage s3(b3);
  RavBRawReadMamiya3 m3;
  // Four columns of one row. The stored samples are 500, 600, 0, 0 and the line returned is 0,
  // 500, 600, 0.
  const RavZRect row0(0, 0, 4, 1);
  ASSERT_EQ(m3.Open(&s3, &w, &h, &row0, &ox, &oy), 0);
  line = m3.ReadLine();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line[0], 0);
  EXPECT_EQ(line[1], 500);
  EXPECT_EQ(line[2], 600);
  EXPECT_EQ(line[3], 0);
}

TEST(RavBRawReadMamiya, SettingsAgainstTheBacksFixedGainsAndMatrix) {
  RawReadTestStorage storage(std::vector<uint8_t>(16, 0));
  RavBRawReadMamiya2 reader;
  // Sixteen bytes are not even one row, but no line is read here; the settings need only an open
  // reader.
  ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  RavBRawReadParam param;
  const double one = 1.0;
  // With both gains given as 1.0, the gains that come out are the fixed ones of the back.
  param.SetWB(3, &one, &one, nullptr, nullptr);
  auto out = std::make_unique<RavFDevelopParam>();
  // Any value but 0, so that the 0 expected below must have been written by the call.
  int32_t slot = 5;
  ASSERT_EQ(reader.GetDevelopSettings(out.get(), &param, &slot), 0);
  EXPECT_DOUBLE_EQ(out->wbGainR, 1.07);
  EXPECT_DOUBLE_EQ(out->wbGainB, 1.7);
  EXPECT_EQ(slot, 0);  // the default colour mode takes the camera matrix
  EXPECT_DOUBLE_EQ(out->colorMatrix[0].m[0][0], 2.134545);
  EXPECT_EQ(out->colorMatrixCount, 1);
  EXPECT_EQ(out->demosaicMethod, 4);
  // The same limit that the rows are cut to when they are read.
  EXPECT_EQ(out->clipLevel[0], 4095);
  EXPECT_DOUBLE_EQ(out->gamma[2], 2.2);

  RawReadTestStorage s3(std::vector<uint8_t>(16, 0));
  RavBRawReadMamiya3 m3;
  ASSERT_EQ(m3.Open(&s3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  param.SetWB(0, nullptr, nullptr, nullptr, nullptr);
  // The same output object is used again, so a red gain of 1.07 left over from the first call
  // would fail the check below.
  ASSERT_EQ(m3.GetDevelopSettings(out.get(), &param, &slot), 0);
  EXPECT_DOUBLE_EQ(out->wbGainR, 1.0);
  EXPECT_EQ(out->clipLevel[1], 3855);
}

}  // namespace
