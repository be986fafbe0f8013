// What every maker input shares: the header checks of the format-check
// face, the colour of a stored sample and the packing spans.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/inputs/RavEISInputBayerBase.h"

namespace {

// 512 bytes starting with head, with text at offset at (when given).
std::vector<uint8_t> Header(const std::vector<uint8_t>& head, const std::string& text = "", int at = 0,
                            const std::string& text2 = "", int at2 = 0) {
  std::vector<uint8_t> b(512, 0x20);
  std::copy(head.begin(), head.end(), b.begin());
  if (!text.empty()) std::memcpy(b.data() + at, text.data(), std::min<size_t>(text.size(), 512 - at));
  if (!text2.empty()) std::memcpy(b.data() + at2, text2.data(), std::min<size_t>(text2.size(), 512 - at2));
  return b;
}

TEST(RavEMakerFrame, HeaderChecks) {
  const std::vector<uint8_t> ii = {'I', 'I', 0x2A, 0};
  const std::vector<uint8_t> mm = {'M', 'M', 0, 0x2A};
  const std::vector<uint8_t> ciff = {0x49, 0x49, 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 2, 0};
  std::vector<uint8_t> ciffOther = ciff;
  ciffOther[14] = 1;
  std::vector<uint8_t> ciffZero = ciff;
  ciffZero[14] = 0;
  const struct {
    int32_t type;
    std::vector<uint8_t> bytes;
    bool pass;
    const char* what;
  } cases[] = {
      {202, Header(ciff), true, "CRW's 16 bytes"},
      {202, Header(ciffOther), false, "another heap version"},
      {202, Header(ciffZero), true, "zero version bytes"},
      {203, Header(mm, "Canon EOS-1D", 499), true, "Canon EOS-1D at 499"},
      {203, Header(mm, "Canon EOS-1D", 500), false, "Canon EOS-1D at 500"},
      {203, Header(ii, "Canon EOS-1D", 100), false, "little-endian raw TIFF"},
      {204, Header({'I', 'I', 0x2A, 0, 16, 0, 0, 0, 'C', 'R'}), true, "CR at 8"},
      {204, Header({'I', 'I', 0x2A, 0, 16, 0, 0, 0, 'C', 'X'}), false, "no CR"},
      {212, Header(mm, "NIKON", 506), true, "NIKON at 506"},
      {212, Header(ii, "NIKON", 507), false, "NIKON at 507"},
      {212, Header({'X', 'X'}, "NIKON", 10), false, "no byte order"},
      {332, Header(ii, "SONY", 20, "DSLR-A", 100), true, "SONY before DSLR-A"},
      {332, Header(ii, "DSLR-A", 20, "SONY", 100), true, "SONY after DSLR-A"},
      {332, Header(mm, "SONY", 20, "DSLR-A", 100), false, "big-endian"},
      {332, Header(ii, "SONY", 20, "DSLR-A", 506), false, "DSLR-A at 506"},
      {322, Header(ii, "SONY", 20, "DSC-R1", 100), true, "DSC-R1"},
      {322, Header(ii, "SONY", 20, "DSLR-A", 100), false, "an ARW as SR2"},
      {222, Header({'I', 'I', 'R', 'O'}), true, "IIRO"},
      {222, Header({'M', 'M', 'O', 'R'}), true, "MMOR"},
      {222, Header({'I', 'I', 'R', 'S'}), false, "IIRS without its text"},
      {222, Header({'I', 'I', 'R', 'S'}, "OLYMPUS DIGITAL CAMERA", 489), true, "IIRS, text at 489"},
      {222, Header({'I', 'I', 'R', 'S'}, "OLYMPUS DIGITAL CAMERA", 490), false, "IIRS, text at 490"},
      {222, Header({'I', 'I', 'R', 'X'}, "OLYMPUS DIGITAL CAMERA", 40), false, "another signature"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(c.type));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->CheckHeader(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.pass) << c.what;
  }
  // Fewer bytes than the header size never pass.
  std::unique_ptr<RavEISInputBayerBase> nef(RavECreateMakerInput(212));
  const auto full = Header(mm, "NIKON", 20);
  EXPECT_FALSE(nef->CheckHeader(full.data(), 511));
}

// The colour of a stored sample: the pattern code XOR the 2 x 2 phase,
// within its family of four.
TEST(RavEMakerFrame, PatternCodesGiveTheColourOfEverySample) {
  const struct {
    int32_t code;
    int32_t even[2];
    int32_t odd[2];
  } cases[] = {{1, {1, 0}, {3, 2}}, {2, {2, 3}, {0, 1}}, {5, {5, 4}, {7, 6}}, {11, {11, 10}, {9, 8}}};
  for (const auto& c : cases) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(RavECFACodeAt(x, 0, c.code), c.even[x]) << c.code;
      EXPECT_EQ(RavECFACodeAt(x + 2, 3, c.code), c.odd[x]) << c.code;
    }
  }
  EXPECT_EQ(RavECFACodeAt(0, 0, 12), -1);
}

// The spans a request reads: whole triples from an odd column, whole
// ten-in-16 groups around any columns.
TEST(RavEMakerFrame, PackingSpans) {
  const RavEPacked12Span odd = RavEPacked12SpanOf(5, 4);
  EXPECT_TRUE(odd.oddStart);
  EXPECT_EQ(odd.offset, 6);  // the triple of columns 4 and 5
  EXPECT_EQ(odd.bytes, 8);   // columns 5..8: 3 + 3 + 2 bytes
  const RavETenIn16Span ten = RavETenIn16SpanOf(5, 20);
  EXPECT_EQ(ten.offset, 0);
  EXPECT_EQ(ten.bytes, 48);  // columns 0..29
  EXPECT_EQ(ten.skip, 5);
  EXPECT_EQ(RavETenIn16RowBytes(13), 32);
  // A failed skip, a cancel and an earlier row.
  int32_t decoded = 0;
  int32_t drops = 0;
  EXPECT_EQ(RavESkipRowsTo(decoded, 4, nullptr, [&]() -> int16_t { return ++drops == 3 ? -7 : 0; }), -7);
  EXPECT_EQ(decoded, 2);
  EXPECT_EQ(RavESkipRowsTo(decoded, 1, nullptr, [] { return int16_t{0}; }), -1);
}

}  // namespace
