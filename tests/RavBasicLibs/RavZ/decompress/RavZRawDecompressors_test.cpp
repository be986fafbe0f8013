/*
 * Feeds streams made by test encoders to the Canon, Nikon, Sony ARW and Kodak raw decoders and to
 * the bzip2 helper, then compares the output with the known image. The usual path is encode, wrap
 * the bytes in DecompressorMem, Open a decoder on its storage, and ask for rows from the top down.
 * Canon, Nikon and Kodak hand out the next row at each call, so their calls must stay in order,
 * while Sony takes a row number. Other tests cut or damage the stream, pass bad sizes, cancel, or
 * set decode limits, and check where the failure shows: at Open or at a certain row.
 */
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/decompress/RavZDecompressorSonyARW.h"
#include "RavZ/foundation/RavZProgress.h"
#include "support/RavTestRawPeers.h"
#include "support/raw_maker_encoders.h"

namespace {

using rav_test::EncodeCanon;

// A smooth image with noise: differences of every size the coders carry.
struct DecompressorMem {
  // Must stay declared before storage: members are initialised in declaration order, and storage
  // is built from this vector's pointer and size. The bytes must also not be resized while a
  // decoder reads them.
  std::vector<uint8_t> bytes;
  RavZStorageMemBrowse storage;
  explicit DecompressorMem(std::vector<uint8_t> b)
      : bytes(std::move(b)), storage(bytes.data(), static_cast<LONG>(bytes.size()))
  {
  }
};

// Decodes every Canon row; answers the rows decoded before the first failure.
int DecodeCanon(RavZStorage& s, int32_t table, int32_t model, int w, int h, std::vector<uint16_t>& out,
                int32_t offset = 0)
{
  // Answers -1 when Open refuses, which callers can tell apart from 0, where Open succeeded but
  // the first row failed.
  RavZDecompressorCanon canon;
  canon.ModelId = model;
  // Three 32-bit words, matching the 12 bytes given to Open: the table number first and the data
  // offset last.
  const int32_t rec[3] = {table, 0, offset};
  if (canon.Open(&s, rec, 12, nullptr) != 0)
    return -1;
  out.assign(static_cast<size_t>(w) * h, 0);
  // Asks for one row per call although the coder works in groups of eight, and repeats the same w
  // and h, since a changed size is refused.
  for (int y = 0; y < h; ++y)
    if (canon.DecodeRows(out.data() + static_cast<size_t>(y) * w, w, h) != 0)
      return y;
  return h;
}

constexpr int32_t kModelLow = 0x01140000;
constexpr int32_t kModelNoLow = 0x01100000;
// Paired below with one stream that has low bits and one that has none, so this id alone cannot
// tell the decoder which kind it is reading.
constexpr int32_t kModelUnknown = 0x7777;

TEST(RavZDecompressorCanon, RoundTripsEveryPairWithAndWithoutLowBits)
{
  // table goes into the decoder's record, while pair is what the encoder uses. They differ where a
  // table number outside 0 to 2 is tried: 7 and -3 are both expected to decode as pair 2.
  struct Case {
    int32_t table;
    int pair;
    int32_t model;
    bool low;
    int w, h;
  };
  const Case cases[] = {
      {0, 0, kModelLow, true, 64, 16},      {1, 1, kModelNoLow, false, 64, 16},
      {2, 2, kModelLow, true, 128, 8},      {7, 2, kModelNoLow, false, 64, 8},
      {-3, 2, kModelNoLow, false, 64, 8},   {0, 0, kModelUnknown, false, 104, 24},
      {1, 1, kModelUnknown, true, 104, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SCOPED_TRACE(c.w);
    const auto img = RavTestNoisyImage(c.w, c.h, c.low ? 12 : 10, static_cast<uint32_t>(c.table + c.w));
    DecompressorMem m(EncodeCanon(img, c.w, c.h, c.pair, c.low, 0));
    std::vector<uint16_t> out;
    ASSERT_EQ(DecodeCanon(m.storage, c.table, c.model, c.w, c.h, out), c.h);
    // Without low bits the 10-bit sample comes out multiplied by four, so 1023 becomes 4092; with
    // them all 12 bits return unchanged.
    for (size_t i = 0; i < img.size(); ++i)
      ASSERT_EQ(out[i], c.low ? img[i] : static_cast<uint16_t>(img[i] * 4)) << i;
  }
}

TEST(RavZDecompressorCanon, RefusesShortRecordAndChangedSizes)
{
  DecompressorMem m(EncodeCanon(RavTestNoisyImage(64, 8, 10, 1), 64, 8, 0, false));
  RavZDecompressorCanon canon;
  const int32_t rec[3] = {0, 0, 0};
  // Eight bytes hold only two of the record's three words.
  EXPECT_EQ(canon.Open(&m.storage, rec, 8, nullptr), -1);
  EXPECT_EQ(canon.Open(nullptr, rec, 12, nullptr), -1);
  ASSERT_EQ(canon.Open(&m.storage, rec, 12, nullptr), 0);
  std::vector<uint16_t> row(64);
  EXPECT_EQ(canon.DecodeRows(row.data(), 64, 8), 0);
  // The first successful call fixes the size, so a later call with another width is refused.
  EXPECT_EQ(canon.DecodeRows(row.data(), 32, 8), -1);
  // Sizes the data cannot hold are refused before anything is allocated.
  RavZDecompressorCanon huge;
  ASSERT_EQ(huge.Open(&m.storage, rec, 12, nullptr), 0);
  std::vector<uint16_t> one(8);
  // 8 times 0x40000000 is 2^33 samples, a product that would wrap to 0 in 32 bits, so the size
  // check has to be made in a wider type.
  EXPECT_EQ(huge.DecodeRows(one.data(), 8, 0x40000000), -1);
}

TEST(RavZDecompressorCanon, TruncatedStreamFailsAtTheGroupNeedingMissingBits)
{
  const int w = 64, h = 32;
  const auto img = RavTestNoisyImage(w, h, 10, 5);
  const auto full = EncodeCanon(img, w, h, 0, false);
  std::vector<uint16_t> out;
  {
    // The uncut stream must decode first; otherwise the failures below would prove nothing about
    // the cut.
    DecompressorMem m(full);
    ASSERT_EQ(DecodeCanon(m.storage, 0, kModelNoLow, w, h, out), h);
  }
  for (size_t cut = 1; cut <= 64 && cut < full.size(); ++cut) {
    DecompressorMem m(std::vector<uint8_t>(full.begin(), full.end() - static_cast<long>(cut)));
    const int rows = DecodeCanon(m.storage, 0, kModelNoLow, w, h, out);
    ASSERT_GE(rows, 0);
    ASSERT_LT(rows, h) << cut;
    // Rows are decoded in groups of eight, so a failure can only show at the start of a group:
    // with 32 rows the count is 0, 8, 16 or 24.
    EXPECT_EQ(rows % 8, 0) << cut;
  }
}

TEST(RavZDecompressorCanon, MissingLowBitAreaFails)
{
  const auto img = RavTestNoisyImage(64, 8, 12, 9);
  auto bytes = EncodeCanon(img, 64, 8, 0, true);
  // The low-bit area read for group 0 lies past the data when the offset
  // points the compressed data to the very end.
  DecompressorMem m(bytes);
  std::vector<uint16_t> out;
  // The answer is 0 and not -1 because Open accepts this offset; the first DecodeRows is what
  // fails.
  EXPECT_EQ(DecodeCanon(m.storage, 0, kModelLow, 64, 8, out, static_cast<int32_t>(bytes.size())), 0);
}

// The coder reconstructs 10-bit samples (the two low bits come from their
// own area): one outside 0 to 1023, which only damaged data gives, fails
// the group of eight rows that holds it and every later one, with and
// without low bits, past either bound; samples at the bounds decode.
TEST(RavZDecompressorCanon, SamplesOutsideTheCodersRangeFailTheirGroup)
{
  const int w = 64, h = 32;
  struct Case {
    int32_t value;  // the coder's 10-bit value at (37, 13)
    bool low;
    int rows;  // rows decoded before the first failure
  };
  // Row 13 lies in the second group, rows 8 to 15, so a bad value leaves exactly the first 8 rows
  // decoded.
  for (const Case& c : {Case{1023, false, h}, Case{0, false, h}, Case{1024, false, 8}, Case{-1, false, 8},
                        Case{1023, true, h}, Case{0, true, h}, Case{1024, true, 8}, Case{-1, true, 8},
                        Case{1100, false, 8}, Case{-512, true, 8}}) {
    SCOPED_TRACE(std::to_string(c.value) + (c.low ? " with low bits" : ""));
    const auto img = RavTestNoisyImage(w, h, c.low ? 12 : 10, 31);
    std::vector<int32_t> values(img.begin(), img.end());
    // With low bits the sample is the coder's value times four plus low bits of 1: 1024 gives 4097
    // and -1 gives -3. The vector is signed 32-bit so that such values reach the encoder intact.
    values[13 * w + 37] = c.low ? c.value * 4 + 1 : c.value;
    const std::vector<uint8_t> stream = rav_test::EncodeCanonValues(values, w, h, 1, c.low, 0);
    DecompressorMem m(stream);
    std::vector<uint16_t> out;
    EXPECT_EQ(DecodeCanon(m.storage, 1, c.low ? kModelLow : kModelNoLow, w, h, out), c.rows);
    // With RAV_WRITE_DECOMPRESSOR_SEEDS=folder the stream past the upper
    // bound is written there as a seed of raw_decompressors (Canon, its
    // size, table 1, the model without low bits, offset 0).
    const char* folder = std::getenv("RAV_WRITE_DECOMPRESSOR_SEEDS");
    if (folder && c.value == 1024 && !c.low) {
      // Width and height are stored less one, here 63 and 31. Both must stay compile-time
      // constants of at most 256, or the braces would reject the narrowing to a byte.
      std::vector<uint8_t> seed = {0, w - 1, 0, h - 1, 0, 1, 1, 0, 0, 0, 0};
      seed.insert(seed.end(), stream.begin(), stream.end());
      std::ofstream(std::string(folder) + "/canon_out_of_range", std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    if (c.rows == h) {
      // For 1023 this is 4092, or 4093 with low bits, which shows that the bound itself is neither
      // clamped nor refused.
      EXPECT_EQ(out[13 * w + 37], static_cast<uint16_t>(c.value * 4 + (c.low ? 1 : 0)));
    }
  }
}

// Reports through rows how far it got: -1 when Open refuses, otherwise the number of rows decoded
// before a failure. The image comes back in either case, with zeros where nothing was written.
std::vector<uint16_t> DecodeNikon(const std::vector<uint8_t>& bytes, const RavZDecompressorNikon::_NikonDecodeParam* p,
                                  int tree, int w, int h, int* rows)
{
  DecompressorMem m(bytes);
  RavZDecompressorNikon nikon;
  std::vector<uint16_t> out(static_cast<size_t>(w) * h);
  *rows = -1;
  if (nikon.Open(&m.storage, p, tree) != 0)
    return out;
  *rows = 0;
  // The break skips the increment, so the failing row is not counted.
  for (int y = 0; y < h; ++y, ++*rows)
    if (nikon.DecodeRows(out.data() + static_cast<size_t>(y) * w, w) != 0)
      break;
  return out;
}

TEST(RavZDecompressorNikon, RoundTripsTreesWithAndWithoutCurve)
{
  const int w = 40, h = 12;
  for (int tree = 0; tree <= 3; ++tree) {
    SCOPED_TRACE(tree);
    const auto img = RavTestNoisyImage(w, h, 12, static_cast<uint32_t>(tree));
    std::vector<int32_t> values(img.begin(), img.end());
    const int32_t zero[4] = {0, 0, 0, 0};
    int rows;
    auto out = DecodeNikon(rav_test::EncodeNikon(values, w, h, tree, 0, zero, nullptr), nullptr, tree, w, h, &rows);
    ASSERT_EQ(rows, h);
    // Without a curve, tree 0 is expected to return samples shifted left by two, so 4095 becomes
    // 16380; trees 1 to 3 return them as they are.
    const int shift = tree == 0 ? 2 : 0;
    for (size_t i = 0; i < img.size(); ++i)
      ASSERT_EQ(out[i], static_cast<uint16_t>(img[i] << shift)) << i;

    // With a record: initial predictors and a curve (whose last entry serves
    // values beyond it).
    RavZDecompressorNikon::_NikonDecodeParam p;
    // Encoder and decoder must start from the same four predictors, since the stream carries
    // differences; four distinct values expose a mix-up between them.
    const int32_t preds[4] = {2048, 1000, 3000, 17};
    std::copy(preds, preds + 4, p.predictors);
    p.curvePresent = 1;
    p.curve.Alloc(5000, true);
    for (int i = 0; i < 5000; ++i)
      p.curve[i] = static_cast<uint16_t>(i * 3 + 1);
    // Entries 4000 to 4999 are filled but no longer valid. A sample of 4050 must therefore use
    // entry 3999 and give 11998, not its own 12151. With a curve the shift for tree 0 does not
    // apply.
    p.curve.SetValidCount(4000);
    out = DecodeNikon(rav_test::EncodeNikon(values, w, h, tree, 0, preds, nullptr), &p, tree, w, h, &rows);
    ASSERT_EQ(rows, h);
    for (size_t i = 0; i < img.size(); ++i)
      ASSERT_EQ(out[i], static_cast<uint16_t>(std::min<int>(img[i], 3999) * 3 + 1)) << i;
  }
}

TEST(RavZDecompressorNikon, SplitRowSwitchesToTheLossyTree)
{
  const int w = 32, h = 120;
  for (int tree : {0, 2}) {
    SCOPED_TRACE(tree);
    const auto img = RavTestNoisyImage(w, h, 12, 77);
    std::vector<int32_t> values(img.begin(), img.end()), recon;
    const int32_t zero[4] = {0, 0, 0, 0};
    // recon receives the values the encoder expects back after its lossy part, so the output is
    // compared with those and not with the image. A split at row 100 leaves 20 of the 120 rows
    // after it.
    const auto bytes = rav_test::EncodeNikon(values, w, h, tree, 100, zero, &recon);
    RavZDecompressorNikon::_NikonDecodeParam p;
    p.splitRow = 100;
    int rows;
    const auto out = DecodeNikon(bytes, &p, tree, w, h, &rows);
    ASSERT_EQ(rows, h);
    const int shift = tree == 0 ? 2 : 0;
    bool lossy = false;
    for (size_t i = 0; i < img.size(); ++i) {
      // A lossy reconstruction may fall below zero, and the decoder is expected to give 0 there.
      ASSERT_EQ(out[i], static_cast<uint16_t>(std::max(recon[i], 0) << shift)) << i;
      lossy = lossy || recon[i] != values[i];
    }
    // Without at least one changed sample the comparison would also pass on a stream that never
    // became lossy.
    EXPECT_TRUE(lossy);
  }
}

TEST(RavZDecompressorNikon, RefusesTreesOutsideZeroToThreeAndFailsTruncated)
{
  DecompressorMem m(std::vector<uint8_t>(64, 0));
  RavZDecompressorNikon nikon;
  for (int t : {-1, 4, 5, 6})
    EXPECT_EQ(nikon.Open(&m.storage, nullptr, t), -1) << t;
  std::vector<uint16_t> row(8);
  // Every Open above was refused, so the decoder has no stream and the row call must fail too.
  EXPECT_EQ(nikon.DecodeRows(row.data(), 8), -1);

  const int w = 48, h = 8;
  const auto img = RavTestNoisyImage(w, h, 12, 3);
  std::vector<int32_t> values(img.begin(), img.end());
  const int32_t zero[4] = {0, 0, 0, 0};
  const auto full = rav_test::EncodeNikon(values, w, h, 1, 0, zero, nullptr);
  for (size_t cut = 1; cut <= 64 && cut < full.size(); ++cut) {
    int rows;
    DecodeNikon(std::vector<uint8_t>(full.begin(), full.end() - static_cast<long>(cut)), nullptr, 1, w, h, &rows);
    // Only the last row is sure to lack data, so the test asks for fewer than h rows and not for
    // an exact count.
    ASSERT_LT(rows, h) << cut;
  }
}

class CancelAfter : public RavZProgress {
 public:
  // True from the very first question, so a decoder stops wherever it first asks.
  bool IsCanceled() override { return true; }
};

TEST(RavZDecompressorSonyARW, RoundTripsWidthsAndPadding)
{
  // The heights cover both sides of rounding up to 16: 100 becomes 112, 112 stays as it is, and 20
  // becomes 32.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 100}, {7, 112}, {6000, 20}}) {
    SCOPED_TRACE(w);
    const auto img = RavTestNoisyImage(w, h, 14, static_cast<uint32_t>(w));
    std::vector<uint16_t> padded;
    DecompressorMem m(rav_test::EncodeSony(img, w, h, &padded));
    RavZDecompressorSonyARW sony;
    ASSERT_EQ(sony.Open(&m.storage, w, h, 0, nullptr), 0);
    const int ph = sony.GetPaddedHeight();
    EXPECT_EQ(ph, (h + 15) / 16 * 16);
    for (int y = 0; y < ph; ++y) {
      const uint16_t* row = sony.DecodeRow(y);
      ASSERT_NE(row, nullptr);
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(row[x], padded[static_cast<size_t>(y) * w + x]) << y << "," << x;
    }
    // This holds for height 112 as well, where the last row belongs to the image and not to
    // padding, so padded must hold zeros there too for the loop above to pass.
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(sony.DecodeRow(ph - 1)[x], 0);  // never written
    EXPECT_EQ(sony.DecodeRow(ph), nullptr);
    EXPECT_EQ(sony.DecodeRow(-1), nullptr);
    // Close succeeds once; a second call finds nothing open and answers -1.
    EXPECT_EQ(sony.Close(), 0);
    EXPECT_EQ(sony.Close(), -1);
  }
}

TEST(RavZDecompressorSonyARW, TruncationAndCancelMakeEveryRowNull)
{
  const int w = 16, h = 16;
  const auto full = rav_test::EncodeSony(RavTestNoisyImage(w, h, 14, 2), w, h, nullptr);
  for (size_t cut = 1; cut <= 64 && cut < full.size(); ++cut) {
    DecompressorMem m(std::vector<uint8_t>(full.begin(), full.end() - static_cast<long>(cut)));
    RavZDecompressorSonyARW sony;
    // For 16 by 16 samples that minimum is 96 bytes. Shorter streams never get as far as
    // DecodeRow.
    if (sony.Open(&m.storage, w, h, 0, nullptr) != 0)
      continue;  // refused up front: fewer bytes than 3 bits a sample
    // Even row 0 is null, although the missing bytes are at the end: the image is decoded as a
    // whole, so one failure spoils all its rows.
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(sony.DecodeRow(y), nullptr) << cut;
  }
  DecompressorMem m(full);
  CancelAfter cancel;
  RavZDecompressorSonyARW sony;
  // Open succeeds despite the cancelling progress object, as the cancel takes effect only when a
  // row is requested.
  ASSERT_EQ(sony.Open(&m.storage, w, h, 0, &cancel), 0);
  EXPECT_EQ(sony.DecodeRow(3), nullptr);
  EXPECT_EQ(sony.DecodeRow(0), nullptr);
  RavZDecompressorSonyARW big;
  EXPECT_EQ(big.Open(&m.storage, 100000, 100000, 0, nullptr), -1);
  // Rounding this height up to a multiple of 16 does not fit a 32-bit int, so Open must refuse it
  // before such a sum can go wrong.
  EXPECT_EQ(big.Open(&m.storage, 1, 0x7FFFFFFF, 0, nullptr), -1);
}

TEST(RavZDecompressorSonyARW, ConcurrentFirstRequestsDecodeOnce)
{
  const int w = 64, h = 48;
  std::vector<uint16_t> padded;
  DecompressorMem m(rav_test::EncodeSony(RavTestNoisyImage(w, h, 14, 8), w, h, &padded));
  RavZDecompressorSonyARW sony;
  ASSERT_EQ(sony.Open(&m.storage, w, h, 0, nullptr), 0);
  std::vector<const uint16_t*> got(4);
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it. Each thread writes its own
  // element of got, so no lock is needed, and the joins below come before any read.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { got[static_cast<size_t>(t)] = sony.DecodeRow(t); });
  for (auto& t : threads)
    t.join();
  for (int t = 0; t < 4; ++t) {
    ASSERT_NE(got[static_cast<size_t>(t)], nullptr);
    // Row t must lie t * w samples after row 0. That holds only if all four threads were given
    // pointers into one decoded image.
    EXPECT_EQ(got[static_cast<size_t>(t)], sony.DecodeRow(0) + t * w);
    EXPECT_EQ(got[static_cast<size_t>(t)][5], padded[static_cast<size_t>(t * w + 5)]);
  }
}

// Answers the rows decoded, or -1 when Open refuses. status is written only when a row fails, so
// callers set it beforehand.
int DecodeKodakCFA(const std::vector<uint8_t>& bytes, int w, int h, std::vector<uint16_t>& out, bool bigEndian = true,
                   int16_t* status = nullptr)
{
  DecompressorMem m(bytes);
  RavZDecompressorKodak k;
  if (k.Open(&m.storage, static_cast<int32_t>(bytes.size()), 32803, w, h, bigEndian) != 0)
    return -1;
  // Eight extra samples hold a marker value, so that a write past the last row can be noticed.
  out.assign(static_cast<size_t>(w) * h + 8, 0xABCD);
  for (int y = 0; y < h; ++y) {
    const int16_t st = k.DecodeRow(out.data() + static_cast<size_t>(y) * w);
    if (st != 0) {
      if (status)
        *status = st;
      return y;
    }
  }
  return h;
}

TEST(RavZDecompressorKodak, CFARoundTripsCompressedAndRawBlocks)
{
  const int w = 300, h = 4;
  auto img = RavTestNoisyImage(w, h, 12, 11);
  // Raw block 1 (columns 256..299): its first byte is 0xD1.
  for (int y = 0; y < h; ++y) {
    img[static_cast<size_t>(y * w + 256)] = 0xD12;
    img[static_cast<size_t>(y * w + 258)] = 0x1AB;
  }
  for (bool be : {true, false}) {
    // The list names the blocks to store raw. A row of 300 splits into block 0, columns 0 to 255,
    // and block 1, the remaining 44.
    const auto bytes = rav_test::EncodeKodakCFA(img, w, h, {1}, be);
    std::vector<uint16_t> out;
    ASSERT_EQ(DecodeKodakCFA(bytes, w, h, out, be), h);
    for (size_t i = 0; i < img.size(); ++i)
      ASSERT_EQ(out[i], img[i]) << i;
    // Nothing is written past the last column of the last row.
    for (size_t i = img.size(); i < out.size(); ++i)
      EXPECT_EQ(out[i], 0xABCD);
  }
  const auto bytes = rav_test::EncodeKodakCFA(img, w, h, {});
  std::vector<uint16_t> out;
  ASSERT_EQ(DecodeKodakCFA(bytes, w, h, out), h);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), out.begin()));
}

