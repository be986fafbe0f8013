// The quick reader of the maker's format: rows, refusals and the settings
// it derives from the maker note.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "rawread_test_support.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"

namespace {

// Fields not set here keep the builder's own defaults, so a test that needs more strips or another
// model changes the returned options before it hands them to KvrBuilder.
KvrBuilderOptions KvrOptions(int compression, bool big = true, int bits = 12) {
  KvrBuilderOptions o;
  o.compression = compression;
  o.bigEndian = big;
  o.bits = bits;
  return o;
}

// The reader open on the bytes (held by the fixture).
struct QuickKvr {
  // Opens at construction and keeps the result in `status` without asserting, so tests that expect
  // a refusal can use the same fixture. A test that goes on to read rows must check `status` for 0
  // first. A null `crop` asks for the whole picture.
  explicit QuickKvr(std::vector<uint8_t> bytes, const RavZRect* crop = nullptr) : storage(std::move(bytes)) {
    status = reader.Open(&storage, &width, &height, crop, &originX, &originY);
  }
  // Runs before the members are destroyed, so the reader is closed while the storage it was opened
  // on still exists.
  ~QuickKvr() { reader.Close(); }
  // Must stay declared before `reader`: members are destroyed in reverse order, and the reader was
  // given this object's address in Open.
  RawReadTestStorage storage;
  RavBRawReadKorvelKVR reader;
  // The origins start at -1, a value no crop in these tests has, so an origin that Open left
  // unwritten cannot pass for a real one.
  int32_t width = 0, height = 0, originX = -1, originY = -1;
  int16_t status = -1;
};

// Patches the value of a one-value LONG or SHORT entry of IFD 0.
void PatchIfd0(std::vector<uint8_t>& b, uint16_t tag, uint32_t value, bool big) {
  auto u16 = [&](size_t at) { return big ? b[at] << 8 | b[at + 1] : b[at + 1] << 8 | b[at]; };
  auto u32 = [&](size_t at) {
    // The top byte is widened to uint32_t before the shift, because a byte of 128 or more moved up
    // by 24 as an int would run into the sign bit.
    return big ? uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]
               : uint32_t(b[at + 3]) << 24 | b[at + 2] << 16 | b[at + 1] << 8 | b[at];
  };
  // Bytes 4 to 7 of a TIFF header hold the offset of the first IFD.
  const size_t ifd = u32(4);
  const int n = u16(ifd);
  for (int i = 0; i < n; ++i) {
    // An IFD is a 2-byte entry count followed by 12-byte entries: tag at 0, type at 2, count at 4,
    // value at 8. Entry 3 thus starts 38 bytes into the IFD.
    const size_t e = ifd + 2 + 12 * size_t(i);
    if (u16(e) != tag) continue;
    // Type 3 is SHORT. Its value fills only the first two bytes of the four-byte value field in
    // either byte order, so the other two are left alone.
    const bool isShort = u16(e + 2) == 3;
    for (int k = 0; k < (isShort ? 2 : 4); ++k) {
      // Big-endian writes the high byte first: a SHORT 4 uses shifts 8 and 0 and stores 00 04, a
      // LONG uses 24, 16, 8 and 0. Little-endian starts at shift 0 and stores 04 00.
      const int shift = big ? 8 * ((isShort ? 1 : 3) - k) : 8 * k;
      b[e + 8 + k] = static_cast<uint8_t>(value >> shift);
    }
    return;
  }
  // Reached only when no entry carries the tag. The test is marked failed but keeps running, on
  // unpatched bytes.
  ADD_FAILURE() << "no tag " << tag;
}

