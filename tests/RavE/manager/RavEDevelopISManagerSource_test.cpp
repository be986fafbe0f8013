// The input factory and the manager's source opening.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "develop_test_support.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"

namespace {

using InputContainer = RavZObjContainer<RavEImageServerInput>;

// Turns one enable byte off for the life of the object.
class EnableOff {
 public:
  explicit EnableOff(int32_t argument) {
    RavEGetDevelopTypeEnables(m_saved);
    uint8_t changed[kRavEDevelopTypeEnableCount];
    RavEGetDevelopTypeEnables(changed);
    changed[argument - 1] = 0;
    RavESetDevelopTypeEnables(changed);
  }
  ~EnableOff() { RavESetDevelopTypeEnables(m_saved); }

 private:
  uint8_t m_saved[kRavEDevelopTypeEnableCount];
};

// A memory storage whose seeks fail.
class UnseekableFile : public RavZStorageMemBrowse {
 public:
  UnseekableFile(const std::vector<uint8_t>& b) : RavZStorageMemBrowse(b.data(), static_cast<LONG>(b.size())) {}
  int16_t Seek(LONG, LONG) override { return RAVZ_STG_POSITION; }
};

KvrBuilderOptions SourceFixture() {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  return o;
}

class InputFactory : public DevelopHostTest {};

TEST_F(InputFactory, TypesAndEnables) {
  RavYPathSpecA kvr = PathOf("a.kvr");
  InputContainer out;
  ASSERT_EQ(RavEInputFactory(&out, &kvr, nullptr), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetClassID(), RAVE_CLASSID_INPUT_KVR);
  EXPECT_EQ(kvr.GetKindCode(), RAVE_DEVELOP_KVR);
  EXPECT_EQ(out->GetSharedObject(), nullptr);  // the keep mask is 0

  {
    // Disabled: -1 and the container untouched.
    EnableOff off(2);
    RavEISInputBayerKVR* held = out->GetClassID() == RAVE_CLASSID_INPUT_KVR
                                    ? static_cast<RavEISInputBayerKVR*>(out.GetObject())
                                    : nullptr;
    EXPECT_EQ(RavEInputFactory(&out, &kvr, nullptr), -1);
    EXPECT_EQ(out.GetObject(), held);
  }

  // A disabled type, the generic raw type without a parameter, an unknown
  // file: -1 and nothing made.
  for (const char* name : {"b.raf", "c.raw", "d.xyz"}) {
    RavYPathSpecA path = PathOf(name);
    InputContainer none;
    EXPECT_EQ(RavEInputFactory(&none, &path, nullptr), -1) << name;
    EXPECT_FALSE(none) << name;
  }

  // The other makers' inputs come from their registry.
  for (const auto& [name, classId] :
       {std::pair<const char*, int32_t>{"e.nef", 2060}, {"f.cr2", 2120}, {"g.crw", 2030}, {"h.arw", 2140},
        {"i.sr2", 2130}, {"j.orf", 2020}, {"k.mrw", 2040}, {"l.dcr", 2090}, {"m.kdc", 2090}, {"n.mef", 2100},
        {"o.prv", 2100}, {"p.erf", 2080}, {"q.rw2", 2110}, {"r.telmoranraw", 2401}}) {
    RavYPathSpecA path = PathOf(name);
    InputContainer made;
    ASSERT_EQ(RavEInputFactory(&made, &path, nullptr), 0) << name;
    EXPECT_EQ(made->GetClassID(), classId) << name;
  }

  // With the bit of the input cache in the keep mask, the input gets it.
  RavESetGlobalCacheKeepMask(0x01);
  InputContainer cached;
  ASSERT_EQ(RavEInputFactory(&cached, &kvr, nullptr), 0);
  EXPECT_EQ(cached->GetSharedObject(), &RavEGetGlobalTccbCache(RavETccbCacheId::kBayerInput));
  RavESetGlobalCacheKeepMask(0);
}

// The generic raw type stays off even with a raw format in the parameter;
// its creator makes the generic input of the format (white 16383 at coding
// 4097: 3F FF gives 4095) and refuses a white level of 0.
TEST_F(InputFactory, GenericRawInputOfTheRawFormat) {
  const int16_t black[4] = {0, 0, 0, 0};
  RavBRawReadParam param;
  ASSERT_EQ(param.SetGPRawFormat(0, 2, 1, 4097, 1, black, 16383, nullptr, 0, 0, 0, 0), 0);
  RavYPathSpecA path = PathOf("c.raw");
  InputContainer none;
  EXPECT_EQ(RavEInputFactory(&none, &path, &param), -1);
  EXPECT_FALSE(none);

  InputContainer made;
  ASSERT_TRUE(RavECreateGenericRawInput(&made, param));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetClassID(), 2400);
  std::vector<uint8_t> bytes = {0x3F, 0xFF, 0x20, 0x00};
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  ASSERT_EQ(made->OpenInternalProfiled(&storage, -2), 0);
  RavZRect rect(0, 0, 2, 1);
  ASSERT_EQ(made->OpenSequentialRead(&rect, nullptr), 0);
  uint16_t row[2] = {};
  ASSERT_EQ(made->GetLine(row), 0);
  made->CloseSequentialRead();
  EXPECT_EQ(row[0], 4095);
  EXPECT_EQ(row[1], 2047);