TEST(RavZDecompressorKodak, TruncatedRowFailsAndKeepsTheRowCounter)
{
  const int w = 300, h = 3;
  const auto img = RavTestNoisyImage(w, h, 12, 4);
  // Runs once with both blocks of each row compressed and once with both raw, as the two kinds
  // fail with different codes.
  for (const std::vector<int>& raw : {std::vector<int>{}, std::vector<int>{0, 1}}) {
    auto local = img;
    if (!raw.empty())
      for (int y = 0; y < h; ++y)
        local[static_cast<size_t>(y * w)] = 0xE00, local[static_cast<size_t>(y * w + 256)] = 0xE00;
    const auto full = rav_test::EncodeKodakCFA(local, w, h, raw);
    for (size_t cut = 1; cut <= 64; ++cut) {
      std::vector<uint16_t> out;
      int16_t st = 0;
      const int rows = DecodeKodakCFA(std::vector<uint8_t>(full.begin(), full.end() - static_cast<long>(cut)), w, h,
                                      out, true, &st);
      if (rows < 0)
        continue;  // refused up front
      // Compressed blocks end in padding the decoder may never need: cutting
      // only that still decodes.  Any cut of needed bytes fails the last row.
      if (rows == h && raw.empty() && cut <= 3)
        continue;
      // Cuts of up to 64 bytes reach only the last row, so the two rows before it must still
      // decode.
      ASSERT_EQ(rows, h - 1) << cut;
      EXPECT_EQ(st, raw.empty() ? -1 : RAVZ_STG_END_OF_DATA) << cut;
    }
  }
}