TEST(RavBRawReadKorvelKVR, CropRowsEqualTheWrittenSamples) {
  struct Case {
    int compression;
    bool big;
    int strips;
  };
  // Compression 1 is uncompressed and 32773 is PackBits. Three strips cannot share 32 rows
  // equally, so that case also covers strips of unequal height.
  for (const Case c : {Case{1, true, 1}, Case{32773, true, 1}, Case{32773, false, 3}, Case{1, true, 4}}) {
    SCOPED_TRACE(std::to_string(c.compression) + (c.big ? " MM" : " II") + " strips " + std::to_string(c.strips));
    KvrBuilderOptions o = KvrOptions(c.compression, c.big);
    o.strips = c.strips;
    const KvrBuilder b(o);
    // Right and bottom are exclusive: 50 - 10 gives the 40 columns and 29 - 3 the 26 rows expected
    // below. The left edge is even because packed 12-bit samples start on a byte boundary only at
    // even columns.
    const RavZRect crop(10, 3, 50, 29);
    QuickKvr q(b.Build(), &crop);
    ASSERT_EQ(q.status, 0);
    EXPECT_EQ(q.width, 40);
    EXPECT_EQ(q.height, 26);
    EXPECT_EQ(q.originX, 10);
    EXPECT_EQ(q.originY, 3);
    int32_t sw = 0, sh = 0;
    // The output size is that of the whole picture, not of the crop that Open reported.
    ASSERT_EQ(q.reader.GetOutputSize(&sw, &sh), 0);
    EXPECT_EQ(sw, 64);
    EXPECT_EQ(sh, 32);
    // Taken after Open, so that the reads spent on the header and tags do not count towards the
    // rows.
    const size_t readsBefore = q.storage.reads.size();
    for (int y = crop.top; y < crop.bottom; ++y) {
      // Each call returns the next row, and its first element is the crop's left column: line[0]
      // is column 10 of the picture.
      const uint16_t* line = q.reader.ReadLine();
      ASSERT_NE(line, nullptr) << y;
      for (int x = crop.left; x < crop.right; ++x) ASSERT_EQ(line[x - crop.left], b.Sample(x, y)) << x << "," << y;
    }
    // One storage read per row.
    EXPECT_EQ(q.storage.reads.size() - readsBefore, size_t(crop.Height()));
    // After the 26 rows of the crop the reader reports the end with null, although the picture has
    // rows below it.
    EXPECT_EQ(q.reader.ReadLine(), nullptr);
  }
}

// Here the reference is libtiff's decoding of the same bytes rather than the builder's samples, so
// an error shared by builder and reader would show.
TEST(RavBRawReadKorvelKVR, SixteenBitRowsEqualLibtiff) {
  KvrBuilderOptions o = KvrOptions(1, true, 16);
  const KvrBuilder b(o);
  const auto bytes = b.Build();
  // TIFFOpen takes a path, so the bytes go to disk for libtiff while the reader gets them from
  // memory.
  RavTestTempDir dir;
  const std::string path = dir.writeFile("sixteen.kvr", bytes.data(), bytes.size());
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  QuickKvr q(bytes);
  ASSERT_EQ(q.status, 0);
  std::vector<uint16_t> row(64);
  for (uint32_t y = 0; y < 32; ++y) {
    // libtiff hands out 16-bit samples in the machine's byte order, so the big-endian file can be
    // compared value by value.
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    const uint16_t* line = q.reader.ReadLine();
    ASSERT_NE(line, nullptr);
    for (int x = 0; x < 64; ++x) ASSERT_EQ(line[x], row[size_t(x)]) << x << "," << y;
  }
  TIFFClose(tif);
}

TEST(RavBRawReadKorvelKVR, AFileStartingInsideTheStorageIsReadFromThere) {
  const KvrBuilder b(KvrOptions(32773));
  // Offsets inside a TIFF count from its own header, so the reader has to add 1000 to each. The
  // filler is no TIFF byte-order mark, so a reader that went back to position 0 would not find a
  // header.
  std::vector<uint8_t> bytes(1000, 0xEE);
  const auto file = b.Build();
  bytes.insert(bytes.end(), file.begin(), file.end());
  RawReadTestStorage storage(bytes);
  // The position at the time of Open marks where the file begins.
  storage.Seek(1000, RAVZ_SEEK_SET);
  {
    // The inner scope ends the reader's life before the storage position is checked below.
    RavBRawReadKorvelKVR reader;
    // The crop and all four outputs are optional.
    ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const uint16_t* line = reader.ReadLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[5], b.Sample(5, 0));
  }
  // Once the reader is gone the storage stands where the caller had put it, so another reader can
  // be tried on the same file.
  EXPECT_EQ(storage.GetPosition(), 1000);
}

