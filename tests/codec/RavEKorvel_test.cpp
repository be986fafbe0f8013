/*
 * Tests the codec's entry points from engine start to shutdown: developing and redeveloping, the
 * recorded image information, angle of view, the camera-original check, the colour callback and
 * preset gains. Init starts the engine with a temporary folder for its section files. The first
 * two tests start it themselves, while the Facade suite shares one started engine and feeds it
 * files made by KvrBuilder, either through a COM stream or from disk. The streams and storages
 * behind a development have to outlive any manager kept from it.
 */
#include "codec/RavEKorvel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/manager/RavEEngine.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYStorageIStream.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelImageInfo.h"
#include "codec_test_support.h"
#include "host/RavXTccbHost.h"
#include "platform/rav_com.h"
#include "support/RavTestDetailedKvrScene.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr const char kProduct[] = "KORVEL Raw Driver Beta 1.00";

// A memory stream over the bytes, released with the object.
struct MemoryStream {
  explicit MemoryStream(const std::vector<uint8_t>& b) : bytes(b) {
    // The stream is made over the member copy, not the caller's vector, so a temporary such as the
    // result of Build() can be passed in.
    EXPECT_EQ(RavPlatformCreateMemoryStream(bytes.data(), bytes.size(), &stream), S_OK);
  }
  ~MemoryStream() {
    if (stream != nullptr) stream->Release();
  }
  std::vector<uint8_t> bytes;
  IStream* stream = nullptr;
};

int16_t Init(const RavTestTempDir& dir) {
  RavYPathSpecDirA folder;
  folder.SetPath((dir.path() + "/").c_str());
  return RavEKorvelEngineInit(1, kProduct, nullptr, nullptr, 0, &folder, 0, 0, 0, 0);
}

// Counts the section files the engine keeps in its folder: some exist after Init and none are left
// after RavEKorvelEngineTerm.
size_t SectionFiles(const RavTestTempDir& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // rfind with position 0 can match only at the start of the name, which makes this a test for
    // the prefix.
    if (e.path().filename().string().rfind("DefaultTCCBSection", 0) == 0) ++n;
  }
  return n;
}

// A host that never starts.
class RefusingSystem : public RavEEngineSystem {
 public:
  bool IsHostStarted() override { return false; }
  // Init is expected to hand this code back unchanged, so it must differ from the 0 of a
  // successful start.
  int16_t BeginHost(int32_t, int64_t, const char*, bool, bool, int32_t, int32_t, int64_t) override { return -26002; }
};

TEST(RavEKorvelEngine, InitSetsTheCodecModeAndTermShutsDown) {
  SwitchGuard guard;
  RavTestTempDir dir;
  ASSERT_EQ(Init(dir), 0);
  EXPECT_STREQ(RavEGetProductString(), kProduct);
  EXPECT_GT(SectionFiles(dir), 0u);

  for (const int32_t type : {RAVE_DEVELOP_KVR, RAVE_DEVELOP_DNG_CFA, RAVE_DEVELOP_DNG_LINEAR, RAVE_DEVELOP_OWN_RAW}) {
    EXPECT_EQ(RavEIsDevelopTypeEnabled(type), 1) << type;
  }
  for (const int32_t type : {RAVE_DEVELOP_CR2, RAVE_DEVELOP_NEF, RAVE_DEVELOP_ORF, RAVE_DEVELOP_RAF, RAVE_DEVELOP_ARW,
                             RAVE_DEVELOP_TIFF4DEVELOP, RAVE_DEVELOP_JPEG4DEVELOP, RAVE_DEVELOP_KORVEL_JPEG}) {
    EXPECT_EQ(RavEIsDevelopTypeEnabled(type), 0) << type;
  }
  // Init alone has to enable these models; EnableModels8To13 is not called in this test.
  for (int32_t model = 8; model <= 13; ++model) EXPECT_TRUE(RavZTiffExifKorvel::IsSupportedModelIndex(model));
  EXPECT_EQ(RavBHJGetDefaultFDCTMethod(), 2);
  EXPECT_EQ(RavEGetDevelopColorCallback(nullptr), &RavEKorvelCallback);
  EXPECT_EQ(RavEKorvelGetMakerNoteDevelopOption(), 0);
  EXPECT_EQ(RavEGetGainMapFeature(), 0);
  // The clone belongs to the caller, hence the unique_ptr.
  std::unique_ptr<RavEImageInfo> prototype(RavEClonePrototypeImageInfo());
  ASSERT_TRUE(prototype);
  // Kind 2 is the codec's own image information, which the static_cast on the next line relies on.
  EXPECT_EQ(prototype->GetInfoKind(), 2);
  EXPECT_EQ(static_cast<RavEKorvelImageInfo&>(*prototype).GetOutputVariant(), 0);

  // The maker-note factory knows the maker's note.
  std::vector<uint8_t> bytes = KvrBuilder().Build();
  // The storage is given the vector's own memory, so bytes has to stay alive and unchanged while
  // plain is read.
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif plain;
  ASSERT_EQ(plain.Read(&storage), 0);
  ASSERT_TRUE(plain.GetMakerNoteObject());
  EXPECT_EQ(plain.GetMakerNoteObject()->GetClassType(), 30);

  // Shutdown has to stop the host and remove the section files before dir goes out of scope.
  EXPECT_EQ(RavEKorvelEngineTerm(), 0);
  EXPECT_FALSE(RavXTccbHost::IsStarted());
  EXPECT_EQ(SectionFiles(dir), 0u);
}

