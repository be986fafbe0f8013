// The command-line tools run as a user runs them, on files made here:
// kvrdecode replaces an existing output only when it is plainly a TIFF
// picture (another maker's raw file in its place stays as it is), and
// kvrinfo gives the decoder's verdict on whole files the decoder refuses for
// their name or form, and on files of 2 GiB and more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/RavTestImageFiles.h"
#include "support/RavTestImageMagick.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"
#include "tests/tools/kvr_tiff_shapes.h"
#include "tools/kvrdecode/KvrPlainPicture.h"

namespace {

struct ToolRun {
  int exit = -1;
  std::string output;  // stdout and stderr together
};

// The end of a tool's output, for a failure's message (the dumps are long).
std::string Tail(const std::string& output) {
  return output.size() > 600 ? "..." + output.substr(output.size() - 600) : output;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = Quoted(program);
  for (const std::string& a : arguments) command += " " + Quoted(a);
  ToolRun run;
  const int status = RavTestRun(command + " 2>&1", &run.output);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The lines of a tool's output.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < output.size();) {
    const size_t end = std::min(output.find('\n', at), output.size());
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// --- Files in the output's place ------------------------------------------------------

using TiffShape = std::function<void(RavTestTiffBuilder&)>;

// A JPEG stream's frame of bytes (nothing here decodes it).
std::vector<uint8_t> JpegBytes() {
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00};
  bytes.resize(64, 0x11);
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

// Canon's CR2 layout: IFD 0 a JPEG preview (old-style JPEG) without a
// PhotometricInterpretation tag, with the Exif IFD and its maker note; IFD 1
// the JPEG thumbnail; IFD 2 a small RGB picture; IFD 3 the raw data, again
// old-style JPEG without a photometric tag.  The header's "CR" marker names
// IFD 3.
void Cr2Shaped(RavTestTiffBuilder& t) {
  t.setHeaderExtra({'C', 'R', 2, 0, 0, 0, 0, 0});
  const auto ifd0 = t.addIfd();
  t.setShorts(ifd0, 256, {64});
  t.setShorts(ifd0, 257, {48});
  t.setShorts(ifd0, 258, {8, 8, 8});
  t.setShorts(ifd0, 259, {6});
  t.setAscii(ifd0, 271, "Canon");
  t.setAscii(ifd0, 272, "Canon EOS TEST");
  t.setShorts(ifd0, 274, {1});
  t.setStrips(ifd0, {JpegBytes()});
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setRationals(exif, 33434, {{1, 60}});
  // A maker note of one entry (the camera settings' count).
  t.setBytes(exif, 37500, {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, RavTestTiffType::Undefined);
  const auto ifd1 = t.addIfd();
  t.setShorts(ifd1, 259, {6});
  t.setBlobOffsetTag(ifd1, 513, t.addBlob(JpegBytes()));
  t.setLongs(ifd1, 514, {static_cast<uint32_t>(JpegBytes().size())});
  const auto ifd2 = KvrAddRgbPicture(t, t.addIfd());
  t.removeTag(ifd2, 254);
  const auto ifd3 = t.addIfd();
  t.setShorts(ifd3, 259, {6});
  t.setStrips(ifd3, {JpegBytes()});
  t.setShorts(ifd3, 50752, {1, 32, 32});
  t.build();
  t.patchU32(12, static_cast<uint32_t>(t.ifdOffset(ifd3)));
}

// Phase One's IIQ layout: IFD 0 an RGB preview (NewSubfileType 0, no
// SubIFDs), the raw data inside the Exif maker note ("IIII" and the raw
// block's marker first).
void IiqShaped(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  t.setAscii(ifd0, 271, "Phase One");
  const auto exif = t.addSubIfd(ifd0, 34665);
  std::vector<uint8_t> raw = {'I', 'I', 'I', 'I', 'C', 'w', 'a', 'R'};
  raw.resize(96, 0x21);
  t.setBytes(exif, 37500, raw, RavTestTiffType::Undefined);
}

// A picture whose second page holds raw data.
void PictureThenCfaPage(RavTestTiffBuilder& t) {
  KvrAddRgbPicture(t, t.addIfd());
  KvrAddRawImage(t, t.addIfd(), 32803);
}

// A picture with linear raw data in a SubIFD.
void PictureWithRawSubIfd(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  KvrAddRawImage(t, t.addSubIfd(ifd0, 330), 34892);
}

// A picture whose IFD 0 carries a DNG version.
void PictureWithDngVersion(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  t.setBytes(ifd0, 50706, {1, 4, 0, 0});
}

// A picture whose strip is in a raw coding (Nikon's).
void PictureWithRawCompression(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  t.setShorts(ifd0, 259, {34713});
}

// A picture with a maker note in IFD 0 itself, or in a SubIFD.
void PictureWithNoteInIfd0(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  t.setBytes(ifd0, 37500, {'Z', 'O', 'T', 0, 'M', 'M', 0, 0}, RavTestTiffType::Undefined);
}
void PictureWithNoteInSubIfd(RavTestTiffBuilder& t) {
  const auto sub = KvrAddRgbPicture(t, t.addSubIfd(KvrAddRgbPicture(t, t.addIfd()), 330));
  t.setBytes(sub, 37500, {'Z', 'O', 'T', 0, 'M', 'M', 0, 0}, RavTestTiffType::Undefined);
}

// Raw data reached through the Exif IFD's interoperability pointer, through
// a GPS pointer of IFD 0, or through an entry of type IFD of any tag.
void PictureWithCfaBehindInteroperability(RavTestTiffBuilder& t) {
  const auto exif = t.addSubIfd(KvrAddRgbPicture(t, t.addIfd()), 34665);
  t.setRationals(exif, 33434, {{1, 60}});
  KvrAddRawImage(t, t.addSubIfd(exif, 40965), 32803);
}
void PictureWithCfaBehindGps(RavTestTiffBuilder& t) {
  KvrAddRawImage(t, t.addSubIfd(KvrAddRgbPicture(t, t.addIfd()), 34853), 32803);
}
void PictureWithCfaBehindIfdEntry(RavTestTiffBuilder& t) {
  KvrAddRawImage(t, t.addSubIfd(KvrAddRgbPicture(t, t.addIfd()), 50000, RavTestTiffType::Ifd), 34892);
}
// One level further: the pointer of type IFD sits in the Exif IFD.
void PictureWithCfaBehindExifIfdEntry(RavTestTiffBuilder& t) {
  const auto exif = t.addSubIfd(KvrAddRgbPicture(t, t.addIfd()), 34665);
  KvrAddRawImage(t, t.addSubIfd(exif, 50000, RavTestTiffType::Ifd), 32803);
}

// The plain picture the refused shapes above are made from.
void PlainPicture(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  KvrAddRgbPicture(t, t.addSubIfd(ifd0, 330));
}

// A plain picture with the metadata IFDs a camera's picture carries: Exif
// with its interoperability IFD, and GPS (none of them holds an image).
void PlainPictureWithMetadata(RavTestTiffBuilder& t) {
  const auto ifd0 = KvrAddRgbPicture(t, t.addIfd());
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setRationals(exif, 33434, {{1, 60}});
  const auto interop = t.addSubIfd(exif, 40965);
  t.setAscii(interop, 1, "R98");
  const auto gps = t.addSubIfd(ifd0, 34853);
  t.setBytes(gps, 0, {2, 3, 0, 0});
}

class KvrToolsTest : public RavTestTempDirFixture {
 protected:
  // The tools' registry and working files stay in the test's folder.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    m_tmpdir = tmp != nullptr ? tmp : "";
    setenv("KVR_REGISTRY_FILE", tempFile("registry.reg").c_str(), 1);
    setenv("TMPDIR", tempPath().c_str(), 1);
    const ToolRun registered = RunTool(RAV_TEST_REGMODULE, {RAV_TEST_CODEC_MODULE});
    ASSERT_EQ(registered.exit, 0) << Tail(registered.output);
    m_kvr = tempFile("mine.kvr");
    ASSERT_TRUE(KvrBuilder().WriteFile(m_kvr));
  }

  void TearDown() override {
    if (m_tmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", m_tmpdir.c_str(), 1);
    }
  }

  // What kvrdecode writes of the file when nothing is in its way.
  std::vector<uint8_t> FreshDecode(const std::string& name) {
    const std::string path = tempFile(name);
    const ToolRun run = RunTool(RAV_TEST_KVRDECODE, {m_kvr, path});
    EXPECT_EQ(run.exit, 0) << Tail(run.output);
    return RavTestReadFile(path);
  }

  std::string m_kvr;
  std::string m_tmpdir;
};

TEST_F(KvrToolsTest, KvrdecodeLeavesRawFilesInTheOutputsPlace) {
  const struct {
    const char* name;
    TiffShape shape;
  } cases[] = {
      {"x.cr2", Cr2Shaped},
      {"x.iiq", IiqShaped},
      {"cfa-page.tif", PictureThenCfaPage},
      {"raw-subifd.tif", PictureWithRawSubIfd},
      {"dng-version.tif", PictureWithDngVersion},
      {"raw-coding.tif", PictureWithRawCompression},
      {"note-ifd0.tif", PictureWithNoteInIfd0},
      {"note-subifd.tif", PictureWithNoteInSubIfd},
      {"cfa-interop.tif", PictureWithCfaBehindInteroperability},
      {"cfa-gps.tif", PictureWithCfaBehindGps},
      {"cfa-ifd-entry.tif", PictureWithCfaBehindIfdEntry},
      {"cfa-exif-ifd-entry.tif", PictureWithCfaBehindExifIfdEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RavTestTiffBuilder t(RavZByteOrder::Little);
    c.shape(t);
    const std::string path = tempFile(c.name);
    ASSERT_TRUE(t.writeFile(path));
    const std::vector<uint8_t> before = RavTestReadFile(path);
    const ToolRun run = RunTool(RAV_TEST_KVRDECODE, {m_kvr, path});
    EXPECT_EQ(run.exit, 1) << Tail(run.output);
    EXPECT_NE(run.output.find(std::string(c.name) + " exists and is not a TIFF picture: it is left as it is"),
              std::string::npos)
        << Tail(run.output);
    EXPECT_EQ(RavTestReadFile(path), before);
  }
}

// The output-place check's walk over a TIFF whose IFD 0 names many IFDs at
// once: a thousand entries of type IFD, each a list of 64 offsets (the same
// list).  The walk gives up as soon as the IFDs it would have to visit pass
// its limit, after reading a few lists, instead of queueing 64,000 offsets
// (a large file of such IFDs grew the queue to gigabytes).
TEST(KvrPlainPicture, IfdsNamedPastTheLimitEndTheWalkAtOnce) {
  constexpr uint32_t kEntries = 1000, kList = 64;
  std::vector<uint8_t> file;
  auto u16 = [&](uint32_t v) { file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const uint32_t list = 8 + 2 + kEntries * 12 + 4;
  file = {'I', 'I', 42, 0};
  u32(8);
  u16(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    u16(50000 + i);
    u16(13);
    u32(kList);
    u32(list);
  }
  u32(0);
  for (uint32_t k = 0; k < kList; ++k) u32(8 + 12 * k);
  int reads = 0;
  const bool plain = KvrIsPlainTiffPicture(file.size(), [&](uint64_t at, void* dst, uint64_t n) {
    ++reads;
    if (!RavZRangeFits(at, n, file.size())) return false;
    std::memcpy(dst, file.data() + at, static_cast<size_t>(n));
    return true;
  });
  EXPECT_FALSE(plain);
  EXPECT_LE(reads, 2 + int(kKvrMaxPictureIfds / kList)) << "the walk read on past its limit";
}

TEST_F(KvrToolsTest, KvrdecodeReplacesPictures) {
  const std::vector<uint8_t> decoded = FreshDecode("fresh.tif");
  ASSERT_FALSE(decoded.empty());
  // Its own earlier output (developed brighter, so the bytes differ), an
  // ImageMagick RGB TIFF, and the plain picture the refused shapes start from.
  const ToolRun brighter = RunTool(RAV_TEST_KVRDECODE, {m_kvr, tempFile("earlier.tif"), "--ev", "1"});
  ASSERT_EQ(brighter.exit, 0) << Tail(brighter.output);
  ASSERT_TRUE(RavTestImageMagickMake(8, 8, "-compress none", "tiff:" + tempFile("magick.tif")));
  RavTestTiffBuilder plain(RavZByteOrder::Big);
  PlainPicture(plain);
  ASSERT_TRUE(plain.writeFile(tempFile("plain.tif")));
  RavTestTiffBuilder withMetadata(RavZByteOrder::Little);
  PlainPictureWithMetadata(withMetadata);
  ASSERT_TRUE(withMetadata.writeFile(tempFile("metadata.tif")));
  for (const char* name : {"earlier.tif", "magick.tif", "plain.tif", "metadata.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = tempFile(name);
    ASSERT_NE(RavTestReadFile(path), decoded);
    const ToolRun run = RunTool(RAV_TEST_KVRDECODE, {m_kvr, path});
    EXPECT_EQ(run.exit, 0) << Tail(run.output);
    EXPECT_EQ(RavTestReadFile(path), decoded);
  }
}

// A note colour matrix multiplies the colour as a row vector: with the
// values row by row as kvrinfo prints them (m1 to m9), red comes out of m1,
// m4 and m7, so a grey stays grey when each column sums to one.  The note
// stores the words m9, m6, m3, m8, m5, m2, m7, m4, m1 (over 8192).  The
// sample's grey ramp keeps its grey under a matrix whose columns sum to
// one, and takes a colour under one whose rows do (and whose columns do
// not).
TEST_F(KvrToolsTest, KvrdecodeMultipliesTheColourByTheNoteMatrixAsARowVector) {
  struct Ramp {
    double red, green, blue;
  };
  const auto ramp = [&](const std::vector<int16_t>& words, const char* name) {
    KvrBuilder b = KvrSampleBuilder();
    std::vector<int16_t> both = words;
    both.insert(both.end(), words.begin(), words.end());
    b.SetNoteSShorts(515, both);
    const std::string in = tempFile(std::string(name) + ".kvr"), out = tempFile(std::string(name) + ".tif");
    EXPECT_TRUE(b.WriteFile(in));
    const ToolRun run = RunTool(RAV_TEST_KVRDECODE, {in, out});
    EXPECT_EQ(run.exit, 0) << Tail(run.output);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(RavTestImageMagickDecode(out, "-crop 40x12+16+2 +repage", "rgb", &w, &h, rgb));
    Ramp mean{0, 0, 0};
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      mean.red += rgb[i];
      mean.green += rgb[i + 1];
      mean.blue += rgb[i + 2];
    }
    return mean;
  };
  // m1 = m4 = 0.5, m5 = m9 = 1: the columns sum to one, the rows do not.
  const Ramp columns = ramp({8192, 0, 0, 0, 8192, 0, 0, 4096, 4096}, "columns");
  // m1 = m2 = 0.5, m5 = m9 = 1: the rows sum to one, the first two columns not.
  const Ramp rows = ramp({8192, 0, 0, 0, 8192, 4096, 0, 0, 4096}, "rows");
  EXPECT_NEAR(columns.red / columns.green, 1.0, 0.01);
  EXPECT_NEAR(columns.blue / columns.green, 1.0, 0.01);
  EXPECT_LT(rows.red / rows.green, 0.8);
  EXPECT_NEAR(rows.blue / columns.blue, 1.0, 0.01);
}

// --- Tiny pictures ---------------------------------------------------------------

// A flat field that develops one colour (the builder's as-shot gains, red
// 2 and blue 1.5, taken out of the samples).
uint16_t FlatField(int x, int y) {
  const int site = ((y & 1) << 1) | (x & 1);
  const double gain = site == 0 ? 2.0 : site == 3 ? 1.5 : 1.0;
  return static_cast<uint16_t>(256 + std::lround((2000 - 256) / gain));
}

// kvrdecode --record's lines but the size and the row hashes: the format
// and each channel's statistics.
std::string RecordColours(const std::string& record) {
  std::string colours;
  for (const std::string& line : Lines(record))
    if (line.rfind("size:", 0) != 0 && line.rfind("row hashes:", 0) != 0) colours += line + "\n";
  return colours;
}

// Sensor images down to one colour pattern, of odd sides too, in every
// coding, orientation and --scale develop the flat field's one colour at
// the size the reductions give: a reduction is taken only while the
// reduced sensor image keeps 2 x 2 samples (every stage reads a window of
// that much), else the next smaller one.  A sensor image of one row or one
// column is damage that kvrinfo names, and kvrdecode refuses it.
TEST_F(KvrToolsTest, KvrdecodeDevelopsTinySensorImagesAtEveryScale) {
  const auto write = [&](int width, int height, int compression, uint16_t orientation) {
    KvrBuilderOptions o;
    o.width = width;
    o.height = height;
    o.compression = compression;
    o.orientation = orientation;
    o.sample = FlatField;
    const std::string path = tempFile("tiny.kvr");
    EXPECT_TRUE(KvrBuilder(o).WriteFile(path));
    return path;
  };
  const ToolRun reference = RunTool(RAV_TEST_KVRDECODE, {write(64, 64, 1, 1), "--record"});
  ASSERT_EQ(reference.exit, 0) << Tail(reference.output);
  const std::string colours = RecordColours(reference.output);
  const struct {
    int width, height, compression;
  } sizes[] = {{2, 2, 1},     {3, 3, 1},      {5, 2, 1},      {2, 5, 1},
               {4, 4, 65001}, {2, 64, 65001}, {64, 2, 32773}, {6, 6, 32773}};
  for (const auto& c : sizes) {
    for (const uint16_t orientation : {1, 3, 6, 8}) {
      const std::string in = write(c.width, c.height, c.compression, orientation);
      for (const int scale : {1, 2, 4, 8}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", compression " +
                     std::to_string(c.compression) + ", orientation " + std::to_string(orientation) + ", --scale " +
                     std::to_string(scale));
        int d = scale;
        while (d > 1 && (c.width / d < 2 || c.height / d < 2)) d /= 2;
        const bool turned = orientation >= 5;
        const int w = (turned ? c.height : c.width) / d, h = (turned ? c.width : c.height) / d;
        const ToolRun run = RunTool(RAV_TEST_KVRDECODE, {in, "--record", "--scale", std::to_string(scale)});
        ASSERT_EQ(run.exit, 0) << Tail(run.output);
        EXPECT_EQ(Lines(run.output)[0], "size: " + std::to_string(w) + " x " + std::to_string(h));
        EXPECT_EQ(RecordColours(run.output), colours);
      }
    }
  }
  for (const auto& [width, height] : {std::pair{64, 1}, std::pair{1, 64}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const std::string in = write(width, height, 1, 1);
    const ToolRun info = RunTool(RAV_TEST_KVRINFO, {in});
    EXPECT_EQ(info.exit, 3) << Tail(info.output);
    EXPECT_NE(info.output.find("IFD 0 declares an image of " + std::to_string(width) + " x " + std::to_string(height) +
                               ", less than the 2 x 2 samples of one colour pattern"),
              std::string::npos)
        << Tail(info.output);
    const ToolRun decode = RunTool(RAV_TEST_KVRDECODE, {in, "--record"});
    EXPECT_EQ(decode.exit, 1) << Tail(decode.output);
    EXPECT_NE(decode.output.find(" is damaged: the codec cannot decode it"), std::string::npos) << Tail(decode.output);
  }
}

// A light the file's note holds no preset for: kvrinfo lists the preset as
// none, and kvrdecode refuses --wb of that light naming it (it would
// develop with no white balance at all), while the other lights develop.
TEST_F(KvrToolsTest, KvrdecodeRefusesAPresetTheNoteDoesNotHold) {
  KvrBuilder b = KvrSampleBuilder();
  b.RemoveNoteTag(525);
  const std::string in = tempFile("no-daylight.kvr");
  ASSERT_TRUE(b.WriteFile(in));
  const ToolRun info = RunTool(RAV_TEST_KVRINFO, {in});
  EXPECT_EQ(info.exit, 0) << Tail(info.output);
  EXPECT_NE(info.output.find("\npreset 1 (daylight): none (no tag 525)\npreset 2 (shade): r "), std::string::npos)
      << Tail(info.output);
  for (const char* wb : {"daylight", "Daylight"}) {
    const ToolRun refused = RunTool(RAV_TEST_KVRDECODE, {in, "--record", "--wb", wb});
    EXPECT_EQ(refused.exit, 1) << Tail(refused.output);
    EXPECT_NE(refused.output.find(std::string("kvrdecode: the codec refused --wb ") + wb +
                                  ": the file's maker note holds no daylight white-balance preset; choose another "
                                  "--wb, or a temperature (0x88982F05)"),
              std::string::npos)
        << refused.output;
  }
  for (const char* wb : {"cloudy", "flash", "5200"}) {
    const ToolRun run = RunTool(RAV_TEST_KVRDECODE, {in, "--record", "--wb", wb});
    EXPECT_EQ(run.exit, 0) << wb << ": " << Tail(run.output);
  }
}

// A note whose white-balance calculator cannot be set up (tag 541 all
// zero): kvrinfo says the file decodes and that a colour temperature's
// white balance is unavailable, and kvrdecode refuses --wb KELVIN and --wb
// flash at once, saying so, while a named preset develops.
TEST_F(KvrToolsTest, KvrdecodeRefusesATemperatureTheNoteCannotGive) {
  KvrBuilder b = KvrSampleBuilder();
  b.SetNoteBytes(541, KvrWords({0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::string in = tempFile("no-kelvin.kvr");
  ASSERT_TRUE(b.WriteFile(in));
  const ToolRun info = RunTool(RAV_TEST_KVRINFO, {in});
  EXPECT_EQ(info.exit, 0) << Tail(info.output);
  EXPECT_NE(info.output.find("\nwhite-balance calculator: not usable (a colour temperature's white balance, --wb "
                             "KELVIN or --wb flash, is unavailable)\n"),
            std::string::npos)
      << Tail(info.output);
  for (const char* wb : {"2500", "5200", "10000", "flash"}) {
    const ToolRun refused = RunTool(RAV_TEST_KVRDECODE, {in, "--record", "--wb", wb});
    EXPECT_EQ(refused.exit, 1) << Tail(refused.output);
    EXPECT_NE(refused.output.find(std::string("kvrdecode: the codec refused --wb ") + wb +
                                  ": the file's maker note gives no colour temperature's white balance"),
              std::string::npos)
        << refused.output;
  }
  const ToolRun preset = RunTool(RAV_TEST_KVRDECODE, {in, "--record", "--wb", "daylight"});
  EXPECT_EQ(preset.exit, 0) << Tail(preset.output);
}

// --- kvrinfo's verdict ------------------------------------------------------------

// On a terminal the progress bar's last line is ended before anything else
// is said, for a picture of one band of rows and of several (kvrdecode
// copies 64 rows at a time).
TEST_F(KvrToolsTest, KvrdecodeEndsItsProgressBarsLine) {
  if (RavTestRun("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command to give a terminal";
  for (int height : {48, 64, 66, 200}) {
    SCOPED_TRACE(height);
    KvrBuilderOptions o;
    o.height = height;
    const std::string in = tempFile("bar.kvr"), out = tempFile("bar.tif");
    ASSERT_TRUE(KvrBuilder(o).WriteFile(in));
    std::string output;
    const std::string command = std::string(RAV_TEST_KVRDECODE) + " " + in + " " + out;
    ASSERT_EQ(RavTestRun("script -qec " + Quoted(command) + " /dev/null </dev/null", &output), 0) << output;
    // The terminal's lines: the bar's redraws, then its last line at 100 %,
    // then the output's line on a line of its own.
    std::vector<std::string> lines;
    for (std::string line : Lines(output)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t redraw = line.rfind('\r');
      lines.push_back(redraw == std::string::npos ? line : line.substr(redraw + 1));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    ASSERT_GE(lines.size(), 2u) << output;
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 1), "[") << output;
    EXPECT_NE(lines[lines.size() - 2].find("] 100%"), std::string::npos) << output;
    EXPECT_EQ(lines.back(), out + ": 64x" + std::to_string(height) + " 16-bit RGB") << output;
  }
}

// kvrinfo's exit (0 or 4: the raw image decodes; 1 not the maker's file; 3
// damaged) agrees with what kvrdecode does with the file: a whole file the
// decoder refuses for its name or as a DNG is another kind of file, not a
// damaged one.
TEST_F(KvrToolsTest, KvrinfoGivesTheDecodersVerdictOnWholeFiles) {
  const std::vector<uint8_t> kvr = RavTestReadFile(m_kvr);
  KvrBuilderOptions dng;
  dng.dngForm = true;
  // The maker's file with a DNG version in IFD 0 is a DNG.
  KvrBuilder dngVersion;
  dngVersion.SetIfd0Bytes(50706, {1, 4, 0, 0});
  // An IPTC record typed as an image editor types it (UNDEFINED) is read; one
  // of no dataset is left out, which the raw image does not need.
  KvrBuilder iptc, badIptc;
  iptc.SetIfd0Bytes(33723, {0x1C, 0x02, 0x19, 0x00, 0x03, 'k', 'e', 'y'}, 7);
  badIptc.SetIfd0Bytes(33723, {0x42, 0x17, 0x00}, 7);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int kvrinfoExit;
  } cases[] = {
      {"iptc.kvr", iptc.Build(), 0},
      {"bad-iptc.kvr", badIptc.Build(), 4},
      {"mine", kvr, 1},
      {"mine.bak", kvr, 1},
      {"mine.dng", kvr, 1},
      {"mine.kvrx", kvr, 1},
      {"kvrshot", kvr, 1},
      {"dng-form.kvr", KvrBuilder(dng).Build(), 1},
      {"dng-version.kvr", dngVersion.Build(), 1},
      {"again.kvr", kvr, 0},
      {"AGAIN.KVR", kvr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempFile(c.name);
    ASSERT_TRUE(RavTestWriteFile(path, c.bytes));
    const ToolRun info = RunTool(RAV_TEST_KVRINFO, {path});
    const ToolRun decode = RunTool(RAV_TEST_KVRDECODE, {path, "--record"});
    EXPECT_EQ(info.exit, c.kvrinfoExit) << Tail(info.output);
    EXPECT_EQ(decode.exit, c.kvrinfoExit == 0 || c.kvrinfoExit == 4 ? 0 : 1) << Tail(decode.output);
    if (c.kvrinfoExit == 4) {
      EXPECT_NE(info.output.find("the IPTC record (tag 33723 of IFD 0) cannot be read"), std::string::npos)
          << Tail(info.output);
    }
    if (c.kvrinfoExit == 1) {
      EXPECT_NE(info.output.find(": not a Korvel raw file (\".kvr\"): "), std::string::npos) << Tail(info.output);
      EXPECT_NE(decode.output.find(" is not a \".kvr\""), std::string::npos) << Tail(decode.output);
    }
  }
}

// A whole file followed by zeros up to 2 GiB (sparse): kvrdecode decodes the
// first 2^31 - 1 bytes it reaches, and so does kvrinfo's structure read,
// which names the file's true size.  (Longer files reach the same bytes: the
// storage test covers them.)
TEST_F(KvrToolsTest, KvrinfoReadsFilesOf2GiB) {
  const ToolRun whole = RunTool(RAV_TEST_KVRDECODE, {m_kvr, "--record"});
  ASSERT_EQ(whole.exit, 0) << Tail(whole.output);
  const off_t size = off_t{1} << 31;
  const std::string path = tempFile("big.kvr");
  ASSERT_EQ(RavTestRun("cp " + Quoted(m_kvr) + " " + Quoted(path)), 0);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  const ToolRun info = RunTool(RAV_TEST_KVRINFO, {path});
  EXPECT_EQ(info.exit, 0) << Tail(info.output);
  EXPECT_NE(info.output.find(" (2147483648 bytes; the engine reads the first 2147483647)"), std::string::npos);
  EXPECT_EQ(info.output.find("damaged"), std::string::npos);
  const ToolRun decode = RunTool(RAV_TEST_KVRDECODE, {path, "--record"});
  EXPECT_EQ(decode.exit, 0) << Tail(decode.output);
  EXPECT_EQ(decode.output, whole.output);
}

// --- kvrinfo's dump ---------------------------------------------------------------

// The bytes of the hex dump under the line at index header: "    OFFSET: xx
// xx ...  |chars|" lines, each offset 16 past the one before; empty when a
// line breaks the form.
std::vector<uint8_t> HexDumpBelow(const std::vector<std::string>& lines, size_t header) {
  std::vector<uint8_t> bytes;
  for (size_t i = header + 1;
       i < lines.size() && lines[i].rfind("    ", 0) == 0 && lines[i].find(':') != std::string::npos; ++i) {
    const std::string& line = lines[i];
    const size_t colon = line.find(':');
    if (std::stoul(line.substr(4, colon - 4), nullptr, 16) != bytes.size()) return {};
    const size_t bar = line.find("  |", colon);
    for (size_t at = colon + 1; at + 3 <= (bar == std::string::npos ? line.size() : bar); at += 3) {
      if (line[at] != ' ') return {};
      bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(at + 1, 2), nullptr, 16)));
    }
  }
  return bytes;
}

// The maker note and its tables are printed as hex dumps, 16 bytes a line
// with their offsets, in the byte map and in the tag listing; short value
// lists and every other line keep their one line.
TEST_F(KvrToolsTest, KvrinfoPrintsLongValuesAsHexDumps) {
  const ToolRun info = RunTool(RAV_TEST_KVRINFO, {m_kvr});
  ASSERT_EQ(info.exit, 0) << Tail(info.output);
  const std::vector<std::string> lines = Lines(info.output);
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  EXPECT_LE(longest, 200u);
  // The camera tone table (note tag 1026): its 4096 bytes under the byte
  // map's entry and value block, and under the tag listing's line.
  int tables = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("( 1026)[") == std::string::npos ||
        lines[i].find("Table4096:UNDEFINED[4096] =") == std::string::npos)
      continue;
    EXPECT_EQ(HexDumpBelow(lines, i), KvrGammaToneTable()) << lines[i];
    ++tables;
  }
  EXPECT_EQ(tables, 3);
  // The maker note: its first line with the characters, and the part shown.
  const auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("(37500)[", 0) == 0 && l.find("MakerNote:UNDEFINED[") != std::string::npos;
  });
  ASSERT_NE(note, lines.end());
  ASSERT_LT(note + 1, lines.end());
  EXPECT_EQ(note[1].substr(0, 10), "    0000: ");
  EXPECT_NE(note[1].find("  |ZOT.MM"), std::string::npos) << note[1];
  // Ten values or fewer keep their detailed form, a list of 64 bytes or
  // fewer its compact one, each on its line.
  EXPECT_NE(info.output.find("(  512)[0x"), std::string::npos);
  for (const char* kept : {"BlackLevels:SHORT[4] =  0x0100(  256) 0x0100(  256) 0x0100(  256) 0x0100(  256)\n",
                           "WBFineSteps:UNDEFINED[18] =  "}) {
    EXPECT_NE(info.output.find(kept), std::string::npos) << kept;
  }
}

}  // namespace