TEST(RavBRawReadKorvelKVR, RefusesWhatItCannotReadSoundly) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    // Looked at only when `withCrop` is true; the empty braces in the other rows are just fillers.
    RavZRect crop;
    bool withCrop;
    int16_t expected;
  };
  const std::vector<Case> cases = {
      // Huffman-coded rows would develop noise as success.
      {"Huffman", [] { return KvrBuilder(KvrOptions(65001)).Build(); }, {}, false, -1},
      // 12-bit rows from an odd column or of an odd sensor width start
      // inside a byte.
      {"odd left", [] { return KvrBuilder(KvrOptions(32773)).Build(); }, {3, 0, 20, 4}, true, -1},
      {"odd left 16-bit", [] { return KvrBuilder(KvrOptions(1)).Build(); }, {3, 0, 20, 4}, true, 0},
      {"odd width",
       [] {
         // A row of 63 samples of 12 bits takes 756 bits, or 94.5 bytes.
         KvrBuilder b(KvrOptions(32773));
         b.SetIfd0Shorts(256, {63});
         return b.Build();
       },
       {}, false, -1},
      // Rows past RowsPerStrip x StripCount have no strip.
      {"rows beyond the strips",
       [] {
         // Tag 278 is RowsPerStrip. At 4 the strips hold fewer rows than the 32 of the picture, so
         // a request for the whole picture is refused.
         auto bytes = KvrBuilder(KvrOptions(1)).Build();
         PatchIfd0(bytes, 278, 4, true);
         return bytes;
       },
       {}, false, -1},
      {"rows inside the strips",
       [] {
         // The same patched file as above, but the crop ends at row 4 and stays within the strip.
         // What counts is the rows asked for, not the height of the picture.
         auto bytes = KvrBuilder(KvrOptions(1)).Build();
         PatchIfd0(bytes, 278, 4, true);
         return bytes;
       },
       {0, 0, 64, 4}, true, 0},
      {"crop outside", [] { return KvrBuilder(KvrOptions(1)).Build(); }, {100, 100, 200, 200}, true, -1},
      {"no strips",
       [] {
         KvrBuilder b(KvrOptions(1));
         b.SetIfd0Shorts(278, {0});
         return b.Build();
       },
       {}, false, -1},
      // Note values no camera writes, at the bounds every raw input shares:
      // a black a working range below the white, and one level closer; a
      // red gain 16 times green's, and 17 times.
      {"black 1024 below the white",
       [] {
         KvrBuilder b(KvrOptions(1));
         // With the white at 4095, a black of 3071 leaves exactly 1024 levels and 3072 in the next
         // case leaves 1023. One black out of the four is enough for a refusal.
         b.SetNoteShorts(512, {256, 3071, 256, 256});
         return b.Build();
       },
       {}, false, 0},
      {"black one level closer",
       [] {
         KvrBuilder b(KvrOptions(1));
         b.SetNoteShorts(512, {256, 3072, 256, 256});
         return b.Build();
       },
       {}, false, -1},
      {"red 16 x green",
       [] {
         KvrBuilder b(KvrOptions(1));
         // 16384 is 16 x 1024 and still accepted; 17408 in the next case is 17 x 1024.
         b.SetNoteBytes(513, KvrWords({16384, 1024, 1024, 1024}));
         return b.Build();
       },
       {}, false, 0},
      {"red 17 x green",
       [] {
         KvrBuilder b(KvrOptions(1));
         b.SetNoteBytes(513, KvrWords({17408, 1024, 1024, 1024}));
         return b.Build();
       },
       {}, false, -1},
  };
  // The exposure factor (tag 61, x 8192) within 1/16 to 16, the range the
  // maker's raw input takes; 0 and one step beyond either end are refused.
  for (const auto& [value, status] : std::vector<std::pair<uint32_t, int16_t>>{
           {512, 0}, {511, -1}, {0, -1}, {8192 * 16, 0}, {8192 * 16 + 1, -1}}) {
    SCOPED_TRACE(value);
    KvrBuilder b(KvrOptions(1));
    // Stored as factor x 8192: 512 is 1/16 and 131072 is 16, both inside the range, while 511 and
    // 131073 fall just outside.
    b.SetNoteLongs(61, {value});
    QuickKvr q(b.Build(), nullptr);
    EXPECT_EQ(q.status, status);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickKvr q(c.file(), c.withCrop ? &c.crop : nullptr);
    EXPECT_EQ(q.status, c.expected);
  }
}