TEST(RavZDecompressorKodak, YCbCrPairsAndOddWidth)
{
  // 131 leaves a last column without a partner for its chroma pair, and 300 is wider than 256.
  for (int w : {6, 131, 300}) {
    SCOPED_TRACE(w);
    const int h = 4;
    std::vector<rav_test::KodakPixel> px(static_cast<size_t>(w) * h);
    std::mt19937 rng(static_cast<uint32_t>(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        auto& p = px[static_cast<size_t>(y * w + x)];
        p.y = static_cast<int32_t>(rng() % 2000);
        // The top left pixel of the 2 by 2 group, whose chroma the other three copy: pixel (3, 1)
        // takes it from (2, 0). Filling row by row guarantees that it is set before it is read.
        const auto& g = px[static_cast<size_t>((y & ~1) * w + (x & ~1))];
        p.cb = (x & 1) || (y & 1) ? g.cb : static_cast<int32_t>(rng() % 600) - 300;
        p.cr = (x & 1) || (y & 1) ? g.cr : static_cast<int32_t>(rng() % 600) - 300;
      }
    const auto bytes = rav_test::EncodeKodakYCbCr(px, w, h);
    DecompressorMem m(bytes);
    RavZDecompressorKodak k;
    // 6 selects the YCbCr path, where Open accepts a byte count of 0.
    ASSERT_EQ(k.Open(&m.storage, 0, 6, w, h, true), 0);
    std::vector<RavZDecompressorKodak::KodakYCbCr48> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(k.DecodeRow(row.data()), 0) << y;
      for (int x = 0; x < w; ++x) {
        const auto& p = px[static_cast<size_t>(y * w + x)];
        ASSERT_EQ(row[static_cast<size_t>(x)].y, static_cast<uint16_t>(p.y)) << y << "," << x;
        // Chroma is signed but held in an unsigned field, so -300 is stored as 65236 and the cast
        // brings the sign back.
        ASSERT_EQ(static_cast<int16_t>(row[static_cast<size_t>(x)].cb), p.cb);
        ASSERT_EQ(static_cast<int16_t>(row[static_cast<size_t>(x)].cr), p.cr);
      }
    }
    // The decoder counts its own rows and refuses one beyond the height given to Open.
    EXPECT_EQ(k.DecodeRow(row.data()), -1);
    EXPECT_EQ(k.Close(), 0);
    EXPECT_EQ(k.Close(), -1);
  }
}

