#include "RavE/makerinputs/RavEISInputBayerNEF.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using rav_test::NikonKind;
using rav_test::WithNikonNote;

struct NefCase {
  const char* name;
  std::string model;
  int width, height, bits;
  RavZByteOrder order;
  int kind;  // the parser's raw data kind
};

// Stored rows of each uncompressed kind, read whole and from an odd column.
TEST(RavEISInputBayerNEF, SeekableRowsEqualTheStoredSamples) {
  const NefCase cases[] = {
      {"12-bit", "NIKON D3X", 40, 18, 12, RavZByteOrder::Big, 0},
      {"14-bit MM", "NIKON D3X", 40, 18, 14, RavZByteOrder::Big, 4},
      {"14-bit II", "NIKON D3X", 40, 18, 14, RavZByteOrder::Little, 4},
      {"16-byte packing", "NIKON D3X", 40, 18, 12, RavZByteOrder::Big, 1},
      {"16-byte packing, 23 wide", "NIKON D3X", 23, 18, 12, RavZByteOrder::Big, 1},
      {"swapped words", "COOLPIX P6000", 40, 12, 12, RavZByteOrder::Little, 0},
  };
  for (const NefCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto img = RavTestNoisyImage(c.width, c.height, c.bits, static_cast<uint32_t>(c.width + c.kind));
    RavTestNefOptions o;
    o.model = c.model;
    o.width = c.width;
    o.height = c.height;
    o.bits = c.bits;
    o.order = c.order;
    o.compression = c.kind == 1 ? 34713 : 1;
    if (c.kind == 1) {
      o.data = rav_test::PackTenIn16(img, c.width, c.height);
    } else if (c.bits == 14) {
      o.data = rav_test::PackWords(img, c.order == RavZByteOrder::Big);
    } else if (c.model == "COOLPIX P6000") {
      o.data = rav_test::PackTwelveSwappedWords(img, c.width, c.height);
    } else {
      o.data = rav_test::PackTwelve(img, c.width, c.height, true);
    }
    MemoryFile file(WithNikonNote(RavTestNefFile(o, nullptr), NikonKind(c.kind)));
    RavEISInputBayerNEF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetLineFormat(), c.kind == 1 ? RavEISInputBayerNEF::kPacked16 : RavEISInputBayerNEF::kUncompressed);
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
    EXPECT_EQ(st, 0);
    // From an odd column; for the packing, columns 5 to 24 read the groups
    // of columns 0 to 29 and deliver exactly 20 samples.
    const int x0 = 5, w = c.width >= 25 ? 20 : c.width - 6;
    const RavZRect narrow(x0, 1, x0 + w, 4);
    EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(img, c.width, x0, 1, w, 3));
    EXPECT_EQ(st, 0);
  }
}

// A D1 NEF: its note is a bare IFD with offsets from the file's TIFF header
// and its EXIF has no ISO speed.  The development takes the ISO, the as-shot
// balance and the serial number ("NO= 20025585" in tag 160) from the note;
// the balance is tag 12's levels (1.9766 and 1.2891 on a real D1 file)
// times the D1's factors, the camera multipliers dcraw gives the file.
TEST(RavEISInputBayerNEF, D1NoteGivesTheDevelopmentTheModelsMultipliers) {
  const int w = 8, h = 8;
  const auto img = RavTestNoisyImage(w, h, 12, 5);
  RavTestNefOptions o;
  o.model = "NIKON D1 ";
  o.width = w;
  o.height = h;
  o.compression = 1;
  o.iso = 0;
  o.data = rav_test::PackTwelve(img, w, h, true);
  rav_test::NikonValues note;
  note.form = rav_test::NikonForm::kBare;
  note.iso = 400;
  note.wbRed = 1.9766;  // stored as 506/256 and 330/256
  note.wbBlue = 1.2891;
  note.serialOld = "NO= 20025585";
  MemoryFile file(WithNikonNote(RavTestNefFile(o, nullptr), note));
  RavEISInputBayerNEF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
  ASSERT_NE(raw, nullptr);
  EXPECT_DOUBLE_EQ(raw->m_doubles29.m_values[2], 4.0);
  EXPECT_EQ(raw->m_wbAsShot.m_valid, 1);
  EXPECT_NEAR(raw->m_wbAsShot.m_redGain, 0.960152, 1e-6);
  EXPECT_NEAR(raw->m_wbAsShot.m_blueGain, 1.041009, 1e-6);
  const RavZTiffExifNikon* nikon = RavZTiffExifNikon::Cast(input.GetImageInfo()->GetTiffExif());
  ASSERT_NE(nikon, nullptr);
  EXPECT_EQ(nikon->GetSerialNumber(), 20025585);
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
  EXPECT_EQ(st, 0);
}

