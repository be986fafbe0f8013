// The pseudo paths of generated test images.
#include "RavE/manager/RavEDevelopTestImages.h"

#include <atomic>

#include "RavE/inputs/RavEISGenerateColorBar.h"
#include "RavE/inputs/RavEISGenerateColorCircle.h"
#include "RavE/inputs/RavEISInputBayerFilter.h"
#include "RavZ/foundation/RavZString.h"
#include "platform/rav_string.h"

namespace {

// Tests and tools may set this from one thread while another classifies paths; a lone atomic byte
// is enough, since no other data has to change together with it.
std::atomic<uint8_t> g_ravETestImageSwitch{0};

constexpr const char kRavEMacbethName[] = "@macbeth";
constexpr const char kRavECircleName[] = "@circle";
constexpr const char kRavEGradOption[] = "-grad";

// The "-grad" chart: 19 patches of 512 x 128 in 3 columns on a ground of
// luminance 0.18.
constexpr int32_t kRavEGradPatches = 19;
constexpr double kRavEGradBackgroundY = 0.18;

// Ramp options after "-grad", for modes 1 to 6.
constexpr const char* kRavEGradModes[] = {"-RGB-L", "-RGB-S", "-LUV-L", "-LUV-S", "-LAB-L", "-LAB-S"};
// Diagram options of "@circle", for modes 0 to 2.
constexpr const char* kRavECircleModes[] = {"-1931xy", "-1960uv", "-1976uv"};

// The index of the option the text equals, or -1.
template <size_t N>
int32_t TestImageOptionIndex(const char* text, const char* const (&options)[N]) {
  // The whole text must match, so "-RGB-L2" finds nothing and yields -1, as does the empty text
  // left when a path carries no options.
  for (size_t i = 0; i < N; ++i)
    if (_stricmp(text, options[i]) == 0) return static_cast<int32_t>(i);
  return -1;
}

// An empty container means that memory ran out. Unknown options are not an error: without "-grad"
// the chart stays as it was constructed.
RavZObjContainer<RavEImageServer> TestImageChart(const char* options) {
  RavZObjContainer<RavEISGenerateColorBar> chart(new (std::nothrow) RavEISGenerateColorBar);
  RavZObjContainer<RavEImageServer> out;
  if (!chart) return out;
  int prefix = 0;
  if (RavZStringStartsWithNoCase(options, kRavEGradOption, &prefix) == 0) {
    chart->SetPatches(nullptr, kRavEGradPatches);
    chart->SetBackground(nullptr, kRavEGradBackgroundY);
    chart->SetLayout(44, 72, 44, 72, 40, 512, 128, 3);
    // After "-grad" the rest must be exactly one ramp option. Index and mode differ by one because
    // mode 0 is the fallback: "-grad-LUV-L" leaves "-LUV-L", index 2, mode 3.
    const int32_t mode = TestImageOptionIndex(options + prefix, kRavEGradModes);
    chart->SetMode(mode < 0 ? 0 : mode + 1);
  }
  out.Assign(chart);
  return out;
}

RavZObjContainer<RavEImageServer> TestImageDiagram(const char* options) {
  RavZObjContainer<RavEISGenerateColorCircle> diagram(new (std::nothrow) RavEISGenerateColorCircle);
  RavZObjContainer<RavEImageServer> out;
  if (!diagram) return out;
  const int32_t mode = TestImageOptionIndex(options, kRavECircleModes);
  // Here index and mode are the same number, so "-1976uv" gives mode 2. Without a match the
  // diagram keeps its own default mode.
  if (mode >= 0) diagram->SetMode(mode);
  out.Assign(diagram);
  return out;
}

}  // namespace

void RavESetTestImageSwitch(uint8_t on) { g_ravETestImageSwitch.store(on); }

uint8_t RavEGetTestImageSwitch() { return g_ravETestImageSwitch.load(); }

bool RavEIsTestImagePath(const RavYPathSpecA& path) {
  // Tested before the name, so a real file called "@circle" is treated as a file while the switch
  // is off.
  if (g_ravETestImageSwitch.load() == 0) return false;
  const RavZString name = path.GetFileName();
  // A prefix is enough: "@macbeth.tif" also counts, and its ".tif" later matches no option and
  // gives the default chart.
  return RavZStringStartsWithNoCase(name, kRavEMacbethName) == 0 ||
         RavZStringStartsWithNoCase(name, kRavECircleName) == 0;
}

int16_t RavECreateTestImageInput(RavZObjContainer<RavEImageServerInput>* container, const RavYPathSpecA& path) {
  if (!container) return -1;
  const RavZString name = path.GetFileName();
  const char* text = name;
  RavZObjContainer<RavEImageServer> generator;
  int prefix = 0;
  if (RavZStringStartsWithNoCase(text, kRavEMacbethName, &prefix) == 0) {
    generator = TestImageChart(text + prefix);
  } else if (RavZStringStartsWithNoCase(text, kRavECircleName, &prefix) == 0) {
    generator = TestImageDiagram(text + prefix);
  } else {
    // No generator exists for other names; container keeps what it held, as on the failures below.
    return -1;
  }
  if (!generator) return -1;
  RavZObjContainer<RavEISInputBayerFilter> input(new (std::nothrow) RavEISInputBayerFilter);
  if (!input) return -1;
  // The generator keeps its 4095 levels and the input reports them.
  auto* xyz = static_cast<RavEISGenerateXYZ*>(generator.GetObject());
  xyz->SetChannelInfo(nullptr);
  input->SetPresetMaxima(nullptr);
  input->SetGenerator(generator);
  // Assigned last, when generator and input are both set up, so the caller never receives a
  // half-built input.
  container->Assign(input);
  return 0;
}