TEST(RavBRawReadKorvelKVR, AStripPastTheFileEndFailsTheFirstLine) {
  auto bytes = KvrBuilder(KvrOptions(1)).Build();
  // Tag 273 is the strip offset. Only 10 bytes of the file are left behind it, less than one row
  // of 64 samples.
  PatchIfd0(bytes, 273, static_cast<uint32_t>(bytes.size() - 10), true);
  QuickKvr q(bytes);
  // Open succeeds because the strip's data is not needed until a row is read; callers must
  // therefore check ReadLine for null even after a good Open.
  ASSERT_EQ(q.status, 0);
  EXPECT_EQ(q.reader.ReadLine(), nullptr);
}

// --- Settings ------------------------------------------------------------------------------

// The settings of a parameter on a file; the resolved copy in `work`.
struct Settings {
  // MakeSettings resolves `work` in place and fills `out` and `slot`. It is skipped when the file
  // did not open, so a test has to check `q.status` before it trusts any of the three.
  explicit Settings(const KvrBuilder& b, const RavBRawReadParam& param) : q(b.Build()), out(new RavFDevelopParam) {
    work = param;
    if (q.status == 0) q.reader.MakeSettings(work, out.get(), &slot);
  }
  QuickKvr q;
  std::unique_ptr<RavFDevelopParam> out;
  RavBRawReadParam work;
  // No test expects -9, so a slot that was never written stands out.
  int32_t slot = -9;
};

TEST(RavBRawReadKorvelKVR, WhiteBalanceAndExposureFromThePresets) {
  KvrBuilder b(KvrOptions(1));
  // Tag 527: R 2.0, G sum 1.5, B 1.0 -> gains 4/3 and 2/3, third 1.5.
  b.SetNoteBytes(527, RawReadWordsBE({16384, 8192, 16384, 8192}));
  RavBRawReadParam p;
  // The caller's own gains multiply those of the preset: 2.0 x 4/3 is about 2.667 and 3.0 x 2/3 is
  // 2.0.
  const double g1 = 2.0, g2 = 3.0;
  p.SetWB(13, &g1, &g2, nullptr, nullptr);
  Settings s(b, p);
  ASSERT_EQ(s.q.status, 0);
  double r = 0, bl = 0, factor = 0;
  // The copy went in with method 13 and comes out with method 2 and the finished gains.
  EXPECT_EQ(s.work.GetWB(&r, &bl, nullptr, nullptr), 2);
  EXPECT_NEAR(r, 2.0 * 4 / 3, 1e-12);
  EXPECT_NEAR(bl, 3.0 * 2 / 3, 1e-12);
  // The default brightness method takes the preset's third value.
  EXPECT_EQ(s.work.GetBrightness(&factor, nullptr, nullptr), 2);
  EXPECT_NEAR(factor, 1.5, 1e-12);
  // The develop block has to carry the same gain and exposure factor as the resolved parameter.
  EXPECT_NEAR(s.out->wbGainR, r, 1e-12);
  EXPECT_NEAR(s.out->exposureGain, 1.5, 1e-12);

  // A colour temperature: the calculator's gains for it, the camera's own
  // (the calculator stands on the tag-542 gains at their light), not
  // divided by those gains again; unit gains without a calculator.
  RavBRawReadParam t;
  const double kelvin = 4000, tint = 0;
  t.SetWB(6, nullptr, nullptr, &kelvin, &tint);
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero);
    KvrBuilder k(KvrOptions(1));
    // Zero gains in tag 542 are meant to leave the calculator without a usable light, which leads
    // to the branch with unit gains.
    if (zero) k.SetNoteBytes(542, RawReadWordsBE({0, 8192, 8192, 0}));
    const auto bytes = k.Build();
    RawReadTestStorage st(bytes);
    RavZTiffExifKorvel exif;
    ASSERT_EQ(exif.Read(&st), 0);
    RavZWBCalc calc;
    double rg = 1, bg = 1;
    // The expected gains come from driving the calculator directly on the same note, so the test
    // compares two routes and holds no fixed numbers.
    const bool usable = exif.SetupWBCalc(calc) && calc.TempTintToGain(&rg, &bg, kelvin, tint) == 0;
    Settings s2(k, t);
    double got1 = 0, got2 = 0;
    s2.work.GetWB(&got1, &got2, nullptr, nullptr);
    if (!usable) {
      EXPECT_EQ(got1, 1.0);
      EXPECT_EQ(got2, 1.0);
    } else {
      EXPECT_NEAR(got1, rg, 1e-12);
      EXPECT_NEAR(got2, bg, 1e-12);
    }
  }
}