TEST(RavEKorvelEngine, FailedStartUpLeavesTheSwitches) {
  SwitchGuard guard;
  uint8_t before[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(before);
  // A successful start sets the method to 2. Starting from 0 makes a change by the failed start
  // visible.
  RavBHJSetDefaultFDCTMethod(0);
  RefusingSystem refusing;
  // The engine gets a plain pointer to a local object, so it is set back to nullptr straight after
  // Init, before the object can go out of scope.
  RavESetEngineSystem(&refusing);
  RavTestTempDir dir;
  EXPECT_EQ(Init(dir), -26002);
  RavESetEngineSystem(nullptr);
  uint8_t after[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  EXPECT_EQ(RavBHJGetDefaultFDCTMethod(), 0);
  RavEShutdown();
}

// One started engine for the developments of the suite.
class Facade : public ::testing::Test {
 protected:
  // The guard is made before Init changes the switches, and the folder before Init writes into it.
  // TearDownTestSuite goes the other way: engine, folder, guard.
  static void SetUpTestSuite() {
    s_guard = new SwitchGuard;
    s_dir = new RavTestTempDir;
    ASSERT_EQ(Init(*s_dir), 0);
  }
  static void TearDownTestSuite() {
    // The engine ends first because its section files lie in the folder that the next line
    // deletes.
    RavEKorvelEngineTerm();
    delete s_dir;
    delete s_guard;
    s_dir = nullptr;
    s_guard = nullptr;
  }

  // Develops the builder's file from a COM stream.  The stream and its
  // storage stay alive with the fixture: a kept manager reads through them.
  std::unique_ptr<RavEImageServerTccb> DevelopStream(const KvrBuilder& builder, const RavEKorvelDevelopParameter* p,
                                                     RavEManagerContainer* manager = nullptr,
                                                     uint8_t renderMode = 1) {
    // Streams and storages are held by pointer, so a second call in the same test may grow the
    // vectors without moving the objects that an earlier development reads through.
    m_streams.push_back(std::make_unique<MemoryStream>(builder.Build()));
    m_storages.push_back(std::make_unique<RavYStorageIStream>(m_streams.back()->stream));
    RavYPathSpecA path;
    // The bytes come from the storage argument; the path only supplies the extension and names no
    // file on disk.
    path.SetFileName(".kvr");
    return std::unique_ptr<RavEImageServerTccb>(RavEKorvelDevelop(&path, p, 0, 1, -2, renderMode, 0, nullptr, nullptr,
                                                                  0, nullptr, manager, m_storages.back().get(),
                                                                  nullptr, nullptr));
  }
  // Storages go before the streams they were built on. Results and managers that are locals of a
  // test body are already destroyed when this runs.
  void TearDown() override {
    m_storages.clear();
    m_streams.clear();
  }
  std::vector<std::unique_ptr<MemoryStream>> m_streams;
  std::vector<std::unique_ptr<RavYStorageIStream>> m_storages;

  // Reads the whole image as tightly packed rows, width times bytes per pixel each. Rows are read
  // in order between OpenSequentialRead and CloseSequentialRead, one GetLine call per row.
  static std::vector<uint8_t> Pixels(RavEImageServer* stage) {
    RavZRect r;
    stage->GetImageRect(&r);
    const size_t row = static_cast<size_t>(r.Width()) * stage->GetBytesPerPixel();
    std::vector<uint8_t> out(row * static_cast<size_t>(r.Height()));
    EXPECT_EQ(stage->OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = 0; y < r.Height(); ++y) EXPECT_EQ(stage->GetLine(out.data() + row * y), 0);
    stage->CloseSequentialRead();
    return out;
  }

  // Mean of the bytes taken as 16-bit samples in the machine's byte order. An odd last byte counts
  // neither in the sum nor in the divisor: five bytes are two samples divided by 2. An empty
  // vector gives 0.
  static double Mean16(const std::vector<uint8_t>& pixels) {
    double sum = 0;
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
      uint16_t v = 0;
      // The copy avoids reading a uint16_t through a pointer into a byte buffer.
      std::memcpy(&v, &pixels[i], 2);
      sum += v;
    }
    return pixels.empty() ? 0.0 : sum / (pixels.size() / 2);
  }

  static KvrBuilderOptions Options(int compression) {
    KvrBuilderOptions o;
    o.width = 64;
    o.height = 48;
    o.compression = compression;
    return o;
  }

  static inline SwitchGuard* s_guard = nullptr;
  static inline RavTestTempDir* s_dir = nullptr;
};

TEST_F(Facade, DevelopsAStreamAndRecordsTheSettings) {
  KvrBuilder builder(Options(1));
  builder.SetNoteShorts(56, {2, 4});
  // These 60 by 40 pixels become the size of the result, not the 64 by 48 of the frame. The
  // result's rectangle still starts at 0,0 whatever tag 56 holds.
  builder.SetNoteShorts(57, {60, 40});
  RavEKorvelDevelopParameter p;
  p.SetContrast(1, 2);
  p.SetSaturation(-1);
  p.SetSharpness(3);
  p.SetExposure(1, 0.5);
  auto result = DevelopStream(builder, &p);
  ASSERT_TRUE(result);
  RavZRect r;
  result->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 60, 40));
  // The cast gives null for image information of another kind, so the assertion below also proves
  // that the develop step recorded the codec's own type.
  auto* info = dynamic_cast<RavEKorvelImageInfo*>(result->GetImageInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->IsDevelopApplied(), 1);
  EXPECT_EQ(info->GetContrastLevel(), 2);
  EXPECT_EQ(info->GetSaturationLevel(), -1);
  EXPECT_EQ(info->GetSharpnessLevel(), 3);
  EXPECT_DOUBLE_EQ(info->GetExposureCompensation(), 0.5);
  int32_t w = 0, h = 0;
  info->GetDevelopedSize(&w, &h);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 40);
  // Index -1: from the note (tag 79 = 1, mode byte 2): 1.
  EXPECT_EQ(info->GetModeParamIndex(), 1);
  EXPECT_EQ(info->GetTag116Value(), 0xFFFF);

  // A parameter's own index 19 marks saturation as not applicable.
  p.modeParamIndex = 19;
  p.modeParamSub = 4;
  result = DevelopStream(builder, &p);
  ASSERT_TRUE(result);
  // Fetched again, because the assignment above destroyed the result that the earlier pointer came
  // from.
  info = dynamic_cast<RavEKorvelImageInfo*>(result->GetImageInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetModeParamSub(), 4);
  EXPECT_EQ(info->GetTag103Value(), 0xFFFF);
  EXPECT_EQ(info->IsSaturationApplicable(), 0);
}