  ASSERT_EQ(param.SetGPRawFormat(0, 2, 1, 4097, 1, black, 0, nullptr, 0, 0, 0, 0), 0);
  InputContainer refused;
  EXPECT_FALSE(RavECreateGenericRawInput(&refused, param));
  EXPECT_FALSE(refused);
}

// Types 348 and 349 develop TIFF and JPEG files as image data once their
// switches are on; otherwise such files are classified by their maker note.
TEST_F(InputFactory, JpegAndTiffDevelopInputs) {
  uint8_t tiff = 0, jpeg = 0;
  RavEGetTiffJpegDevelopEnables(&tiff, &jpeg);
  for (const auto& [name, classId] : {std::pair<const char*, int32_t>{"a.tif", RAVE_CLASSID_INPUT_TIFF4DEVELOP},
                                      {"b.jpg", RAVE_CLASSID_INPUT_JPEG4DEVELOP}}) {
    RavESetTiffJpegDevelopEnables(0, 0);
    RavYPathSpecA off = PathOf(name);
    InputContainer none;
    EXPECT_EQ(RavEInputFactory(&none, &off, nullptr), -1) << name;
    RavESetTiffJpegDevelopEnables(1, 1);
    RavYPathSpecA on = PathOf(name);
    InputContainer made;
    ASSERT_EQ(RavEInputFactory(&made, &on, nullptr), 0) << name;
    EXPECT_EQ(made->GetClassID(), classId) << name;
    EXPECT_EQ(RavEAsJpeg4Develop(made.GetObject()) != nullptr, classId == RAVE_CLASSID_INPUT_JPEG4DEVELOP);
    EXPECT_EQ(RavEAsTiff4Develop(made.GetObject()) != nullptr, classId == RAVE_CLASSID_INPUT_TIFF4DEVELOP);
  }

  // A JPEG stream opens as the development's source with 48-bit lines.
  MemoryFile file(rav_test::MakeLibjpegFile(24, 16, rav_test::LibjpegOptions{}));
  RavYPathSpecA path = PathOf("stream.jpg");
  RavEDevelopISManager m;
  ASSERT_EQ(m.OpenDevelopSource(&path, &file.storage, 0), 0);
  RavEImageServerInput* input = m.GetInputStage();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->GetClassID(), RAVE_CLASSID_INPUT_JPEG4DEVELOP);
  EXPECT_EQ(input->GetPixelFormat(), 48);
  EXPECT_EQ(ReadLines(input).size(), size_t{24} * 16 * 6);
  RavESetTiffJpegDevelopEnables(tiff, jpeg);
}

// A camera JPEG re-saved by the software the JPEG input recognises still
// develops (without the maker note's defaults), like any other JPEG.
TEST_F(InputFactory, ResavedCameraJpegDevelops) {
  uint8_t tiff = 0, jpeg = 0;
  RavEGetTiffJpegDevelopEnables(&tiff, &jpeg);
  RavESetTiffJpegDevelopEnables(1, 1);
  RavZTiffExifKorvel prototype;
  ASSERT_EQ(RavESetPrototypeTiffExif(&prototype), 0);
  for (const std::string software : {"Camera 1.0", "Microsoft Windows Photo Viewer"}) {
    KvrBuilderOptions ko;
    ko.app1Wrapper = true;
    ko.software = software;
    const std::vector<uint8_t> wrapped = KvrBuilder(ko).Build();
    std::vector<uint8_t> file = rav_test::MakeLibjpegFile(48, 32, rav_test::LibjpegOptions{});
    file.insert(file.begin() + 2, wrapped.begin() + 2, wrapped.end() - 2);
    const std::string name = s_dir->file(software.substr(0, 6) + ".jpg");
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    RavYPathSpecA path = PathOf(name);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    EXPECT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                                &manager, nullptr, nullptr, nullptr, nullptr),
              0)
        << software;
    EXPECT_TRUE(result) << software;
  }
  RavESetPrototypeTiffExif(nullptr);
  RavESetTiffJpegDevelopEnables(tiff, jpeg);
}

