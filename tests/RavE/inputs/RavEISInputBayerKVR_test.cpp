#include "RavE/inputs/RavEISInputBayerKVR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "RavE/pipeline/RavEImageInfo.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "input_test_support.h"
#include "support/kvr_builder.h"

#include "RavY/RavYThread.h"

namespace {

// An input opened on a fixture held in memory.
struct Kvr {
  explicit Kvr(const KvrBuilder& builder, int32_t format = -2) : file(builder.Build()) {
    status = input.OpenInternalProfiled(&file.storage, format);
  }
  const RavERawInfo& Raw() { return *input.GetImageInfo()->GetRawInfo(); }
  MemoryFile file;
  RavEISInputBayerKVR input;
  int16_t status = -1;
};

KvrBuilderOptions Options(int compression, bool bigEndian = true, int bits = 12) {
  KvrBuilderOptions o;
  o.compression = compression;
  o.bigEndian = bigEndian;
  o.bits = bits;
  return o;
}

KvrBuilderOptions ModelOptions(int model) {
  KvrBuilderOptions o;
  o.modelId = static_cast<uint32_t>(10000 + 10 * model);
  return o;
}

// All lines of a pass over rect (null: the whole image).
std::vector<uint16_t> ReadPass(RavEImageServer& stage, const RavZRect* rect, int16_t* status) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    stage.GetImageRect(&r);
  }
  std::vector<uint16_t> out(static_cast<size_t>(r.Width()) * r.Height());
  *status = stage.OpenSequentialRead(&r, nullptr);
  if (*status != 0) return {};
  for (int32_t y = 0; y < r.Height() && *status == 0; ++y)
    *status = stage.GetLine(out.data() + static_cast<size_t>(y) * r.Width());
  stage.CloseSequentialRead();
  return out;
}

void ExpectSamples(const KvrBuilder& b, const std::vector<uint16_t>& got, const RavZRect& r) {
  ASSERT_EQ(got.size(), static_cast<size_t>(r.Width()) * r.Height());
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)], b.Sample(x, y))
          << "x " << x << " y " << y;
}

// The absolute position of IFD 0's first strip.
int64_t FirstStripOffset(const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif tiff;
  EXPECT_EQ(tiff.Read(&storage), 0);
  RavZBufferINT32U offsets;
  EXPECT_EQ(tiff.GetStripOffsets(offsets, 0), 0);
  return offsets[0];
}

TEST(KvrRows, EveryKindInBothByteOrdersMatchesTheSamples) {
  for (int compression : {1, 32773, 65001}) {
    // Big-endian, little-endian, and big-endian inside a JPEG APP1 segment
    // (strip offsets counting from the segment's TIFF header).
    for (int form = 0; form < 3; ++form) {
      const bool big = form != 1;
      KvrBuilderOptions o = Options(compression, big);
      o.app1Wrapper = form == 2;
      KvrBuilder b(o);
      Kvr k(b);
      ASSERT_EQ(k.status, 0) << compression << " " << form;
      EXPECT_EQ(k.input.GetPixelFormat(), 17);
      EXPECT_EQ(k.input.IsSequentialOnly(), compression == 65001);
      int16_t st = 0;
      const auto got = ReadPass(k.input, nullptr, &st);
      ASSERT_EQ(st, 0) << compression << " " << form;
      ExpectSamples(b, got, RavZRect(0, 0, 64, 32));
    }
  }
}

TEST(KvrRows, StripsAreFoundByRow) {
  for (int compression : {1, 32773}) {
    KvrBuilderOptions o = Options(compression);
    o.strips = 3;
    KvrBuilder b(o);
    Kvr k(b);
    ASSERT_EQ(k.status, 0);
    int16_t st = 0;
    const RavZRect r(3, 9, 40, 25);
    ExpectSamples(b, ReadPass(k.input, &r, &st), r);
    EXPECT_EQ(st, 0);
  }
}

TEST(KvrRows, SixteenBitWordsAreStoredMostSignificantByteFirst) {
  for (bool big : {true, false}) {
    KvrBuilder b(Options(1, big));
    std::vector<uint8_t> bytes = b.Build();
    const int64_t at = FirstStripOffset(bytes);
    bytes[static_cast<size_t>(at)] = 0x0A;
    bytes[static_cast<size_t>(at) + 1] = 0x3C;
    MemoryFile file(bytes);
    RavEISInputBayerKVR input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 16), 0);
    int16_t st = 0;
    const RavZRect r(0, 0, 2, 1);
    const auto got = ReadPass(input, &r, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got[0], 0x0A3C);
    EXPECT_EQ(got[1], b.Sample(1, 0));
  }
}

