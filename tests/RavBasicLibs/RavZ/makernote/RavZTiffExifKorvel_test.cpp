/*
 * Checks the Korvel note parser against files that KvrBuilder makes in memory. A test sets options
 * or replaces single note tags, builds the file and reads it through a plain TIFF object, which
 * attaches the parser by way of the maker note factory. The attached parser belongs to that TIFF
 * object, so the object has to stay in scope while the parser is used. Factory table and model
 * enable flags are static state, which the fixture resets around each of its tests. Answers turns
 * many getter results into one text, so that byte orders, the APP1 wrapper and the DNG form can be
 * compared as a whole.
 */
#include "RavZ/makernote/RavZTiffExifKorvel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "support/kvr_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KorvelTest : public ::testing::Test {
 protected:
  // Clearing comes before registering, so that the Korvel parser is the one entry these tests put
  // in the table. The enable flags are reset as well, because a test that switches on model 9
  // would otherwise change what later tests see as supported.
  void SetUp() override {
    RavZMakerNoteFactoryClear();
    RavZTiffExifKorvelRegister();
    RavZTiffExifKorvel::ResetModelEnableFlags();
  }
  void TearDown() override {
    RavZMakerNoteFactoryClear();
    RavZTiffExifKorvel::ResetModelEnableFlags();
  }
  // Reads a file through a plain TIFF object and returns the attached parser.
  static RavZTiffExifKorvel* ReadNote(const Bytes& file, RavZTiffExif& plain) {
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    if (plain.Read(&storage) != 0) return nullptr;
    RavZTiffExif* note = plain.GetMakerNoteObject().Get();
    if (note == nullptr || note->GetClassType() != 30) return nullptr;
    return static_cast<RavZTiffExifKorvel*>(note);
  }
};

// The result is the position of the note's IFD: 6 after "ZOT", 0, "MM" and 10 after "KORVEL ", 0,
// "MM". The two-byte entry count behind the header must be there as well, which is why 7 and 11
// bytes are refused where 8 and 12 are accepted.
TEST_F(KorvelTest, NoteHeaders) {
  struct Case {
    Bytes bytes;
    int32_t expected;
    bool big;
  };
  const Case cases[] = {
      {{'Z', 'O', 'T', 0, 'M', 'M', 0, 1}, 6, true},
      {{'Z', 'O', 'T', 0, 'I', 'I', 1, 0}, 6, false},
      {{'K', 'O', 'R', 'V', 'E', 'L', ' ', 0, 'M', 'M', 0, 1}, 10, true},
      {{'Z', 'O', 'X', 0, 'M', 'M', 0, 1}, -1, true},
      {{'Z', 'O', 'T', 0, 'M', 'M', 0}, -1, true},
      {{'K', 'O', 'R', 'V', 'E', 'L', ' ', 0, 'M', 'M', 0}, -1, true},
  };
  for (const auto& c : cases) {
    // The flag starts as the opposite of the expected order, so a function that recognised the
    // header but never set the flag would fail. For refused headers its value is not checked.
    bool big = !c.big;
    EXPECT_EQ(RavZTiffExifKorvel::CheckNoteHeader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &big),
              c.expected);
    if (c.expected > 0) {
      EXPECT_EQ(big, c.big);
    }
    RavZTiffExifKorvel k;
    EXPECT_EQ(k.CheckMakerNoteHeader(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.expected);
    if (c.expected > 0) {
      EXPECT_EQ(k.GetMakerNoteByteOrder(), c.big);
    }
  }
}

TEST_F(KorvelTest, KvrHeader) {
  Bytes b(512, 0);
  b[0] = b[1] = 'M';
  std::memcpy(&b[200], "KORVEL", 6);
  EXPECT_TRUE(RavZTiffExifKorvel::CheckKVRHeader(b.data(), 512));
  // The same bytes with a stated length one short are refused: 512 bytes are the least the check
  // accepts here.
  EXPECT_FALSE(RavZTiffExifKorvel::CheckKVRHeader(b.data(), 511));
  Bytes ii = b;
  ii[0] = ii[1] = 'I';
  EXPECT_FALSE(RavZTiffExifKorvel::CheckKVRHeader(ii.data(), 512));
  Bytes late(512, 0);
  late[0] = late[1] = 'M';
  // The text fills bytes 506 to 511, so it lies wholly inside the 512 bytes and is still not
  // accepted. Where the text stands matters, not just that it is there.
  std::memcpy(&late[506], "KORVEL", 6);
  EXPECT_FALSE(RavZTiffExifKorvel::CheckKVRHeader(late.data(), 512));
}

