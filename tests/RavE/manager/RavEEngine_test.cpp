#include "RavE/manager/RavEEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "RavBG3/RavBGIOAccess.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "fastdevelop/RavFTccbZoom.h"
#include "host/RavXLayerDisp.h"
#include "host/RavXTccbHost.h"
#include "platform/rav_path.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"

namespace {

// A host that refuses caps above acceptCap (all of them when it is 0) and
// records what the start-up and shut-down ask.
class FakeSystem : public RavEEngineSystem {
 public:
  bool IsHostStarted() override { return started; }
  // The fixed arguments are checked on each attempt, while the cap, which varies between attempts,
  // is recorded for the test to compare. A refusal returns -26002, the status EveryCapRefused
  // expects back from the start-up itself.
  int16_t BeginHost(int32_t minimumMemory, int64_t initialSectionSize, const char* f, bool wide, bool growth,
                    int32_t cap, int32_t block, int64_t sizeLimit) override {
    caps.push_back(cap);
    folder = f;
    EXPECT_EQ(minimumMemory, 0x3200000);
    EXPECT_EQ(initialSectionSize, 0xA00000);
    EXPECT_TRUE(wide && growth);
    EXPECT_EQ(block, 0x10000);
    EXPECT_EQ(sizeLimit, -1);
    // With acceptCap 0x30000000 the first attempt succeeds; with 0 the first condition fails, so
    // no cap can pass.
    if (acceptCap != 0 && cap <= acceptCap) {
      started = true;
      return 0;
    }
    return -26002;
  }
  int16_t SetHostMemoryPolicy(int32_t writeBack, int32_t trim, int32_t limit) override {
    policies.push_back({writeBack, trim, limit});
    return 0;
  }
  void SetHostImageFileIO(RavZImageFileIORead* r, RavZImageFileIOWrite* w) override {
    reader = r;
    writer = w;
  }
  int16_t EndHost() override {
    ++ends;
    started = false;
    return 0;
  }
  bool GetCreateThreadService() override { return false; }
  // Counts the call and then runs the real implementation, so the global reader and writer exist
  // and can be compared with the pointers SetHostImageFileIO received.
  int16_t StartImageFileIO(RavNWriterRegistry writers) override {
    ++imageFileStarts;
    return RavEEngineSystem::StartImageFileIO(writers);
  }
  int32_t GetProcessorCount() override { return 4; }

  int32_t acceptCap = 0;
  bool started = false;
  std::vector<int32_t> caps;
  std::string folder;
  std::vector<std::vector<int32_t>> policies;
  RavZImageFileIORead* reader = nullptr;
  RavZImageFileIOWrite* writer = nullptr;
  int ends = 0;
  int imageFileStarts = 0;
};

// The real host and library, with the image-file objects refused.
class NoImageFileSystem : public RavEEngineSystem {
 public:
  int16_t StartImageFileIO(RavNWriterRegistry) override { return -1; }
};

// Passes no image info, so a test that needs its own prototype calls RavEStartup directly. The
// fake's BeginHost expects its block argument to equal the 0x10000 given here.
int16_t StartWith(uint8_t services, uint8_t writerChoice = 1, const RavYPathSpecDirA* folder = nullptr,
                  const char* const* icc = nullptr, int32_t iccCount = 0, const RavYPathSpecA* kx2 = nullptr) {
  return RavEStartup(nullptr, nullptr, services, icc, iccCount, kx2, writerChoice, folder, 0x10000, nullptr);
}

// The fake is a member, so TearDown must shut down while it is still installed and then clear the
// pointer; otherwise the engine would keep the address of a destroyed object.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { RavESetEngineSystem(&fake); }
  void TearDown() override {
    RavEShutdown();
    RavESetEngineSystem(nullptr);
  }
  FakeSystem fake;
};