// A storage that remembers the size of its last read.
class LastReadStorage : public RavZStorageMemBrowse {
 public:
  explicit LastReadStorage(const std::vector<uint8_t>& b) : RavZStorageMemBrowse(b.data(), static_cast<LONG>(b.size())) {}
  int16_t Read(void* dst, LONG& count) override {
    lastRead = count;
    return RavZStorageMemBrowse::Read(dst, count);
  }
  LONG lastRead = 0;
};

TEST(KvrRows, PackedRowsStartAndEndInsideGroups) {
  KvrBuilder b(Options(32773));
  const std::vector<uint8_t> bytes = b.Build();
  LastReadStorage storage(bytes);
  RavEISInputBayerKVR input;
  ASSERT_EQ(input.OpenInternalProfiled(&storage, 17), 0);
  struct Case {
    RavZRect rect;
    LONG bytesRead;
  };
  // Odd start, one sample: one group, its second sample.  Even start, odd
  // width: the last sample is the first of the following group.
  for (const Case& c : {Case{RavZRect(1, 3, 2, 4), 3}, Case{RavZRect(2, 5, 5, 6), 5}, Case{RavZRect(5, 2, 9, 3), 8}}) {
    int16_t st = 0;
    const auto got = ReadPass(input, &c.rect, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(storage.lastRead, c.bytesRead);
    ExpectSamples(b, got, c.rect);
  }
}

TEST(KvrRows, RandomRectanglesOfEveryKind) {
  std::mt19937 random(29);
  for (int compression : {1, 32773, 65001}) {
    KvrBuilder b(Options(compression));
    Kvr k(b);
    ASSERT_EQ(k.status, 0);
    for (int i = 0; i < 40; ++i) {
      const int32_t l = static_cast<int32_t>(random() % 64), t = static_cast<int32_t>(random() % 32);
      const int32_t r = l + 1 + static_cast<int32_t>(random() % (64 - l));
      const int32_t bt = t + 1 + static_cast<int32_t>(random() % (32 - t));
      const RavZRect rect(l, t, r, bt);
      int16_t st = 0;
      const auto got = ReadPass(k.input, &rect, &st);
      ASSERT_EQ(st, 0) << compression;
      ExpectSamples(b, got, rect);
    }
  }
}

// Samples of either depth and the note's black levels go onto the 12-bit
// working scale from the white they are scaled from: the note's white level
// when it scales (below 0x3FFF), else the samples' own (also at 0x3FFF,
// without the tag and at 0).  A sample v becomes (4095 v + w / 2) / w and
// the channel maxima stay 4095; 12-bit samples from a white of 4095 keep
// their values without a table.
TEST(KvrRows, SamplesAndBlackLevelsComeOnTheWorkingScale) {
  struct Case {
    int bits;
    int32_t white;  // -1: no tag
    uint16_t stored[2], delivered[2];
    uint16_t black;
    bool table;
  };
  const Case cases[] = {
      {14, 16000, {16000, 8000}, {4095, 2048}, 1028, true},  {14, 0x3FFF, {16000, 8000}, {3999, 2000}, 1028, true},
      {14, -1, {16000, 8000}, {3999, 2000}, 1028, true},     {14, 0, {16000, 8000}, {3999, 2000}, 1028, true},
      {12, 3800, {3800, 1900}, {4095, 2048}, 260, true},     {12, 2000, {2000, 1000}, {4095, 2048}, 260, true},
      {12, 4095, {3800, 1900}, {3800, 1900}, 260, false},    {12, -1, {3800, 1900}, {3800, 1900}, 260, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, white " + std::to_string(c.white));
    KvrBuilder b(Options(1, true, c.bits));
    if (c.white < 0) {
      b.RemoveNoteTag(126);
    } else {
      b.SetNoteShorts(126, {static_cast<uint16_t>(c.white)});
    }
    const uint16_t other = c.bits == 14 ? 1024 : 256;
    b.SetNoteShorts(512, {other, other, c.black, other});
    std::vector<uint8_t> bytes = b.Build();
    const size_t at = static_cast<size_t>(FirstStripOffset(bytes));
    for (int i = 0; i < 2; ++i) {
      bytes[at + 2 * i] = static_cast<uint8_t>(c.stored[i] >> 8);
      bytes[at + 2 * i + 1] = static_cast<uint8_t>(c.stored[i]);
    }
    MemoryFile file(bytes);
    RavEISInputBayerKVR input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0);
    RavZChannelInfo maxima;
    input.GetChannelInfo(&maxima);
    EXPECT_EQ(maxima.ch[0], 4095);
    EXPECT_EQ(input.IsScalingTableInUse(), c.table);
    int16_t st = 0;
    const RavZRect r(0, 0, 3, 1);
    const auto got = ReadPass(input, &r, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got[0], c.delivered[0]);
    EXPECT_EQ(got[1], c.delivered[1]);
    const int32_t w = c.white >= 1 && c.white < 0x3FFF ? c.white : (1 << c.bits) - 1;
    EXPECT_EQ(got[2], (4095 * b.Sample(2, 0) + w / 2) / w);
    const RavERawInfo* raw = input.GetImageInfo() ? input.GetImageInfo()->GetRawInfo() : nullptr;
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(raw->m_blackLevels.m_valid);
    EXPECT_EQ(raw->m_blackLevels.m_levels[0], (4095 * other + w / 2) / w);
    EXPECT_EQ(raw->m_blackLevels.m_levels[2], (4095 * c.black + w / 2) / w);
  }
}

// A sample beyond the declared depth is damaged data in every coding (a
// 12-bit file's 16-bit words, or its Huffman rows coded with the 14-bit
// code table, whose categories reach further): the row that holds it fails
// as a row that cannot be decoded, whatever the white it is scaled from,
// while the depth's largest sample reads.
TEST(KvrRows, SamplesBeyondTheDepthFailTheirRow) {
  struct Case {
    int compression, bits, kind;
    int32_t white;  // the note's white level
    uint16_t sample;
    bool reads;
  };
  const Case cases[] = {
      {1, 12, 0, 4095, 4095, true},        {1, 12, 0, 4095, 4096, false},     {1, 12, 0, 4095, 0x8000, false},
      {1, 12, 0, 3800, 4095, true},        {1, 12, 0, 3800, 4096, false},     {1, 14, 0, 16383, 16383, true},
      {1, 14, 0, 16383, 16384, false},     {1, 14, 0, 15000, 16384, false},   {65001, 12, 3, 4095, 4095, true},
      {65001, 12, 3, 4095, 4096, false},   {65001, 12, 3, 3800, 16383, false}, {65001, 14, 0, 16383, 16383, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.compression) + ", " + std::to_string(c.bits) + " bits, white " +
                 std::to_string(c.white) + ": " + std::to_string(c.sample));
    KvrBuilderOptions o = Options(c.compression, true, c.bits);
    o.huffmanKind = c.kind;
    KvrBuilder b(o);
    b.SetNoteShorts(126, {static_cast<uint16_t>(c.white)});
    b.SetSample(7, 5, c.sample);
    Kvr k(b);
    ASSERT_EQ(k.status, 0);
    RavZRect image;
    k.input.GetImageRect(&image);
    ASSERT_EQ(k.input.OpenSequentialRead(&image, nullptr), 0);
    std::vector<uint16_t> line(static_cast<size_t>(image.Width()));
    int16_t st = 0;
    int32_t y = 0;
    for (; y < image.Height() && st == 0; ++y) st = k.input.GetLine(line.data());
    k.input.CloseSequentialRead();
    if (c.reads) {
      EXPECT_EQ(st, 0);
    } else {
      EXPECT_EQ(st, -2);
      EXPECT_EQ(y, 6);
    }
  }
}

