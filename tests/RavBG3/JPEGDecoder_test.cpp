// The older baseline decoder: pixels at full and eighth size against
// libjpeg, damaged scans and restarts, table and frame checks, progress.
#include "RavBG3/JPEGDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/libjpeg_fixtures.h"

namespace {

using rav_test::JpegSegment;
using rav_test::JpegSpace;
using rav_test::LibjpegOptions;
using rav_test::MakeLibjpegFile;

// Feeds the decoder from its own copy of a byte vector, so a test can cut or damage a file freely,
// and records each progress report.
class MemoryDecoder : public JPEGDecoder {
 public:
  explicit MemoryDecoder(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    // The count is cut to what is left, so at the end of the bytes Read answers 0 and a cut file
    // looks like a source that ran dry. The test of n keeps memcpy away from an empty vector's
    // null pointer.
    const size_t n = std::min(static_cast<size_t>(count), m_bytes.size() - m_position);
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  bool Continue(int32_t percent) override {
    percents.push_back(percent);
    // With stopAt at -1 the decode is never asked to stop. With 30, a report of 29 goes on and one
    // of 30 or more answers false.
    return stopAt < 0 || percent < stopAt;
  }
  int64_t GetSourceSize() override { return static_cast<int64_t>(m_bytes.size()); }

  std::vector<int32_t> percents;
  int32_t stopAt = -1;

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
};

// What one decode left behind. Width and height are those of the output, so they are the eighth
// size after a shrunk decode.
struct Picture {
  int32_t result = -1;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgr;  // top row first, unpadded
  std::vector<int32_t> percents;
};

// Header, then the decode into a bottom-up bitmap of the header's size (or
// its eighth).
Picture DecodeWith(const std::vector<uint8_t>& jpeg, bool shrink, bool readHeaderFirst = true) {
  Picture p;
  MemoryDecoder decoder(jpeg);
  JImageDescription d;
  // With readHeaderFirst false the decoding object has read nothing yet, so Decode has to find the
  // header from the first byte itself. The second decoder only supplies the sizes for the bitmap.
  if (readHeaderFirst) {
    decoder.ReadHeader(&d);
  } else {
    // The description of a separate header read.
    MemoryDecoder header(jpeg);
    header.ReadHeader(&d);
  }
  // The eighth size rounds up, so a partly filled last block still gets a pixel: 83 becomes 11,
  // not 10.
  p.width = shrink ? (d.width + 7) / 8 : d.width;
  p.height = shrink ? (d.height + 7) / 8 : d.height;
  // Bitmap rows are padded to a multiple of four bytes: 83 pixels take 249 bytes and the row is
  // 252.
  const int64_t rowBytes = (3 * int64_t{p.width} + 3) & ~int64_t{3};
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes * p.height), 0);
  uint8_t header[40] = {};
  const int32_t h = p.height;
  const uint16_t bits = 24;
  // The 40 bytes are laid out as a BITMAPINFOHEADER: width at byte 4, height at 8, bit count at
  // 14. The other fields stay zero. The positive height means bottom-up.
  std::memcpy(header + 4, &p.width, 4);
  std::memcpy(header + 8, &h, 4);
  std::memcpy(header + 14, &bits, 2);
  JDIBWriter writer(d, header, pixels.data());
  p.result = decoder.Decode(&writer, shrink);
  p.percents = decoder.percents;
  // The bottom row comes first in memory, so walking from the last row back gives the top row
  // first. Copying 3 * width bytes drops the padding, which lets pictures be compared byte for
  // byte.
  for (int32_t y = p.height - 1; y >= 0; --y) {
    const uint8_t* row = pixels.data() + y * rowBytes;
    p.bgr.insert(p.bgr.end(), row, row + 3 * p.width);
  }
  return p;
}

// Largest difference of two pictures over their common area.
int32_t MaxDifference(const std::vector<uint8_t>& a, int32_t aw, const std::vector<uint8_t>& b, int32_t bw, int32_t w,
                      int32_t h) {
  // aw and bw are the row lengths of the two pictures in pixels, so pictures of different widths
  // can be compared over a shared w by h area. That area must lie inside both.
  int32_t worst = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < 3 * w; ++x) {
      worst = std::max(worst, std::abs(a[size_t(y) * aw * 3 + x] - b[size_t(y) * bw * 3 + x]));
    }
  }
  return worst;
}