TEST(RavZDecompressorKodak, OpenRefusals)
{
  DecompressorMem m(std::vector<uint8_t>(64, 0));
  RavZDecompressorKodak k;
  EXPECT_EQ(k.Open(&m.storage, 64, 2, 8, 8, true), -1);
  EXPECT_EQ(k.Open(&m.storage, 64, 1, 8, 8, true), -1);
  EXPECT_EQ(k.Open(&m.storage, 64, 32803, 1000, 1000, true), -1);  // more than the bytes can hold
  EXPECT_EQ(k.Open(&m.storage, 64, 32803, 0, 8, true), -1);
  // The refusals above leave the object unopened and usable. Once it is open, another Open is
  // refused until Close.
  ASSERT_EQ(k.Open(&m.storage, 64, 32803, 8, 8, true), 0);
  EXPECT_EQ(k.Open(&m.storage, 64, 32803, 8, 8, true), -1);
  // A predictor beyond a shortened curve takes its last entry.
  k.Curve().SetValidCount(2);
  std::vector<uint16_t> row(8);
  EXPECT_EQ(k.DecodeRow(row.data()), 0);
}

TEST(RavZDecompressBzip2, DecodesExactPlanesOnly)
{
  std::vector<uint8_t> plain(5000);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 31 / 7);
  std::vector<char> packed(6000);
  // Capacity on entry, actual packed size on return.
  unsigned int packedSize = static_cast<unsigned int>(packed.size());
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, reinterpret_cast<char*>(plain.data()),
                                     static_cast<unsigned int>(plain.size()), 9, 0, 0),
            BZ_OK);
  // Shrunk before the storage is made, so that the storage ends exactly with the stream and
  // packedSize + 1 asks for a byte that is not there.
  packed.resize(packedSize);
  RavZStorageMemBrowse s(packed.data(), static_cast<LONG>(packed.size()));
  // One byte more than the data, so the case that asks for 5001 has room to write.
  std::vector<uint8_t> out(plain.size() + 1);
  ASSERT_EQ(RavZDecompressorKodak::Bzip2Decompress(&s, packedSize, out.data(), 5000), 0);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
  struct Case {
    int64_t size, dst;
  };
  // The output size must match exactly: 4999 is too small for the stream and 5001 is more than it
  // yields. The other cases shorten, lengthen or empty the input.
  for (const Case& c : {Case{packedSize, 4999}, Case{packedSize, 5001}, Case{packedSize - 1, 5000},
                        Case{packedSize + 1, 5000}, Case{0, 5000}}) {
    // Each call reads on from the current position, so the storage must be rewound first.
    s.Seek(0, RAVZ_SEEK_SET);
    EXPECT_EQ(RavZDecompressBzip2(&s, c.size, out.data(), c.dst), -1) << c.size << " " << c.dst;
  }
  // Flips four bits inside the compressed data; bzip2 keeps a checksum for each block and so can
  // detect this.
  packed[packed.size() / 2] ^= 0x55;
  s.Seek(0, RAVZ_SEEK_SET);
  EXPECT_EQ(RavZDecompressBzip2(&s, packedSize, out.data(), 5000), -1);
}