TEST(KvrOpen, RequestedFormatsAndGain) {
  KvrBuilder b{KvrBuilderOptions{}};
  EXPECT_EQ(Kvr(b, 24).status, -1);
  EXPECT_EQ(Kvr(b, 48).status, -1);
  Kvr k17(b, -2);
  ASSERT_EQ(k17.status, 0);
  EXPECT_EQ(k17.input.GetPixelFormat(), 17);

  struct Case {
    uint32_t tag61;  // exposure scale x 8192
    bool valid;
    uint16_t maximum;
    double stored;
  };
  // (A factor of 2.5, not more: the writer's calculator gives blue 6.9
  // times green at 2500 K, and 4 times that would leave the 2500 K blue too
  // few output levels for the note to be taken.)
  for (const Case& c : {Case{8192, false, 4095, 1.0}, Case{20480, true, 3481, 2.125},
                        Case{static_cast<uint32_t>(1.2 * 8192), true, 3868, 0.0}}) {
    KvrBuilder g{KvrBuilderOptions{}};
    g.SetNoteLongs(61, {c.tag61});
    Kvr k(g);
    ASSERT_EQ(k.status, 0);
    double scale = 0;
    EXPECT_EQ(k.input.GetWhiteScale(&scale), c.valid);
    EXPECT_EQ(scale, 1.0);
    RavZChannelInfo maxima;
    k.input.GetChannelInfo(&maxima);
    for (uint16_t m : maxima.ch) EXPECT_EQ(m, c.maximum) << c.tag61;
    if (c.stored > 0) {
      EXPECT_NEAR(k.Raw().m_exposureScale.m_value, c.stored, 1e-9);
    }
  }
}