TEST_F(Facade, ThreeCompressionsDevelopAlike) {
  std::vector<uint8_t> first;
  for (const int compression : {1, 32773, 65001}) {
    auto result = DevelopStream(KvrBuilder(Options(compression)), nullptr);
    ASSERT_TRUE(result) << compression;
    const std::vector<uint8_t> pixels = Pixels(result.get());
    // Without pixels, first would stay empty, each round would count as the first one and nothing
    // would be compared.
    ASSERT_FALSE(pixels.empty());
    if (first.empty()) {
      first = pixels;
    } else {
      EXPECT_EQ(pixels, first) << compression;
    }
  }
}

// The lens and geometry corrections of the maker's parameter leave the
// record's interpolation code at its default: each one develops, and
// changes the picture.
TEST_F(Facade, GeometryCorrectionsDevelop) {
  KvrBuilderOptions o = Options(1);
  o.width = kRavTestDetailedSceneWidth;
  o.height = kRavTestDetailedSceneHeight;
  o.bits = 12;
  // A correction is proved by a change in the pixels, so the frame carries a scene with detail at
  // that scene's own size.
  o.sample = RavTestDetailedSceneSample;
  const KvrBuilder builder(o);
  // The reference uses a default parameter rather than nullptr, so the edit is the only difference
  // between the two developments.
  RavEKorvelDevelopParameter plain;
  auto reference = DevelopStream(builder, &plain);
  ASSERT_TRUE(reference);
  const std::vector<uint8_t> before = Pixels(reference.get());
  const std::pair<const char*, std::function<void(RavEKorvelDevelopParameter&)>> cases[] = {
      {"distortion", [](RavEKorvelDevelopParameter& p) { p.distortionValues[0] = 20; }},
      {"rotation", [](RavEKorvelDevelopParameter& p) { p.rotationAngle = 2.5; }},
      {"affine",
       [](RavEKorvelDevelopParameter& p) {
         p.affineValues[0] = 10;
         p.affineValues[1] = -8;
       }},
  };
  for (const auto& [name, edit] : cases) {
    RavEKorvelDevelopParameter p;
    edit(p);
    auto result = DevelopStream(builder, &p);
    ASSERT_TRUE(result) << name;
    const std::vector<uint8_t> pixels = Pixels(result.get());
    // A correction may move the picture's content but must keep the size of the output.
    EXPECT_EQ(pixels.size(), before.size()) << name;
    EXPECT_NE(pixels, before) << name;
  }
}