TEST(RavBRawReadKorvelKVR, SaturationColourModeAndGammaTable) {
  // A model with mode sets (index 2) whose set for mode 0 has saturation
  // index 3 (adjustment -1).
  KvrBuilderOptions mo = KvrOptions(1);
  mo.modelId = 10020;
  KvrBuilder modes(mo);
  modes.SetNoteBytes(538, RawReadWordsBE({3, 1, 2, 3, 1, 0, 3, 1, 1}));
  modes.RemoveNoteTag(79);
  const KvrBuilder plain(KvrOptions(1));

  struct Case {
    const char* name;
    const KvrBuilder* file;
    // `set` edits a fresh parameter before the settings are made; `check` looks at the result
    // afterwards. `file` only points at one of the two builders above, which outlive the loop.
    std::function<void(RavBRawReadParam&)> set;
    std::function<void(const Settings&)> check;
  };
  const RavBRawReadParam defaults;
  const std::vector<Case> cases = {
      {"saturation step 2", &plain, [](RavBRawReadParam& p) { p.SetSat(40, 0, nullptr, 2); },
       [](const Settings& s) {
         int32_t level = 0;
         EXPECT_EQ(s.work.GetSat(&level, nullptr, nullptr), 2);
         EXPECT_EQ(level, 118);
       }},
      {"saturation step 2, mode set -1", &modes, [](RavBRawReadParam& p) { p.SetSat(40, 0, nullptr, 2); },
       [](const Settings& s) {
         int32_t level = 0;
         s.work.GetSat(&level, nullptr, nullptr);
         // The adjustment of -1 from the mode set brings the same step 2 down from 118 to 109.
         EXPECT_EQ(level, 109);
       }},
      {"tone code 20001 keeps the gamma",
       &plain,
       [](RavBRawReadParam& p) {
         std::vector<uint16_t> t(4088);
         // An identity curve over the 4088 entries, so the table itself changes no tone.
         for (int i = 0; i < 4088; ++i) t[size_t(i)] = uint16_t(i);
         p.SetToneCurveTable(20001, t, t, t, 4087, 4087);
         const double g = 2.2;
         p.SetCM(2, nullptr, &g, nullptr, nullptr, nullptr);
       },
       [](const Settings& s) {
         double g = 0;
         s.work.GetCM(nullptr, &g, nullptr, nullptr, nullptr);
         EXPECT_DOUBLE_EQ(g, 2.2);
         EXPECT_DOUBLE_EQ(s.out->gamma[0], 2.2);
         EXPECT_EQ(s.slot, -1);
       }},
      {"other tone codes divide the gamma", &plain,
       [](RavBRawReadParam& p) {
         // No tone table is set here, unlike in the case above, and the gamma comes out as 2.2 /
         // 2.2 = 1.0.
         const double g = 2.2;
         p.SetCM(2, nullptr, &g, nullptr, nullptr, nullptr);
       },
       [](const Settings& s) { EXPECT_NEAR(s.out->gamma[1], 1.0, 1e-12); }},
      {"colour mode 10 gives slot 0", &plain, [](RavBRawReadParam& p) { p.SetCM(10, nullptr, nullptr, nullptr, nullptr, nullptr); },
       [](const Settings& s) { EXPECT_EQ(s.slot, 0); }},
      {"colour mode 11 gives slot 1", &plain, [](RavBRawReadParam& p) { p.SetCM(11, nullptr, nullptr, nullptr, nullptr, nullptr); },
       [](const Settings& s) { EXPECT_EQ(s.slot, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RavBRawReadParam p;
    c.set(p);
    Settings s(*c.file, p);
    ASSERT_EQ(s.q.status, 0);
    c.check(s);
  }

  // Colour mode 103 acts as the default method 1.
  RavBRawReadParam one, other;
  one.SetCM(1, nullptr, nullptr, nullptr, nullptr, nullptr);
  other.SetCM(103, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Both run on the same file, so a difference in matrix, gamma or slot could come only from the
  // method number.
  Settings a(plain, one), b(plain, other);
  RavZMatrix3 ma, mb;
  double ga = 0, gb = 0;
  a.work.GetCM(&ma, &ga, nullptr, nullptr, nullptr);
  b.work.GetCM(&mb, &gb, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ma.NearlyEquals(mb));
  EXPECT_DOUBLE_EQ(ga, gb);
  EXPECT_EQ(a.slot, b.slot);

  // The camera's tone table (a 2.2 gamma of 4096 bytes) fills all three
  // rows; the curve ends at full scale.
  EXPECT_TRUE(a.out->toneTableValid);
  // The tables have 4088 entries, so 4087 is both the last index and the full-scale value.
  EXPECT_EQ(a.out->toneTable[0][4087], 4087);
  EXPECT_EQ(a.out->toneTable[2][0], 0);
  // A pure 2.2 gamma would put entry 400 near 1421, well clear of the 800 tested here.
  EXPECT_GT(a.out->toneTable[1][400], 400 * 2);  // gamma-encoded: far above linear
  EXPECT_EQ(a.out->clipLevel[0], 4095);
  EXPECT_EQ(a.out->detailParam[0], 384);
}

TEST(RavBRawReadKorvelKVR, NoiseStrengthByIsoAndSharpeningValue) {
  // At 400 every band gives 51; at 1600 each band its own value.
  for (int w : {0, 32, 100, 300, 700, 900}) EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(400, w, 1, false).h, 51) << w;
  // Pairs of the second argument and the expected `h`, which falls from 125 to 40 as the argument
  // grows.
  const int bands[10][2] = {{32, 125}, {100, 115}, {200, 105}, {300, 95}, {400, 85},
                            {500, 75}, {600, 65},  {700, 55},  {800, 50}, {900, 40}};
  for (const auto& band : bands)
    EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(1600, band[0], 1, false).h, band[1]) << band[0];
  const auto low = RavBRawReadKorvelKVR::NoiseByIso(100, 32, 1, false);
  EXPECT_EQ(low.h, 40);
  EXPECT_EQ(low.f, 25);
  EXPECT_EQ(low.fourth, 181);
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(600, 32, 1, false).f, 44);
  // `fourth` runs against the other two: it drops from 181 at ISO 100 to 101 at ISO 5000.
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(5000, 32, 1, false).fourth, 101);
  // The second table and its camera-mode form.
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(100, 32, 2, false).h, 20);
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(1600, 500, 2, false).h, 60);
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(5000, 100, 2, false).h, 100);
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(1200, 100, 2, true).h, 22);
  // A non-number does not escape the table.
  EXPECT_EQ(RavBRawReadKorvelKVR::NoiseByIso(std::nan(""), 32, 1, false).h, 40);

  // Through the settings: the sharpening group of method 10 without flag
  // gets the noise level of the file's ISO (100) and the noise value.
  RavBRawReadParam p;
  const int32_t w = 32;
  const bool noFlag = false;
  p.SetSharp(10, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &noFlag, nullptr, nullptr, nullptr);
  const RavBRawReadParam copy = p;
  Settings s(KvrBuilder(KvrOptions(1)), copy);
  int32_t radius = 0, level2 = 0, level4 = 0;
  // The three values are the `h`, `f` and `fourth` that NoiseByIso(100, 32, 1, false) gave above,
  // now delivered through the parameter's sharpening group.
  EXPECT_EQ(s.work.GetSharp(nullptr, nullptr, &radius, nullptr, &level2, nullptr, &level4, nullptr, nullptr, nullptr,
                            nullptr),
            10);
  EXPECT_EQ(radius, 40);
  EXPECT_EQ(level2, 25);
  EXPECT_EQ(level4, 181);

  // The process-wide variant seam.
  RavBRawReadKorvelKVR::SetNoiseVariant(2);
  EXPECT_EQ(RavBRawReadKorvelKVR::GetNoiseVariant(), 2);
  // Put back to 1 because the variant is shared by the whole process: left at 2, later settings
  // would use the second table, with 20 instead of 40 at ISO 100.
  RavBRawReadKorvelKVR::SetNoiseVariant(1);
}