TEST_F(EngineTest, EveryCapRefused) {
  EXPECT_EQ(StartWith(1), -26002);
  // The caps run from 0x30000000 down to 0x8000000 in steps of 0x2000000: 0x28000000 / 0x2000000 =
  // 20 steps, hence 21 attempts.
  ASSERT_EQ(fake.caps.size(), 21u);
  for (size_t i = 0; i < fake.caps.size(); ++i) {
    EXPECT_EQ(fake.caps[i], 0x30000000 - static_cast<int32_t>(i) * 0x2000000) << i;
  }
  EXPECT_EQ(fake.caps.back(), 0x8000000);
  // No folder was passed, so the host is asked to use the current directory.
  EXPECT_EQ(fake.folder, "./");
  ASSERT_EQ(fake.policies.size(), 1u);
  EXPECT_EQ(fake.policies[0], (std::vector<int32_t>{0, 2, -1}));
  // A refused host ends the start-up before image-file access begins, and no prototype is left
  // behind.
  EXPECT_EQ(fake.imageFileStarts, 0);
  EXPECT_EQ(RavEClonePrototypeImageInfo(), nullptr);
}

TEST_F(EngineTest, FirstCapAcceptedAndSecondStartupKeepsTheHost) {
  fake.acceptCap = 0x30000000;
  ASSERT_EQ(StartWith(1), 0);
  EXPECT_EQ(fake.caps, (std::vector<int32_t>{0x30000000}));
  EXPECT_NE(fake.reader, nullptr);
  EXPECT_EQ(fake.reader, RavNGetImageFileReader());
  EXPECT_EQ(fake.writer, RavNGetImageFileWriter());
  EXPECT_TRUE(RavEIsEngineStarted());

  // Started again without a shut-down in between: the fake now reports a running host, so no
  // further cap is recorded, yet image-file access is started a second time.
  ASSERT_EQ(StartWith(1), 0);
  EXPECT_EQ(fake.caps.size(), 1u);  // a running host is not begun again
  EXPECT_EQ(fake.imageFileStarts, 2);

  // One shut-down ends the host once even after two start-ups. TearDown calls RavEShutdown again,
  // so a repeated shut-down has to be harmless.
  EXPECT_EQ(RavEShutdown(), 0);
  EXPECT_EQ(fake.ends, 1);
  EXPECT_EQ(fake.reader, nullptr);
  EXPECT_EQ(RavNGetImageFileReader(), nullptr);
  EXPECT_EQ(RavEClonePrototypeImageInfo(), nullptr);
}

// With services 0 neither the host nor image-file access is started, but the memory policy is
// still set once and both prototypes can be cloned.
TEST_F(EngineTest, WithoutServices) {
  ASSERT_EQ(StartWith(0), 0);
  EXPECT_TRUE(fake.caps.empty());
  EXPECT_EQ(fake.imageFileStarts, 0);
  EXPECT_EQ(fake.reader, nullptr);
  EXPECT_EQ(fake.policies.size(), 1u);
  std::unique_ptr<RavEImageInfo> info(RavEClonePrototypeImageInfo());
  std::unique_ptr<RavZTiffExif> exif(RavEDupPrototypeTiffExif());
  EXPECT_NE(info, nullptr);
  EXPECT_NE(exif, nullptr);
}