TEST_F(KorvelTest, PlainReadAttachesParserInBothOrders) {
  for (bool big : {true, false}) {
    KvrBuilderOptions o;
    o.bigEndian = big;
    KvrBuilder builder(o);
    const Bytes file = builder.Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr) << big;
    int32_t index = 0;
    EXPECT_EQ(k->GetCameraModelIndex(index), 0);
    EXPECT_EQ(index, 4);
    double r = 0, b = 0, g = 0;
    EXPECT_EQ(k->GetWBGains0201(r, b, g), 0);
    // Gains are given relative to green, so green reads 1.0 and red and blue are plain ratios to
    // it.
    EXPECT_DOUBLE_EQ(g, 1.0);
    EXPECT_DOUBLE_EQ(r, 2.0);
    EXPECT_DOUBLE_EQ(b, 1.5);
    uint16_t levels[4];
    EXPECT_EQ(k->GetLevels0200(levels), 0);
    EXPECT_EQ(levels[3], 256);
    uint16_t w = 0, h = 0;
    EXPECT_EQ(k->GetTag0039(w, h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> presets;
    EXPECT_EQ(k->GetRecords022D(presets), 0);
    EXPECT_EQ(presets.size(), 9u);
    std::vector<RavZTiffExifKorvel::_KVR_LIGHTSOURCE> lights;
    EXPECT_EQ(k->GetTag022C(lights), 0);
    EXPECT_EQ(lights.size(), 10u);
    std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets;
    ASSERT_EQ(k->GetModeParamSets021A(sets), 0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].modeKey, 19);
    EXPECT_EQ(sets[0].matrixIndex, 0);
    EXPECT_EQ(sets[0].subValue, 5);
    // Here matrixIndex is 0 and toneIndex is -1: 0 names the first matrix of a list, so it can't
    // be used to say that there is no index.
    EXPECT_EQ(sets[0].toneIndex, -1);
    RavZPixelDefects defects;
    EXPECT_EQ(k->GetDefectList(defects), 0);
    EXPECT_EQ(defects.GetCount(), 2);
    EXPECT_TRUE(defects.IsDefect(10, 4));
    EXPECT_TRUE(defects.IsDefect(20, 8));
    EXPECT_FALSE(defects.IsDefect(10, 5));
    EXPECT_EQ(defects.GetLineCount(8), 1);
    uint8_t table[4096];
    EXPECT_EQ(k->GetTable0402(table), 0);
  }
}

TEST_F(KorvelTest, DNGPrivateDataGivesTheSameValues) {
  KvrBuilder builder;
  Bytes note = builder.BuildNote();
  // Private data: "KORVEL ",0,"MM" then the note IFD at 10 (offsets from byte 0).
  const Bytes priv = {'K', 'O', 'R', 'V', 'E', 'L', ' ', 0, 'M', 'M'};
  // The note's own header has 6 bytes and the private data header 10, so everything behind the
  // header moves by 4 and the block grows by the same amount.
  Bytes shifted(note.size() + 4, 0);
  std::memcpy(shifted.data(), priv.data(), priv.size());
  // Rebuild: header 10 bytes, then the note from byte 6 moved to 10; offsets
  // in the IFD are fixed up by +4.
  std::memcpy(shifted.data() + 10, note.data() + 6, note.size() - 6);
  const uint16_t n = static_cast<uint16_t>((shifted[10] << 8) | shifted[11]);
  for (uint16_t i = 0; i < n; ++i) {
    // The IFD starts at 10 with its two-byte count, so the entries of 12 bytes begin at 12: entry
    // 0 at 12, entry 1 at 24.
    uint8_t* e = shifted.data() + 12 + i * 12;
    const uint16_t type = static_cast<uint16_t>((e[2] << 8) | e[3]);
    const uint32_t count = (uint32_t{e[4]} << 24) | (uint32_t{e[5]} << 16) | (uint32_t{e[6]} << 8) | e[7];
    // Types 3 and 8 are 16-bit values and type 4 is 32-bit; anything else is taken as one byte per
    // value. A note tag of a wider type, such as a rational, would need its own size here before
    // its offset could be judged.
    const uint32_t size = count * (type == 3 || type == 8 ? 2 : type == 4 ? 4 : 1);
    // Values of up to four bytes stand in the entry itself. Two shorts take 4 bytes and must be
    // left alone, as adding 4 would change the value; four shorts take 8 bytes, so their field is
    // an offset and a 200 there becomes 204.
    if (size <= 4) continue;
    uint32_t off = (uint32_t{e[8]} << 24) | (uint32_t{e[9]} << 16) | (uint32_t{e[10]} << 8) | e[11];
    off += 4;
    e[8] = static_cast<uint8_t>(off >> 24);
    e[9] = static_cast<uint8_t>(off >> 16);
    e[10] = static_cast<uint8_t>(off >> 8);
    e[11] = static_cast<uint8_t>(off);
  }
  RavZTiffExifKorvel k;
  ASSERT_EQ(k.ReadNoteFromPrivateData(RavZByteView(shifted.data(), shifted.size())), 0);
  double r = 0, b = 0, g = 0;
  k.GetWBGains0201(r, b, g);
  EXPECT_DOUBLE_EQ(r, 2.0);
  int32_t index = 0;
  EXPECT_EQ(k.GetCameraModelIndex(index), 0);
  EXPECT_EQ(index, 4);
}

TEST_F(KorvelTest, NoteLessFileGivesMissingAnswers) {
  KvrBuilderOptions o;
  o.withNote = false;
  const Bytes file = KvrBuilder(o).Build();
  RavZTiffExifKorvel k;
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  ASSERT_EQ(k.Read(&storage), 0);
  int32_t index = 0;
  EXPECT_EQ(k.GetCameraModelIndex(index), -1);
  double r = 0, b = 0, g = 0;
  // Without a note some getters fail and others answer with a neutral value. Gains of 1.0 come
  // with status 0, so a caller can't tell from this status that the tag was missing.
  EXPECT_EQ(k.GetWBGains0201(r, b, g), 0);
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_EQ(k.GetTag0037(), -1);
  EXPECT_DOUBLE_EQ(k.GetTag003DScaled(), 1.0);
  // The levels start at 1 so that the 0 below proves that the array is cleared even though the
  // call fails.
  uint16_t levels[4] = {1, 1, 1, 1};
  EXPECT_EQ(k.GetLevels0200(levels), -1);
  EXPECT_EQ(levels[0], 0);
  uint8_t table[4096];
  EXPECT_EQ(k.GetTable0402(table), -1);
}