TEST(RavBRawReadKorvelKVR, ToneBlocksOfOnePointAreFlat) {
  uint16_t table[4088];
  const uint8_t one = 128;
  // A single point has no neighbour to interpolate towards, so its value fills the whole table.
  RavBRawReadKorvelKVR::ToneFromBytes(&one, 1, table);
  for (int i : {0, 1000, 4087}) EXPECT_EQ(table[i], 2052);  // floor(128 / 255 x 4087 + 0.5)
  const uint8_t ramp[2] = {0, 255};
  // Two points spread over the 4088 entries make a straight line from 0 to 4087, where each entry
  // equals its index.
  RavBRawReadKorvelKVR::ToneFromBytes(ramp, 2, table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[2000], 2000);
  EXPECT_EQ(table[4087], 4087);
  // Contrast steps and the saturation table.
  EXPECT_DOUBLE_EQ(RavBRawReadKorvelKVR::ContrastOfStep(-2), 0.5);
  EXPECT_DOUBLE_EQ(RavBRawReadKorvelKVR::ContrastOfStep(3), 0.0);
  EXPECT_DOUBLE_EQ(RavBRawReadKorvelKVR::ContrastOfStep(8), 1.9);
  EXPECT_EQ(RavBRawReadKorvelKVR::SaturationOfStep(9), 100);
}

