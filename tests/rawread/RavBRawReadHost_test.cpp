// The quick raw reader host: opens by code and by name, crop and shrink,
// the generic set-up, the preview mode, the scan pass and the line calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadHost.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "rawread_test_support.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"

namespace {

// A Sanyo file (code 80, 1352 x 978, 16-bit little-endian after 2724
// bytes) of `lines` stored lines with a ramp, after `lead` other bytes.
std::vector<uint8_t> SanyoFile(int lines = 978, size_t lead = 0) {
  std::vector<uint8_t> b(lead + 2724 + 2704 * size_t(lines), 0);
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < 1352; ++x)
      RawReadPut16LE(b, lead + 2724 + 2704 * size_t(y) + 2 * size_t(x), uint16_t(200 + (x * 7 + y * 3) % 3000));
  return b;
}

KvrBuilderOptions HostKvrOptions(int width, int height) {
  KvrBuilderOptions o;
  o.compression = 32773;
  o.width = width;
  o.height = height;
  return o;
}

RavBRawReadParam ParamWithSourceChoice(int32_t choice) {
  RavBRawReadParam p;
  p.SetQuickReaderOptions(p.GetFastMode(), 0, 0, choice);
  return p;
}

TEST(RavBRawReadHost, ReaderCodesOfFileNames) {
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("/a/b/IMG_0001.KVR", true), 42);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("/a/b/IMG_0001.KVR", false), 42);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("x.korvel_raw1", true), 41);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("x.korvel_raw1", false), -1);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("x.rgb", true), 1000);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("x.rgb", false), -1);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("x.Kyocera_Def_Raw1", false), 73);
  EXPECT_EQ(RavBRawReadHost::ReaderCodeOfPath("no_extension", true), -1);

  RavBRawReadHost host;
  const RavBRawReadParam p;
  int32_t w = 0, h = 0, kind = 0;
  EXPECT_EQ(host.OpenFileWithParam("/nowhere/no_extension", &p, -1, &w, &h, &kind, false, false, nullptr, nullptr),
            kRavBRawReadNoCode);
  EXPECT_EQ(host.OpenFile("/nowhere/x.korvel_raw1", &w, &h, 1, 1, 1, false, false, nullptr, nullptr, -1, 1, false, 0,
                          &kind, false, false, false),
            kRavBRawReadNoCode);
  EXPECT_EQ(host.OpenWithParam(nullptr, false, &p, -1, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            kRavBRawReadNoCode);
  EXPECT_EQ(host.GetSize(&w, &h), -1);
  // A code without a reader.
  RawReadTestStorage storage(SanyoFile(2));
  EXPECT_EQ(host.OpenWithParam(&storage, false, &p, 230, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            -1);
}

TEST(RavBRawReadHost, OpenFileByItsExtensionInCapitalsAndALongPath) {
  RavTestTempDir dir;
  const auto bytes = KvrBuilder(HostKvrOptions(64, 32)).Build();
  const std::string path = dir.writeFile("IMG.KVR", bytes.data(), bytes.size());
  RavBRawReadHost host;
  int32_t w = 0, h = 0, kind = 0;
  ASSERT_EQ(host.OpenFile(path.c_str(), &w, &h, 1, 1, 1, false, false, nullptr, nullptr, -1, 1, false, 0, &kind,
                          false, false, false),
            0);
  ASSERT_NE(host.GetReader(), nullptr);
  EXPECT_EQ(host.GetReader()->GetReaderCode(), 42);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(kind, -1);  // the reader's own settings
  EXPECT_NE(host.GetLine(), nullptr);

  // A path of more than 512 bytes opens as well.
  std::filesystem::path deep = dir.path();
  for (int i = 0; i < 4; ++i) deep /= std::string(150, char('a' + i));
  std::filesystem::create_directories(deep);
  const std::string longPath = (deep / "deep.kvr").string();
  ASSERT_GT(longPath.size(), 512u);
  ASSERT_TRUE(KvrBuilder(HostKvrOptions(64, 32)).WriteFile(longPath));
  const RavBRawReadParam p;
  EXPECT_EQ(host.OpenFileWithParam(longPath.c_str(), &p, -1, &w, &h, &kind, false, false, nullptr, nullptr), 0);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(host.Close(), 0);
}

// An open by path whose reader refuses the file frees the file storage once
// (the host had taken it before the refusal), by either form.
TEST(RavBRawReadHost, RefusedOpensByPathFreeTheirStorageOnce) {
  RavTestTempDir dir;
  const std::vector<uint8_t> junk(64, 0x5A);
  const std::string path = dir.writeFile("junk.kvr", junk.data(), junk.size());
  RavBRawReadHost host;
  const RavBRawReadParam p;
  int32_t w = 0, h = 0, kind = 0;
  EXPECT_NE(host.OpenFile(path.c_str(), &w, &h, 1, 1, 1, false, false, nullptr, nullptr, -1, 1, false, 0, &kind,
                          false, false, false),
            0);
  EXPECT_NE(host.OpenFileWithParam(path.c_str(), &p, -1, &w, &h, &kind, false, false, nullptr, nullptr), 0);
  EXPECT_EQ(host.GetSize(&w, &h), -1);
  const auto good = KvrBuilder(HostKvrOptions(64, 32)).Build();
  const std::string goodPath = dir.writeFile("good.kvr", good.data(), good.size());
  ASSERT_EQ(host.OpenFileWithParam(goodPath.c_str(), &p, -1, &w, &h, &kind, false, false, nullptr, nullptr), 0);
  EXPECT_NE(host.GetLine(), nullptr);
}

TEST(RavBRawReadHost, CropIsWidenedAndShrinkDividesTheSizes) {
  const auto bytes = KvrBuilder(HostKvrOptions(400, 300)).Build();
  RawReadTestStorage storage(bytes);
  RavBRawReadHost host;
  const RavBRawReadParam p;
  const RavZRect crop(100, 51, 300, 200);
  int32_t w = 0, h = 0, kind = 0, ox = 0, oy = 0;
  ASSERT_EQ(host.OpenWithParam(&storage, false, &p, 42, &w, &h, &kind, false, false, nullptr, nullptr, &crop, &ox,
                               &oy),
            0);
  auto* reader = dynamic_cast<RavBRawReadKorvelKVR*>(host.GetReader());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetCrop(), RavZRect(88, 40, 312, 212));
  EXPECT_EQ(ox, 88);
  EXPECT_EQ(oy, 40);
  EXPECT_EQ(w, 224);
  EXPECT_EQ(h, 172);
  EXPECT_EQ(host.GetImageDescriptor().refWidth, 400);
  host.Close();

  // Shrink 2: half the size, full-resolution source lines.
  const auto big = KvrBuilder(HostKvrOptions(3008, 2008)).Build();
  RawReadTestStorage bigStorage(big);
  RavBRawReadParam half;
  half.SetShrink(2);
  ASSERT_EQ(host.OpenWithParam(&bigStorage, false, &half, 42, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  EXPECT_EQ(w, 1504);
  EXPECT_EQ(h, 1004);
  ASSERT_NE(host.GetLine(), nullptr);
  EXPECT_EQ(host.GetLastSourceWidth(), 3008);
  host.Close();

  // A shrink below 1 counts as 1.
  RavBRawReadParam zero;
  zero.SetShrink(0);
  ASSERT_EQ(host.OpenWithParam(&storage, false, &zero, 42, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  ASSERT_NE(host.GetLine(), nullptr);
  EXPECT_EQ(host.GetLastSourceWidth(), 400);
}

TEST(RavBRawReadHost, GenericSetUpToneKindsAndDefectFlags) {
  // Enough lines for the family's chain (its green balance and noise
  // stages) to make a first line.
  RawReadTestStorage storage(SanyoFile(32));
  RavBRawReadHost host;
  struct Case {
    int32_t code;
    int32_t kind;
  };
  for (const Case c : {Case{10002, 2}, Case{999, 1}, Case{11000, 0}, Case{3, 3}}) {
    SCOPED_TRACE(c.code);
    RavBRawReadParam p;
    std::vector<uint16_t> t(4088);
    for (int i = 0; i < 4088; ++i) t[size_t(i)] = uint16_t(i);
    p.SetToneCurveTable(c.code, t, t, t, 4087, 4087);
    int32_t w = 0, h = 0, kind = -5;
    ASSERT_EQ(host.OpenWithParam(&storage, false, &p, 80, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(w, 1352);
  }
  // The multipliers the set-up stored: the parameter's relative gains on
  // unit camera gains.
  EXPECT_DOUBLE_EQ(host.lastWbGainR, 1.0);
  EXPECT_DOUBLE_EQ(host.lastExposure, 1.0);

  // A defect correction without a defect map fails and changes nothing.
  RavBRawReadParam defect;
  defect.SetQuickReaderOptions(0, 1, 0, 0);
  int32_t w = 0, h = 0, kind = 0;
  EXPECT_EQ(host.OpenWithParam(&storage, false, &defect, 80, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            -1);
  EXPECT_EQ(w, 0);
  ASSERT_NE(host.GetReader(), nullptr);
  EXPECT_EQ(host.GetSize(&w, &h), 0);
  EXPECT_EQ(w, 1352);
  defect.SetQuickReaderOptions(0, 0, 1, 0);
  EXPECT_EQ(host.OpenWithParam(&storage, false, &defect, 80, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            -1);
  EXPECT_NE(host.GetLine(), nullptr);
}

// The Kyocera header's exposure (2^(byte 59 / 8) x 2^-14) divides every
// white: taken from the camera, one beyond 10 EV either way (the bound
// every raw input shares) fails the open; a brightness of the caller's
// own opens the same file.
TEST(RavBRawReadHost, KyoceraExposureBeyondTenEvIsRefused) {
  const struct {
    uint8_t byte59;
    int32_t brightMethod;
    int16_t status;
  } cases[] = {{0, 1, -1}, {31, 1, -1}, {32, 1, 0}, {112, 3, 0}, {192, 1, 0}, {193, 3, -1}, {0, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.byte59) << " method " << c.brightMethod);
    std::vector<uint8_t> bytes(2048 + 4608 * 3, 0);
    bytes[59] = c.byte59;
    RawReadTestStorage storage(bytes);
    RavBRawReadParam p;
    const double factor = 1.0;
    p.SetBrightness(c.brightMethod, &factor, nullptr, 0);
    RavBRawReadHost host;
    int32_t w = 0, h = 0, kind = 0;
    EXPECT_EQ(host.OpenWithParam(&storage, false, &p, 70, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              c.status);
    if (c.status == 0 && c.brightMethod == 1) {
      EXPECT_DOUBLE_EQ(host.lastExposure, std::pow(2.0, c.byte59 / 8.0 - 14.0));
    }
  }
}

TEST(RavBRawReadHost, PreviewModeAndBackToDevelopedLines) {
  const KvrBuilder b(HostKvrOptions(64, 32));
  RawReadTestStorage storage(b.Build());
  RavBRawReadHost host;
  const RavBRawReadParam preview = ParamWithSourceChoice(100);
  int32_t w = 0, h = 0, kind = 0;
  ASSERT_EQ(host.OpenWithParam(&storage, false, &preview, 42, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  EXPECT_TRUE(host.IsScreenNailMode());
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 24);
  // The preview the builder stores, decoded by libjpeg.
  std::vector<uint8_t> ref;
  int rw = 0, rh = 0;
  ASSERT_TRUE(rav_test::DecodeLibjpegPixels(rav_test::MakeLibjpegFile(32, 24, rav_test::LibjpegOptions()), 1, ref, rw,
                                            rh));
  std::vector<uint8_t> ours;
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = y % 2 ? host.GetLine8() : host.GetLine();
    ASSERT_NE(line, nullptr) << y;
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(line[4 * x + 3], 255);
      ours.insert(ours.end(), line + 4 * x, line + 4 * x + 3);
    }
  }
  EXPECT_GE(rav_test::Psnr24(ours, w, ref, rw, w, h), 30.0);
  EXPECT_EQ(host.GetLineCount(), 24);
  EXPECT_EQ(host.SkipLine(), nullptr);
  EXPECT_EQ(host.Close(), 0);
  EXPECT_FALSE(host.IsScreenNailMode());

  // The same host develops the raw data again.
  const RavBRawReadParam raw;
  ASSERT_EQ(host.OpenWithParam(&storage, false, &raw, 42, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  EXPECT_EQ(w, 64);
  const uint8_t* line16 = host.GetLine();
  ASSERT_NE(line16, nullptr);
  uint16_t alpha = 0;
  std::memcpy(&alpha, line16 + 6, 2);
  EXPECT_EQ(alpha, 65535);
  // The 8-bit lines of the chain, counted like the others.
  int lines = 1;
  while (lines < h) {
    const uint8_t* line8 = host.GetLine8();
    ASSERT_NE(line8, nullptr) << lines;
    EXPECT_EQ(line8[3], 255);
    ++lines;
  }
  EXPECT_EQ(host.GetLineCount(), h);
}

// A second open without a close is refused without touching the storage
// the first decoder reads from: its lines go on where they were.  The
// preview is large (a busy 320 x 240 picture) so that the decoder reads
// the storage while it delivers lines.
TEST(RavBRawReadScreenNail, ASecondOpenKeepsTheFirstDecoder) {
  std::vector<uint8_t> file = KvrBuilder(HostKvrOptions(64, 32)).Build();
  {
    RawReadTestStorage probe(file);
    RavZTiffExifKorvel exif;
    exif.SetThumbnailFlag(false);
    ASSERT_EQ(exif.Read(&probe), 0);
    const int32_t at = exif.GetJPEGInterchangeFormat(2);
    ASSERT_GT(at, 0);
    // The preview is the file's last block: put a larger one in its place.
    file.resize(size_t(at));
    rav_test::LibjpegOptions o;
    o.quality = 95;
    const std::vector<uint8_t> jpeg = rav_test::MakeLibjpegFile(320, 240, o);
    ASSERT_GT(jpeg.size(), 32768u);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
  }
  std::vector<std::vector<uint8_t>> expected;
  {
    RawReadTestStorage storage(file);
    RavBRawReadScreenNail preview;
    int32_t w = 0, h = 0;
    ASSERT_EQ(preview.Open(&storage, &w, &h), 0);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    while (const uint8_t* line = preview.ReadLine()) expected.emplace_back(line, line + 4 * w);
    ASSERT_EQ(expected.size(), 240u);
  }
  RawReadTestStorage storage(file);
  RavBRawReadScreenNail preview;
  int32_t w = 0, h = 0;
  ASSERT_EQ(preview.Open(&storage, &w, &h), 0);
  ASSERT_NE(preview.ReadLine(), nullptr);
  const LONG position = storage.GetPosition();
  const size_t reads = storage.reads.size();
  int32_t w2 = -1, h2 = -1;
  EXPECT_EQ(preview.Open(&storage, &w2, &h2), -1);
  EXPECT_EQ(w2, -1);
  EXPECT_EQ(storage.GetPosition(), position);
  EXPECT_EQ(storage.reads.size(), reads);
  for (size_t y = 1; y < expected.size(); ++y) {
    const uint8_t* line = preview.ReadLine();
    ASSERT_NE(line, nullptr) << y;
    ASSERT_EQ(std::vector<uint8_t>(line, line + 4 * w), expected[y]) << y;
  }
  EXPECT_EQ(preview.ReadLine(), nullptr);
  EXPECT_EQ(preview.Close(), 0);
  EXPECT_EQ(preview.Close(), -1);
}

TEST(RavBRawReadHost, ScanPassRereadsFromWhereTheStorageStarted) {
  const size_t lead = 1000;
  RawReadTestStorage storage(SanyoFile(978, lead));
  storage.Seek(static_cast<LONG>(lead), RAVZ_SEEK_SET);
  RavBRawReadHost host;
  const RavBRawReadParam p;
  double scan1 = 0, scan2 = 0;
  int32_t w = 0, h = 0, kind = 0;
  ASSERT_EQ(host.OpenWithParam(&storage, false, &p, 80, &w, &h, &kind, true, true, &scan1, &scan2, nullptr, nullptr,
                               nullptr),
            0);
  EXPECT_GT(scan1, 0.0);
  EXPECT_GT(scan2, 0.0);
  // The scan read every line; the reader then starts again at the file's
  // first line, 2724 bytes after the storage's starting position.
  const size_t scanned = storage.reads.size();
  EXPECT_GE(scanned, 978u);
  ASSERT_NE(host.GetLine(), nullptr);
  ASSERT_GT(storage.reads.size(), scanned);
  EXPECT_EQ(storage.reads[scanned].position, LONG(lead + 2724));
  host.Close();
  EXPECT_EQ(storage.GetPosition(), LONG(lead));
}

TEST(RavBRawReadHost, AFailedChainLineIsNeitherDeliveredNorSkipped) {
  // Only ten stored lines: the chain fails when its window needs more.
  RawReadTestStorage storage(SanyoFile(10));
  RavBRawReadHost host;
  const RavBRawReadParam p;
  int32_t w = 0, h = 0, kind = 0;
  ASSERT_EQ(host.OpenWithParam(&storage, false, &p, 80, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  int skipped = 0;
  while (host.SkipLine() != nullptr && skipped < 100) ++skipped;
  EXPECT_LT(skipped, 10);
  EXPECT_EQ(host.GetLineCount(), skipped);
  EXPECT_EQ(host.SkipLine(), nullptr);
  EXPECT_EQ(host.GetLine(), nullptr);
}

TEST(RavBRawReadHost, OwnedStoragesAreDeletedAtClose) {
  RavBRawReadHost host;
  const RavBRawReadParam p;
  int32_t w = 0, h = 0, kind = 0;
  auto* owned = new RawReadTestStorage(SanyoFile(4));
  ASSERT_EQ(host.OpenWithParam(owned, true, &p, 80, &w, &h, &kind, false, false, nullptr, nullptr, nullptr, nullptr,
                               nullptr),
            0);
  // Closing (and the next open) deletes it; the sanitizer build would see a
  // leak or a double delete otherwise.
  EXPECT_EQ(host.Close(), 0);
  EXPECT_EQ(host.Close(), 0);
}

// A storage that tells the test when it is deleted, so that a storage the
// host freed is never deleted again by the test.
class WatchedStorage : public RawReadTestStorage {
 public:
  WatchedStorage(std::vector<uint8_t> bytes, bool* deleted) : RawReadTestStorage(std::move(bytes)), m_deleted(deleted) {}
  ~WatchedStorage() override { *m_deleted = true; }

 private:
  bool* m_deleted;
};

// An owned storage passes to the host only with a successful open: a
// refused open leaves it with the caller, whether the refusal came before
// or after the host took it.  After a success, a reopen of the same storage
// keeps it the host's: a refusal that ended the open frees it once, one
// that changed nothing leaves it open, and Close frees it once.
TEST(RavBRawReadHost, OwnedStoragePassesOnlyWithASuccessfulOpen) {
  RavBRawReadParam defects;  // refused before anything changes
  defects.SetQuickReaderOptions(defects.GetFastMode(), 1, 0, defects.GetSourceChoice());
  const RavBRawReadParam plain;
  const RavZRect crop(0, 0, 64, 64);  // refused by the Sanyo reader
  const std::vector<uint8_t> sanyo = SanyoFile();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
    const RavBRawReadParam* param;
    bool opens;
    const RavZRect* reopenCrop;  // the reopen's, with the plain record
    bool reopens, freedByHost;   // its answer, and the storage freed by it
  } cases[] = {
      {"refused before it is taken", sanyo, 80, &defects, false, nullptr, false, false},
      {"refused by the reader", std::vector<uint8_t>(64, 0x5A), 42, &plain, false, nullptr, false, false},
      {"reopened", sanyo, 80, &plain, true, nullptr, true, false},
      {"reopen refused by the reader", sanyo, 80, &plain, true, &crop, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RavBRawReadHost host;
    bool deleted = false;
    auto* storage = new WatchedStorage(c.bytes, &deleted);
    int32_t w = 0, h = 0, kind = 0;
    auto open = [&](const RavBRawReadParam* p, const RavZRect* r) {
      return host.OpenWithParam(storage, true, p, c.code, &w, &h, &kind, false, false, nullptr, nullptr, r, nullptr,
                                nullptr);
    };
    EXPECT_EQ(open(c.param, nullptr) == 0, c.opens);
    EXPECT_FALSE(deleted);
    if (!c.opens) {
      EXPECT_EQ(host.Close(), 0);
      EXPECT_FALSE(deleted);
      if (!deleted) delete storage;
      continue;
    }
    EXPECT_NE(open(&defects, nullptr), 0);
    EXPECT_FALSE(deleted);
    EXPECT_NE(host.GetLine(), nullptr);
    EXPECT_EQ(open(&plain, c.reopenCrop) == 0, c.reopens);
    EXPECT_EQ(deleted, c.freedByHost);
    if (c.reopens) {
      EXPECT_NE(host.GetLine(), nullptr);
    }
    EXPECT_EQ(host.Close(), 0);
    EXPECT_EQ(host.Close(), 0);
    EXPECT_TRUE(deleted);
  }
}

TEST(RavBRawReadHost, VudivSetUpMatricesAndLevels) {
  auto out = std::make_unique<RavFDevelopParam>();
  ASSERT_EQ(RavBRawReadHost::SetSensorLevelsVudiv(out.get(), 1.0, 2.0, 4.0), 0);
  auto p = [](int v) { return std::pow(v / 255.0, 2.2); };
  EXPECT_EQ(out->whiteLevel[0], static_cast<int32_t>(p(234) * 32767 / p(249) / 1.0 / 4.0));
  EXPECT_EQ(out->whiteLevel[1], static_cast<int32_t>(p(243) * 32767 / p(238)));
  EXPECT_EQ(out->whiteLevel[2], static_cast<int32_t>(p(223) * 32767 / p(237) / 2.0));
  EXPECT_EQ(out->levelPointCount, 2);
  EXPECT_EQ(out->levelPoints[0][0], static_cast<int32_t>(p(106) * 4087));
  EXPECT_EQ(out->levelPoints[1][1], static_cast<int32_t>(p(47) * 4087));
  EXPECT_EQ(out->levelPoints[2][3], static_cast<int32_t>(p(237) * 4087));
  EXPECT_EQ(out->clipLevel[1], 32384);
  EXPECT_EQ(out->colorMatrixCount, 7);
  EXPECT_FALSE(out->toneTableValid);
  // Sector 3: A x inverse(B), and inverse(B) kept beside it.
  const int a[9] = {249, 238, 237, 122, 243, 255, 163, 179, 250};
  const int b[9] = {255, 245, 245, 195, 236, 248, 190, 198, 228};
  RavZMatrix3 ma, mb, inv;
  for (int i = 0; i < 9; ++i) {
    ma.m[i / 3][i % 3] = p(a[i]);
    mb.m[i / 3][i % 3] = p(b[i]);
  }
  ASSERT_EQ(mb.Inverse(&inv), 0);
  const RavZMatrix3 expected = ma.Multiply(inv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(out->colorMatrix[3].m[r][c], expected.m[r][c], 1e-12);
      EXPECT_NEAR(out->colorMatrix2[3].m[r][c], inv.m[r][c], 1e-12);
    }
  // The host's dispatch keeps the multipliers it stored first.
  RavBRawReadHost host;
  EXPECT_EQ(host.SetSensorLevels(out.get(), 1.5, 2.5, 3.5, false, 1, 90), 0);
  EXPECT_DOUBLE_EQ(out->wbGainR, 2.5);
  EXPECT_DOUBLE_EQ(out->wbGainB, 3.5);
  EXPECT_DOUBLE_EQ(out->exposureGain, 1.5);
  EXPECT_EQ(host.SetSensorLevels(out.get(), 1, 1, 1, false, 1, 1000), 0);
  EXPECT_EQ(out->whiteLevel[0], 4087);
  EXPECT_EQ(host.SetSensorLevels(out.get(), 1, 1, 1, false, 1, 22), -1);
  EXPECT_EQ(host.SetSensorLevels(out.get(), 1, 1, 1, false, 1, 40), 0);
}

// The tone kind reaches the family set-up as its table index: code 61
// takes its built-in table of that index, and a kind without a table
// leaves the tone step off.
TEST(RavBRawReadHost, SensorLevelsPassTheToneKindToTheFamilyOrRefuse) {
  RavBRawReadHost host;
  auto setUp = [&](int32_t toneKind, bool colorMatrix, int32_t code, int16_t status = 0) {
    auto out = std::make_unique<RavFDevelopParam>();
    out->toneTableValid = false;
    EXPECT_EQ(host.SetSensorLevels(out.get(), 1, 1, 1, colorMatrix, toneKind, code), status);
    return out;
  };
  // Code 61 develops from its reader's white level, which the host's set-up
  // does not have: it refuses and leaves the block as it was (the tone
  // kinds of code 61 are RavBQuickReaderDefaults_test's).
  for (const int32_t kind : {0, 1, -1}) {
    const auto refused = setUp(kind, false, 61, -1);
    EXPECT_FALSE(refused->toneTableValid);
    EXPECT_EQ(refused->clipLevel[0], 0);
  }
  // A family that divides by the gains refuses a gain of 0.
  {
    auto out = std::make_unique<RavFDevelopParam>();
    EXPECT_EQ(host.SetSensorLevels(out.get(), 1, 0, 1, false, 0, 70), -1);
    EXPECT_EQ(out->whiteLevel[1], 65535);
  }
  // Kyocera: with no reader tables or matrices of its own, either flag and
  // kind set the built-in matrix and no tone table.
  for (const bool flag : {false, true}) {
    const auto k = setUp(0, flag, 70);
    EXPECT_FALSE(k->toneTableValid);
    EXPECT_EQ(k->whiteLevel[1], 4095);
  }
}

TEST(RavBRawReadHost, ShortFormOpensTheRgbReaderWithItsFrame) {
  std::vector<uint8_t> rgb(352 * 287 * 3, 0);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = uint8_t(i / 3 % 251);
  RawReadTestStorage storage(rgb);
  RavBRawReadHost host;
  int32_t w = 0, h = 0, kind = 0;
  ASSERT_EQ(host.Open(&storage, false, 1000, &w, &h, 1.0, 1.0, 1.0, false, false, nullptr, nullptr, 1, false, 1, &kind,
                      false, true, true),
            0);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 287);
  EXPECT_EQ(kind, 1);
  for (int y = 0; y < 287; ++y) ASSERT_NE(host.GetLine(), nullptr) << y;
  // The short form with a defect correction fails.
  EXPECT_EQ(host.Open(&storage, false, 1000, &w, &h, 1.0, 1.0, 1.0, false, false, nullptr, nullptr, 1, true, 1, &kind,
                      false, true, true),
            -1);
}

}  // namespace

namespace {

// The quick chain reads the white and black levels as the development's
// raw input does: a file whose left half lies at the note's black level and
// whose right half at its white develops, at 12 bits with whites of 4095,
// 3800 and 2000 and at 14 bits with 16383 and 15000, the same 8-bit lines:
// the highlights white, the black side as the 12-bit file's of white 4095.
TEST(RavBRawReadHost, KorvelWhiteAndBlackLevelsDevelopAtEveryDepthAndWhite) {
  // A note white of 0 (unset): the samples scale from the depth's full
  // scale, as the maker's raw input takes them.
  struct Depth {
    int bits, white;
    bool noted = true;
  };
  int reference[3] = {-1, -1, -1};
  for (const Depth d : {Depth{12, 4095}, Depth{12, 3800}, Depth{12, 2000}, Depth{14, 16383}, Depth{14, 15000},
                        Depth{12, 4095, false}, Depth{14, 16383, false}}) {
    SCOPED_TRACE(std::to_string(d.bits) + " bits, white " + std::to_string(d.white) + (d.noted ? "" : " unset"));
    const int black = d.white / 16;
    KvrBuilderOptions o;
    o.compression = 1;
    o.width = 64;
    o.height = 32;
    o.bits = d.bits;
    o.sample = [&](int x, int) { return static_cast<uint16_t>(x < 32 ? black : d.white); };
    KvrBuilder b(o);
    b.SetNoteShorts(126, {static_cast<uint16_t>(d.noted ? d.white : 0)});
    const uint16_t bl = static_cast<uint16_t>(black);
    b.SetNoteShorts(512, {bl, bl, bl, bl});
    RawReadTestStorage storage(b.Build());
    RavBRawReadHost host;
    const RavBRawReadParam p;
    int32_t w = 0, h = 0, kind = 0;
    ASSERT_EQ(host.OpenWithParam(&storage, false, &p, 42, &w, &h, &kind, false, false, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    std::vector<uint8_t> picture;
    for (int y = 0; y < h; ++y) {
      const uint8_t* line = host.GetLine8();
      ASSERT_NE(line, nullptr) << y;
      picture.insert(picture.end(), line, line + 4 * w);
    }
    host.Close();
    // Away from the edges and the step: each colour's brightest on the
    // black side, the darkest on the white side.
    int shadow[3] = {0, 0, 0}, highlight[3] = {255, 255, 255};
    for (int y = 4; y < h - 4; ++y)
      for (int c = 0; c < 3; ++c) {
        for (int x = 4; x < 24; ++x) shadow[c] = std::max<int>(shadow[c], picture[(size_t(y) * w + x) * 4 + c]);
        for (int x = 40; x < w - 4; ++x)
          highlight[c] = std::min<int>(highlight[c], picture[(size_t(y) * w + x) * 4 + c]);
      }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(highlight[c], 255) << c;
      if (reference[c] < 0) reference[c] = shadow[c];
      EXPECT_NEAR(shadow[c], reference[c], 3) << c;
    }
  }
}

// A sample at a channel's black level develops to 0 under every white
// balance a camera records (as-shot red and blue gains of 1 and 1, 2.0 and
// 1.5, and a gain below 1 on either channel: 0.6 and 2.5, 2.5 and 0.6),
// for 12-bit and 14-bit files with and without a black level, full size
// and reduced, in the 8-bit and the 16-bit lines.  A grey the gains balance
// develops neutral (within 2 of 255 in 8-bit lines and 2 of the camera tone
// table's 8-bit steps in 16-bit ones) and as dark as with no black level; a
// bright grey just below the clip of the channel with the smallest gain
// develops neutral and brighter; the sensor's white develops neutral and at
// the top (within one 8-bit step) under every balance.
TEST(RavBRawReadHost, KorvelBlackDevelopsToZeroAtEveryWhiteBalanceDepthAndScale) {
  struct Gains {
    uint16_t red, blue;  // over 8192
  };
  struct Sensor {
    int bits, black;
  };
  constexpr int kZone = 24, kWidth = 4 * kZone, kHeight = 16;
  constexpr int kStep16 = 65535 / 255;
  int reference[2] = {-1, -1};  // the grey of the first case, 8-bit and 16-bit
  for (const Gains g : {Gains{8192, 8192}, Gains{16384, 12288}, Gains{4915, 20480}, Gains{20480, 4915}})
    for (const Sensor s : {Sensor{12, 0}, Sensor{12, 256}, Sensor{14, 0}, Sensor{14, 1024}}) {
      const double red = g.red / 8192.0, blue = g.blue / 8192.0;
      SCOPED_TRACE("gains " + std::to_string(red) + "/" + std::to_string(blue) + ", " + std::to_string(s.bits) +
                   " bits, black " + std::to_string(s.black));
      const int white = (1 << s.bits) - 1;
      const double linear = (white - s.black) / 5.0;
      // Just below where the channel with the smallest gain clips.
      const double bright = (white - s.black) * 0.9 * std::min({1.0, red, blue});
      KvrBuilderOptions o;
      o.compression = 1;
      o.width = kWidth;
      o.height = kHeight;
      o.bits = s.bits;
      // Zones: the black level, a grey the as-shot gains balance, a bright
      // grey they balance, white.
      o.sample = [&](int x, int y) {
        const double gain = y % 2 == 0 && x % 2 == 0 ? red : y % 2 == 1 && x % 2 == 1 ? blue : 1.0;
        const long v = x < kZone       ? s.black
                       : x < 2 * kZone ? std::lround(s.black + linear / gain)
                       : x < 3 * kZone ? std::lround(s.black + bright / gain)
                                       : white;
        return static_cast<uint16_t>(v);
      };
      KvrBuilder b(o);
      const uint16_t bl = static_cast<uint16_t>(s.black);
      b.SetNoteShorts(512, {bl, bl, bl, bl});
      b.SetNoteBytes(513, KvrWords({g.red, 8192, 8192, g.blue}));
      for (const int32_t shrink : {1, 2}) {
        RavBRawReadParam p;
        p.SetShrink(shrink);
        for (const bool sixteen : {false, true}) {
          SCOPED_TRACE(std::string(sixteen ? "16" : "8") + "-bit lines, shrink " + std::to_string(shrink));
          RawReadTestStorage storage(b.Build());
          RavBRawReadHost host;
          int32_t w = 0, h = 0, kind = 0;
          ASSERT_EQ(host.OpenWithParam(&storage, false, &p, 42, &w, &h, &kind, false, false, nullptr, nullptr,
                                       nullptr, nullptr, nullptr),
                    0);
          ASSERT_EQ(w, kWidth / shrink);
          const int zone = kZone / shrink, top = sixteen ? 65535 : 255;
          const int tolerance = sixteen ? 2 * kStep16 : 2;
          int greyLevel = -1, brightLevel = -1;
          for (int y = 0; y < h; ++y) {
            const uint8_t* line = sixteen ? host.GetLine() : host.GetLine8();
            ASSERT_NE(line, nullptr) << y;
            if (y < 2 || y >= h - 2) continue;
            for (int z = 0; z < 4; ++z)
              for (int x = z * zone + zone / 4; x < (z + 1) * zone - zone / 4; ++x) {
                int c[3];
                for (int k = 0; k < 3; ++k)
                  c[k] = sixteen ? reinterpret_cast<const uint16_t*>(line)[4 * x + k] : line[4 * x + k];
                const auto [lo, hi] = std::minmax({c[0], c[1], c[2]});
                SCOPED_TRACE("zone " + std::to_string(z) + " at " + std::to_string(x) + "," + std::to_string(y) +
                             ": " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]));
                if (z == 0) {
                  ASSERT_EQ(hi, 0);
                } else if (z == 1) {
                  ASSERT_LE(hi - lo, tolerance);
                  if (greyLevel < 0) greyLevel = c[1];
                  ASSERT_NEAR(c[1], greyLevel, tolerance);
                } else if (z == 2) {
                  ASSERT_LE(hi - lo, tolerance);
                  ASSERT_GT(lo, greyLevel + tolerance);
                  if (brightLevel < 0) brightLevel = c[1];
                  ASSERT_NEAR(c[1], brightLevel, tolerance);
                } else {
                  ASSERT_LE(hi - lo, sixteen ? kStep16 : 1);
                  ASSERT_GE(lo, top - (sixteen ? kStep16 : 1));
                }
              }
          }
          host.Close();
          // The grey develops as it does with no black level.
          int& ref = reference[sixteen ? 1 : 0];
          if (ref < 0) ref = greyLevel;
          EXPECT_NEAR(greyLevel, ref, tolerance);
        }
      }
    }
}

}  // namespace