TEST(KvrOpen, SensitivityAndColourSpaceOfTheShot) {
  for (uint16_t iso : {uint16_t{400}, uint16_t{0}}) {
    KvrBuilderOptions o;
    o.iso = iso;
    Kvr k{KvrBuilder(o)};
    ASSERT_EQ(k.status, 0);
    const auto& s = k.Raw().m_doubles29;
    EXPECT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_values[0], 1.5);
    EXPECT_EQ(s.m_values[1], 1.2);
    EXPECT_EQ(s.m_values[2], iso == 400 ? 4.0 : 1.0);
    EXPECT_EQ(k.Raw().m_codeTexts[RAVE_RAWINFO_CODETEXT_SHOT_COLORSPACE].m_code, 0);
    EXPECT_EQ(k.Raw().m_codeTexts[RAVE_RAWINFO_CODETEXT_COMMENT].m_code, -1);
  }
}

class KvrModels : public ::testing::Test {
 protected:
  void SetUp() override {
    RavZTiffExifKorvel::SetModelEnableFlag8(1);
    RavZTiffExifKorvel::SetModelEnableFlag9(1);
    RavZTiffExifKorvel::SetModelEnableFlag10(1);
    RavZTiffExifKorvel::SetModelEnableFlag11(1);
    RavZTiffExifKorvel::SetModelEnableFlag12(1);
    RavZTiffExifKorvel::SetModelEnableFlag13(1);
  }
  void TearDown() override { RavZTiffExifKorvel::ResetModelEnableFlags(); }
};

TEST_F(KvrModels, GeometryActiveAreaAndCrop) {
  KvrBuilder big(ModelOptions(4));
  big.SetNoteShorts(56, {8, 4});
  big.SetNoteShorts(57, {100, 100});
  Kvr k(big);
  ASSERT_EQ(k.status, 0);
  RavZRect valid, crop;
  k.input.GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(8, 4, 64, 32));
  k.input.GetCropRect(&crop);
  EXPECT_EQ(crop, RavZRect(0, 0, 64, 32));

  Kvr two{KvrBuilder(ModelOptions(2))};
  ASSERT_EQ(two.status, 0);
  two.input.GetCropRect(&crop);
  EXPECT_EQ(crop, RavZRect(0, 0, 64, 28));
  Kvr ten{KvrBuilder(ModelOptions(10))};
  ASSERT_EQ(ten.status, 0);
  ten.input.GetCropRect(&crop);
  EXPECT_EQ(crop, RavZRect(0, 2, 3896, 2616));
  EXPECT_STREQ(static_cast<const char*>(ten.Raw().m_modelText), kRavEKvrModelText10_stub);

  KvrBuilder missing{KvrBuilderOptions{}};
  missing.RemoveNoteTag(57);
  EXPECT_EQ(Kvr(missing).status, -1);
}

TEST_F(KvrModels, CameraSettingsMapToOrderedLevels) {
  const int32_t expected[7] = {1, 3, 5, 2, 4, 0, 6};
  for (uint16_t v = 0; v < 8; ++v) {
    KvrBuilder b{KvrBuilderOptions{}};
    b.SetNoteShorts(31, {v});
    b.SetNoteShorts(32, {v});
    b.SetNoteShorts(33, {v});
    Kvr k(b);
    ASSERT_EQ(k.status, 0);
    const RavERawInfo& r = k.Raw();
    if (v < 7) {
      EXPECT_EQ(r.m_saturationLevel.m_value, expected[v]);
      EXPECT_EQ(r.m_contrastLevel.m_value, expected[v]);
      EXPECT_EQ(r.m_sharpnessLevel.m_value, expected[v]);
    } else {
      EXPECT_FALSE(r.m_saturationLevel.m_valid);
      EXPECT_FALSE(r.m_contrastLevel.m_valid);
      EXPECT_FALSE(r.m_sharpnessLevel.m_valid);
    }
  }
  KvrBuilder b{KvrBuilderOptions{}};
  b.SetNoteShorts(31, {0xFFFF});
  Kvr k(b);
  EXPECT_EQ(k.Raw().m_saturationLevel.m_value, 3);
}