TEST(RavBRawReadKorvelKVR, ContrastStepFillsTheToneTables) {
  RavBRawReadParam p;
  const int32_t step = 3;  // s = 6: exponent 1.5
  p.SetContrast(10, nullptr, nullptr, nullptr, &step);
  Settings s(KvrBuilder(KvrOptions(1)), p);
  std::vector<uint16_t> t0(4088), t2(4088);
  // The return value is the code of the tone table now in the parameter. The middle table is not
  // asked for, which a null pointer allows.
  EXPECT_EQ(s.work.GetToneCurveTable(t0.data(), nullptr, t2.data()), 11999);
  // The contrast method comes back as 0: the step has been worked into the tone tables.
  EXPECT_EQ(s.work.GetContrast(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(t0, t2);
  EXPECT_EQ(t0[0], 0);
  EXPECT_EQ(t0[4087], 4087);
  // Steeper than linear below the pivot 0.461.
  EXPECT_LT(t0[1000], 1000);
}

TEST(RavBRawReadKorvelKVR, DevelopSettingsReachTheBlock) {
  QuickKvr q(KvrBuilder(KvrOptions(32773)).Build());
  ASSERT_EQ(q.status, 0);
  auto out = std::make_unique<RavFDevelopParam>();
  // Starts at 9 so that the 0 expected below must have been written by the call.
  int32_t slot = 9;
  const RavBRawReadParam p;
  // Takes the parameter as const, unlike MakeSettings, which resolves the one it is given; the
  // caller's settings stay as they were.
  EXPECT_EQ(q.reader.GetDevelopSettings(out.get(), &p, &slot), 0);
  EXPECT_EQ(slot, 0);  // profile tag 0: camera matrix A, slot 0
  EXPECT_EQ(out->colorMatrixCount, 1);
  EXPECT_TRUE(out->inputCurve.IsActive());
  EXPECT_EQ(out->defects.GetCount(), 2);
  EXPECT_TRUE(out->highlightCompress);
  // A missing output block is answered with -1 instead of being written to.
  EXPECT_EQ(q.reader.GetDevelopSettings(nullptr, &p, &slot), -1);
}

}  // namespace