// The codec's thread settings put a pipeline thread over the JPEG input's
// stages: the lines it pulls on its own thread give the picture of a
// development without one.
TEST_F(InputFactory, JpegDevelopsTheSameWithPipelineThreads) {
  uint8_t tiff = 0, jpeg = 0;
  RavEGetTiffJpegDevelopEnables(&tiff, &jpeg);
  RavESetTiffJpegDevelopEnables(1, 1);
  const std::vector<uint8_t> bytes = rav_test::MakeLibjpegFile(96, 64, rav_test::LibjpegOptions{});
  const std::string name = s_dir->file("threads.jpg");
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  auto develop = [&](int32_t processors, bool service) {
    RavEInitDevelopThreadDefaults(processors, service);
    RavYPathSpecA path = PathOf(name);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    EXPECT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                                &manager, nullptr, nullptr, nullptr, nullptr),
              0)
        << processors;
    return result ? ReadLines(result.GetObject()) : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> single = develop(1, true);
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(develop(8, false), single);
  RavESetTiffJpegDevelopEnables(tiff, jpeg);
}

TEST_F(InputFactory, OpenDevelopSourceRewindsTheStream) {
  const KvrBuilder builder(SourceFixture());
  MemoryFile file(builder.Build());
  ASSERT_EQ(file.storage.Seek(1000, RAVZ_SEEK_SET), 0);
  RavYPathSpecA path = PathOf("stream.kvr");
  RavEDevelopISManager m;
  ASSERT_EQ(m.OpenDevelopSource(&path, &file.storage, 0), 0);
  RavEImageServerInput* input = m.GetInputStage();
  ASSERT_NE(input, nullptr);
  RavZRect r;
  input->GetImageRect(&r);
  ASSERT_EQ(r, RavZRect(0, 0, 64, 48));
  const std::vector<uint8_t> lines = ReadLines(input);
  for (int32_t y = 0; y < 48; y += 7)
    for (int32_t x = 0; x < 64; x += 5) ASSERT_EQ(Sample16(lines, y * 64 + x), builder.Sample(x, y)) << x << "," << y;
  RavZObjContainer<RavEImageServerInput> shared;
  EXPECT_EQ(m.GetInput(&shared), 0);
  EXPECT_EQ(shared.GetObject(), input);
}

TEST_F(InputFactory, FailedOpeningsLeaveNoInput) {
  const std::vector<uint8_t> bytes = KvrBuilder(SourceFixture()).Build();
  RavYPathSpecA path = PathOf("stream.kvr");

  // Page 1 is refused by every input.
  MemoryFile file(bytes);
  RavEDevelopISManager m;
  EXPECT_EQ(m.OpenDevelopSource(&path, &file.storage, 1), -1);
  EXPECT_EQ(m.GetInputStage(), nullptr);
  EXPECT_EQ(m.GetOpenPage(), 1);
  EXPECT_TRUE(m.IsDirty());

  // A storage that cannot be rewound: the seek's status.
  UnseekableFile unseekable(bytes);
  EXPECT_EQ(m.OpenDevelopSource(&path, &unseekable, 0), RAVZ_STG_POSITION);
  EXPECT_EQ(m.GetInputStage(), nullptr);

  // A cut file: the input's status, and no input.
  MemoryFile cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 600));
  const int16_t status = m.OpenDevelopSource(&path, &cut.storage, 0);
  EXPECT_NE(status, 0);
  EXPECT_EQ(m.GetInputStage(), nullptr);

  // A file that is not there.
  RavYPathSpecA missing = PathOf(s_dir->file("missing.kvr"));
  EXPECT_NE(m.OpenDevelopSource(&missing, nullptr, 0), 0);
  EXPECT_EQ(m.GetInputStage(), nullptr);
}

TEST_F(InputFactory, OpenSourceHandsOutTheThumbnail) {
  MemoryFile file(KvrBuilder(SourceFixture()).Build());
  RavYPathSpecA path = PathOf("stream.kvr");
  RavEDevelopISManager m;
  RavEImageHolder result;
  ASSERT_EQ(m.OpenSource(&result, &path, &file.storage, 0xF00F1, 0, 1, 1), 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetClassID(), RAVE_CLASSID_TCCB);
  RavZRect r;
  result->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 16, 16));
  // The manager itself stays without input.
  EXPECT_EQ(m.GetInputStage(), nullptr);

  // No picture for flags 0 and no page to develop: -1, nothing handed out.
  RavEImageHolder none;
  EXPECT_NE(m.OpenSource(&none, &path, &file.storage, 0, 0, 1, 1), 0);
  EXPECT_FALSE(none);
}

}  // namespace
