// Properties every raw pre-processing stage shares: neutral settings give
// back the input byte for byte, and the threaded stages give the same bytes
// for one thread and many.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "RavE/preprocess/RavEISDevelopLPFH.h"
#include "RavE/preprocess/RavEISDevelopLPFV.h"
#include "RavE/preprocess/RavEISDevelopNR.h"
#include "RavE/preprocess/RavEISDevelopNR2.h"
#include "RavE/preprocess/RavEISDevelopOBSubtracter.h"
#include "RavE/preprocess/RavEISDevelopTMC.h"
#include "RavE/preprocess/RavEISFilterBandNR.h"
#include "RavE/preprocess/RavEISFilterBandNRD200.h"
#include "RavE/preprocess/RavEISFilterBandNRD200Preprocess.h"
#include "RavE/preprocess/RavEISFilterBandNRFirst.h"
#include "RavE/preprocess/RavEISFilterBandNRSecond.h"
#include "preprocess_test_support.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestThreadService.h"

namespace {

// A chain of stages on a source; `last` is what is pulled.
struct Chain {
  // Source first, then the stages in pulling order. The containers hold the stages, while last and
  // the pointer Add returns are plain pointers, for use only while the chain lives.
  std::vector<RavZObjContainer<RavEImageServer>> held;
  RavEImageServer* last = nullptr;
  // Links the new stage to whatever was added before it, so the order of the Add calls is the
  // order the pixels travel. With held empty the stage gets no source, which is why the tests push
  // theirs before building. A refused source is recorded as a failure, but the chain is still
  // extended.
  template <class T>
  T* Add() {
    T* stage = new T;
    RavZObjContainer<RavEImageServer> c;
    c.SetObject(stage);
    if (!held.empty()) {
      EXPECT_EQ(stage->SetSource(held.back()), 0);
    }
    held.push_back(c);
    last = stage;
    return stage;
  }
};

// One channel gives a mosaic of the scene, any other count three interleaved samples per pixel.
// The seed also picks the mosaic variant through its low two bits: 9 and 21 both give 1.
TestImage Scene(int32_t w, int32_t h, int32_t channels, uint64_t seed) {
  const RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, w, h, seed, 300);
  if (channels == 1) {
    TestImage img(w, h, 1);
    img.v = RavTestMosaic(scene, static_cast<int32_t>(seed & 3));
    return img;
  }
  TestImage img(w, h, 3);
  for (size_t i = 0; i < scene.pixels.size(); ++i)
    for (int32_t c = 0; c < 3; ++c) img.v[i * 3 + c] = scene.pixels[i].ch[c];
  return img;
}

}  // namespace