TEST_F(EngineTest, WriterRegistryChoice) {
  fake.acceptCap = 0x30000000;
  const struct {
    uint8_t choice;
    const std::type_info& registry;
  } cases[] = {
      {1, typeid(RavBGIOWAccessAllNoExifDLL2)},
      {0, typeid(RavBGIOWAccessAllNoExifDLL)},
      {2, typeid(RavBGIOWAccessAllNoExifDLL)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(StartWith(1, c.choice), 0);
    RavBGIOWAccess* writers = RavBGetDefaultWriterAccess();
    ASSERT_NE(writers, nullptr);
    EXPECT_EQ(typeid(*writers), c.registry) << int{c.choice};
    // Ends the host before the next choice, so each case goes through a complete start-up.
    RavEShutdown();
  }
}

TEST_F(EngineTest, BaseLibraryStepsAndPrototypes) {
  // Emptied first, so that a parser found further down must have been registered by this start-up.
  // The display zoom is set to null below for the same reason.
  RavZMakerNoteFactoryClear();
  RavEImageInfo info;
  info.SetFactor(2.5);
  RavXLayerDispSetZoom(nullptr);
  ASSERT_EQ(RavEStartup(&info, nullptr, 0, nullptr, 0, nullptr, 1, nullptr, 0x10000, nullptr), 0);
  EXPECT_TRUE(RavZColorCIE::PlanckianTablesBuilt());
  // The layered display prescales through the fast development zoom.
  EXPECT_EQ(RavXLayerDispGetZoom(), &RavFTccbZoom::StretchTransferEx);
  EXPECT_EQ(RavYTccbManager::GetMemoryOverride(), 0);
  std::unique_ptr<RavEImageInfo> clone(RavEClonePrototypeImageInfo());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetFactor(), 2.5);

  // The maker's note parser is registered.
  const std::vector<uint8_t> file = KvrBuilder().Build();
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavZTiffExif plain;
  ASSERT_EQ(plain.Read(&storage), 0);
  RavZTiffExif* note = plain.GetMakerNoteObject().Get();
  ASSERT_NE(note, nullptr);
  EXPECT_NE(dynamic_cast<RavZTiffExifKorvel*>(note), nullptr);

  // The thread defaults were filled for the fake's four processors without
  // a thread service.
  const RavEDevelopThreadDefaults d = RavEGetDevelopThreadDefaults();
  EXPECT_EQ(d.slotEnabled[3], 1);
  EXPECT_EQ(d.threadCount[23], 2);
}

// --- profile slots -------------------------------------------------------------------

class ProfileSlotTest : public EngineTest {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir.writeFile(name, bytes.data(), bytes.size());
  }
  // Gives an empty vector for a slot that holds nothing, so the tests compare the raw pointer with
  // null where they must tell an absent profile from an empty one.
  static std::vector<uint8_t> Slot(int32_t i) {
    const RavZBufferINT8U* b = RavEGetICCProfileSlot(i);
    return b ? std::vector<uint8_t>(b->GetData(), b->GetData() + b->GetCount()) : std::vector<uint8_t>{};
  }
  RavTestTempDir dir;
};

TEST_F(ProfileSlotTest, LoadsStopAtTheFirstFailure) {
  // The two profiles differ in length and content, so a slot holding the wrong one cannot compare
  // equal.
  std::vector<uint8_t> a(1000), b(77, 0xB0);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7);
  const std::string pa = Write("a.icc", a), pb = Write("b.icc", b), empty = Write("e.icc", {});
  const std::string missing = dir.file("missing.icc");

  const char* first[] = {pa.c_str(), missing.c_str(), pb.c_str()};
  // The start-up still returns 0 although a profile failed to load. There is no shut-down between
  // the three start-ups of this test, so each begins with the slots the previous one left.
  ASSERT_EQ(StartWith(0, 1, nullptr, first, 3), 0);
  EXPECT_EQ(Slot(0), a);
  EXPECT_EQ(RavEGetICCProfileSlot(1), nullptr);
  EXPECT_EQ(RavEGetICCProfileSlot(2), nullptr);  // the loop ended at the missing file
  ASSERT_NE(RavEGetICCProfilePath(0), nullptr);
  std::string loaded;
  ASSERT_TRUE(RavPlatformToPosixPath(RavEGetICCProfilePath(0)->GetPathA(), &loaded));
  EXPECT_EQ(loaded, pa);

  // A null path frees its slot and the loop goes on.
  const char* second[] = {nullptr, pb.c_str(), pa.c_str()};
  ASSERT_EQ(StartWith(0, 1, nullptr, second, 3), 0);
  EXPECT_EQ(RavEGetICCProfileSlot(0), nullptr);
  EXPECT_EQ(Slot(1), b);
  EXPECT_EQ(Slot(2), a);

  // An empty file fails its slot, which keeps what it held, and ends the
  // loop; only the first three paths count.
  const char* third[] = {pa.c_str(), empty.c_str(), nullptr, nullptr};
  ASSERT_EQ(StartWith(0, 1, nullptr, third, 4), 0);
  EXPECT_EQ(Slot(0), a);
  EXPECT_EQ(Slot(1), b);
  // The null third path would have freed this slot had the loop reached it; that it still holds
  // the profile from the second start-up shows the loop ended at the empty file.
  EXPECT_EQ(Slot(2), a);

  RavEShutdown();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(RavEGetICCProfileSlot(i), nullptr);
  EXPECT_EQ(RavEGetICCProfilePath(0), nullptr);
}