// Returns a copy of the file with segment s replaced by one with the same marker and a new
// payload, which may be longer or shorter. Offsets listed for the old file do not hold after s in
// the new one.
std::vector<uint8_t> WithSegment(const std::vector<uint8_t>& jpeg, const JpegSegment& s,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(s.offset));
  out.push_back(0xFF);
  out.push_back(s.marker);
  // The length field counts its own two bytes, high byte first: a payload of 65 bytes is written
  // as 67, or 0x00 0x43. The payload may therefore have at most 65533 bytes.
  out.push_back(static_cast<uint8_t>((payload.size() + 2) >> 8));
  out.push_back(static_cast<uint8_t>(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
  // s.length also counts the length field but not the marker, so the next segment starts at offset
  // + 2 + length.
  out.insert(out.end(), jpeg.begin() + long(s.offset + 2 + s.length), jpeg.end());
  return out;
}

// The marker must be present, since the search result is dereferenced unchecked. The reference
// points into the vector passed in, so a caller that passes a temporary list has to copy the
// segment in the same statement.
const JpegSegment& First(const std::vector<JpegSegment>& segments, uint8_t marker) {
  return *std::find_if(segments.begin(), segments.end(), [marker](const JpegSegment& s) { return s.marker == marker; });
}

// Gives the code of the JXERR thrown by the header read or the decode, and -1 when nothing was
// thrown. Code 0 is a real error code here, and the result of Decode is ignored.
int32_t ErrorCode(const std::vector<uint8_t>& jpeg, bool shrink = false) {
  try {
    DecodeWith(jpeg, shrink, false);
  } catch (const JXERR& e) {
    return e.Code();
  }
  return -1;
}

// Checks the transform against the plain double sum in floating point. Quantisers of 1 keep the
// coefficients unscaled, and the fixed seed gives the same trials on each run.
TEST(JIDCT, MatchesTheDirectTransformOnTheFourTimesScale) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coefficient(-300, 300);
  uint16_t quant[64];
  std::fill(std::begin(quant), std::end(quant), uint16_t{1});
  float multipliers[64];
  JIDCT::BuildMultipliers(quant, multipliers);
  for (int trial = 0; trial < 50; ++trial) {
    int16_t in[64] = {};
    // Half the trials are DC-only columns (the short path).
    const int used = trial % 2 == 0 ? 64 : 8;
    // Index k is v * 8 + u, so the first eight values fill row v = 0 and leave each column with
    // its top coefficient only.
    for (int k = 0; k < used; ++k) in[k] = static_cast<int16_t>(coefficient(random));
    int32_t out[64];
    JIDCT::Transform(in, multipliers, out);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double f = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            f += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          }
        }
        // f lacks the usual factor 1/4 and the output is four times the sample, so the two cancel.
        // With in[0] = 8 alone, f is 8 * 0.5 = 4, the sample is 1 and the output 4. The tolerance
        // is about one step of that scale, a quarter of a pixel value.
        ASSERT_NEAR(out[y * 8 + x], 4 * f / 4, 1.01) << trial << " " << x << "," << y;
      }
    }
  }
}

// One kind of file to encode. h0 and v0 are the first component's sampling factors, and restart is
// the restart interval in MCUs, with 0 for none.
struct PixelCase {
  const char* name;
  JpegSpace space;
  int h0, v0;
  bool progressive;
  int restart;
};

const PixelCase kPixelCases[] = {
    {"420", JpegSpace::YCbCr, 2, 2, false, 0}, {"422", JpegSpace::YCbCr, 2, 1, false, 0},
    {"444", JpegSpace::YCbCr, 1, 1, false, 0}, {"rgb", JpegSpace::RGB, 1, 1, false, 0},
    {"grey", JpegSpace::Grey, 1, 1, false, 0}, {"progressive", JpegSpace::YCbCr, 2, 2, true, 0},
    {"restart 1", JpegSpace::YCbCr, 2, 2, false, 1}, {"restart 7", JpegSpace::YCbCr, 2, 1, false, 7},
};

