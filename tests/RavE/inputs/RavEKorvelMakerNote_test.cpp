/*
 * Tests how a maker note is turned into development settings, both by
 * RavEKorvelMakerNoteToRawReadParam, which completes a record of wishes, and by
 * RavEKorvelMakerNoteDefaults, which derives two matrices and a tone curve. A test edits single
 * tags in a KvrBuilder, and Note builds the file, parses it and sets up the white balance
 * calculator. Convert then rewrites the Record in place, and its getters show what each step left.
 * Most expectations follow from small recognisable values, such as diagonal matrices and ramps, so
 * that a wrong choice names itself. The model enable flags are static and shared by the tests.
 */
#include "RavE/inputs/RavEKorvelMakerNote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavE/inputs/RavEKorvelToneCurves.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/kvr_builder.h"

namespace {

using Record = RavBRawReadParam;
using Bytes = std::vector<uint8_t>;

// High byte first, which is the order the helpers here use for note data: 0x0102 becomes the bytes
// 1, 2.
Bytes Words(const std::vector<uint16_t>& w) {
  Bytes b;
  for (uint16_t v : w) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

// The note stores a matrix's nine values in 1/8192 in this order of storage
// positions.
constexpr int kNoteOrder[9] = {8, 5, 2, 7, 4, 1, 6, 3, 0};

std::vector<uint16_t> MatrixWords(const RavZMatrix3& m) {
  double v[9];
  RavEKvrMatrixToValues(m, v);
  std::vector<uint16_t> w(9);
  // Word k takes value kNoteOrder[k], so the first word written is the last matrix value. 1.0
  // becomes 8192 and 0.125 becomes 1024; going through int16_t keeps negative values in two's
  // complement and limits the range to just under 4.
  for (int k = 0; k < 9; ++k) w[k] = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v[kNoteOrder[k]] * 8192)));
  return w;
}

RavZMatrix3 Diagonal(double a, double b, double c) {
  RavZMatrix3 m;
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  return m;
}

// Entry i of the test matrix list: a diagonal that tells the entries apart.
RavZMatrix3 ListEntry(int i) { return Diagonal(1 + i / 8.0, 1, 1); }

// Tag 538: field ids, then per set its key and one value per id.
Bytes ModeSets(const std::vector<uint16_t>& ids, const std::vector<std::vector<int16_t>>& sets) {
  // ModeSets({128}, {{0, 1}, {4, 4}}) gives the words 1, 128, 2, 0, 1, 4, 4. The number of values
  // per set is not written, so each set must have one value more than there are ids.
  std::vector<uint16_t> w = {static_cast<uint16_t>(ids.size())};
  w.insert(w.end(), ids.begin(), ids.end());
  w.push_back(static_cast<uint16_t>(sets.size()));
  for (const auto& s : sets)
    for (int16_t v : s) w.push_back(static_cast<uint16_t>(v));
  return Words(w);
}

// Tags 1027 and 1028: element length, count, elements.
Bytes BlockList(const std::vector<Bytes>& elements) {
  // The length is taken from the first element and applies to the whole list, so the elements must
  // be equally long; at(0) throws for an empty list. Three elements of 4096 bytes give the header
  // 0, 0, 16, 0, 0, 0, 0, 3.
  const uint32_t length = static_cast<uint32_t>(elements.at(0).size());
  const uint32_t count = static_cast<uint32_t>(elements.size());
  Bytes b = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(length), static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  for (const Bytes& e : elements) b.insert(b.end(), e.begin(), e.end());
  return b;
}

Bytes Ramp(size_t n, int seed) {
  Bytes b(n);
  // Rises from 0 to 255, 127 or 85 for the seeds 0, 1 and 2, so records made from different seeds
  // can be told apart. n must be at least 2, because n - 1 is a divisor.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 255) / (n - 1) / (1 + seed % 3));
  return b;
}

KvrBuilder Builder(int32_t model, uint16_t iso = 100) {
  KvrBuilderOptions o;
  o.width = 16;
  o.height = 8;
  // Model 5 thus has the id 10050, which the black level test also sets by hand.
  o.modelId = static_cast<uint32_t>(10000 + 10 * model);
  o.iso = iso;
  KvrBuilder b(o);
  // The matrix count comes first, then nine words per matrix: 1 + 12 * 9 = 109 words.
  std::vector<uint16_t> list = {12};
  for (int i = 0; i < 12; ++i) {
    const auto w = MatrixWords(ListEntry(i));
    list.insert(list.end(), w.begin(), w.end());
  }
  b.SetNoteBytes(539, Words(list));
  // No black level, so that only the steps a test asks for change a record.
  b.SetNoteShorts(512, {0, 0, 0, 0});
  return b;
}

// A file read by the maker's parser, with a calculator set up from its note.
struct Note {
  // The file's bytes are a member, so they outlive the storage that browses them in this
  // constructor. Failures are kept in read and calcReady instead of being asserted, as some tests
  // want a note that does not convert.
  explicit Note(const KvrBuilder& builder) : bytes(builder.Build()) {
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    read = note.Read(&storage) == 0;
    calcReady = note.SetupWBCalc(calc);
  }
  Bytes bytes;
  RavZTiffExifKorvel note;
  RavZWBCalc calc;
  bool read = false;
  bool calcReady = false;
};

// Converts in place: r is both the wishes going in and the result coming out.
int16_t Convert(Note& n, Record& r, bool developedSource = false) {
  return RavEKorvelMakerNoteToRawReadParam(r, nullptr, n.note, n.calc, developedSource);
}

// The return value is the matrix; the method number and the other outputs are fetched only where a
// test passes a pointer for them.
RavZMatrix3 CMMatrix(const Record& r, int32_t* index = nullptr, double* gamma = nullptr, int32_t* method = nullptr) {
  RavZMatrix3 m;
  const int32_t cm = r.GetCM(&m, gamma, index, nullptr, nullptr);
  if (method) *method = cm;
  return m;
}

// The matrices these tests write to notes consist of whole multiples of 1/8192, so they survive
// the encoding exactly and the tolerance has only rounding in calculations to cover.
bool Near(const RavZMatrix3& a, const RavZMatrix3& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-9) return false;
  return true;
}