TEST_F(KvrModels, WhiteBalancePresetsByModel) {
  Kvr one{KvrBuilder(ModelOptions(1))};
  ASSERT_EQ(one.status, 0);
  const double kelvins[4] = {5295, 7593, 6188, 2785};
  for (int p = 0; p < 4; ++p) {
    EXPECT_TRUE(one.Raw().m_presets[p].m_wb.m_valid);
    EXPECT_EQ(one.Raw().m_presets[p].m_wb.m_kelvin, kelvins[p]);
  }
  EXPECT_TRUE(one.Raw().m_presets[7].m_wb.m_valid);

  // The early firmware divides fixed gains by the tag-542 gains.
  KvrBuilderOptions o = ModelOptions(3);
  o.software = kRavEKvrFirstFirmwareText_stub;
  KvrBuilder fw(o);
  fw.SetNoteBytes(542, {0x40, 0x00, 0x20, 0x00, 0x20, 0x00, 0x30, 0x00});  // r 2, g 1, b 1.5
  Kvr firmware(fw);
  ASSERT_EQ(firmware.status, 0);
  const RavERawInfoWB& p0 = firmware.Raw().m_presets[0].m_wb;
  EXPECT_NEAR(p0.m_redGain, 2.481617188 / 2.0, 1e-9);
  EXPECT_NEAR(p0.m_blueGain, 1.619254818 / 1.5, 1e-9);
  EXPECT_EQ(p0.m_kelvin, 5705);
  EXPECT_FALSE(firmware.Raw().m_presets[4].m_wb.m_valid);

  // The later group pairs light sources with gain records by code.
  Kvr later{KvrBuilder(ModelOptions(12))};
  ASSERT_EQ(later.status, 0);
  for (int p = 0; p < 8; ++p) EXPECT_TRUE(later.Raw().m_presets[p].m_wb.m_valid) << p;
  EXPECT_EQ(later.Raw().m_presets[3].m_wb.m_kelvin, kKvrPresets[3].kelvin);

  // An unsupported model fails the opening.
  RavZTiffExifKorvel::ResetModelEnableFlags();
  EXPECT_EQ(Kvr(KvrBuilder(ModelOptions(9))).status, -1);
}

// The as-shot gains of tag 513, unity without the tag; a tag that is there
// but cannot be read fails (the DNG input takes the same presets).
TEST_F(KvrModels, AsShotGainsNeedAReadableTag) {
  struct Case {
    std::vector<uint8_t> tag;  // empty: no tag 513
    int16_t status;
    double red, blue;
  };
  for (const Case& c : {Case{{0x40, 0, 0x20, 0, 0x20, 0, 0x30, 0}, 0, 2.0, 1.5}, Case{{}, 0, 1.0, 1.0},
                        Case{{0x40, 0, 0, 0, 0, 0, 0x30, 0}, -1, 0, 0}, Case{{0x40, 0, 0x20, 0, 0x20, 0}, -1, 0, 0}}) {
    KvrBuilder b{KvrBuilderOptions{}};
    if (c.tag.empty()) {
      b.RemoveNoteTag(513);
    } else {
      b.SetNoteBytes(513, c.tag);
    }
    MemoryFile file(b.Build());
    RavZTiffExifKorvel note;
    ASSERT_EQ(note.Read(&file.storage), 0);
    RavERawInfo raw;
    ASSERT_EQ(RavEKvrSetWBPresets(&raw, &note), c.status) << c.tag.size();
    if (c.status != 0) continue;
    EXPECT_EQ(raw.m_wbAsShot.m_redGain, c.red);
    EXPECT_EQ(raw.m_wbAsShot.m_blueGain, c.blue);
  }
}

TEST_F(KvrModels, UnknownPatternOpensWithoutStrips) {
  KvrBuilderOptions o;
  o.unknownCfa = true;
  o.compression = 1;
  Kvr k{KvrBuilder(o)};
  ASSERT_EQ(k.status, 0);
  EXPECT_EQ(k.input.GetBayerPattern(), -1);
  EXPECT_EQ(k.input.GetCompression(), -1);
  EXPECT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), -3);
  EXPECT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), -4);

  KvrBuilderOptions g;
  g.cfaCode = 3;
  Kvr bggr{KvrBuilder(g)};
  EXPECT_EQ(bggr.input.GetBayerPattern(), 3);
}

TEST(KvrHuffman, PassesRunForwardOnly) {
  KvrBuilder b(Options(65001));
  Kvr k(b);
  ASSERT_EQ(k.status, 0);
  RavZRect image;
  k.input.GetImageRect(&image);
  const RavZRect from10(0, 10, 64, 32);
  RecordingProgress progress;
  ASSERT_EQ(k.input.OpenSequentialRead(&from10, &progress), 0);
  std::vector<uint16_t> line(64);
  RavZChannelInfo black{}, maxima{};
  // A cancel while rows are dropped.
  progress.cancel = true;
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, from10, black, maxima, 10), 1);
  progress.cancel = false;
  ASSERT_EQ(k.input.GetLine(line.data()), 0);
  EXPECT_EQ(k.input.GetRowsDecoded(), 11);
  ExpectSamples(b, line, RavZRect(0, 10, 64, 11));
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, from10, black, maxima, 5), -1);
  // A second pass while one is open: -5, and its decoder is gone.
  EXPECT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), -5);
  EXPECT_FALSE(k.input.HasDecoder());
  EXPECT_EQ(k.input.CloseSequentialRead(), 0);
  // A new pass starts at the top again.
  int16_t st = 0;
  ExpectSamples(b, ReadPass(k.input, nullptr, &st), image);
  EXPECT_EQ(st, 0);
}