LibjpegOptions OptionsOf(const PixelCase& c) {
  LibjpegOptions o;
  o.space = c.space;
  o.h0 = c.h0;
  o.v0 = c.v0;
  o.progressive = c.progressive;
  o.restartInterval = c.restart;
  o.smooth = true;
  o.quality = 90;
  return o;
}

TEST(JPEGDecoder, FullSizeFollowsLibjpeg) {
  for (const PixelCase& c : kPixelCases) {
    // 83 and 61 are multiples of neither 8 nor 16, so the last MCU column and row reach past the
    // picture and the decoder has to clip them.
    const std::vector<uint8_t> jpeg = MakeLibjpegFile(83, 61, OptionsOf(c));
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    ASSERT_TRUE(rav_test::DecodeLibjpegPixels(jpeg, 1, expected, w, h)) << c.name;
    const Picture p = DecodeWith(jpeg, false);
    EXPECT_EQ(p.result, 1) << c.name;
    ASSERT_EQ(p.width, 83);
    ASSERT_EQ(p.height, 61);
    // Two decoders may round differently, so a byte may be off by up to 4, but no further.
    EXPECT_LE(MaxDifference(p.bgr, p.width, expected, w, 83, 61), 4) << c.name;
  }
}

TEST(JPEGDecoder, EighthSizeFollowsLibjpegAtOneEighth) {
  for (const PixelCase& c : kPixelCases) {
    LibjpegOptions o = OptionsOf(c);
    o.pixel = rav_test::BlockFlatChromaPixel;
    const std::vector<uint8_t> jpeg = MakeLibjpegFile(211, 133, o);
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    ASSERT_TRUE(rav_test::DecodeLibjpegPixels(jpeg, 8, expected, w, h)) << c.name;
    const Picture p = DecodeWith(jpeg, true);
    EXPECT_EQ(p.result, 1) << c.name;
    // 211 by 133 must come out as 27 by 17: libjpeg and DecodeWith both round up.
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    // A progressive file stops at its first AC scan, before the DC
    // refinement: its lowest DC bit is missing.
    EXPECT_LE(MaxDifference(p.bgr, p.width, expected, w, w, h), c.progressive ? 3 : 2) << c.name;
  }
}

TEST(JPEGDecoder, ACutScanKeepsTheDecodedPart) {
  const std::vector<uint8_t> jpeg = MakeLibjpegFile(64, 64, LibjpegOptions{});
  const Picture whole = DecodeWith(jpeg, false);
  // Cut half way through the scan's data.
  const JpegSegment sos = First(rav_test::ListJpegSegments(jpeg), 0xDA);
  // The first entropy-coded byte, right after the scan header. The cut is measured from here, so
  // the headers and tables stay whole.
  const size_t data = sos.offset + 2 + sos.length;
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + long(data + (jpeg.size() - data) / 2));
  const Picture part = DecodeWith(cut, false);
  // Running out of data is not a failure: the decode still answers 1.
  EXPECT_EQ(part.result, 1);
  // The first MCU row is intact, the last is mid-grey.
  EXPECT_EQ(MaxDifference(part.bgr, 64, whole.bgr, 64, 64, 16), 0);
  // Row 63 starts at byte 63 * 64 * 3 = 12096. Blocks without coefficients come out at the level
  // shift, 128.
  const uint8_t* last = part.bgr.data() + 63 * 64 * 3;
  for (int x = 0; x < 64 * 3; ++x) ASSERT_NEAR(last[x], 128, 1) << x;
}

// Entropy-coded data between restart markers, by interval.
struct Intervals {
  size_t start;                     // first byte of interval 0
  std::vector<size_t> markers;      // offset of each RSTn
};

// Expects a file with a single scan, because the search runs from the first scan header to the end
// of the file.
Intervals FindIntervals(const std::vector<uint8_t>& jpeg) {
  Intervals out;
  const std::vector<JpegSegment> segments = rav_test::ListJpegSegments(jpeg);
  const JpegSegment& sos = First(segments, 0xDA);
  out.start = sos.offset + 2 + sos.length;
  for (size_t i = out.start; i + 1 < jpeg.size(); ++i) {
    // A data byte 0xFF is followed by a stuffed 0 in entropy-coded data, so 0xFF before 0xD0 to
    // 0xD7 can only be a restart marker.
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) out.markers.push_back(i);
  }
  return out;
}