class KorvelNoteTest : public ::testing::Test {
 protected:
  // The flags are static, so they are reset before and after a test; otherwise one that enables
  // the newer models would change the result of the next.
  void SetUp() override { RavZTiffExifKorvel::ResetModelEnableFlags(); }
  void TearDown() override { RavZTiffExifKorvel::ResetModelEnableFlags(); }
  static void EnableNewModels() {
    // Without its flag a model is refused, as the model 8 case of the first test shows, so tests
    // using models 8 to 13 call this before they convert.
    RavZTiffExifKorvel::SetModelEnableFlag8(1);
    RavZTiffExifKorvel::SetModelEnableFlag9(1);
    RavZTiffExifKorvel::SetModelEnableFlag10(1);
    RavZTiffExifKorvel::SetModelEnableFlag11(1);
    RavZTiffExifKorvel::SetModelEnableFlag12(1);
    RavZTiffExifKorvel::SetModelEnableFlag13(1);
  }
};

// --- Conversion: validation -------------------------------------------------------------

// Tag 557 with records of the presets 0 to 6 and two of no preset.
Bytes SevenPresets() {
  // A count byte, then nine records of nine bytes that begin with their preset number. Numbers 0
  // to 6 come once, and the last two records carry 9.
  Bytes presets = {9};
  for (int i = 0; i < 9; ++i) {
    const Bytes rec = {static_cast<uint8_t>(i < 7 ? i : 9), 0x40, 0, 0x20, 0, 0x20, 0, 0x30, 0};
    presets.insert(presets.end(), rec.begin(), rec.end());
  }
  return presets;
}