// The word-swapped packing of a row whose width is no multiple of 8 reads
// whole 12-byte groups: the bytes past the stored row count as zero, the
// samples held before them come out whole (the first two pairs of the last
// group take no byte past its ninth).
TEST(RavEISInputBayerNEF, SwappedWordsOfAShortRowStayInTheirBuffer) {
  const int w = 14, h = 4;
  const auto img = RavTestNoisyImage(w, h, 12, 3);
  RavTestNefOptions o;
  o.model = "COOLPIX P6000";
  o.width = w;
  o.height = h;
  o.compression = 1;
  o.data = rav_test::PackTwelveSwappedWords(img, w, h);
  MemoryFile file(WithNikonNote(RavTestNefFile(o, nullptr), NikonKind(0)));
  RavEISInputBayerNEF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_GE(input.GetLineBufferSize(), 12);
  int16_t st = 0;
  const auto rows = ReadInputRows(input, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(rows[static_cast<size_t>(y) * w + x], img[static_cast<size_t>(y) * w + x]);
}

// The two-field layout of the older compact models: even rows in the first
// field, odd rows in the second.
TEST(RavEISInputBayerNEF, TwoFieldModelsInterleaveTheirFields) {
  const int w = 20, h = 18;
  const auto img = RavTestNoisyImage(w, h, 12, 101);
  std::vector<uint16_t> fields;
  for (int parity = 0; parity < 2; ++parity)
    for (int y = parity; y < h; y += 2)
      fields.insert(fields.end(), img.begin() + y * w, img.begin() + (y + 1) * w);
  RavTestNefOptions o;
  o.model = "E5700";
  o.width = w;
  o.height = h;
  o.compression = 1;
  o.data = rav_test::PackTwelve(fields, w, h, true);
  MemoryFile file(WithNikonNote(RavTestNefFile(o, nullptr), NikonKind(0)));
  RavEISInputBayerNEF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetRowsPerStrip(), h / 2);
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
  EXPECT_EQ(st, 0);
}

// Huffman codes 0 to 3: lossless through no curve, lossy through the
// record's curve with a split row after which the after-split tables code.
TEST(RavEISInputBayerNEF, HuffmanRowsEqualTheEncodersValues) {
  struct Case {
    int tree, bits, kind, split;
  };
  const int w = 48, h = 18;
  for (const Case c : {Case{1, 12, 3, 0}, Case{3, 14, 6, 0}, Case{0, 12, 2, 9}, Case{2, 14, 5, 9}}) {
    SCOPED_TRACE(c.tree);
    const bool lossy = c.tree == 0 || c.tree == 2;
    const auto img = RavTestNoisyImage(w, h, c.bits, static_cast<uint32_t>(c.tree + 7));
    const std::vector<int32_t> values(img.begin(), img.end());
    const int32_t zero[4] = {0, 0, 0, 0};
    std::vector<int32_t> recon;
    RavTestNefOptions o;
    o.width = w;
    o.height = h;
    o.bits = c.bits;
    o.data = rav_test::EncodeNikon(values, w, h, c.tree, c.split, zero, &recon);
    std::vector<uint16_t> points;
    if (lossy)
      for (int i = 0; i <= 64; ++i) points.push_back(static_cast<uint16_t>(i * ((1 << c.bits) / 64) * 2 + 3));
    rav_test::NikonValues note = NikonKind(c.kind);
    note.tag150 = RavTestNikonDecodeRecord(lossy, points, c.split);
    RavZDecompressorNikon::_NikonDecodeParam curve;
    RavZTiffExifNikon::DecodeParamsFromBytes(note.tag150->data(), static_cast<int64_t>(note.tag150->size()), 2, true,
                                             c.bits, curve);
    MemoryFile file(WithNikonNote(RavTestNefFile(o, nullptr), note));
    RavEISInputBayerNEF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_TRUE(input.IsSequentialOnly());
    EXPECT_EQ(input.GetDecodeParams().splitRow, c.split);
    std::vector<uint16_t> expected(img.size());
    const int32_t n = curve.curve.GetValidCount();
    for (size_t i = 0; i < img.size(); ++i) {
      const int32_t v = c.split ? recon[i] : values[i];
      expected[i] = lossy ? curve.curve[std::min(v, n - 1)] : static_cast<uint16_t>(v);
    }
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), expected);
    EXPECT_EQ(st, 0);
    const RavZRect narrow(7, 3, 30, 18);
    EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(expected, w, 7, 3, 23, 15));
    EXPECT_EQ(st, 0);
  }
}