TEST(JPEGDecoder, AnEarlyRestartMarkerRealignsToTheIntervalItNames) {
  LibjpegOptions o;
  o.smooth = true;
  o.restartInterval = 2;  // MCUs of 16 x 16: each interval is one MCU row of 32 pixels
  const std::vector<uint8_t> jpeg = MakeLibjpegFile(32, 96, o);
  const Picture clean = DecodeWith(jpeg, false);
  const Intervals iv = FindIntervals(jpeg);
  // 96 rows make six MCU rows and so six intervals, with five markers between them. markers[n]
  // ends interval n.
  ASSERT_EQ(iv.markers.size(), 5u);
  // Interval 2 loses all but its first two bytes: its marker comes early.
  std::vector<uint8_t> damaged(jpeg.begin(), jpeg.begin() + long(iv.markers[1] + 4));
  // markers[1] + 4 kept that marker and two data bytes. Copying goes on at markers[2], so the
  // marker that ends interval 2 follows at once.
  damaged.insert(damaged.end(), jpeg.begin() + long(iv.markers[2]), jpeg.end());
  const Picture p = DecodeWith(damaged, false);
  EXPECT_EQ(p.result, 1);
  // Rows 0 to 31 are intervals 0 and 1, ahead of the damage. Rows 32 to 47 are not compared, since
  // their data was removed. Below, 48 * 96 skips 48 rows of 32 * 3 bytes.
  EXPECT_EQ(MaxDifference(p.bgr, 32, clean.bgr, 32, 32, 32), 0);
  // Intervals 3 to 5 (rows 48 to 95) decode as in the clean file.
  EXPECT_EQ(MaxDifference(std::vector<uint8_t>(p.bgr.begin() + 48 * 96, p.bgr.end()), 32,
                          std::vector<uint8_t>(clean.bgr.begin() + 48 * 96, clean.bgr.end()), 32, 32, 48),
            0);

  // A marker that names the interval after the last one ends the scan.
  const std::vector<uint8_t> grey = [] {
    LibjpegOptions g;
    g.space = JpegSpace::Grey;
    g.restartInterval = 1;
    return MakeLibjpegFile(64, 8, g);  // eight MCUs, seven markers
  }();
  const Intervals gi = FindIntervals(grey);
  ASSERT_EQ(gi.markers.size(), 7u);
  // Keeps everything through the marker that ends interval 5. Interval 6 and its own marker are
  // then replaced by 0xFF 0xD7, which names interval 8, while the scan has only intervals 0 to 7.
  std::vector<uint8_t> past(grey.begin(), grey.begin() + long(gi.markers[5] + 2));
  past.push_back(0xFF);
  past.push_back(0xD7);
  past.insert(past.end(), grey.begin() + long(gi.markers[6] + 2), grey.end());
  EXPECT_EQ(DecodeWith(past, false).result, 0);
}