TEST_F(KorvelNoteTest, UnusableNotesLeaveTheRecordUntouched) {
  struct Case {
    std::string name;
    int32_t model;
    void (*edit)(KvrBuilder&);
  };
  const Case cases[] = {
      {"model 8 not enabled", 8, [](KvrBuilder&) {}},
      {"no tag 55", 5, [](KvrBuilder& b) { b.RemoveNoteTag(55); }},
      {"no tag 79", 5, [](KvrBuilder& b) { b.RemoveNoteTag(79); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvrBuilder b = Builder(c.model);
    c.edit(b);
    Note n(b);
    ASSERT_TRUE(n.read);
    Record r;
    // White balance, saturation and contrast all ask for conversion, so a refusal that came after
    // a step had already written would show up in the comparison below.
    r.SetWB(6, nullptr, nullptr, nullptr, nullptr);
    r.SetSat(40, 0, nullptr, 3);
    r.SetContrast(10, nullptr, nullptr, nullptr, nullptr);
    const Record before(r);
    EXPECT_EQ(Convert(n, r), -1);
    EXPECT_TRUE(r.IsEqual(before));
  }
  // The newer models' preset records (tag 557) are judged one by one when
  // a development chooses one: seven of the eight, or a tag that cannot be
  // read, leave the as-shot conversion as it is.
  for (const Bytes& presets : {SevenPresets(), Bytes{9, 0, 1}}) {
    // Model 14 converts with the enable flags reset, unlike model 8 above.
    KvrBuilder b = Builder(14);
    b.SetNoteBytes(557, presets);
    Note n(b);
    ASSERT_TRUE(n.read);
    Record r;
    EXPECT_EQ(Convert(n, r), 0) << presets.size();
  }
  // Model 1 needs no tag 79; model 12 reads a missing one as 0.
  EnableNewModels();
  // Both models lack the tag that makes model 5 fail above, and still convert.
  for (int32_t model : {1, 12}) {
    KvrBuilder b = Builder(model);
    b.RemoveNoteTag(79);
    Note n(b);
    Record r;
    EXPECT_EQ(Convert(n, r), 0) << model;
  }
}

// --- Conversion: white balance, saturation, sharpness, colour limit, black -----------------

TEST_F(KorvelNoteTest, TemperatureBecomesTheCalculatorsGains) {
  // The calculator stands on the note's reference gains (tag 542) at their
  // light: its gains are the camera's own for the temperature, as a
  // preset's are, and are not divided by the reference gains again.
  Note n(Builder(5));
  ASSERT_TRUE(n.calcReady);
  Record r;
  const double kelvin = 5200, tint = 0;
  r.SetWB(6, nullptr, nullptr, &kelvin, &tint);
  ASSERT_EQ(Convert(n, r), 0);
  double e1 = 0, e2 = 0, ratioR = 0, ratioB = 0, g = 0;
  ASSERT_EQ(n.calc.TempTintToGain(&e1, &e2, 5200, 0), 0);
  n.note.GetWBGains021E(ratioR, ratioB, g);
  // Were the reference gains neutral, dividing by them a second time would change nothing and the
  // mistake would go unseen.
  ASSERT_NE(ratioR, 1.0);  // the fixture's tag 542 is not neutral
  double g1 = 0, g2 = 0;
  // A temperature request (method 6) has become fixed gains (method 2).
  EXPECT_EQ(r.GetWB(&g1, &g2, nullptr, nullptr), 2);
  EXPECT_DOUBLE_EQ(g1, e1);
  EXPECT_DOUBLE_EQ(g2, e2);

  // Out-of-range temperatures are brought into the calculator's range.
  Record hot;
  const double far = 1e9;
  hot.SetWB(6, nullptr, nullptr, &far, &tint);
  ASSERT_EQ(Convert(n, hot), 0);
  // The expected gains are those at the top of the calculator's range, to which 1e9 is lowered.
  ASSERT_EQ(n.calc.TempTintToGain(&e1, &e2, n.calc.GetTemperatureRange()[1], 0), 0);
  EXPECT_EQ(hot.GetWB(&g1, nullptr, nullptr, nullptr), 2);
  EXPECT_DOUBLE_EQ(g1, e1);

  // A light whose gains the camera cannot have (2500 K with the greenest
  // tint lies beyond its primaries) takes the nearest one it can have at
  // its temperature: between the gains of no tint and the calculator's
  // limits, not the gains of no balance.
  const double low = 2500, green = n.calc.GetTintRange()[1];
  // Makes sure that the calculator really refuses this light; otherwise the conversion below would
  // not reach its fallback.
  ASSERT_NE(n.calc.TempTintToGain(nullptr, nullptr, low, green), 0);
  Record beyond;
  beyond.SetWB(6, nullptr, nullptr, &low, &green);
  ASSERT_EQ(Convert(n, beyond), 0);
  ASSERT_EQ(beyond.GetWB(&g1, &g2, nullptr, nullptr), 2);
  ASSERT_EQ(n.calc.TempTintToGain(&e1, &e2, low, 0), 0);
  // Strictly above the gain without tint, so dropping the tint altogether would fail as well.
  EXPECT_GT(g2, e2);
  EXPECT_LE(g2, n.calc.GetMaximumGains()[1]);
  EXPECT_GT(g1, 0.0);
  // A calculator that is not set up gives no temperature at all: refused,
  // the record untouched.
  RavZWBCalc none;
  // The record now asks for a temperature again; the conversion before had turned it into fixed
  // gains.
  beyond.SetWB(6, nullptr, nullptr, &low, &tint);
  const Record asked(beyond);
  std::string fault;
  EXPECT_EQ(RavEKorvelMakerNoteToRawReadParam(beyond, nullptr, n.note, none, false, &fault), -1);
  EXPECT_TRUE(beyond.IsEqual(asked));
  EXPECT_NE(fault.find("colour temperature"), std::string::npos) << fault;

  // Fixed gains pass through.
  Record fixed;
  const double gain = 1.7;
  fixed.SetWB(2, &gain, &gain, nullptr, nullptr);
  const Record before(fixed);
  ASSERT_EQ(Convert(n, fixed), 0);
  EXPECT_EQ(fixed.GetWB(&g1, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(g1, 1.7);
}

TEST_F(KorvelNoteTest, SaturationSharpnessAndColourLimitSteps) {
  EnableNewModels();
  struct Sharp {
    int32_t model;
    uint16_t iso;
    int32_t step;
    int32_t A, H, level1;
    double radius;
  };
  // Step 4 takes A from step 0's 543 to 1087 and step -4 takes it to 0; step 9, beyond that span,
  // gives 0 too. level1 is 60 plus the radius with halves rounded up: a radius of 27.5 gives 88
  // and one of 42.5 gives 103.
  const Sharp sharps[] = {
      {5, 100, 0, 543, 271, 60, 0.0},
      {5, 1600, -4, 0, 0, 80, 20.0},
      {12, 6400, 4, 1087, 543, 88, 27.5},
      {15, 51200, 9, 0, 0, 103, 42.5},
      {8, 3200, 2, 816, 325, 85, 25.0},
  };
  for (const Sharp& s : sharps) {
    SCOPED_TRACE(testing::Message() << "model " << s.model << " iso " << s.iso << " step " << s.step);
    Note n(Builder(s.model, s.iso));
    Record r;
    // Method 20 carries just the step; after the conversion the record holds method 11 with its
    // numbers worked out.
    r.SetSharp(20, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &s.step);
    ASSERT_EQ(Convert(n, r), 0);
    int32_t A = -1, B = -1, l1 = 0, l2 = 0, l3 = 0, l4 = 0, index = 0, curve = 0;
    double radius = -1;
    EXPECT_EQ(r.GetSharp2(&A, &B, &radius, &l1, &l2, &l3, &l4, nullptr, &index, &curve, nullptr), 11);
    EXPECT_EQ(A, s.A);
    EXPECT_EQ(B, 5);
    EXPECT_EQ(radius, s.radius);
    EXPECT_EQ(l1, s.level1);
    EXPECT_EQ(l2, 256);
    EXPECT_EQ(l3, -128);
    EXPECT_EQ(l4, 1);
    EXPECT_EQ(index, s.H);
    EXPECT_EQ(curve, 64);
  }

  Note n(Builder(5));
  // The levels agree with 100 * 1.1^step cut to a whole number: 133.1 gives 133 and 82.6 gives 82.
  // Steps far outside end at INT32_MAX and 0 instead of overflowing.
  for (auto [step, level] : {std::pair{3, 133}, {-2, 82}, {0, 100}, {1000, INT32_MAX}, {-1000, 0}}) {
    Record r;
    r.SetSat(40, 0, nullptr, step);
    ASSERT_EQ(Convert(n, r), 0);
    int32_t out = -1;
    EXPECT_EQ(r.GetSat(&out, nullptr, nullptr), 2) << step;
    EXPECT_EQ(out, level) << step;
  }

  Record cl;
  // A deferred colour limit becomes method 2 with its two values unchanged.
  cl.SetDeferredCL(true, 40, 50);
  ASSERT_EQ(Convert(n, cl), 0);
  int32_t lum = 0, hue = 0;
  EXPECT_EQ(cl.GetCL(&lum, &hue, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(lum, 40);
  EXPECT_EQ(hue, 50);
}

TEST_F(KorvelNoteTest, BlackLevelScalesTheExposureGain) {
  struct Case {
    std::vector<uint16_t> levels;
    bool scaled;
  };
  // The highest of the four levels counts: 130 leaves 4095 - 130 = 3965 of the range. A level of 0
  // takes nothing away, and one at or above 4095 leaves no range, so in those cases the gain keeps
  // its value and its method.
  const Case cases[] = {
      {{128, 128, 130, 128}, true},
      {{0, 0, 0, 0}, false},
      {{5000, 0, 0, 0}, false},
      {{4095, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels[0]);
    KvrBuilder b = Builder(5);
    b.SetNoteShorts(512, c.levels);
    Note n(b);
    Record r;
    const double f = 2.0;
    r.SetBrightness(2, &f, nullptr, 0);
    ASSERT_EQ(Convert(n, r), 0);
    double factor = 0;
    // Method 3 marks a gain that was scaled; an untouched one stays at method 2.
    EXPECT_EQ(r.GetBrightness(&factor, nullptr, nullptr), c.scaled ? 3 : 2);
    EXPECT_DOUBLE_EQ(factor, c.scaled ? 2.0 * 3965 / 4095 : 2.0);
  }
  // The headroom is taken against the white the samples are scaled from
  // (the note's white level where it scales them, else the samples' own),
  // as on the 12-bit working scale they develop on.
  struct Depth {
    int bits;
    int32_t white;  // 0: no tag
    double w;
  };
  // With a white of 15000 and a black of 2000 the gain 2.0 becomes 2 * 13000 / 15000, about 1.733.
  // Without tag 126 the white is the largest sample of the depth, 16383 or 4095.
  for (const Depth d : {Depth{14, 15000, 15000}, Depth{14, 0x3FFF, 16383}, Depth{14, 0, 16383},
                        Depth{12, 3800, 3800}, Depth{12, 0, 4095}}) {
    SCOPED_TRACE(std::to_string(d.bits) + " bits, white " + std::to_string(d.white));
    KvrBuilderOptions o;
    o.width = 16;
    o.height = 8;
    o.bits = d.bits;
    // The id of model 5. The options are filled in by hand because Builder has no parameter for
    // the bit depth.
    o.modelId = 10050;
    KvrBuilder b(o);
    b.SetNoteShorts(512, {2000, 2000, 2000, 2000});
    if (d.white != 0) {
      b.SetNoteShorts(126, {static_cast<uint16_t>(d.white)});
    } else {
      b.RemoveNoteTag(126);
    }
    Note n(b);
    Record r;
    const double f = 2.0;
    r.SetBrightness(2, &f, nullptr, 0);
    ASSERT_EQ(Convert(n, r), 0);
    double factor = 0;
    EXPECT_EQ(r.GetBrightness(&factor, nullptr, nullptr), 3);
    EXPECT_DOUBLE_EQ(factor, 2.0 * (d.w - 2000) / d.w);
  }
}

// --- Conversion: picture mode and colour matrices --------------------------------------

// Sets keyed by mode, each naming its own list entry.
KvrBuilder ModeBuilder(int32_t model, const std::vector<std::vector<int16_t>>& keyAndIndex) {
  // The single field 128 is the index into the matrix list, so a pair {4, 4} means that the set
  // with key 4 uses ListEntry(4).
  KvrBuilder b = Builder(model);
  b.SetNoteBytes(538, ModeSets({128}, keyAndIndex));
  return b;
}

TEST_F(KorvelNoteTest, ModeIndexChoosesTheSetAndItsMatrix) {
  EnableNewModels();
  struct Case {
    std::string name;
    int32_t model;
    int16_t mode;       // the record's mode index
    int32_t tag79;      // -1: fixture default
    int32_t modeByte;   // -1: fixture default
    bool developed;
    RavZMatrix3 expected;
  };
  // The built-in matrix is looked up beforehand, since the developed case expects it in place of
  // the list entry of the set.
  RavZMatrix3 table16D;
  ASSERT_TRUE(RavEKvrTableMatrixForModel(16, 9, table16D));
  // Read against the sets below, mode 6 uses the set with key 16 on model 3 (entry 6) but the one
  // with key 6 on models 9 and 11 (entry 5). Mode 21 on model 9 uses key 17 (entry 7). With mode
  // -1 the note decides: tag 79 of 0 leads to key 0, and tag 79 of 3 with mode byte 7 to key 4.
  const Case cases[] = {
      {"own mode, tag 79 is 0", 5, -1, 0, -1, false, ListEntry(1)},
      {"own mode from the mode byte", 5, -1, 3, 7, false, ListEntry(4)},
      {"mode 6 on model 3", 3, 6, -1, -1, false, ListEntry(6)},
      {"mode 6 on model 11", 11, 6, -1, -1, false, ListEntry(5)},
      {"mode 6 on model 9", 9, 6, -1, -1, false, ListEntry(5)},
      {"mode 6 on model 9, developed", 9, 6, -1, -1, true, table16D},
      {"mode 21 on model 9", 9, 21, -1, -1, false, ListEntry(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvrBuilder b = ModeBuilder(c.model, {{0, 1}, {4, 4}, {6, 5}, {16, 6}, {17, 7}});
    // Tags are replaced only where the case gives a value, as -1 keeps what the fixture wrote.
    if (c.tag79 >= 0) b.SetNoteShorts(79, {static_cast<uint16_t>(c.tag79)});
    if (c.modeByte >= 0) b.SetNoteBytes(51, {1, static_cast<uint8_t>(c.modeByte), 3});
    Note n(b);
    Record r;
    r.SetModeParamIndex(c.mode);
    ASSERT_EQ(Convert(n, r, c.developed), 0);
    int32_t method = 0;
    EXPECT_TRUE(Near(CMMatrix(r, nullptr, nullptr, &method), c.expected));
    EXPECT_EQ(method, 2);
  }
}

TEST_F(KorvelNoteTest, MonochromeModeOffsetsTheMatrixIndexBySubValue) {
  KvrBuilder b = Builder(5);
  // One set for mode 19: list index 2 in field 128 and sub-value 0 in field 5.
  b.SetNoteBytes(538, ModeSets({128, 5}, {{19, 2, 0}}));
  Note n(b);
  Record r;
  r.SetModeParamIndex(19);
  r.SetModeParamSub(5);
  ASSERT_EQ(Convert(n, r), 0);
  EXPECT_TRUE(Near(CMMatrix(r), ListEntry(8)));  // 2 + 5 + 1
  // A sub-value outside 0..8 keeps the set's own (0): entry 3.
  Record s;
  s.SetModeParamIndex(19);
  s.SetModeParamSub(9);
  ASSERT_EQ(Convert(n, s), 0);
  EXPECT_TRUE(Near(CMMatrix(s), ListEntry(3)));
  // Without a set for mode 19 on model 1: the mix of the camera's matrix.
  Note one(Builder(1));
  // The expected matrix is asked for with the same model 1 and sub-value 0 that the record gets
  // here.
  Record m;
  m.SetModeParamIndex(19);
  m.SetModeParamSub(0);
  ASSERT_EQ(Convert(one, m), 0);
  double mix[9];
  RavZTiffExifKorvel::GetMonochromeMixMatrix(1, 0, mix);
  EXPECT_TRUE(Near(CMMatrix(m), RavEKvrMatrixFromValues(mix)));
}

TEST_F(KorvelNoteTest, ColourModeMethodsPickTheColourSpaceMatrix) {
  // The two colour spaces shrink different diagonal entries, so a mix-up between them is visible.
  const RavZMatrix3 m0 = Diagonal(0.5, 1, 1), m1 = Diagonal(1, 0.25, 1);
  RavZMatrix3 own = Diagonal(1, 1, 2);
  // Makes the order of a product visible: multiplied with m0, one order leaves 0.125 at this place
  // and the other 0.0625.
  own.m[0][1] = 0.125;
  struct Case {
    int32_t method;
    int32_t tag55;
    int32_t toneCode;
    RavZMatrix3 expected;
    int32_t index;
    double gamma;
  };
  // Methods 1, 100 and 150 follow tag 55, while 101 takes the first matrix and 102 the second
  // whatever the tag says, each multiplied with the record's own. The tone codes 20000 and 20002
  // bring a gamma of 2.2, and 999 one of 1.0.
  const Case cases[] = {
      {1, 0, 999, m0, 0, 1.0},
      {1, 1, 999, m1, 1, 1.0},
      {150, 1, 999, m1, 1, 1.0},
      {100, 1, 999, m1, 1, 1.0},      // the record's matrix is the identity for 100
      {100, 1, 20000, m1, 1, 2.2},
      {101, 1, 999, own.Multiply(m0), 0, 1.0},
      {102, 0, 20002, own.Multiply(m1), 1, 2.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " tag55 " << c.tag55);
    KvrBuilder b = Builder(5);
    auto w0 = MatrixWords(m0), w1 = MatrixWords(m1);
    // The tag holds both matrices one after the other, the first colour space's in front.
    w0.insert(w0.end(), w1.begin(), w1.end());
    b.SetNoteBytes(515, Words(w0), 8);
    b.SetNoteShorts(55, {static_cast<uint16_t>(c.tag55)});
    Note n(b);
    Record r;
    r.SetCM(c.method, &own, nullptr, nullptr, nullptr, nullptr);
    r.SetToneCurveTable(c.toneCode, {}, {}, {}, 0, 0);
    ASSERT_EQ(Convert(n, r), 0);
    // Starts at a value no case expects, so an index that was not written fails the test.
    int32_t index = -2, method = 0;
    double gamma = 0;
    const RavZMatrix3 m = CMMatrix(r, &index, &gamma, &method);
    EXPECT_EQ(method, 2);
    EXPECT_TRUE(Near(m, c.expected));
    EXPECT_EQ(index, c.index);
    EXPECT_DOUBLE_EQ(gamma, c.gamma);
  }
  // Other methods leave the group as it is.
  Note n(Builder(5));
  // The whole record is compared, which works because Builder writes black levels of 0 and the
  // record asks for nothing else that a step would convert.
  for (int32_t method : {0, 2, 10, 11, 200}) {
    Record r;
    r.SetCM(method, &own, nullptr, nullptr, nullptr, nullptr);
    const Record before(r);
    ASSERT_EQ(Convert(n, r), 0);
    EXPECT_TRUE(r.IsEqual(before)) << method;
  }
}

TEST_F(KorvelNoteTest, SecondColourSpaceFollowsABuiltInMatrix) {
  // Mode 18 without a set on model 4, method 102: M1 = C x Table 18 [A].
  KvrBuilder b = Builder(4);
  // Differs from the identity, so that leaving the conversion out, or using a built-in one in
  // place of tag 540, would be noticed.
  const RavZMatrix3 conversion = Diagonal(1, 0.5, 1);
  b.SetNoteBytes(540, Words(MatrixWords(conversion)));
  Note n(b);
  Record r;
  r.SetModeParamIndex(18);
  r.SetCM(102, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(Convert(n, r), 0);
  RavZMatrix3 t18;
  ASSERT_TRUE(RavEKvrTableMatrixForModel(18, 4, t18));
  EXPECT_TRUE(Near(CMMatrix(r), conversion.Multiply(t18)));
}

// --- Conversion: contrast and tones -------------------------------------------------------

// A note of the given version with tone records (tag 1028) and a default
// set whose tone index is 2.
KvrBuilder ToneBuilder(int32_t model, uint8_t version) {
  KvrBuilder b = Builder(model);
  b.SetNoteBytes(0, {version, 0, 0, 0});
  // The values are key 0, matrix index 0 and tone index 2, so the default tone is the third
  // record, the ramp that ends at 85.
  b.SetNoteBytes(538, ModeSets({128, 129}, {{0, 0, 2}}));
  b.SetNoteBytes(1028, BlockList({Ramp(4096, 0), Ramp(4096, 1), Ramp(4096, 2)}));
  return b;
}

RavZCurve ToneOf(const Record& r, int32_t* method = nullptr) {
  RavZCurve c;
  const int32_t m = r.GetTone(&c, nullptr, nullptr, nullptr);
  if (method) *method = m;
  return c;
}

// The user tone's master curve, which carries the contrast curve to every
// channel.
RavZCurve MasterUserTone(const Record& r, int32_t* method = nullptr) {
  RavZCurve c;
  const int32_t m = r.GetUserTone(nullptr, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (method) *method = m;
  return c;
}

Record ContrastRecord(int32_t c, int16_t v1 = 0, bool flag = false, int16_t v2 = 0, int16_t v3 = 0) {
  Record r;
  r.SetContrast(10, nullptr, nullptr, nullptr, &c);
  // v2 is handed over as an unsigned word; the cast keeps its bit pattern, so -4 arrives as
  // 0xFFFC.
  r.SetToneAdjust(v1, flag, static_cast<uint16_t>(v2), v3);
  return r;
}

TEST_F(KorvelNoteTest, OtherContrastMethodsSkipTheTones) {
  Note n(ToneBuilder(5, 4));
  Record r;
  const double contrast = 1.5;
  r.SetContrast(2, &contrast, nullptr, nullptr, nullptr);
  // Tone adjustments are asked for as well, to show that they are left out too when the contrast
  // method is not 10.
  r.SetToneAdjust(4, true, 2, 2);
  ASSERT_EQ(Convert(n, r), 0);
  double kept = 0;
  EXPECT_EQ(r.GetContrast(&kept, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(kept, 1.5);
  EXPECT_EQ(r.GetTone(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(r.GetUserTone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(KorvelNoteTest, CameraToneRecordAndPlainContrastCurve) {
  Note n(ToneBuilder(5, 4));
  Record r = ContrastRecord(0);
  ASSERT_EQ(Convert(n, r), 0);
  // The contrast request is used up: it now lives in the user tone's curve, and leaving the method
  // at 10 would ask for it a second time.
  EXPECT_EQ(r.GetContrast(nullptr, nullptr, nullptr, nullptr), 0);
  int32_t method = 0;
  const RavZCurve tone = ToneOf(r, &method);
  EXPECT_EQ(method, 2);
  RavZCurve expected;
  const Bytes record2 = Ramp(4096, 2);
  ASSERT_EQ(RavEKvrByteTableCurve(expected, record2.data(), 4096), 0);
  EXPECT_TRUE(tone.Equals(expected));
  const RavZCurve master = MasterUserTone(r, &method);
  EXPECT_EQ(method, 1);
  RavZCurve plain;
  // Contrast step 0 corresponds to a factor of 1.0, the plain curve that the next two tests use as
  // their identity.
  plain.MakeToneCurve(4087, 1.0, 0.461, 1.0);
  EXPECT_TRUE(master.Equals(plain));
  // No channel curve beside it: each channel gets the contrast curve once.
  RavZCurve red, green, blue;
  // The values differ from those expected below, so a type that was not written is noticed.
  int32_t types[4] = {1, 0, 0, 0};
  r.GetUserTone(nullptr, nullptr, &types[0], &red, &types[1], &green, &types[2], &blue, &types[3]);
  EXPECT_EQ(types[0], 0);
  for (const int32_t t : {types[1], types[2], types[3]}) EXPECT_EQ(t, 1);
  for (const RavZCurve* c : {&red, &green, &blue}) EXPECT_EQ(c->GetCount(), 0);
}

TEST_F(KorvelNoteTest, ToneAdjustmentBlendsWithTheSharedCurves) {
  // With contrast step 0 the contrast curve is the identity, so the user
  // tone's master curve is the blend itself.
  Note n(ToneBuilder(5, 4));
  RavZCurve low, high;
  ASSERT_EQ(RavEKvrSharedToneCurves(4087, &low, &high), 0);
  struct Case {
    int16_t v1;
    double p;
    const RavZCurve* s;
  };
  // p is the share of the identity, 1 - |v1| / 4: -2 gives 0.5, 1 gives 0.75 and 4 gives 0.
  // Positive values blend with the high curve and negative ones with the low curve. -7 lies
  // outside this span and changes nothing.
  const Case cases[] = {{4, 0.0, &high}, {-2, 0.5, &low}, {1, 0.75, &high}, {-7, 1.0, &low}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v1);
    Record r = ContrastRecord(0, c.v1);
    ASSERT_EQ(Convert(n, r), 0);
    RavZCurve master = MasterUserTone(r);
    RavZCurve s(*c.s);
    // 4086 is 18 * 227, so the 19 positions include both ends of the curve.
    for (int k = 0; k <= 4086; k += 227) {
      const double x = k / 4086.0;
      EXPECT_NEAR(master.EvaluateLinear(x, false), c.p * x + (1 - c.p) * s.EvaluateLinear(x, false), 1e-9) << k;
    }
  }
}

TEST_F(KorvelNoteTest, PivotShapingLeansEachSideTheWayItsValueSays) {
  // Contrast step 0 gives the identity; x = 0.25 lies below the pivot, 0.75
  // above.  Positive value 3 softens below (towards less contrast: up),
  // positive value 2 hardens above (towards more contrast: up); negative
  // values lean the other way; 0 leaves that side.
  Note n(ToneBuilder(5, 4));
  struct Case {
    int16_t v2, v3;
    int below, above;  // sign of curve(x) - x
  };
  const Case cases[] = {{0, 0, 0, 0}, {4, 0, 0, 1}, {-4, 0, 0, -1}, {0, 4, 1, 0}, {0, -4, -1, 0}, {2, -2, -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v2 " << c.v2 << " v3 " << c.v3);
    Record r = ContrastRecord(0, 0, true, c.v2, c.v3);
    ASSERT_EQ(Convert(n, r), 0);
    RavZCurve master = MasterUserTone(r);
    ASSERT_EQ(master.GetCount(), 4087);
    auto sign = [&](double x) {
      const double d = master.EvaluateLinear(x, false) - x;
      // Differences within 1e-9 count as none, so rounding in an untouched half does not look like
      // a lean.
      return d > 1e-9 ? 1 : (d < -1e-9 ? -1 : 0);
    };
    EXPECT_EQ(sign(0.25), c.below);
    EXPECT_EQ(sign(0.75), c.above);
  }
}

TEST_F(KorvelNoteTest, CameraToneCurveChoice) {
  EnableNewModels();
  RavZCurve builtin0, builtin1, identity, record1, block1, byteTable;
  // The candidate curves are made in advance with the same byte-table helper, so a case fails when
  // the wrong source was chosen.
  RavEKvrByteTableCurve(builtin0, RavEKvrBuiltinToneTable(0), 4096);
  RavEKvrByteTableCurve(builtin1, RavEKvrBuiltinToneTable(1), 4096);
  RavEKvrIdentityToneCurve(identity);
  const Bytes r1 = Ramp(4096, 1);
  RavEKvrByteTableCurve(record1, r1.data(), 4096);
  const Bytes table1026 = KvrGammaToneTable();  // the builder's tag 1026
  RavEKvrByteTableCurve(byteTable, table1026.data(), 4096);
  // The same bytes as element 1 of the tone block list in the version 8 case, which its set
  // selects.
  const Bytes b1 = Ramp(300, 2);
  RavEKvrByteTableCurve(block1, b1.data(), 300);

  struct Case {
    std::string name;
    int32_t model;
    uint8_t version;
    int16_t mode;
    void (*edit)(KvrBuilder&);
    const RavZCurve* expected;  // null: no tone curve
    int16_t status;
  };
  // Status -1 does not mean an untouched record here. When the tone record is missing, too short
  // or out of the list, the conversion reports -1 and still stores the identity as tone curve.
  // Only the last case, with neither sets nor tag 1026, ends without a curve.
  const Case cases[] = {
      {"mode 23, version 5", 5, 5, 23, [](KvrBuilder&) {}, &builtin0, 0},
      {"mode 23, version 5, tag 105 is 1", 5, 5, 23, [](KvrBuilder& b) { b.SetNoteBytes(105, {1}); }, &builtin1, 0},
      {"mode 23, model 13, version 7", 13, 7, 23, [](KvrBuilder&) {}, &builtin0, 0},
      {"mode 23, model 9, version 6: record 1", 9, 6, 23, [](KvrBuilder&) {}, &record1, 0},
      {"no tag 1028", 5, 5, 1, [](KvrBuilder& b) { b.RemoveNoteTag(1028); }, &identity, -1},
      {"tone index outside the records", 5, 5, 1,
       [](KvrBuilder& b) { b.SetNoteBytes(538, ModeSets({129}, {{0, 9}})); }, &identity, -1},
      {"short record", 5, 5, 1,
       [](KvrBuilder& b) { b.SetNoteBytes(1028, BlockList({Bytes(100, 1), Bytes(100, 2), Bytes(100, 3)})); },
       &identity, -1},
      {"version 8: tone block", 5, 8, 1,
       [](KvrBuilder& b) {
         b.SetNoteBytes(538, ModeSets({129}, {{0, 1}}));
         b.SetNoteBytes(1027, BlockList({Ramp(300, 0), Ramp(300, 2)}));
       },
       &block1, 0},
      {"version 8: one-byte block falls back to tag 1026", 5, 8, 1,
       [](KvrBuilder& b) {
         b.SetNoteBytes(538, ModeSets({129}, {{0, 1}}));
         b.SetNoteBytes(1027, BlockList({Bytes{1}, Bytes{2}}));
       },
       &byteTable, 0},
      {"version 8: no sets, no tag 1026", 5, 8, 1,
       [](KvrBuilder& b) {
         b.RemoveNoteTag(538);
         b.RemoveNoteTag(1026);
       },
       nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvrBuilder b = ToneBuilder(c.model, c.version);
    // Applied after ToneBuilder's own tags, so that a case replaces or removes what the common
    // note contains.
    c.edit(b);
    Note n(b);
    Record r = ContrastRecord(0);
    r.SetModeParamIndex(c.mode);
    // Not fatal, because the tone is looked at after a status of -1 as well.
    EXPECT_EQ(Convert(n, r), c.status);
    int32_t method = 0;
    const RavZCurve tone = ToneOf(r, &method);
    if (c.expected) {
      EXPECT_EQ(method, 2);
      EXPECT_TRUE(tone.Equals(*c.expected));
    } else {
      EXPECT_EQ(method, 0);
      EXPECT_EQ(r.GetUserTone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
  }
}

// Each channel's table after the contrast curve, in the channel's own slot:
// the tables are stored last to first (the first is blue's, the last red's)
// and the master is left as it was, so no channel gets a table twice.
TEST_F(KorvelNoteTest, CameraTablesApplyAfterTheContrastCurve) {
  Note n(ToneBuilder(5, 4));
  // Table k holds i >> k, so the factor seen in a channel tells which table it received.
  std::vector<uint16_t> tables[3];  // identity, half, quarter
  for (int k = 0; k < 3; ++k)
    for (int32_t i = 0; i < Record::kToneTableSize; ++i) tables[k].push_back(static_cast<uint16_t>(i >> k));
  const int32_t c = 2;
  Record r = ContrastRecord(c);
  r.SetToneCurveTable(11999, tables[0], tables[1], tables[2], 4087, 4087);
  ASSERT_EQ(Convert(n, r), 0);
  RavZCurve A;
  // Contrast step 2 uses the factor of level 5, since the levels are counted from step -3.
  A.MakeToneCurve(4087, RavEKvrLevelFactor(c + 3), 0.461, 1.0);
  RavZCurve rgb, red, green, blue;
  // Set to 1 so that the zeros expected below must have been written by GetUserTone.
  int32_t types[4] = {1, 1, 1, 1};
  EXPECT_EQ(r.GetUserTone(nullptr, &rgb, &types[0], &red, &types[1], &green, &types[2], &blue, &types[3]), 1);
  for (int32_t t : types) EXPECT_EQ(t, 0);
  EXPECT_EQ(rgb.GetCount(), 0);  // the master is left as it was
  // The identity table must turn up in blue, the halving one in green and the quartering one in
  // red.
  const RavZCurve* channels[3] = {&blue, &green, &red};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(channels[k]->GetCount(), 4088);
    for (int32_t l = 0; l < 4088; l += 511) {
      const _RAVZVECTOR2 p = channels[k]->GetPoints()[l];
      EXPECT_EQ(p.x, l / 4087.0);
      // The contrast curve's result is rounded to a table position and then looked up, in that
      // order. If the curve lands on 1000, the three channels hold 1000, 500 and 250, each divided
      // by 4087.
      const int32_t mapped = static_cast<int32_t>(std::floor(A.EvaluateLinear(l / 4087.0, false) * 4087 + 0.5));
      EXPECT_EQ(p.y, (mapped >> k) / 4087.0) << l;
    }
  }
}

// --- Maker-note defaults -----------------------------------------------------------------

TEST_F(KorvelNoteTest, DefaultsMatricesByPictureMode) {
  const RavZMatrix3 m0 = Diagonal(0.5, 1, 1), m1 = Diagonal(1, 0.25, 1);
  RavZMatrix3 t17;
  ASSERT_TRUE(RavEKvrTableMatrixForModel(17, 4, t17));
  struct Case {
    std::string name;
    int32_t model;
    int32_t tag79;
    int32_t modeByte;
    bool withSets;
    RavZMatrix3 first, second;
  };
  // The second matrix is the conversion matrix times the first when a built-in table is used, but
  // a set with a list entry gives the same matrix twice. Model 1, and tag 79 of 1 with mode byte
  // 7, take the pair of tag 515 although the note has sets.
  const Case cases[] = {
      {"tag 79 is 3 on model 4 without sets", 4, 3, 1, false, t17, RavEKvrDefaultConversionMatrix().Multiply(t17)},
      {"tag 79 is 1 with mode byte 7", 4, 1, 7, true, m0, m1},
      {"model 1", 1, 3, 1, true, m0, m1},
      {"a set with a list entry", 4, 0, 1, true, ListEntry(3), ListEntry(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvrBuilder b = Builder(c.model);
    auto w0 = MatrixWords(m0), w1 = MatrixWords(m1);
    w0.insert(w0.end(), w1.begin(), w1.end());
    b.SetNoteBytes(515, Words(w0), 8);
    b.SetNoteShorts(79, {static_cast<uint16_t>(c.tag79)});
    b.SetNoteBytes(51, {1, static_cast<uint8_t>(c.modeByte), 3});
    // The fixture's own sets have to go in the other case, as a set would be preferred to the
    // built-in table.
    if (c.withSets)
      b.SetNoteBytes(538, ModeSets({128}, {{0, 3}}));
    else
      b.RemoveNoteTag(538);
    Note n(b);
    RavZMatrix3 first, second;
    RavZCurve curve;
    ASSERT_EQ(RavEKorvelMakerNoteDefaults(&n.note, &first, &second, &curve), 0);
    EXPECT_TRUE(Near(first, c.first));
    EXPECT_TRUE(Near(second, c.second));
  }
}

TEST_F(KorvelNoteTest, DefaultsToneCurve) {
  EnableNewModels();
  RavZCurve srgbDefault, adobeDefault, builtin0, record1, identity;
  // The two defaults differ in their gamma form; tag 55 decides between them, 0 for the first and
  // 1 for the second.
  srgbDefault.MakeSRGBGammaToneCurve(1.15, 1.5, 0.461);
  adobeDefault.MakeGammaToneCurve(1.15, 1.5, 0.461);
  RavEKvrByteTableCurve(builtin0, RavEKvrBuiltinToneTable(0), 4096);
  const Bytes r1 = Ramp(4096, 1);
  RavEKvrByteTableCurve(record1, r1.data(), 4096);
  RavEKvrIdentityToneCurve(identity);
  struct Case {
    std::string name;
    int32_t model;
    uint8_t version;
    int32_t tag79;
    int32_t tag55;
    void (*edit)(KvrBuilder&);
    const RavZCurve* expected;
  };
  // Tag 79 of 7 is mode 23 here, which uses the built-in table on model 13 but tone record 1 on
  // model 9. In the last case Convert would fall back to tag 1026, whereas the defaults go
  // straight to the gamma curve.
  const Case cases[] = {
      {"version 5 without tag 1028", 5, 5, 0, 0, [](KvrBuilder& b) { b.RemoveNoteTag(1028); }, &srgbDefault},
      {"second colour space", 5, 5, 0, 1, [](KvrBuilder& b) { b.RemoveNoteTag(1028); }, &adobeDefault},
      {"mode 23 on model 13, version 6", 13, 6, 7, 0, [](KvrBuilder&) {}, &builtin0},
      {"mode 23 on model 9, version 6", 9, 6, 7, 0, [](KvrBuilder&) {}, &record1},
      {"tone index outside the records", 5, 5, 5, 0,
       [](KvrBuilder& b) { b.SetNoteBytes(538, ModeSets({129}, {{0, 9}})); }, &identity},
      {"version 8 without a block: tag 1026 not used", 5, 8, 0, 0, [](KvrBuilder&) {}, &srgbDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvrBuilder b = ToneBuilder(c.model, c.version);
    b.SetNoteShorts(79, {static_cast<uint16_t>(c.tag79)});
    b.SetNoteShorts(55, {static_cast<uint16_t>(c.tag55)});
    // Comes after the tags 79 and 55 are set, so a case's edit has the last word.
    c.edit(b);
    Note n(b);
    RavZMatrix3 first, second;
    RavZCurve curve;
    ASSERT_EQ(RavEKorvelMakerNoteDefaults(&n.note, &first, &second, &curve), 0);
    EXPECT_TRUE(curve.Equals(*c.expected));
  }
}

TEST_F(KorvelNoteTest, DefaultsRefuseWithoutWriting) {
  Note n(Builder(5));
  // A value no default would produce by chance, so that a write before a refusal can be
  // recognised.
  RavZMatrix3 first = Diagonal(3, 3, 3), second = first;
  RavZCurve curve;
  EXPECT_EQ(RavEKorvelMakerNoteDefaults(nullptr, &first, &second, &curve), -1);
  EXPECT_EQ(RavEKorvelMakerNoteDefaults(&n.note, nullptr, &second, &curve), -1);
  EXPECT_EQ(RavEKorvelMakerNoteDefaults(&n.note, &first, &second, nullptr), -1);
  KvrBuilder b = Builder(5);
  b.RemoveNoteTag(79);
  Note no79(b);
  EXPECT_EQ(RavEKorvelMakerNoteDefaults(&no79.note, &first, &second, &curve), -1);
  // This test does not enable the newer models, so model 8 is refused although its note is
  // complete.
  Note model8(Builder(8));
  EXPECT_EQ(RavEKorvelMakerNoteDefaults(&model8.note, &first, &second, &curve), -1);
  // Looked at once after the five refusals, since a write by one of them would still be there.
  EXPECT_TRUE(first == Diagonal(3, 3, 3));
  EXPECT_TRUE(second == Diagonal(3, 3, 3));
  EXPECT_EQ(curve.GetCount(), 0);
}

}  // namespace