// Huffman data in strips coded one by one give the samples of the file's
// single-stream form at every strip count (one that divides the rows and
// ones that leave a shorter last strip), depth and number of slots, for the
// whole image and for requests that start inside a later strip, whose
// strips above are never loaded (and below the request's rows at most the
// other slots' strips are).
TEST(KvrHuffman, StripsCodedOneByOneGiveTheSingleStreamsSamples) {
  for (const int bits : {12, 14}) {
    KvrBuilderOptions single = Options(65001, true, bits);
    single.height = 40;
    Kvr one{KvrBuilder(single)};
    ASSERT_EQ(one.status, 0);
    for (const int strips : {2, 3, 5, 20}) {
      KvrBuilderOptions o = single;
      o.strips = strips;
      const KvrBuilder b(o);
      for (const int32_t processors : {1, 2, 4}) {
        SCOPED_TRACE("bits " + std::to_string(bits) + " strips " + std::to_string(strips) + " processors " +
                     std::to_string(processors));
        RavYSetProcessorCountForTest(processors);
        Kvr k{b};
        ASSERT_EQ(k.status, 0);
        for (const RavZRect& r : {RavZRect(0, 0, 64, 40), RavZRect(5, 23, 61, 37), RavZRect(0, 39, 64, 40)}) {
          int16_t st = 0, st1 = 0;
          const auto got = ReadPass(k.input, &r, &st);
          ASSERT_EQ(st, 0);
          ASSERT_EQ(got, ReadPass(one.input, &r, &st1));
          ASSERT_EQ(st1, 0);
          if (bits == 12) ExpectSamples(b, got, r);
          const int32_t rowsPerStrip = (40 / strips + (40 % strips != 0) + 1) & ~1;
          const int32_t first = r.top / rowsPerStrip;
          const int32_t stripCount = (40 + rowsPerStrip - 1) / rowsPerStrip;
          // The strips of the request's rows, and ahead of them no more
          // than the other slots hold.
          const int32_t touched = (r.bottom - 1) / rowsPerStrip - first + 1;
          const int32_t slots = std::min({stripCount, processors, 4});
          EXPECT_GE(k.input.GetStripsLoaded(), touched) << r.top;
          EXPECT_LE(k.input.GetStripsLoaded(), std::min(stripCount - first, touched + slots - 1)) << r.top;
          EXPECT_EQ(k.input.GetStripSlots(), 0);  // the pass's threads ended with it
        }
      }
    }
  }
  RavYSetProcessorCountForTest(0);
}

// Rows still go forward within a pass: a row of a strip already left, or one
// already served, is refused (-1); a second pass starts anew.
TEST(KvrHuffman, StripRowsGoForward) {
  KvrBuilderOptions o = Options(65001);
  o.strips = 4;
  const KvrBuilder b(o);
  Kvr k{b};
  ASSERT_EQ(k.status, 0);
  ASSERT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), 0);
  EXPECT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), -5);
  ASSERT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), 0);
  EXPECT_GE(k.input.GetStripSlots(), 1);
  std::vector<uint16_t> line(64);
  const RavZRect image(0, 0, 64, 32);
  RavZChannelInfo black, maxima;
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, image, black, maxima, 17), 0);
  EXPECT_EQ(line[3], b.Sample(3, 17));
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, image, black, maxima, 17), -1);
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, image, black, maxima, 5), -1);
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, image, black, maxima, 31), 0);
  EXPECT_EQ(line[60], b.Sample(60, 31));
  EXPECT_EQ(k.input.CloseSequentialRead(), 0);
  int16_t st = 0;
  ExpectSamples(b, ReadPass(k.input, nullptr, &st), image);
  EXPECT_EQ(st, 0);
}

// One stream cut into byte runs is not a file of strips coded one by one:
// its second strip starts inside a row pair's bits and does not decode into
// its rows, so its first row fails as damaged data; a strip table too short
// for the image's rows fails the opening.
TEST(KvrHuffman, StripsThatDoNotDecodeAloneFail) {
  KvrBuilderOptions o = Options(65001);
  o.strips = 2;
  o.huffmanByteRuns = true;
  Kvr k{KvrBuilder(o)};
  ASSERT_EQ(k.status, 0);
  ASSERT_EQ(k.input.OpenSequentialRead(nullptr, nullptr), 0);
  std::vector<uint16_t> line(64);
  const RavZRect image(0, 0, 64, 32);
  RavZChannelInfo black, maxima;
  for (int32_t row = 0; row < 16; ++row)
    ASSERT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, image, black, maxima, row), 0) << row;
  EXPECT_EQ(k.input.GetLineInternal(&k.file.storage, line.data(), 17, image, image, black, maxima, 16), -2);
  EXPECT_EQ(k.input.CloseSequentialRead(), 0);

  KvrBuilderOptions few = Options(65001);
  few.strips = 2;
  KvrBuilder b(few);
  b.SetIfd0Shorts(278, {8});  // 8 rows per strip: 32 rows need 4 strips
  Kvr short_{b};
  EXPECT_NE(short_.status, 0);
}

