// The Canon CRW and Nikon NEF quick readers over files with writer-built
// notes, and the NEF reader against the peer decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadMakers.h"
#include "rawread_test_support.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/raw_maker_encoders.h"

namespace {

// 12-bit samples packed in pairs, big-endian; rows of (w x 3 + 1) / 2
// bytes, optionally padded as the padded rows are (a byte skipped before a
// triple at 15 modulo 16, rows of ((bytes + 14) / 15) x 16).
std::vector<uint8_t> Packed12(const std::vector<uint16_t>& img, int w, int h, bool padded) {
  // Two samples take three bytes, so w = 12 gives a plain row of 18 bytes. The padded formula
  // counts groups of 15 data bytes, rounded up, and gives each 16 bytes: (18 + 14) / 15 = 2
  // groups, so 32 bytes.
  const size_t plain = (size_t(w) * 3 + 1) / 2;
  const size_t row = padded ? (plain + 14) / 15 * 16 : plain;
  std::vector<uint8_t> out(row * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* r = out.data() + row * size_t(y);
    size_t p = 0;
    for (int x = 0; x < w; x += 2) {
      // Five triples fill bytes 0 to 14, which leaves p at 15, so the sixth triple starts at 16.
      // With w = 12 this happens once a row and the last sample ends at byte 18; the rest of the
      // 32 bytes stay zero.
      if (padded && p % 16 == 15) ++p;
      const uint16_t a = img[size_t(y) * w + x], b = x + 1 < w ? img[size_t(y) * w + x + 1] : 0;
      // The high bits go first: a = 0xABC and b = 0xDEF become AB CD EF.
      r[p] = uint8_t(a >> 4);
      r[p + 1] = uint8_t((a & 15) << 4 | b >> 8);
      r[p + 2] = uint8_t(b);
      p += 3;
    }
  }
  return out;
}

// Collects h lines into one row-major image that can be compared with the source in a single
// check. A null line gives an empty result instead of the rows read so far, so an early end can't
// pass for a shorter image.
std::vector<uint16_t> ReadAll(RavBRawReadBase& reader, int w, int h) {
  std::vector<uint16_t> out;
  for (int y = 0; y < h; ++y) {
    const uint16_t* line = reader.ReadLine();
    if (!line) return {};
    out.insert(out.end(), line, line + w);
  }
  return out;
}

TEST(RavBRawReadNikonNEF, PlainAndPaddedRows) {
  const int w = 12, h = 6;
  const auto img = RavTestNoisyImage(w, h, 12, 5);
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded);
    RavTestNefOptions o;
    o.width = w;
    o.height = h;
    // The compression value and value304 select the row kind together: 34713 with 200 is read as
    // padded rows, while the Huffman test below gets another kind from 34713 with 199.
    o.compression = padded ? 34713 : 1;
    o.data = Packed12(img, w, h, padded);
    rav_test::NikonValues v;
    v.value304 = 200;
    v.wbRed = 2.0;
    v.wbBlue = 1.5;
    // The reader works through a pointer to the storage, which is therefore declared first and so
    // destroyed last.
    RawReadTestStorage storage(rav_test::WithNikonNote(RavTestNefFile(o, nullptr), v));
    RavBRawReadNikonNEF reader;
    int32_t rw = 0, rh = 0;
    ASSERT_EQ(reader.Open(&storage, &rw, &rh, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(reader.GetRowKind(), padded ? RavBRawReadNikonNEF::kPadded : RavBRawReadNikonNEF::kPlain);
    EXPECT_EQ(reader.GetPatternCode(), 0);
    EXPECT_EQ(ReadAll(reader, w, h), img);
    // Once all h rows are read, a further call returns null instead of repeating or inventing a
    // line.
    EXPECT_EQ(reader.ReadLine(), nullptr);

    // The camera's gains and exposure base reach the settings.
    auto out = std::make_unique<RavFDevelopParam>();
    RavBRawReadParam p;
    const double one = 1.0, two = 2.0;
    // Method 3 scales the camera's gains by the given ones instead of replacing them: red 2.0 x
    // 2.0 = 4.0, and blue 1.5 x 1.0 stays 1.5.
    p.SetWB(3, &two, &one, nullptr, nullptr);
    p.SetBrightness(3, &two, nullptr, 0);
    // The starting 9 is a value the call is not expected to give, so the later check for 0 proves
    // that slot was written.
    int32_t slot = 9;
    ASSERT_EQ(reader.GetDevelopSettings(out.get(), &p, &slot), 0);
    EXPECT_DOUBLE_EQ(out->wbGainR, 4.0);
    EXPECT_DOUBLE_EQ(out->wbGainB, 1.5);
    // The note's balance has a green scale of 1.0: the exposure base alone.
    EXPECT_DOUBLE_EQ(out->exposureGain, 2.0);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(out->clipLevel[2], 4095);
    reader.Close();
  }
}

// As-shot gains no camera writes (beyond 16 of green's, the bound every raw
// input shares) are refused; 16 opens.
TEST(RavBRawReadNikonNEF, GainsFarFromGreensAreRefused) {
  const int w = 12, h = 6;
  // 16.00390625 is 16 + 1/256, which a double holds exactly, so the bound is tested just above its
  // edge as well as far beyond it. The first pair spells out its type because the plain braces
  // after it can't supply one.
  for (const auto& [red, status] : {std::pair<double, int16_t>{16.0, 0}, {16.00390625, -1}, {1000.0, -1}}) {
    SCOPED_TRACE(red);
    RavTestNefOptions o;
    o.width = w;
    o.height = h;
    o.compression = 1;
    o.data = Packed12(RavTestNoisyImage(w, h, 12, 7), w, h, false);
    rav_test::NikonValues v;
    v.wbRed = red;
    v.wbBlue = 1.5;
    RawReadTestStorage storage(rav_test::WithNikonNote(RavTestNefFile(o, nullptr), v));
    RavBRawReadNikonNEF reader;
    int32_t rw = 0, rh = 0;
    // This is an EXPECT so that a wrong status still reaches Close and the remaining gains are
    // tried.
    EXPECT_EQ(reader.Open(&storage, &rw, &rh, nullptr, nullptr, nullptr), status);
    reader.Close();
  }
}

TEST(RavBRawReadNikonNEF, PaddedSizeBelowTheModelValueIsHuffmanAndRefusals) {
  const int w = 12, h = 6;
  const auto img = RavTestNoisyImage(w, h, 12, 6);
  RavTestNefOptions o;
  o.width = w;
  o.height = h;
  o.compression = 34713;
  o.data = Packed12(img, w, h, true);
  {
    // The data is still the padded packing, not a Huffman stream, so only the chosen row kind is
    // checked and no line is read.
    rav_test::NikonValues v;
    v.value304 = 199;
    RawReadTestStorage storage(rav_test::WithNikonNote(RavTestNefFile(o, nullptr), v));
    RavBRawReadNikonNEF reader;
    ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(reader.GetRowKind(), RavBRawReadNikonNEF::kHuffman);
    reader.Close();
  }
  // One way to spoil a good set of options; the name labels the failure in the trace.
  struct Refusal {
    const char* name;
    std::function<void(RavTestNefOptions&)> change;
  };
  const std::vector<Refusal> refusals = {
      {"14 bits", [](RavTestNefOptions& x) { x.bits = 14; }},
      {"compression 7", [](RavTestNefOptions& x) { x.compression = 7; }},
      // One strip of two rows cannot hold six.
      {"rows beyond the strips",
       [](RavTestNefOptions& x) {
         x.compression = 1;
         x.rowsPerStrip = 2;
       }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Each change works on its own copy, so one refusal's edits don't carry over into the next.
    RavTestNefOptions c = o;
    r.change(c);
    RawReadTestStorage storage(RavTestNefFile(c, nullptr));
    RavBRawReadNikonNEF reader;
    EXPECT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // After a refused open there is no size to report, so GetSize fails too.
    EXPECT_EQ(reader.GetSize(nullptr, nullptr), -1);
  }
}

// The peer decoders' NEF: 12-bit lossless Huffman rows, pattern code 0.
TEST(RavBRawReadNikonNEF, HuffmanRowsEqualThePeers) {
  const int w = 64, h = 24;
  const auto img = RavTestNoisyImage(w, h, 12, 77);
  const std::vector<int32_t> values(img.begin(), img.end());
  const int32_t zero[4] = {0, 0, 0, 0};
  std::vector<int32_t> recon;
  const auto stream = rav_test::EncodeNikon(values, w, h, 1, 0, zero, &recon);
  uint64_t at = 0;
  const auto file = RavTestNikonFile(stream, w, h, 12, false, {}, 0, &at);
  rav_test::NikonValues v = rav_test::NikonKind(3);
  // The note's record is built from the same false, empty and 0 arguments as the file above, so
  // the two describe the same coding.
  v.tag150 = RavTestNikonDecodeRecord(false, {}, 0);
  RawReadTestStorage storage(rav_test::WithNikonNote(file, v));
  RavBRawReadNikonNEF reader;
  ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(reader.GetRowKind(), RavBRawReadNikonNEF::kHuffman);
  EXPECT_EQ(reader.GetPatternCode(), 0);
  const auto ours = ReadAll(reader, w, h);
  // Comparing with the source image first means that a machine with no peer decoder still checks
  // the rows; the skip below drops only the peer comparison.
  ASSERT_EQ(ours, img);
  reader.Close();
  if (!RavTestRawPeersInstalled()) GTEST_SKIP() << "no peer decoder installed";
  RavTestTempDir dir;
  RavTestExpectPeersAgree(RavTestRunRawPeers(dir, "quick.nef", file), ours, w, h);
}

std::vector<uint8_t> CrwDecoderTable(int32_t table, int32_t offset) {
  // The record is three 32-bit integers copied in the host's byte order, 12 bytes in all. Callers
  // pass the same 1 and 514 that they give EncodeCanon, so that the record matches the stream.
  const int32_t record[3] = {table, 0, offset};
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), record, 12);
  return bytes;
}