TEST_F(Facade, RedevelopKeepsTheManagerAndItsInput) {
  // Declared ahead of the results, so it is destroyed after them. DevelopStream fills it, and both
  // redevelopments work on what it keeps.
  RavEManagerContainer manager;
  RavEKorvelDevelopParameter p;
  // The builder's camera tone table rises, so a change of exposure shows.
  KvrBuilder builder(Options(1));
  auto first = DevelopStream(builder, &p, &manager);
  ASSERT_TRUE(first);
  ASSERT_TRUE(manager);
  RavEImageServerInput* input = manager->GetInputStage();
  ASSERT_NE(input, nullptr);
  // The brightness before the change, in the format of the redevelopment.
  std::unique_ptr<RavEImageServerTccb> same(RavEKorvelRedevelop(&manager, &p, nullptr, nullptr, 1, 64, 0));
  ASSERT_TRUE(same);
  // The comparison value comes from a redevelopment with unchanged settings and not from first, so
  // both means are taken from the same pixel format.
  const double before = Mean16(Pixels(same.get()));

  p.SetExposure(1, 1.0);
  std::unique_ptr<RavEImageServerTccb> again(RavEKorvelRedevelop(&manager, &p, nullptr, nullptr, 1, 64, 0));
  ASSERT_TRUE(again);
  // The same input stage must still be in place: a redevelopment changes the settings and does not
  // open the file again.
  EXPECT_EQ(manager->GetInputStage(), input);
  double factor = 0;
  // Exposure is kept as a factor, two to the power of the compensation: 1.0 gives 2.0.
  EXPECT_EQ(manager->GetDevelopParam().GetBrightness(&factor, nullptr, nullptr), 3);
  EXPECT_DOUBLE_EQ(factor, 2.0);
  auto* info = dynamic_cast<RavEKorvelImageInfo*>(again->GetImageInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_DOUBLE_EQ(info->GetExposureCompensation(), 1.0);
  // The chain's output side applies the exposure to developed pixels.
  EXPECT_GT(Mean16(Pixels(again.get())), before);

  RavEManagerContainer empty;
  EXPECT_EQ(RavEKorvelRedevelop(&empty, &p, nullptr, nullptr, 1, 64, 0), nullptr);
  EXPECT_EQ(RavEKorvelRedevelop(nullptr, &p, nullptr, nullptr, 1, 64, 0), nullptr);
}

TEST_F(Facade, ApplyDevelopParameterOnlyToTheMakersKind) {
  RavEImageServerTccb plain;
  RavEImageInfo base;
  plain.SetImageInfo(&base);
  RavEKorvelDevelopParameter p;
  p.SetContrast(1, 3);
  // The call reports success for image information of kind 0 but leaves it as it is; it does not
  // replace it with the codec's own kind.
  EXPECT_EQ(RavEKorvelApplyDevelopParameter(&plain, &p), 0);
  EXPECT_EQ(plain.GetImageInfo()->GetInfoKind(), 0);
}

TEST_F(Facade, AngleOfView) {
  KvrBuilder builder(Options(1));
  // Sensor sides in units of 1/512 mm: 16711 / 512 = 32.638671875 and 22315 / 512 = 43.583984375,
  // the values RavEKorvelSensorSize gives for model 13 below.
  builder.SetNoteShorts(53, {16711, 22315});
  // The EXIF focal length, 50 mm. The sensor diagonal is about 54.45 mm, and 2 * atan(54.45 / 100)
  // is about 57.1 degrees, expected as the whole number 57.
  builder.SetExifRational(37386, 50, 1);
  const std::string kvr = s_dir->file("shot.kvr");
  ASSERT_TRUE(builder.WriteFile(kvr));
  RavYPathSpecA path;
  path.SetFileName(kvr.c_str());
  int32_t angle = 0;
  double focal = 0;
  ASSERT_EQ(RavEKorvelGetAngleOfView(&path, &angle, &focal), 0);
  EXPECT_EQ(angle, 57);
  EXPECT_DOUBLE_EQ(focal, 50.0);

  // The develop parameter asks for it when made for a path.
  const RavEKorvelDevelopParameter p(&path);
  EXPECT_EQ(p.angleOfView, 57);
  EXPECT_EQ(p.correctionAngleOfView, 57);

  // Other extensions, a missing focal length or sensor size.
  RavYPathSpecA png;
  png.SetFileName(s_dir->file("shot.png").c_str());
  EXPECT_EQ(RavEKorvelGetAngleOfView(&png, &angle, &focal), -1);
  KvrBuilder noFocal(Options(1));
  noFocal.SetNoteShorts(53, {16711, 22315});
  ASSERT_TRUE(noFocal.WriteFile(s_dir->file("nofocal.KVR")));
  path.SetFileName(s_dir->file("nofocal.KVR").c_str());
  EXPECT_EQ(RavEKorvelGetAngleOfView(&path, &angle, &focal), -1);
  KvrBuilder noSensor(Options(1));
  noSensor.SetExifRational(37386, 50, 1);
  ASSERT_TRUE(noSensor.WriteFile(s_dir->file("nosensor.kvr")));
  path.SetFileName(s_dir->file("nosensor.kvr").c_str());
  EXPECT_EQ(RavEKorvelGetAngleOfView(&path, &angle, &focal), -1);
  // JPEG files develop through the maker-note development, off here.
  path.SetFileName(s_dir->file("shot.JPG").c_str());
  EXPECT_EQ(RavEKorvelGetAngleOfView(&path, &angle, &focal), -1);

  double s = 0, l = 0;
  ASSERT_EQ(RavEKorvelSensorSize(13, &s, &l), 0);
  EXPECT_EQ(s, 32.638671875);
  EXPECT_EQ(l, 43.583984375);
  // Model indexes 0 and 16 have no sensor size, and the call answers -1 for them.
  EXPECT_EQ(RavEKorvelSensorSize(16, &s, &l), -1);
  EXPECT_EQ(RavEKorvelSensorSize(0, &s, &l), -1);
}

TEST_F(Facade, CameraOriginal) {
  KvrBuilder original;
  // The strict check needs this tag: the case that removes it fails in full mode.
  original.SetNoteShorts(25, {0});
  const struct {
    const char* name;
    std::function<void(KvrBuilder&)> change;
    // full is the answer expected for a second argument of 0, modelOnly the one for 1. The looser
    // check ignores the edits to the tags and fails only where the model is unknown.
    bool full, modelOnly;
  } cases[] = {
      {"original", [](KvrBuilder&) {}, true, true},
      {"notag25", [](KvrBuilder& b) { b.RemoveNoteTag(25); }, false, true},
      {"tag123", [](KvrBuilder& b) { b.SetNoteShorts(123, {2}); }, false, true},
      {"tag123zero", [](KvrBuilder& b) { b.SetNoteShorts(123, {0}); }, true, true},
      {"software", [](KvrBuilder& b) { b.SetIfd0Ascii(305, "Microsoft Photo"); }, false, true},
      {"padding", [](KvrBuilder& b) { b.SetExifShorts(59932, {28, 0}); }, false, true},
      {"padding0", [](KvrBuilder& b) { b.SetIfd0Shorts(59932, {28, 0}); }, false, true},
      {"unknownmodel", [](KvrBuilder& b) { b.SetNoteLongs(5, {12345}); }, false, false},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy and writes a file of its own name, so changes do not add up
    // from one case to the next.
    KvrBuilder b = original;
    c.change(b);
    const std::string file = s_dir->file(std::string(c.name) + ".kvr");
    ASSERT_TRUE(b.WriteFile(file));
    EXPECT_EQ(RavEKorvelIsCameraOriginal(file.c_str(), 0), c.full) << c.name;
    EXPECT_EQ(RavEKorvelIsCameraOriginal(file.c_str(), 1), c.modelOnly) << c.name;
  }
  EXPECT_FALSE(RavEKorvelIsCameraOriginal(s_dir->file("missing.kvr").c_str(), 1));
  EXPECT_FALSE(RavEKorvelIsCameraOriginal(nullptr, 1));
}

TEST_F(Facade, CallbackAndPresetGains) {
  auto note = ReadNote(KvrBuilder());
  ASSERT_TRUE(note);
  RavZMatrix3 m1, m2;
  RavZCurve c1, c2;
  EXPECT_EQ(RavEKorvelCallback(0, note.get(), &m1, &m2, &c1, &c2), 0);
  RavZMatrix3 e1, e2;
  RavZCurve spline;
  ASSERT_EQ(RavEKorvelMakerNoteDefaults(note.get(), &e1, &e2, &spline), 0);
  EXPECT_TRUE(m1.NearlyEquals(e1));
  EXPECT_TRUE(m2.NearlyEquals(e2));
  // Two empty curves could compare as equal, so the curve must first be shown to have points.
  EXPECT_GE(c1.GetCount(), 2);
  EXPECT_TRUE(c1.Equals(spline));
  EXPECT_TRUE(c2.Equals(spline));

  // Another kind of structure leaves the outputs.
  RavZTiffExif plain;
  RavZMatrix3 untouched;
  // Zero marks the matrix as unwritten: the callback must return 0 for a foreign structure and
  // still leave this value alone.
  untouched.SetZero();
  RavZCurve empty;
  EXPECT_EQ(RavEKorvelCallback(0, &plain, &untouched, nullptr, &empty, nullptr), 0);
  EXPECT_EQ(untouched.m[0][0], 0.0);
  EXPECT_EQ(empty.GetCount(), 0);

  double g1 = 0, g2 = 0;
  // The record of tag 557 for preset 3 (the builder's tungsten).
  ASSERT_EQ(RavEKorvelGetWBPresetGains(3, &g1, &g2, note.get()), 0);
  // Preset values are fixed point with 8192 as 1.0, so a stored 16384 would be a gain of 2.0.
  EXPECT_DOUBLE_EQ(g1, kKvrPresets[3].red / 8192.0);
  EXPECT_DOUBLE_EQ(g2, kKvrPresets[3].blue / 8192.0);
  // A preset missing from the note is an error here, whereas the parameter conversion takes gains
  // of 1.0 for it in mode 31.
  EXPECT_EQ(RavEKorvelGetWBPresetGains(254, &g1, &g2, note.get()), -1);
  EXPECT_EQ(RavEKorvelGetWBPresetGains(3, nullptr, &g2, note.get()), -1);
  EXPECT_EQ(RavEKorvelGetWBPresetGains(3, &g1, &g2, nullptr), -1);
}

TEST_F(Facade, EngineFlagsAndOtherDevelopPaths) {
  // The first flag that is set decides, whatever follows it. The later flags are therefore left on
  // in these calls to show that they do not mix into the result.
  EXPECT_EQ(RavEKorvelEngineFlags(1, 1, 1), 0xF00F1);
  EXPECT_EQ(RavEKorvelEngineFlags(0, 1, 1), 4096);
  EXPECT_EQ(RavEKorvelEngineFlags(0, 0, 1), 0xF00700);
  EXPECT_EQ(RavEKorvelEngineFlags(0, 0, 0), 0);

  const std::string file = s_dir->file("develop.kvr");
  ASSERT_TRUE(KvrBuilder(Options(1)).WriteFile(file));
  RavYPathSpecA path;
  path.SetFileName(file.c_str());
  // From the path, with a calculator set up from the result's note.
  RavZWBCalc calc;
  std::unique_ptr<RavEImageServerTccb> result(
      RavEKorvelDevelop(&path, nullptr, 0, 1, -2, 1, 0, nullptr, &calc, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(result);
  // The reference white has to be non-zero after the call, which shows that the develop step set
  // up the calculator handed in.
  EXPECT_EQ(calc.GetReferenceWhite().x == 0.0, false);

  // The embedded thumbnail and preview through the engine flags.
  for (const int which : {0, 1}) {
    // Stream, storage and picture are made in this order, so they are destroyed in reverse: the
    // picture first and the stream it came from last.
    MemoryStream ms(KvrBuilder(Options(1)).Build());
    RavYStorageIStream storage(ms.stream);
    RavYPathSpecA name;
    name.SetFileName(".kvr");
    std::unique_ptr<RavEImageServerTccb> picture(RavEKorvelDevelop(&name, nullptr, which == 0, 1, -2, 1, which == 1,
                                                                   nullptr, nullptr, 0, nullptr, nullptr, &storage,
                                                                   nullptr, nullptr));
    ASSERT_TRUE(picture) << which;
    RavZRect r;
    picture->GetImageRect(&r);
    // The size tells which picture came back: 16 by 16 for the thumbnail, 32 by 24 for the
    // preview, against 64 by 48 for the full frame.
    EXPECT_EQ(r, which == 0 ? RavZRect(0, 0, 16, 16) : RavZRect(0, 0, 32, 24));
  }

  RavYPathSpecA missing;
  missing.SetFileName(s_dir->file("missing.kvr").c_str());
  EXPECT_EQ(RavEKorvelDevelop(&missing, nullptr, 0, 1, -2, 1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
            nullptr);
  // The maker-note development is off in the codec.
  EXPECT_EQ(RavEKorvelDevelopByMakerNote(&path, nullptr, 0, 1, -2, 1, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr),
            nullptr);
  KvrBuilderOptions dng = Options(1);
  dng.dngForm = true;
  const std::string dngFile = s_dir->file("develop.dng");
  ASSERT_TRUE(KvrBuilder(dng).WriteFile(dngFile));
  RavYPathSpecA dngPath;
  dngPath.SetFileName(dngFile.c_str());
  std::unique_ptr<RavEImageServerTccb> dngResult(RavEKorvelDevelopDNG(&dngPath, nullptr, 0, 1, -2, 1, 0, nullptr,
                                                                      nullptr, 0, nullptr, nullptr, nullptr, nullptr));
  // The DNG form (the note in private data) develops through the DNG input.
  ASSERT_NE(dngResult, nullptr);
  RavZRect dngRect;
  dngResult->GetImageRect(&dngRect);
  EXPECT_GT(dngRect.Width(), 0);
  EXPECT_GT(dngRect.Height(), 0);
}

}  // namespace