TEST(KvrHuffman, CutStreamFailsWithoutReadingPastTheStrip) {
  KvrBuilder full(Options(65001));
  const std::vector<uint8_t> whole = full.Build();
  const int64_t start = FirstStripOffset(whole);
  KvrBuilderOptions o = Options(65001);
  o.firstStripByteCount = 64 * 32 / 8 + 8;
  KvrBuilder b(o);
  const std::vector<uint8_t> bytes = b.Build();
  WatchedStorage storage(bytes, start + o.firstStripByteCount);
  RavEISInputBayerKVR input;
  ASSERT_EQ(input.OpenInternalProfiled(&storage, 17), 0);
  storage.watching = true;
  ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
  std::vector<uint16_t> line(64);
  int16_t st = 0;
  int32_t rows = 0;
  while (rows < 32 && (st = input.GetLine(line.data())) == 0) ++rows;
  EXPECT_EQ(st, -2);
  EXPECT_LT(rows, 32);
  EXPECT_FALSE(storage.readPastLimit);
  input.CloseSequentialRead();

  // A strip too short for the image is refused at the opening.
  KvrBuilderOptions tiny = Options(65001);
  tiny.firstStripByteCount = 64 * 32 / 8 - 1;
  EXPECT_EQ(Kvr(KvrBuilder(tiny)).status, -1);
}

TEST(KvrOpen, StripsMustHoldTheDeclaredRows) {
  for (int compression : {1, 32773}) {
    KvrBuilder b(Options(compression));
    std::vector<uint8_t> bytes = b.Build();
    const int64_t rowBytes = compression == 1 ? 128 : 96;
    // StripOffsets (one LONG in IFD 0's entry) moved so that the strip ends
    // one byte after the file.
    const uint8_t entry[8] = {0x01, 0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01};
    const auto it = std::search(bytes.begin(), bytes.end(), entry, entry + 8);
    ASSERT_NE(it, bytes.end());
    const uint32_t moved = static_cast<uint32_t>(bytes.size() - 32 * rowBytes + 1);
    const size_t at = static_cast<size_t>(it - bytes.begin()) + 8;
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(moved >> (24 - 8 * i));
    MemoryFile file(bytes);
    RavEISInputBayerKVR input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, 17), -1) << compression;
    // One byte earlier the strip fits.
    for (int i = 0; i < 4; ++i)
      file.bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>((moved - 1) >> (24 - 8 * i));
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0) << compression;
  }
}