TEST(JPEGDecoder, RefusesBadTablesAndFrames) {
  const std::vector<uint8_t> jpeg = MakeLibjpegFile(32, 32, LibjpegOptions{});
  const std::vector<JpegSegment> s = rav_test::ListJpegSegments(jpeg);
  const JpegSegment& dqt = First(s, 0xDB);
  const JpegSegment& dht = First(s, 0xC4);
  const JpegSegment& sof = First(s, 0xC0);
  // A payload starts four bytes into its segment, after the marker and the length field, and ends
  // at offset + 2 + length.
  std::vector<uint8_t> dqtPayload(jpeg.begin() + long(dqt.offset + 4), jpeg.begin() + long(dqt.offset + 2 + dqt.length));
  std::vector<uint8_t> dhtPayload(jpeg.begin() + long(dht.offset + 4), jpeg.begin() + long(dht.offset + 2 + dht.length));
  std::vector<uint8_t> sofPayload(jpeg.begin() + long(sof.offset + 4), jpeg.begin() + long(sof.offset + 2 + sof.length));

  auto dqtWith = [&](uint8_t idByte) {
    std::vector<uint8_t> p = dqtPayload;
    // The high half of this byte is the precision and the low half the table id: 0x04 asks for
    // table 4 and 0x20 for precision 2. Ids run from 0 to 3 and precision is 0 or 1.
    p[0] = idByte;
    return WithSegment(jpeg, dqt, p);
  };
  auto dhtWith = [&](auto edit) {
    std::vector<uint8_t> p = dhtPayload;
    edit(p);
    return WithSegment(jpeg, dht, p);
  };
  auto sofWith = [&](int component, uint8_t factors) {
    std::vector<uint8_t> p = sofPayload;
    // Six bytes of frame data come before the components, which take three bytes each with the
    // factors in the second. The high half is horizontal: 0x02 has horizontal factor 0 and 0x51
    // has 5. 0x33 gives nine blocks, eleven with one for each chroma component, where an MCU may
    // hold ten.
    p[6 + 3 * component + 1] = factors;
    return WithSegment(jpeg, sof, p);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t code;
  };
  const Case cases[] = {
      {"DQT id 4", dqtWith(0x04), 3},
      {"DQT precision 2", dqtWith(0x20), 4},
      {"DHT id 4", dhtWith([](std::vector<uint8_t>& p) { p[0] = 0x04; }), 3},
      {"DHT class byte 0x20", dhtWith([](std::vector<uint8_t>& p) { p[0] = 0x20; }), 4},
      // 257 symbols: sixteen counts that add up past 256 (the segment holds them).
      {"257 symbols", dhtWith([](std::vector<uint8_t>& p) {
         p.resize(17);
         std::fill(p.begin() + 1, p.end(), 0);
         // p[n] is the number of codes of n bits, so 255 codes of 16 bits and two of 15 bits make
         // 257 symbols.
         p[16] = 255;
         p[15] = 2;
         p.resize(17 + 257, 0);
       }), 4},
      // Three codes of one bit.
      {"over-full counts", dhtWith([](std::vector<uint8_t>& p) {
         p.resize(17);
         std::fill(p.begin() + 1, p.end(), 0);
         // One bit can form only two codes, so a count of three cannot be met.
         p[1] = 3;
         p.insert(p.end(), {0, 1, 2});
       }), 4},
      {"factor 0", sofWith(0, 0x02), 1},
      {"factor 5", sofWith(1, 0x51), 1},
      {"11-block MCU", sofWith(0, 0x33), 1},
      {"no frame", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(sof.offset)), 0},
  };
  // The file that ends before its frame expects code 0, which differs from the -1 that ErrorCode
  // gives when nothing is thrown.
  for (const Case& c : cases) EXPECT_EQ(ErrorCode(c.file), c.code) << c.name;

  // Width 0.
  std::vector<uint8_t> zero = sofPayload;
  // Payload bytes 3 and 4 are the width; the height in bytes 1 and 2 stays valid.
  zero[3] = zero[4] = 0;
  EXPECT_EQ(ErrorCode(WithSegment(jpeg, sof, zero)), 1);
}

TEST(JPEGDecoder, ReadsSixteenBitQuantisersBigEndian) {
  LibjpegOptions o;
  o.smooth = true;
  const std::vector<uint8_t> jpeg = MakeLibjpegFile(40, 24, o);
  std::vector<uint8_t> wide = jpeg;
  // Every 8-bit DQT table rewritten with 16-bit entries (Pq 1).
  for (;;) {
    // The segments are listed again on each pass because a rewritten table is longer and moves all
    // that follows. The search takes only 8-bit tables, so each pass leaves one fewer and the loop
    // ends.
    const std::vector<JpegSegment> s = rav_test::ListJpegSegments(wide);
    auto it = std::find_if(s.begin(), s.end(), [&](const JpegSegment& seg) {
      return seg.marker == 0xDB && (wide[seg.offset + 4] >> 4) == 0;
    });
    if (it == s.end()) break;
    std::vector<uint8_t> p;
    // One segment may hold several tables, each of 65 bytes: the id byte and 64 values. Each
    // becomes 129 bytes.
    for (size_t at = it->offset + 4; at < it->offset + 2 + it->length; at += 65) {
      p.push_back(static_cast<uint8_t>(0x10 | wide[at]));
      for (int k = 0; k < 64; ++k) {
        // The high byte goes first. A quantiser of 16 becomes 0x00 0x10; read in the other order
        // it would be 4096 and the pixels would change.
        p.push_back(0);
        p.push_back(wide[at + 1 + k]);
      }
    }
    wide = WithSegment(wide, *it, p);
  }
  EXPECT_EQ(DecodeWith(wide, false).bgr, DecodeWith(jpeg, false).bgr);
}