// The in-order skip: row 10 first decodes and drops rows 0 to 9, row 5
// afterwards fails until a new pass; a cancel while skipping ends with 1.
TEST(RavEISInputBayerNEF, CodedRowsSkipInOrderAndCancel) {
  const int w = 32, h = 18;
  const auto img = RavTestNoisyImage(w, h, 12, 5);
  const std::vector<int32_t> values(img.begin(), img.end());
  const int32_t zero[4] = {0, 0, 0, 0};
  RavTestNefOptions o;
  o.width = w;
  o.height = h;
  o.data = rav_test::EncodeNikon(values, w, h, 1, 0, zero, nullptr);
  rav_test::NikonValues note = NikonKind(3);
  note.tag150 = RavTestNikonDecodeRecord(false, {}, 0);
  MemoryFile file(WithNikonNote(RavTestNefFile(o, nullptr), note));
  RavEISInputBayerNEF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  const RavZRect image(0, 0, w, h);
  RavZChannelInfo levels{};
  std::vector<uint16_t> line(w);
  ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
  ASSERT_EQ(input.GetLineInternal(&file.storage, line.data(), 17, image, image, levels, levels, 10), 0);
  EXPECT_EQ(line, Crop(img, w, 0, 10, w, 1));
  EXPECT_EQ(input.GetLineInternal(&file.storage, line.data(), 17, image, image, levels, levels, 5), -1);
  input.CloseSequentialRead();
  CancelProgress cancel;
  cancel.cancel = true;
  ASSERT_EQ(input.OpenSequentialRead(nullptr, &cancel), 0);
  EXPECT_EQ(input.GetLineInternal(&file.storage, line.data(), 17, image, image, levels, levels, 3), 1);
  input.CloseSequentialRead();
}

// Model geometry and the refusals of the opening.
TEST(RavEISInputBayerNEF, ModelGeometryAndRefusals) {
  const rav_test::NikonValues coded = NikonKind(3);  // coded: the file needs only a bit a sample
  std::vector<std::unique_ptr<MemoryFile>> files;
  auto open = [&](const std::string& model, int w, int h, int32_t format, RavEISInputBayerNEF& input) {
    RavTestNefOptions o;
    o.model = model;
    o.width = w;
    o.height = h;
    o.data.assign((static_cast<size_t>(w) * h + 7) / 8, 0);
    files.push_back(std::make_unique<MemoryFile>(WithNikonNote(RavTestNefFile(o, nullptr), coded)));
    return input.OpenInternalProfiled(&files.back()->storage, format);
  };
  {
    RavEISInputBayerNEF d3;
    ASSERT_EQ(open("NIKON D3", 4288, 2848, -2, d3), 0);
    RavZRect r;
    d3.GetValidRect(&r);
    EXPECT_EQ(r, RavZRect(15, 6, 4271, 2838));
    d3.GetCropRect(&r);
    EXPECT_EQ(r, RavZRect(2, 0, 4286, 2848));
    double factor = 0;
    EXPECT_EQ(d3.QueryWhiteScale(&factor), RAVE_WHITESCALE_GAIN);
    EXPECT_EQ(factor, 0.9);
  }
  RavEISInputBayerNEF d1x;
  ASSERT_EQ(open("NIKON D1X", 64, 16, -2, d1x), 0);
  EXPECT_EQ(d1x.GetSensorArrangement(), 1);
  RavEISInputBayerNEF refused;
  EXPECT_EQ(open("NIKON D1", 64, 16, -2, refused), -1);  // its text has a trailing blank
  EXPECT_EQ(open("NIKON D3X", 64, 16, 24, refused), -1);
  EXPECT_EQ(open("NIKON D3X", 64, 16, 48, refused), -1);
  // Coded data too short for the image (even with the note after it).
  RavTestNefOptions o;
  o.width = 256;
  o.height = 64;
  o.data.assign(64, 0);
  MemoryFile shortFile(WithNikonNote(RavTestNefFile(o, nullptr), coded));
  EXPECT_EQ(refused.OpenInternalProfiled(&shortFile.storage, -2), -1);
}

}  // namespace