// Each coder refuses an image above its limits before it allocates or
// decodes: the image of exactly the limit decodes, one pixel less refuses.
TEST(RavZRawDecompressors, ImagesAboveTheDecodeLimitsAreRefused)
{
  const int w = 64, h = 16;
  const auto img10 = RavTestNoisyImage(w, h, 10, 21);
  const auto img12 = RavTestNoisyImage(w, h, 12, 22);
  const std::vector<uint8_t> canon = EncodeCanon(img10, w, h, 0, false);
  const int32_t pred[4] = {0, 0, 0, 0};
  const std::vector<uint8_t> nikon =
      rav_test::EncodeNikon(std::vector<int32_t>(img12.begin(), img12.end()), w, h, 1, 0, pred, nullptr);
  const std::vector<uint8_t> sony = rav_test::EncodeSony(img12, w, h, nullptr);
  const std::vector<uint8_t> kodak = rav_test::EncodeKodakCFA(img12, w, h);
  // Answers the rows decoded under the limits (-1 when Open refuses).
  const auto decode = [&](int coder, const RavZDecodeLimits& limits) {
    std::vector<uint16_t> row(w);
    int rows = 0;
    if (coder == 0) {
      DecompressorMem m(canon);
      RavZDecompressorCanon c;
      c.ModelId = kModelNoLow;
      c.SetLimits(limits);
      const int32_t rec[3] = {0, 0, 0};
      if (c.Open(&m.storage, rec, 12, nullptr) != 0)
        return -1;
      while (rows < h && c.DecodeRows(row.data(), w, h) == 0)
        ++rows;
    } else if (coder == 1) {
      DecompressorMem m(nikon);
      RavZDecompressorNikon n;
      n.SetLimits(limits);
      if (n.Open(&m.storage, nullptr, 1) != 0)
        return -1;
      while (rows < h && n.DecodeRows(row.data(), w) == 0)
        ++rows;
    } else if (coder == 2) {
      DecompressorMem m(sony);
      RavZDecompressorSonyARW s;
      s.SetLimits(limits);
      if (s.Open(&m.storage, w, h, 0, nullptr) != 0)
        return -1;
      while (rows < h && s.DecodeRow(rows) != nullptr)
        ++rows;
    } else {
      DecompressorMem m(kodak);
      RavZDecompressorKodak k;
      k.SetLimits(limits);
      if (k.Open(&m.storage, static_cast<int32_t>(kodak.size()), 32803, w, h, true) != 0)
        return -1;
      while (rows < h && k.DecodeRow(row.data()) == 0)
        ++rows;
    }
    return rows;
  };
  struct Case {
    const char* name;
    int64_t pixels;   // the image as the coder holds it (Sony: padded height)
    int refusedRows;  // rows decoded when one pixel less is allowed
  };
  // The place of refusal depends on when a coder learns the size. Sony and Kodak get it at Open,
  // Canon at the first DecodeRows. Nikon is never told the height, so its total grows by row: 15
  // rows make 960 pixels, within 1023, and the 16th makes 1024.
  const Case cases[] = {{"canon", w * h, 0}, {"nikon", w * h, h - 1}, {"sony", w * 16, -1}, {"kodak", w * h, -1}};
  for (int coder = 0; coder < 4; ++coder) {
    const Case& c = cases[coder];
    SCOPED_TRACE(c.name);
    RavZDecodeLimits limits;
    limits.maxPixels = c.pixels;
    EXPECT_EQ(decode(coder, limits), h);
    limits.maxPixels = c.pixels - 1;
    EXPECT_EQ(decode(coder, limits), c.refusedRows);
    // Back to the defaults, so that the byte limit alone causes the next refusal. At two bytes a
    // sample 1024 pixels need 2048 bytes, and 2047 are allowed.
    limits = RavZDecodeLimits();
    limits.maxBytes = c.pixels * 2 - 1;
    EXPECT_EQ(decode(coder, limits), c.refusedRows);
  }
  // A coder made after the process default changed takes the new default.
  const RavZDecodeLimits previous = RavZDecodeLimits::Default();
  RavZDecodeLimits small;
  small.maxPixels = 1;
  RavZSetDefaultDecodeLimits(small);
  // Constructed while the small default is in force. The default is restored before Open, which
  // still refuses: limits are taken at construction. Restoring it also keeps later tests in this
  // process unaffected.
  RavZDecompressorSonyARW s;
  RavZSetDefaultDecodeLimits(previous);
  DecompressorMem m(sony);
  EXPECT_EQ(s.Open(&m.storage, w, h, 0, nullptr), -1);
}

TEST(RavZDecompressBzip2, SizesAboveTheLimitsBytesAreRefused)
{
  std::vector<uint8_t> plain(3000, 7);
  std::vector<char> packed(4000);
  unsigned int packedSize = static_cast<unsigned int>(packed.size());
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, reinterpret_cast<char*>(plain.data()),
                                     static_cast<unsigned int>(plain.size()), 9, 0, 0),
            BZ_OK);
  RavZStorageMemBrowse s(packed.data(), static_cast<LONG>(packedSize));
  std::vector<uint8_t> out(plain.size());
  RavZDecodeLimits limits;
  limits.maxBytes = 3000;
  EXPECT_EQ(RavZDecompressBzip2(&s, packedSize, out.data(), 3000, limits), 0);
  // The stream and the requested size are unchanged and still correct, so only the limit, one byte
  // short, can cause the refusal.
  limits.maxBytes = 2999;
  s.Seek(0, RAVZ_SEEK_SET);
  EXPECT_EQ(RavZDecompressBzip2(&s, packedSize, out.data(), 3000, limits), -1);
}

}  // namespace