TEST(JPEGDecoder, RestartIntervalsOfOneOrBeyondTheScanKeepProgressFinite) {
  LibjpegOptions o;
  o.restartInterval = 1;
  const Picture one = DecodeWith(MakeLibjpegFile(48, 48, o), false);
  EXPECT_EQ(one.result, 1);
  ASSERT_FALSE(one.percents.empty());
  // Even with a restart after every MCU, the reports must begin at 0 and end at 100.
  EXPECT_EQ(one.percents.front(), 0);
  EXPECT_EQ(one.percents.back(), 100);

  // An interval longer than the scan: a DRI segment before the frame.
  const std::vector<uint8_t> plain = MakeLibjpegFile(48, 48, LibjpegOptions{});
  const JpegSegment sof = First(rav_test::ListJpegSegments(plain), 0xC0);
  std::vector<uint8_t> longer(plain.begin(), plain.begin() + long(sof.offset));
  // A DRI segment of length 4 with the interval 0xFFF0, or 65520 MCUs. A picture of 48 by 48 ends
  // long before that, so no restart marker is due and the pixels must equal those of the plain
  // file.
  longer.insert(longer.end(), {0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xF0});
  longer.insert(longer.end(), plain.begin() + long(sof.offset), plain.end());
  EXPECT_EQ(DecodeWith(longer, false).bgr, DecodeWith(plain, false).bgr);
}

TEST(JPEGDecoder, AnswersZeroWithoutAStartAndStopsWhenAsked) {
  // Without a single 0xFF byte there is no marker to find.
  std::vector<uint8_t> noise(3000, 0x11);
  MemoryDecoder decoder(noise);
  uint8_t header[40] = {};
  const int32_t one = 1;
  const uint16_t bits = 24;
  std::memcpy(header + 4, &one, 4);
  std::memcpy(header + 8, &one, 4);
  std::memcpy(header + 14, &bits, 2);
  uint8_t pixel[4] = {};
  JDIBWriter writer(JImageDescription{}, header, pixel);
  // A missing start is an answer of 0 from Decode but an exception from ReadHeader.
  EXPECT_EQ(decoder.Decode(&writer, false), 0);
  EXPECT_THROW(decoder.ReadHeader(nullptr), JXERR);

  LibjpegOptions o;
  o.restartInterval = 1;
  MemoryDecoder stopping(MakeLibjpegFile(64, 64, o));
  // The first report of 30 or more makes Continue answer false, and the decode must then leave by
  // a JXERR with code 6.
  stopping.stopAt = 30;
  JImageDescription d;
  ASSERT_TRUE(stopping.ReadHeader(&d));
  // A row of 64 * 3 = 192 bytes is already a multiple of four, so no padding is added.
  std::vector<uint8_t> pixels(64 * 64 * 3);
  uint8_t big[40] = {};
  const int32_t side = 64;
  std::memcpy(big + 4, &side, 4);
  std::memcpy(big + 8, &side, 4);
  std::memcpy(big + 14, &bits, 2);
  JDIBWriter target(d, big, pixels.data());
  try {
    stopping.Decode(&target, false);
    FAIL() << "no stop";
  } catch (const JXERR& e) {
    EXPECT_EQ(e.Code(), 6);
  }
  // The target must be a bottom-up 24-bit bitmap.
  const int32_t topDown = -64;
  // A negative height marks a top-down bitmap, which the constructor itself must refuse.
  std::memcpy(big + 8, &topDown, 4);
  EXPECT_THROW(JDIBWriter(d, big, pixels.data()), JXERR);
}

}  // namespace