TEST_F(KorvelTest, MalformedTagsFail) {
  KvrBuilder builder;
  builder.SetNoteBytes(513, {0x40, 0, 0, 0, 0, 0, 0x30, 0});       // zero green sum
  Bytes huffman(53, 0);  // kind 3 needs 59 bytes
  huffman[1] = 3;
  builder.SetNoteBytes(544, huffman);
  builder.SetNoteBytes(557, Bytes{200, 0, 1, 2});                   // count beyond the bytes
  builder.SetNoteBytes(539, {0, 50, 1, 2});                         // 50 matrices in 2 bytes
  builder.SetNoteBytes(538, {0x7F, 0xFF, 0, 128});                  // field count beyond the bytes
  builder.SetNoteBytes(1026, Bytes(4095, 0));
  builder.SetNoteBytes(1024, {0xFF, 0xFF, 0, 1});
  // All the broken tags go into one file, which also shows that they don't keep the note from
  // being attached or the other getters from being called.
  const Bytes file = builder.Build();
  RavZTiffExif plain;
  RavZTiffExifKorvel* k = ReadNote(file, plain);
  ASSERT_NE(k, nullptr);
  double r = 0, b = 0, g = 0;
  // Red and blue are 0x4000 and 0x3000 here but the greens add up to 0, which can't serve as a
  // divisor. The getter falls back to gains of 1.0 and reports success, unlike the length errors
  // below, which give -1.
  EXPECT_EQ(k->GetWBGains0201(r, b, g), 0);
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(g, 1.0);
  RavZTiffExifKorvel::_KVR_HUFFMAN_TABLE t;
  EXPECT_EQ(k->GetTag0220(t), -1);
  std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> presets;
  EXPECT_EQ(k->GetRecords022D(presets), -1);
  int32_t count = 0;
  std::vector<std::vector<double>> list;
  EXPECT_EQ(k->GetColorMatrixList021B(count, list), -1);
  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets;
  EXPECT_EQ(k->GetModeParamSets021A(sets), -1);
  uint8_t table[4096];
  EXPECT_EQ(k->GetTable0402(table), -1);
  RavZPixelDefects defects;
  EXPECT_EQ(k->GetDefectList(defects), -1);
}