TEST(PreprocessStages, NeutralSettingsGiveTheInputBack) {
  struct Case {
    const char* name;
    int32_t channels;
    // Fills the picture with one value instead of a scene. The band trio cases need it: their
    // thresholds are 200, not 0, so there it is the even picture that leaves nothing to change.
    bool flat;
    std::function<void(Chain&)> build;
  };
  const Case cases[] = {
      {"OB levels 0", 1, false,
       [](Chain& c) {
         auto* s = c.Add<RavEISDevelopOBSubtracter>();
         s->SetParam(0, 0, 8);
       }},
      {"TMC weights 0", 1, false, [](Chain& c) { c.Add<RavEISDevelopTMC>(); }},
      {"LPF strength 0", 1, false,
       [](Chain& c) {
         c.Add<RavEISDevelopLPFH>();
         c.Add<RavEISDevelopLPFV>()->SetStrength(0);
       }},
      {"NR threshold 0", 1, false, [](Chain& c) { c.Add<RavEISDevelopNR>(); }},
      {"band trio, flat Bayer", 1, true,
       [](Chain& c) {
         c.Add<RavEISFilterBandNRFirst>()->SetThreshold(200);
         c.Add<RavEISFilterBandNRSecond>()->SetThreshold(200);
         c.Add<RavEISFilterBandNR>();
       }},
      {"band trio, flat BGR48", 3, true,
       [](Chain& c) {
         c.Add<RavEISFilterBandNRFirst>()->SetThreshold(200);
         c.Add<RavEISFilterBandNRSecond>()->SetThreshold(200);
         c.Add<RavEISFilterBandNR>();
       }},
      {"D200 edge factor 0", 1, false,
       [](Chain& c) {
         // This case and the next zero one factor each and leave the other at work, so either zero
         // alone has to make the pair neutral.
         c.Add<RavEISFilterBandNRD200Preprocess>()->SetParam(0, 0.01);
         c.Add<RavEISFilterBandNRD200>();
       }},
      {"D200 clip factor 0", 3, false,
       [](Chain& c) {
         c.Add<RavEISFilterBandNRD200Preprocess>()->SetParam(0.005, 0);
         c.Add<RavEISFilterBandNRD200>();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Within the 14-bit white the source reports (black subtraction keeps
    // signed 16-bit values in between).
    TestImage img = c.flat ? TestImage(37, 29, c.channels, 12345) : Scene(37, 29, c.channels, 9);
    // Brings 65535 down to 16383, and the flat 12345 to 3086. It comes before the source is built
    // because img is both the input and the expected output.
    for (uint16_t& v : img.v) v >>= 2;
    ImageSource src(img, c.channels == 1 ? RAVE_PIXEL_BAYER : RAVE_PIXEL_RGB48, 1, 16383);
    Chain chain;
    chain.held.push_back(src.container);
    c.build(chain);
    EXPECT_EQ(Pull(*chain.last, c.channels).v, img.v);
    // A second pass over the same chain, 25 x 17 pixels from an odd column and an odd row. On a
    // mosaic it therefore starts at another site of the 2 x 2 cell than the full pull did.
    const RavZRect sub(5, 3, 30, 20);
    const TestImage part = Pull(*chain.last, c.channels, &sub);
    for (int32_t y = 0; y < sub.Height(); ++y)
      for (int32_t x = 0; x < sub.Width(); ++x)
        ASSERT_EQ(part.at(x, y), img.at(x + sub.left, y + sub.top)) << x << "," << y;
  }
}

// Line jobs (and splits of a line) change nothing in what comes out.
TEST(PreprocessStages, ThreadsGiveTheSameBytes) {
  struct Case {
    const char* name;
    int32_t channels;
    std::function<void(Chain&)> build;
  };
  const Case cases[] = {
      {"NR2 Bayer", 1, [](Chain& c) { c.Add<RavEISDevelopNR2>()->SetParam(100, -1, -1); }},
      {"NR2 BGR48", 3, [](Chain& c) { c.Add<RavEISDevelopNR2>()->SetParam(150, -1, -1); }},
      {"LPF", 1,
       [](Chain& c) {
         c.Add<RavEISDevelopLPFH>();
         c.Add<RavEISDevelopLPFV>()->SetStrength(200);
       }},
      {"band first and second, Bayer", 1,
       [](Chain& c) {
         c.Add<RavEISFilterBandNRFirst>()->SetThreshold(300);
         c.Add<RavEISFilterBandNRSecond>()->SetThreshold(300);
       }},
      {"band first and second, BGR48", 3,
       [](Chain& c) {
         c.Add<RavEISFilterBandNRFirst>()->SetThreshold(300);
         c.Add<RavEISFilterBandNRSecond>()->SetThreshold(300);
       }},
  };
  // Declared ahead of the loop, so it outlives every source and chain that runs on it.
  RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestImage img = Scene(61, 47, c.channels, 21);
    std::vector<uint8_t> reference;
    // The single-thread run must stay first: it fills reference, and the two runs with 4 threads
    // are compared with it.
    for (auto [mode, threads] : {std::pair{RAVE_THREAD_MODE_LINE_JOBS, 1}, std::pair{RAVE_THREAD_MODE_LINE_JOBS, 4},
                                 std::pair{RAVE_THREAD_MODE_DEFAULT, 4}}) {
      // Source and chain are built anew for each run, so no stage carries state from one thread
      // setting to the next. The samples are not shifted here, hence the full 16-bit white.
      ImageSource src(img, c.channels == 1 ? RAVE_PIXEL_BAYER : RAVE_PIXEL_RGB48, 2, 65535);
      Chain chain;
      chain.held.push_back(src.container);
      c.build(chain);
      // Starts at 1 because entry 0 is the source. Every stage after it has to derive from
      // RavEISFilterNxNBase, or the test stops at the cast.
      for (size_t i = 1; i < chain.held.size(); ++i) {
        auto* nxn = dynamic_cast<RavEISFilterNxNBase*>(chain.held[i].GetObject());
        ASSERT_NE(nxn, nullptr);
        nxn->SetMode(mode);
        nxn->SetThreadCount(threads, nullptr);
      }
      // Starts as a failure, so a pull that never sets the status cannot pass for a good one.
      int16_t status = -1;
      const std::vector<uint8_t> bytes = PullBytes(*chain.last, nullptr, &status);
      ASSERT_EQ(status, 0) << mode << " " << threads;
      if (reference.empty())
        reference = bytes;
      else
        EXPECT_EQ(bytes, reference) << mode << " " << threads;
    }
  }
}