TEST(RavBRawReadCanonCRW, PatternCodesAlignTheLines) {
  const int w = 64, h = 32;
  const auto img = RavTestNoisyImage(w, h, 10, 41);
  const auto raw = rav_test::EncodeCanon(img, w, h, 1, false, 514);
  for (uint8_t code : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE(int(code));
    rav_test::CanonValues v;
    v.modelId = 0x1234567;
    v.ciffDecoderTable = CrwDecoderTable(1, 514);
    v.ciffPatternCode = code;
    RawReadTestStorage storage(RavTestCanonHeapFile(raw, 1, w, h, "Canon EOS D30", &v));
    RavBRawReadCanonCRW reader;
    int32_t rw = 0, rh = 0;
    ASSERT_EQ(reader.Open(&storage, &rw, &rh, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(reader.GetReaderCode(), 220);
    const bool lead = code == 1 || code == 3, delayed = code == 2 || code == 3;
    for (int y = 0; y < h; ++y) {
      const uint16_t* line = reader.ReadLine();
      ASSERT_NE(line, nullptr) << y;
      if (delayed && y == 0) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(line[x], 0);
        continue;
      }
      const int stored = delayed ? y - 1 : y;
      if (lead) {
        ASSERT_EQ(line[0], 0);
      }
      // The 10-bit source comes back multiplied by 4, so 1023 reads as 4092. With a leading zero,
      // the last source sample of each row falls outside the line and is not compared.
      for (int x = lead ? 1 : 0; x < w; ++x)
        ASSERT_EQ(line[x], img[size_t(stored) * w + x - (lead ? 1 : 0)] * 4) << x << "," << y;
    }
    reader.Close();
  }
  // A missing decoder table or size refuses the open.
  rav_test::CanonValues none;
  // The next test opens with the decoder table as the only field it sets, so the empty table
  // accounts for the refusal here.
  none.ciffDecoderTable = std::vector<uint8_t>{};
  RawReadTestStorage storage(RavTestCanonHeapFile(raw, 1, w, h, "Canon EOS D30", &none));
  RavBRawReadCanonCRW reader;
  EXPECT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(RavBRawReadCanonCRW, ColourModeMultipliesTheCameraMatrix) {
  const int w = 16, h = 8;
  const auto img = RavTestNoisyImage(w, h, 10, 3);
  rav_test::CanonValues v;
  v.ciffDecoderTable = CrwDecoderTable(1, 514);
  RawReadTestStorage storage(RavTestCanonHeapFile(rav_test::EncodeCanon(img, w, h, 1, false, 514), 1, w, h,
                                                  "Canon EOS D30", &v));
  RavBRawReadCanonCRW reader;
  ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  RavZMatrix3 given;
  given.SetIdentity();
  // The identity has 0 at this position, so finding 0.25 in the settings shows that the given
  // matrix took part.
  given.m[0][1] = 0.25;
  RavBRawReadParam p;
  p.SetCM(101, &given, nullptr, nullptr, nullptr, nullptr);
  auto out = std::make_unique<RavFDevelopParam>();
  int32_t slot = 7;
  ASSERT_EQ(reader.GetDevelopSettings(out.get(), &p, &slot), 0);
  // Mode 101 reports slot -1 and mode 1 below reports 0. Both calls write the same variable, so
  // each check sees a fresh value.
  EXPECT_EQ(slot, -1);
  EXPECT_DOUBLE_EQ(out->colorMatrix[0].m[0][1], 0.25);
  p.SetCM(1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(reader.GetDevelopSettings(out.get(), &p, &slot), 0);
  EXPECT_EQ(slot, 0);
  reader.Close();
}

}  // namespace