TEST_F(KorvelTest, MatricesAndMixes) {
  KvrBuilder builder;
  // Values 1..9 (in units of 1/8192) stored in the file's order read back
  // reversed by the 8,5,2,7,4,1,6,3,0 placement.
  std::vector<uint8_t> m;
  for (int k = 0; k < 9; ++k) {
    // The values run from -300 to 500 in steps of 100, so negative numbers and zero are covered
    // and no two are equal, which a check of the placement needs.
    const int16_t v = static_cast<int16_t>((k + 1) * 100 - 400);
    // The cast to unsigned comes before the shift so that the high byte is that of the two's
    // complement form: -300 is 0xFED4 and is stored as FE, D4.
    m.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    m.push_back(static_cast<uint8_t>(v));
  }
  builder.SetNoteBytes(540, m, 8);
  const Bytes file = builder.Build();
  RavZTiffExif plain;
  RavZTiffExifKorvel* k = ReadNote(file, plain);
  ASSERT_NE(k, nullptr);
  double out[9];
  ASSERT_EQ(k->GetColorMatrix021C(out), 0);
  const int order[9] = {8, 5, 2, 7, 4, 1, 6, 3, 0};
  // The first stored value, -300, must land in out[8] as -300/8192, about -0.0366, and the last,
  // 500, in out[0] as about 0.061.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[order[i]], ((i + 1) * 100 - 400) / 8192.0, 1.0 / 8192);

  double mix[9];
  EXPECT_EQ(RavZTiffExifKorvel::GetMonochromeMixMatrix(1, 0, mix), 0);
  // The factors 0, 0 and 1 leave the third row of the mix, so each of its entries must be 77/256,
  // about 0.3008. The first two rows are not tested here.
  for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(mix[j] * 0 + mix[3 + j] * 0 + mix[6 + j] * 1, 77.0 / 256);
  // An index of 9 is not reported as an error: the status stays 0 and the matrix comes back all
  // zero.
  EXPECT_EQ(RavZTiffExifKorvel::GetMonochromeMixMatrix(1, 9, mix), 0);
  for (double v : mix) EXPECT_EQ(v, 0.0);

  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets(2);
  sets[0].modeKey = 19;
  sets[0].matrixIndex = 5;  // outside the list
  sets[1].modeKey = 19;
  sets[1].matrixIndex = 0;
  std::vector<std::vector<double>> list = {std::vector<double>(9, 0.5)};
  int32_t position = -1;
  // Both sets carry key 19. The first names matrix 5 in a list of one, so the search passes over
  // it and takes the second. The position reported is that of the set, 1, and not that of its
  // matrix, 0.
  EXPECT_EQ(RavZTiffExifKorvel::FindModeMatrix(sets, 19, list, out, position), 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(out[4], 0.5);
  EXPECT_EQ(RavZTiffExifKorvel::FindModeMatrix(sets, 20, list, out, position), -1);
}

TEST_F(KorvelTest, Models) {
  EXPECT_TRUE(RavZTiffExifKorvel::IsSupportedModelIndex(7));
  EXPECT_FALSE(RavZTiffExifKorvel::IsSupportedModelIndex(9));
  // The flag is static and so holds for every parser object until ResetModelEnableFlags, which
  // TearDown calls.
  RavZTiffExifKorvel::SetModelEnableFlag9(1);
  EXPECT_TRUE(RavZTiffExifKorvel::IsSupportedModelIndex(9));
  EXPECT_TRUE(RavZTiffExifKorvel::IsSupportedModelIndex(14));
  EXPECT_FALSE(RavZTiffExifKorvel::IsSupportedModelIndex(16));
  EXPECT_FALSE(RavZTiffExifKorvel::IsSupportedModelIndexAbove1(1));
  // The group's lower bound is exclusive: 11 is outside and 15 inside.
  EXPECT_FALSE(RavZTiffExifKorvel::IsModelIndexGroup11To15(11));
  EXPECT_TRUE(RavZTiffExifKorvel::IsModelIndexGroup11To15(15));

  const struct {
    uint32_t id;
    int32_t value;
    int16_t status;
  } cases[] = {{10010, 0, 0}, {10120, 0, 0}, {10050, -1, -1}};
  for (const auto& c : cases) {
    KvrBuilderOptions o;
    o.modelId = c.id;
    KvrBuilder builder(o);
    // Tag 79 is 0x4F, the very tag that the getter reads. It is removed so that the answer has to
    // come from the model: 10010 gives 0 with status 0, 10050 gives -1 with status -1. The
    // starting value of 99 shows that the output is written in both cases.
    builder.RemoveNoteTag(79);
    const Bytes file = builder.Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    int32_t v = 99;
    EXPECT_EQ(k->GetTag004F(v, 0), c.status) << c.id;
    EXPECT_EQ(v, c.value) << c.id;
  }
}

TEST_F(KorvelTest, CameraDataEnd) {
  const Bytes file = KvrBuilder().Build();
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  int64_t end = 0;
  ASSERT_EQ(RavZTiffExifKorvel::GetCameraDataEnd(&storage, end), 0);
  EXPECT_EQ(end, static_cast<int64_t>(file.size()));

  Bytes broken = file;
  // FF D9 is the JPEG end marker. Clearing its second byte leaves the file size as it was, so the
  // failure comes from looking at the preview's last bytes and not from its length.
  broken.back() = 0;  // preview no longer ends in FF D9
  RavZStorageMemBrowse s2(broken.data(), static_cast<LONG>(broken.size()));
  EXPECT_EQ(RavZTiffExifKorvel::GetCameraDataEnd(&s2, end), -1);

  // Another maker's Make text.
  Bytes nikon = file;
  const auto at = std::search(nikon.begin(), nikon.end(), std::begin("KORVEL"), std::end("KORVEL"));
  ASSERT_NE(at, nikon.end());
  std::memcpy(&*at, "NIKON\0", 7);
  RavZStorageMemBrowse s3(nikon.data(), static_cast<LONG>(nikon.size()));
  EXPECT_EQ(RavZTiffExifKorvel::GetCameraDataEnd(&s3, end), -1);
}

TEST_F(KorvelTest, WriterRowsAndCfa) {
  for (uint8_t code = 0; code < 4; ++code) {
    KvrBuilderOptions o;
    o.cfaCode = code;
    o.compression = 32773;
    const Bytes file = KvrBuilder(o).Build();
    RavZTiffExif plain;
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    ASSERT_EQ(plain.Read(&storage), 0);
    EXPECT_EQ(plain.GetCompression(0), 32773);
    int32_t columns = 0, rows = 0;
    RavZBufferINT8U pattern;
    // For the four codes, the pattern's size of 2 x 2 is checked here, not the colours in it.
    EXPECT_EQ(plain.GetCFAPattern(&columns, &rows, pattern), 0);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 2);
  }
  KvrBuilderOptions o;
  o.compression = 32773;
  KvrBuilder builder(o);
  const Bytes row = builder.PackedRow(3);
  for (int x = 0; x < o.width; ++x) {
    // Unpack at even and odd x by the 12-bit packing formulas.
    const size_t at = static_cast<size_t>(x / 2 * 3);
    const uint16_t s = (x % 2 == 0) ? static_cast<uint16_t>((row[at] << 4) | (row[at + 1] >> 4))
                                    : static_cast<uint16_t>(((row[at + 1] & 15) << 8) | row[at + 2]);
    EXPECT_EQ(s, builder.Sample(x, 3)) << x;
  }
}