// --- the real host -------------------------------------------------------------------

class RealHostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RavEShutdown();
    RavESetEngineSystem(nullptr);
  }
  int16_t Start() {
    RavYPathSpecDirA folder;
    folder.SetPath((dir.path() + "/").c_str());
    return StartWith(1, 1, &folder);
  }
  // Counts entries whose names begin with the section prefix; rfind with position 0 can match only
  // at the start of the name.
  size_t SectionFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("DefaultTCCBSection", 0) == 0) ++n;
    }
    return n;
  }
  RavTestTempDir dir;
};

TEST_F(RealHostTest, StartupAndShutdownOwnTheSectionFiles) {
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(RavXTccbHost::IsStarted());
  EXPECT_GT(SectionFiles(), 0u);
  RavBGIORAccess* readers = RavBGetDefaultReaderAccess();
  RavZImageFileIOWrite* writer = RavNGetImageFileWriter();
  ASSERT_NE(writer, nullptr);
  // Marks this writer, because a new object could be allocated at the same address and comparing
  // pointers would prove nothing. After the restart a value of 0 instead of 77 shows that the
  // object is new.
  writer->SetUserValue(77);

  EXPECT_EQ(RavEShutdown(), 0);
  EXPECT_FALSE(RavXTccbHost::IsStarted());
  EXPECT_EQ(SectionFiles(), 0u);

  // A new start-up makes new image-file objects over the same registries.
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(RavBGetDefaultReaderAccess(), readers);
  ASSERT_NE(RavNGetImageFileWriter(), nullptr);
  EXPECT_EQ(RavNGetImageFileWriter()->GetUserValue(), 0);
}

TEST_F(RealHostTest, FailureAfterTheHostStartedReleasesIt) {
  NoImageFileSystem noImageFiles;
  RavYPathSpecA missingModule;
  missingModule.SetFileName(dir.file("missing.kx2").c_str());
  RavYPathSpecDirA folder;
  folder.SetPath((dir.path() + "/").c_str());

  const struct {
    RavEEngineSystem* system;
    const RavYPathSpecA* module;
  } cases[] = {{&noImageFiles, nullptr}, {nullptr, &missingModule}};
  // The first case fails in image-file access under the substitute system, the second on a missing
  // module under the default one. Both must leave no host, section files or prototype without the
  // caller shutting down.
  for (const auto& c : cases) {
    RavESetEngineSystem(c.system);
    const int16_t status = StartWith(1, 1, &folder, nullptr, 0, c.module);
    EXPECT_NE(status, 0);
    // Only the injected failure has a status known here; the module case need only be nonzero.
    if (c.system != nullptr) {
      EXPECT_EQ(status, -1);
    }
    EXPECT_FALSE(RavXTccbHost::IsStarted());
    EXPECT_EQ(SectionFiles(), 0u);
    EXPECT_EQ(RavEClonePrototypeImageInfo(), nullptr);
    // Restored before the assertion below can leave the test, since noImageFiles is a local object
    // and TearDown still calls into the engine after it is gone.
    RavESetEngineSystem(nullptr);
    // The next start-up begins clean.
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(RavXTccbHost::IsStarted());
    // Stops the host so that the next case has to start it itself before failing.
    RavEShutdown();
  }
}

}  // namespace
