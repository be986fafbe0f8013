// Fixtures of the per-file document tests: the tiled-buffer host for the
// suite, an application object of a chosen parameter version with one
// catch-all camera default, the Korvel develop type enabled, and documents
// over files written into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "host/RavXTccbHost.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGFileData.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"

using DocBytes = std::vector<uint8_t>;

inline DocBytes DocReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return DocBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool DocFileExists(const std::string& path) { return std::filesystem::exists(path); }

class DocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_hostDir = new RavTestTempDir;
    ASSERT_EQ(RavXTccbHost::Begin(0x3200000, 16 << 20, s_hostDir->path().c_str(), true, true, 0x10000000, 65536, -1),
              0);
    RavEImageInfo prototype;
    ASSERT_EQ(RavESetPrototypeImageInfo(&prototype), 0);
  }
  static void TearDownTestSuite() {
    RavESetPrototypeImageInfo(nullptr);
    RavXTccbHost::End();
    delete s_hostDir;
    s_hostDir = nullptr;
  }

  void SetUp() override {
    RavEGetDevelopTypeEnables(m_savedEnables);
    uint8_t enables[kRavEDevelopTypeEnableCount] = {};
    enables[RavEGetDevelopTypeEnableArgument(RAVE_DEVELOP_KVR) - 1] = 1;
    RavESetDevelopTypeEnables(enables);
    RavEGetTiffJpegDevelopEnables(&m_savedTiff, &m_savedJpeg);
    RavESetTiffJpegDevelopEnables(0, 0);
    UseVersion(40, true);
  }
  void TearDown() override {
    RavGSetApplication(nullptr, false);
    RavGSetSwitch(RavGSwitch::MarineVersion, false);
    RavGDPUpdateBiasEVBounds();
    RavESetDevelopTypeEnables(m_savedEnables);
    RavESetTiffJpegDevelopEnables(m_savedTiff, m_savedJpeg);
  }

  // A fresh application object of the version, with one raw camera default
  // that fits every camera.  A raw file's information comes from the main
  // manager only (the makers' front inputs of a one-off development are
  // not in this engine), so the suites set the switch unless they test the
  // one-off route.
  void UseVersion(int32_t version, bool throughManager = true) {
    RavGSetApplication(nullptr, false);
    m_app = std::make_unique<RavG>();
    m_app->SetVersion(version);
    m_app->m_InfoThroughManager = throughManager;
    ASSERT_TRUE(m_app->m_DefaultDP.AllocWithRetry(1, true, -1));
    RavGDevelopParam& d = m_app->m_DefaultDP[0];
    d.RAW = true;
    d.SetTitle("camera default");
    m_app->m_DefaultDPCount = 1;
    RavGSetApplication(m_app.get(), false);
    RavGDPUpdateBiasEVBounds();
  }

  std::string Kvr(const std::string& name, const KvrBuilderOptions& options = DefaultKvr()) {
    const DocBytes bytes = KvrBuilder(options).Build();
    return m_dir.writeFile(name, bytes.data(), bytes.size());
  }
  static KvrBuilderOptions DefaultKvr() {
    KvrBuilderOptions o;
    o.width = 64;
    o.height = 48;
    return o;
  }
  std::string Path(const std::string& name) const { return m_dir.file(name); }

  std::unique_ptr<RavGFileData> Document(const std::vector<std::string>& files) {
    std::vector<RavYPathSpecA> paths(files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(paths[i].SetFileName(files[i].c_str()), 0) << files[i];
    return std::unique_ptr<RavGFileData>(
        RavGFileData::Create(paths.data(), static_cast<int32_t>(paths.size()), false, -1, false, 0));
  }

  // Writes a raw-development parameter to a file of the image's folder.
  void WriteParam(const std::string& name, const RavGDevelopParam& p) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    RavYPathSpecA path;
    ASSERT_EQ(path.SetFileName(Path(name).c_str()), 0);
    ASSERT_EQ(p.WriteFile(path, false), 0);
  }

  RavTestTempDir m_dir;
  std::unique_ptr<RavG> m_app;
  uint8_t m_savedEnables[kRavEDevelopTypeEnableCount] = {};
  uint8_t m_savedTiff = 0, m_savedJpeg = 0;
  static inline RavTestTempDir* s_hostDir = nullptr;
};

// A manager whose cached automatic results a test sets.
class DocFakeManager : public RavEDevelopISManager {
 public:
  void SetCachedExposure(double stops) {
    m_autoExposure = stops;
    m_calcAutoExposure = stops;
  }
  void SetCachedWB(double red, double blue) {
    m_autoWB[0] = red;
    m_autoWB[1] = blue;
  }
  void SetCachedUnderWaterWB(double red, double blue) {
    m_underWaterWB[0] = red;
    m_underWaterWB[1] = blue;
  }
};

// A w x h tiled image of 4-byte pixels (blue, green, red, 255) whose
// channels differ from pixel to pixel.
inline RavZTccb* DocGradientImage(int32_t w, int32_t h) {
  RavZTccb* image = RavEAllocTccb(4);
  if (!image) return nullptr;
  RavZTccbSequential* s = image->OpenSequential(RavZRect(0, 0, w, h), true, 0, false, 17, nullptr, nullptr);
  if (!s) return image;
  std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &line[static_cast<size_t>(x) * 4];
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = static_cast<uint8_t>(255 - x * 3 - y * 2);
      p[3] = 255;
    }
    s->PutLine(line.data());
  }
  image->CloseSequential(s);
  return image;
}