// Writes each value as two bytes, high byte first, with negative ones in two's complement: -256
// becomes FF 00. The bytes suit a builder left in its big-endian form.
Bytes BE16(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) {
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

TEST_F(KorvelTest, WBAdjustSteps) {
  using Steps = RavZTiffExifKorvel::_KVR_WBADJUST_STEPS;
  const Steps defaults;
  Bytes zeroFactor = BE16({8192, 8192, 0, 8192, 8192, 8192, 8192, 8192, 0});
  Bytes negative = BE16({8192, 8192, 8192, 8192, -8192, 8192, 8192, 8192, 0});
  // Missing, short, a zero factor and a negative factor all give the defaults.
  for (int variant = 0; variant < 4; ++variant) {
    KvrBuilder builder;
    if (variant == 0) builder.RemoveNoteTag(546);
    // The tag needs 18 bytes: eight 16-bit factors and two bytes for the steps. With 17 bytes of
    // 0x20 the factors would read as 0x2020 / 8192, about 1.004, which is a usable value, so the
    // missing byte alone brings the defaults.
    if (variant == 1) builder.SetNoteBytes(546, Bytes(17, 0x20));
    if (variant == 2) builder.SetNoteBytes(546, zeroFactor);
    if (variant == 3) builder.SetNoteBytes(546, negative);
    const Bytes file = builder.Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    Steps s;
    // Wrong values are put in first, in the steps and in `raw`, so that the checks prove that
    // defaults are really written and the raw bytes emptied.
    s.f[0] = 9;
    s.steps[0] = 9;
    Bytes raw = {1};
    EXPECT_EQ(k->GetWBAdjustSteps0222(&s, &raw), 0) << variant;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.f[i], defaults.f[i]) << variant;
    EXPECT_EQ(s.f[0], 1.016);
    EXPECT_EQ(s.f[7], 0.97);
    EXPECT_EQ(s.steps[0], 0);
    EXPECT_EQ(s.steps[1], 0);
    EXPECT_TRUE(raw.empty());
    EXPECT_EQ(k->GetWBAdjustSteps0222(nullptr), -1);
  }
  const Bytes file = KvrBuilder().Build();
  RavZTiffExif plain;
  RavZTiffExifKorvel* k = ReadNote(file, plain);
  ASSERT_NE(k, nullptr);
  Steps s;
  Bytes raw;
  ASSERT_EQ(k->GetWBAdjustSteps0222(&s, &raw), 0);
  // Factors are in units of 1/8192, so 8360 reads as about 1.0205. The steps are signed, as the -2
  // below shows.
  EXPECT_DOUBLE_EQ(s.f[0], 8360 / 8192.0);
  EXPECT_DOUBLE_EQ(s.f[7], 7950 / 8192.0);
  EXPECT_EQ(s.steps[0], 1);
  EXPECT_EQ(s.steps[1], -2);
  EXPECT_EQ(raw.size(), 18u);
}