// IFD 0's entry of tag set to value (SHORT or LONG as the entry is) in a
// fixture file.
void PatchIfd0(std::vector<uint8_t>& bytes, uint16_t tag, uint32_t value) {
  const bool big = bytes[0] == 'M';
  auto get = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{bytes[at + i]} << (big ? 8 * (n - 1 - i) : 8 * i);
    return v;
  };
  auto put = [&](size_t at, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (big ? 8 * (n - 1 - i) : 8 * i));
  };
  const size_t ifd = get(4, 4);
  for (uint32_t i = 0; i < get(ifd, 2); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (get(e, 2) != tag) continue;
    put(e + 8, get(e + 2, 2) == 3 ? 2 : 4, value);
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

// A strip's declared byte count must be what its rows need (up to a few
// bytes of padding), and the strip must lie after the header and inside
// the file: otherwise a damaged tag would read other bytes as pixels.
TEST(KvrOpen, StripTagsMustAgreeWithTheLayout) {
  struct Case {
    const char* what;
    int compression;
    uint16_t tag;  // 0: none patched
    uint32_t value;
    int64_t countDelta;  // added to the true first strip byte count
    bool opens;
  } const cases[] = {
      {"as written", 1, 0, 0, 0, true},
      {"padded", 32773, 0, 0, 8, true},
      {"padded too much", 32773, 0, 0, 9, false},
      {"count short", 1, 0, 0, -1, false},
      {"packed strips read as 16-bit", 32773, 259, 1, 0, false},
      {"16-bit strips read as packed", 1, 259, 32773, 0, false},
      {"14 bits in packed strips", 32773, 258, 14, 0, false},
      {"narrower image", 1, 256, 56, 0, false},
      {"shorter image", 32773, 257, 16, 0, false},
      {"strip over the header", 1, 273, 0, 0, false},
      {"strip at byte 4", 32773, 273, 4, 0, false},
  };
  for (const Case& c : cases) {
    KvrBuilderOptions o = Options(c.compression);
    o.firstStripByteCount = (c.compression == 1 ? 64 * 2 : 96) * 32 + c.countDelta;
    std::vector<uint8_t> bytes = KvrBuilder(o).Build();
    if (c.tag) PatchIfd0(bytes, c.tag, c.value);
    MemoryFile file(bytes);
    RavEISInputBayerKVR input;
    const int16_t st = input.OpenInternalProfiled(&file.storage, 17);
    EXPECT_EQ(st == 0, c.opens) << c.what << ": " << input.GetOpenFault();
    EXPECT_EQ(input.GetOpenFault().empty(), c.opens) << c.what;
  }
}

TEST(KvrEmbedded, JpegBytesFromTheirAbsolutePositions) {
  for (bool wrapped : {false, true}) {
    KvrBuilderOptions o;
    o.app1Wrapper = wrapped;
    o.width = 16;
    o.height = 8;
    KvrBuilder b(o);
    Kvr k(b);
    ASSERT_EQ(k.status, 0) << wrapped;
    RavZBufferINT8U preview, ifd2, thumb;
    ASSERT_EQ(k.input.ReadEmbeddedJpeg(&preview, 0x100), 0) << wrapped;
    ASSERT_EQ(k.input.ReadEmbeddedJpeg(&ifd2, 0x1000), 0);
    ASSERT_EQ(k.input.ReadEmbeddedJpeg(&thumb, 0x1), 0);
    // The note's preview is IFD 2's picture; both are whole JPEG streams.
    ASSERT_EQ(preview.GetValidCount(), ifd2.GetValidCount());
    EXPECT_TRUE(std::equal(preview.GetData(), preview.GetData() + preview.GetValidCount(), ifd2.GetData()));
    for (const RavZBufferINT8U* j : {&preview, &thumb}) {
      const int32_t n = j->GetValidCount();
      ASSERT_GT(n, 4);
      EXPECT_EQ((*j)[0], 0xFF);
      EXPECT_EQ((*j)[1], 0xD8);
      EXPECT_EQ((*j)[n - 2], 0xFF);
      EXPECT_EQ((*j)[n - 1], 0xD9);
    }
    EXPECT_NE(thumb.GetValidCount(), preview.GetValidCount());
    EXPECT_EQ(k.input.ReadEmbeddedJpeg(&thumb, 0), -1);
  }
  KvrBuilder huge{KvrBuilderOptions{}};
  huge.SetNoteLongs(3, {0x7FFFFFF0});
  huge.SetNoteLongs(4, {64});
  Kvr k(huge);
  ASSERT_EQ(k.status, 0);
  RavZBufferINT8U out;
  EXPECT_EQ(k.input.ReadEmbeddedJpeg(&out, 0x100), -1);
  EXPECT_EQ(out.GetData(), nullptr);
}

// The content key follows the maker note; the same bytes give the same key.
TEST(KvrOpen, KeyFollowsTheNoteAndRawReadParametersComeFromIt) {
  auto keyOf = [](const KvrBuilder& b) {
    Kvr k(b);
    RavZCacheManKey key;
    EXPECT_EQ(k.input.GetCacheManKey(&key, nullptr, nullptr), 0);
    return key.GetValue();
  };
  KvrBuilder b{KvrBuilderOptions{}};
  KvrBuilder changed{KvrBuilderOptions{}};
  changed.SetNoteShorts(32, {4});
  EXPECT_EQ(keyOf(b), keyOf(b));
  EXPECT_NE(keyOf(b), keyOf(changed));

  Kvr k(b);
  ASSERT_EQ(k.status, 0);
  EXPECT_EQ(k.input.MakeUpRawReadParam(nullptr), 0);
  RavBRawReadParam record;
  const double kelvin = 5000, tint = 0;
  record.SetWB(6, nullptr, nullptr, &kelvin, &tint);
  const RavBRawReadParam before(record);
  EXPECT_EQ(k.input.MakeUpRawReadParam(&record), 0);
  EXPECT_FALSE(record.IsEqual(before));
}

TEST(KvrFormat, CheckerFace) {
  RavEISInputBayerKVR input;
  RavZFileFormatChecker* checker = &input;
  RavZString name;
  checker->GetFormatName(&name);
  EXPECT_STREQ(static_cast<const char*>(name), "KVR");
  EXPECT_EQ(checker->GetHeaderSize(), 512);
  KvrBuilder b{KvrBuilderOptions{}};
  const std::vector<uint8_t> bytes = b.Build();
  EXPECT_TRUE(checker->CheckHeader(bytes.data(), static_cast<int64_t>(bytes.size())));
  EXPECT_FALSE(checker->CheckHeader(bytes.data(), 100));
  MemoryFile file(bytes);
  int64_t end = 0;
  EXPECT_TRUE(checker->Probe(&file.storage, &end));
  EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
  RavZFileFormatChecker* made = checker->CreateInstance();
  ASSERT_NE(made, nullptr);
  delete made;  // through the checker face: the whole input goes
}

}  // namespace