TEST_F(KorvelTest, CountedBlobsStayInsideTheirTag) {
  KvrBuilder builder;
  // 547: two sets; set 1 has two points.
  Bytes points = BE16({2, 1, 256, 512, 768, -256, 0, 256, 2});
  const Bytes set1 = BE16({256, 0, 0, 0, 256, 0, 512, 0, 0, 0, 512, -128});
  points.insert(points.end(), set1.begin(), set1.end());
  builder.SetNoteBytes(547, points);
  // 1028: three 2-byte records.
  builder.SetNoteBytes(1028, {0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6});
  const Bytes file = builder.Build();
  RavZTiffExif plain;
  RavZTiffExifKorvel* k = ReadNote(file, plain);
  ASSERT_NE(k, nullptr);
  std::vector<RavZVector3> src, dst;
  ASSERT_EQ(k->GetFineColorPoints0223(1, src, dst), 0);
  ASSERT_EQ(src.size(), 2u);
  ASSERT_EQ(dst.size(), 2u);
  EXPECT_EQ(src[0].x, 1.0);
  EXPECT_EQ(src[1].y, 1.0);
  EXPECT_EQ(dst[0].x, 2.0);
  EXPECT_EQ(dst[1].z, -0.5);
  ASSERT_EQ(k->GetFineColorPoints0223(0, src, dst), 0);
  EXPECT_EQ(src.size(), 1u);
  EXPECT_EQ(src[0].z, 3.0);
  EXPECT_EQ(dst[0].x, -1.0);
  EXPECT_EQ(k->GetFineColorPoints0223(2, src, dst), -1);
  EXPECT_EQ(k->GetFineColorPoints0223(-1, src, dst), -1);
  int32_t count = 0;
  std::vector<Bytes> list;
  ASSERT_EQ(k->GetTag0404Records(count, list), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[2], (Bytes{5, 6}));
  ASSERT_EQ(k->GetBlockArray0403(count, list), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[1][0], 255);
  ASSERT_EQ(k->GetTag0406Records(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size(), 4096u);

  // Counts that claim more than the tag holds fail, also where the size
  // would overflow 32 bits.
  const struct {
    uint16_t tag;
    // The counts at the start ask for more than follows: 32767 points of 12 bytes would need
    // 393204 bytes in a tag of 16, and two records of 4 bytes need 16 bytes where 15 are given.
    Bytes bytes;
  } bad[] = {
      {547, BE16({1, 0x7FFF, 0, 0, 0, 0, 0, 0})},
      {547, Bytes(15, 0)},
      {1027, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
      {1028, {0, 0, 0, 4, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7}},
      {1030, {0, 0, 0x10, 0, 0, 0, 0, 0}},
      {1030, {0, 0, 0x10, 0, 0, 0, 0, 1, 0}},
  };
  // For tag 1027 both counts are 0xFFFFFFFF. Their product wraps to 1 in 32 bits, and with 8
  // header bytes that would seem to fit the ten bytes given, so the size has to be worked out in a
  // wider type or by division. For tag 1030 a count of zero records is a failure too, not an empty
  // list.
  for (const auto& c : bad) {
    KvrBuilder b;
    b.SetNoteBytes(c.tag, c.bytes);
    const Bytes f = b.Build();
    RavZTiffExif p;
    RavZTiffExifKorvel* n = ReadNote(f, p);
    ASSERT_NE(n, nullptr);
    int16_t st = 0;
    switch (c.tag) {
      case 547: st = n->GetFineColorPoints0223(0, src, dst); break;
      case 1027: st = n->GetBlockArray0403(count, list); break;
      case 1028: st = n->GetTag0404Records(count, list); break;
      default: st = n->GetTag0406Records(list); break;
    }
    EXPECT_EQ(st, -1) << c.tag;
  }
}

TEST_F(KorvelTest, WhiteBalanceCalculatorAndPresets) {
  {
    KvrBuilder builder;
    // Preset 1 equals the reference gains: it lies at the reference light.
    builder.SetNoteBytes(525, BE16({kKvrReferenceRed, 8192, 8192, kKvrReferenceBlue}));
    const Bytes file = builder.Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    RavZWBCalc calc;
    ASSERT_TRUE(k->SetupWBCalc(calc));
    double rg = 0, bg = 0;
    ASSERT_EQ(calc.TempTintToGain(&rg, &bg, 5500.0, 0.0), 0);
    EXPECT_NEAR(rg, kKvrReferenceRed / 8192.0, 1e-6);
    EXPECT_NEAR(bg, kKvrReferenceBlue / 8192.0, 1e-6);
    double r = 0, b = 0, g = 0, kelvin = 0, tint = 1;
    ASSERT_EQ(k->GetWBPresetGains020D(r, b, g, kelvin, tint), 0);
    EXPECT_DOUBLE_EQ(r, kKvrReferenceRed / 8192.0);
    EXPECT_DOUBLE_EQ(b, kKvrReferenceBlue / 8192.0);
    EXPECT_NEAR(kelvin, 5500.0, 1.0);
    EXPECT_NEAR(tint, 0.0, 1e-4);
    // The builder's shade preset: the temperature it was made for.
    ASSERT_EQ(k->GetWBPresetGains020E(r, b, g, kelvin, tint), 0);
    // Presets follow the tag numbers from 525: tag 0x020E is 526 and so entry 1, and 0x0214 is
    // 532, entry 7.
    EXPECT_DOUBLE_EQ(r, kKvrPresets[1].red / 8192.0);
    EXPECT_NEAR(kelvin, kKvrPresets[1].kelvin, 5.0);
  }
  {
    // Degenerate primaries: no calculator, gains still given with 0 K, 0 tint.
    KvrBuilder builder;
    // Eighteen zero bytes are nine zero matrix values, from which no usable set of primaries can
    // be made.
    builder.SetNoteBytes(541, Bytes(18, 0));
    const Bytes file = builder.Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    RavZWBCalc calc;
    EXPECT_FALSE(k->SetupWBCalc(calc));
    // Temperature and tint start at 1, so the zeros checked below must have been written by the
    // call.
    double r = 0, b = 0, g = 0, kelvin = 1, tint = 1;
    EXPECT_EQ(k->GetWBPresetGains0214(r, b, g, kelvin, tint), 0);
    EXPECT_DOUBLE_EQ(r, kKvrPresets[7].red / 8192.0);
    EXPECT_EQ(kelvin, 0.0);
    EXPECT_EQ(tint, 0.0);
  }
  for (uint32_t id : {10090u, 99999u}) {
    // Model 9 is not enabled; 99999 is not a known model.
    KvrBuilderOptions o;
    o.modelId = id;
    const Bytes file = KvrBuilder(o).Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    double r = 0, b = 0, g = 0, kelvin = 0, tint = 0;
    // An unsupported model makes the preset call fail, while a missing calculator for a supported
    // one still gives gains with status 0. The matrix getter does not depend on the model being
    // supported: it returns 0 here as well.
    EXPECT_EQ(k->GetWBPresetGains0210(r, b, g, kelvin, tint), -1) << id;
    double m[9] = {};
    EXPECT_EQ(k->GetColorMatrix021D(m), 0);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_EQ(m[8], 1.0);
  }
}

TEST_F(KorvelTest, SmallTags) {
  KvrBuilder builder;
  builder.SetNoteShorts(8, {3});
  builder.SetNoteShorts(25, {16});
  builder.SetNoteShorts(53, {11776, 7680});
  // The 65535 must come back as 65535 and not as -1, so the shorts are widened without a sign.
  builder.SetNoteShorts(108, {4, 65535});
  // The getter for a pair needs both values: a single one gives -1, the same as the tag 110 that
  // is not there at all.
  builder.SetNoteShorts(109, {5});  // one value only
  builder.SetNoteBytes(121, {1, 2}, 1);
  builder.SetNoteLongs(123, {77});
  const Bytes file = builder.Build();
  RavZTiffExif plain;
  RavZTiffExifKorvel* k = ReadNote(file, plain);
  ASSERT_NE(k, nullptr);
  int32_t v = 0, a = 0, b = 0;
  EXPECT_EQ(k->GetTag0008(v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(k->GetTag0009(v), -1);
  EXPECT_EQ(k->GetTag0019(), 16);
  EXPECT_EQ(k->GetTag007B(), 77);
  uint16_t s0 = 0, s1 = 0;
  EXPECT_EQ(k->GetTag0035(s0, s1), 0);
  EXPECT_EQ(s0, 11776);
  EXPECT_EQ(s1, 7680);
  EXPECT_EQ(k->GetTag006C(a, b), 0);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 65535);
  EXPECT_EQ(k->GetTag006D(a, b), -1);
  EXPECT_EQ(k->GetTag006E(a, b), -1);
  EXPECT_EQ(k->GetTag0079(a, b), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  std::vector<uint16_t> ids;
  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets;
  ASSERT_EQ(k->GetToneCurve021A(ids, sets), 0);
  EXPECT_EQ(ids, (std::vector<uint16_t>{128, 5}));
  EXPECT_EQ(sets.size(), 1u);

  // The builder keeps its other tags between builds, so the second file differs from the first by
  // these two removals.
  builder.RemoveNoteTag(121);
  builder.RemoveNoteTag(25);
  const Bytes without = builder.Build();
  RavZTiffExif plain2;
  k = ReadNote(without, plain2);
  ASSERT_NE(k, nullptr);
  // When the tag is missing the output is set to -1 as well, so the 5 must not survive. GetTag0019
  // has no separate status and returns -1 in place of the value.
  a = 5;
  EXPECT_EQ(k->GetTag0079(a, b), -1);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(k->GetTag0019(), -1);
}

// The parser's answers as one text, to compare the forms of one file.
std::string Answers(RavZTiffExifKorvel& k) {
  std::string out;
  char line[160];
  // Nine significant digits show differences far smaller than a step of 1/8192, yet hide rounding
  // noise in the last bits of a double. In most lines the status comes first, so a getter that
  // fails in one form of the file shows up even if its values agree.
  auto add = [&](const char* name, double a, double b = 0, double c = 0) {
    std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g\n", name, a, b, c);
    out += line;
  };
  int32_t i = 0, a = 0, b = 0, st = 0;
  double r = 0, bl = 0, g = 0, kelvin = 0, tint = 0;
  st = k.GetCameraModelIndex(i);
  add("model", st, i);
  k.GetWBGains0201(r, bl, g);
  add("wb", r, bl, g);
  k.GetWBGains021E(r, bl, g);
  add("ref", r, bl, g);
  for (uint16_t t = 525; t <= 532; ++t) {
    st = k.GetWBPresetGainsByTag(t, r, bl, g, kelvin, tint);
    add("preset", st, r, bl);
    add("light", g, kelvin, tint);
  }
  uint16_t levels[4] = {};
  st = k.GetLevels0200(levels);
  add("levels", st, levels[0], levels[3]);
  uint16_t w = 0, h = 0;
  st = k.GetTag0039(w, h);
  add("area", st, w, h);
  add("scalars", k.GetTag003DScaled(), k.GetTag0037(), k.GetTag0003());
  st = k.GetTag004F(i, 0);
  add("mode79", st, i);
  k.GetModeBytes0033(i, a, b);
  add("mode51", i, a, b);
  double m0[9] = {}, m1[9] = {};
  st = k.GetMatrices0203(m0, m1);
  add("matrices", st, m0[0], m1[8]);
  st = k.GetColorMatrix021D(m0);
  add("matrix541", st, m0[0], m0[4]);
  std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> presets;
  st = k.GetRecords022D(presets);
  add("records", st, static_cast<double>(presets.size()), presets.empty() ? 0 : presets[0].r);
  std::vector<RavZTiffExifKorvel::_KVR_LIGHTSOURCE> lights;
  st = k.GetTag022C(lights);
  add("lights", st, static_cast<double>(lights.size()));
  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> sets;
  st = k.GetModeParamSets021A(sets);
  add("sets", st, static_cast<double>(sets.size()));
  RavZPixelDefects defects;
  st = k.GetDefectList(defects);
  add("defects", st, static_cast<double>(defects.GetCount()));
  // The table is filled with zeros beforehand, so the last byte printed is defined even if the
  // call writes nothing.
  std::vector<uint8_t> table(4096, 0);
  st = k.GetTable0402(table.data());
  add("table", st, table[4095]);
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
  st = k.GetWBAdjustSteps0222(&steps);
  add("steps", st, steps.f[0], steps.steps[1]);
  std::vector<Bytes> blocks;
  st = k.GetBlockArray0403(i, blocks);
  add("blocks", st, i, blocks.empty() ? 0 : blocks[1][200]);
  st = k.GetTag0406Records(blocks);
  add("tables", st, static_cast<double>(blocks.size()), blocks.empty() ? 0 : blocks[0][4095]);
  RavZWBCalc calc;
  add("calc", k.SetupWBCalc(calc));
  return out;
}

TEST_F(KorvelTest, WrappedAndDNGFormsGiveTheSameAnswers) {
  std::string bigEndianAnswers;
  for (bool big : {true, false}) {
    KvrBuilderOptions o;
    o.bigEndian = big;
    const Bytes file = KvrBuilder(o).Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    const std::string expected = Answers(*k);
    // Tag 4 counts from the note's first byte to IFD 2's preview.
    int32_t preview = 0;
    ASSERT_EQ(plain.GetTagLong(preview, 2, 513), 0);
    EXPECT_EQ(k->GetPreviewPosition(), preview);
    EXPECT_NE(expected.find("steps 0 1.02050781 -2"), std::string::npos) << expected;
    // Either byte order gives the same note: the matrices (typed values in
    // the note's order: the identity, then the wide space's, whose last
    // value, blue from blue, is stored first) and a tone table rising to
    // 255.
    EXPECT_NE(expected.find("matrices 0 1 0.958740234"), std::string::npos) << expected;
    EXPECT_NE(expected.find("table 0 255 0"), std::string::npos) << expected;
    // The big-endian pass has to run first: it sets the text that both passes are compared with.
    if (big) bigEndianAnswers = expected;
    EXPECT_EQ(expected, bigEndianAnswers);

    o.app1Wrapper = true;
    const Bytes wrapped = KvrBuilder(o).Build();
    // Twelve of the 14 bytes stand before the TIFF data: the start marker 2, the APP1 marker 2,
    // its length 2 and "Exif" with two zeros 6. The other two follow it, which is why the preview
    // position below moves by 12 and not by 14.
    ASSERT_EQ(wrapped.size(), file.size() + 14);
    RavZTiffExif plainWrapped;
    RavZTiffExifKorvel* kw = ReadNote(wrapped, plainWrapped);
    ASSERT_NE(kw, nullptr) << big;
    EXPECT_EQ(Answers(*kw), expected) << big;
    // The preview position moves with the wrapper; the note's tag does not.
    EXPECT_EQ(kw->GetPreviewPosition(), k->GetPreviewPosition() + 12);

    // The options object is reused, so the wrapper is switched off again before the DNG form is
    // built.
    o.app1Wrapper = false;
    o.dngForm = true;
    const Bytes dng = KvrBuilder(o).Build();
    RavZTiffExif plainDng;
    RavZStorageMemBrowse storage(dng.data(), static_cast<LONG>(dng.size()));
    ASSERT_EQ(plainDng.Read(&storage), 0);
    // The helper takes both byte orders and returns an object that the caller owns, unlike the
    // attached parsers above, which go with their TIFF object.
    std::unique_ptr<RavZTiffExifKorvel> kd(RavZCreateKorvelMakerNoteFromDNG(plainDng));
    ASSERT_NE(kd, nullptr) << big;
    EXPECT_EQ(Answers(*kd), expected) << big;
  }
  // A TIFF too large for one APP1 segment is not wrapped.
  KvrBuilderOptions large;
  // A segment length is a 16-bit number that counts itself, so at most 65533 bytes can follow it.
  // At 16 bits a sample, 256 x 128 pixels alone take 65536. The builder answers with an empty file
  // instead of a cut one.
  large.width = 256;
  large.height = 128;
  large.app1Wrapper = true;
  EXPECT_TRUE(KvrBuilder(large).Build().empty());
}

TEST_F(KorvelTest, DumpNamesTheNoteTags) {
  const Bytes file = KvrBuilder().Build();
  RavZTiffExif plain;
  ASSERT_NE(ReadNote(file, plain), nullptr);
  std::string text;
  // The callback is a plain function pointer with a context, so the lambda can't capture `text`
  // and gets it through the void pointer.
  auto collect = [](const char* line, void* context) -> int16_t {
    *static_cast<std::string*>(context) += line;
    return 0;
  };
  EXPECT_EQ(plain.DumpTags(collect, &text), 0);
  EXPECT_NE(text.find("MakerNote IFD [Korvel]"), std::string::npos);
  EXPECT_NE(text.find("(  513)"), std::string::npos);
  EXPECT_NE(text.find("WBGains:UNDEFINED[8]"), std::string::npos) << text;
  EXPECT_NE(text.find("ModelId:LONG[1]"), std::string::npos);
}

}  // namespace

namespace {

// The bundled sample is made by the fixture writer's KvrSampleBuilder: 64 x
// 48, 12-bit packed rows, a scene that develops into something to look at (a
// rising grey ramp over the top half, red, green, blue and light patches
// below on the RGGB sites) and the builder's camera tone table, which rises
// like a 2.2 gamma.  With RAV_WRITE_KVR_SAMPLE set to a path the sample is
// written there.
TEST(KvrSample, WriterMakesTheBundledSample) {
  const KvrBuilder builder = KvrSampleBuilder();
  const std::vector<uint8_t> file = builder.Build();
  EXPECT_TRUE(RavZTiffExifKorvel::CheckKVRHeader(file.data(), static_cast<int64_t>(file.size())));
  // Without the variable nothing is written to disk, and an ordinary run just checks the header.
  if (const char* path = std::getenv("RAV_WRITE_KVR_SAMPLE")) {
    EXPECT_TRUE(builder.WriteFile(path));
  }
  // Fuzz seeds: the little-endian 16-bit variant and a bare note block.
  if (const char* dir = std::getenv("RAV_WRITE_KVR_SEEDS")) {
    KvrBuilderOptions le;
    le.bigEndian = false;
    EXPECT_TRUE(KvrBuilder(le).WriteFile(std::string(dir) + "/plain_ii.kvr"));
    KvrBuilderOptions wrapped;
    wrapped.app1Wrapper = true;
    EXPECT_TRUE(KvrBuilder(wrapped).WriteFile(std::string(dir) + "/wrapped_mm.jpg"));
    // `le` is changed after the plain file was written. Set any earlier, the flag would turn
    // plain_ii.kvr into the DNG form too.
    le.dngForm = true;
    EXPECT_TRUE(KvrBuilder(le).WriteFile(std::string(dir) + "/dng_ii.dng"));
    KvrBuilderOptions huffman;
    huffman.compression = 65001;
    huffman.bits = 14;
    EXPECT_TRUE(KvrBuilder(huffman).WriteFile(std::string(dir) + "/huffman_mm.kvr"));
    const std::vector<uint8_t> note = builder.BuildNote();
    FILE* f = std::fopen((std::string(dir) + "/note_only.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // With an element size of 1 fwrite returns the number of bytes, so a short write is noticed.
    EXPECT_EQ(std::fwrite(note.data(), 1, note.size(), f), note.size());
    std::fclose(f);
  }
}

}  // namespace
