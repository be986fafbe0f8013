// The other makers' raw inputs over a file in memory.  The first byte
// chooses the class (CRW, Canon raw TIFF, CR2, NEF, SR2, ARW, then the
// generic, container, Olympus, Minolta, Fuji, Kodak DCR and KDC, Mamiya,
// Epson, Panasonic, Phase One, Sigma, Leaf and Verivaz inputs) modulo 20,
// and its quotient, modulo 3, the option given before the opening (the MEF
// input's mode, the DCR input's sub-image; 0 for a first byte below 20,
// as in every earlier seed); the generic input takes its layout from the
// next bytes (support/maker_inputs_seed.h); the bytes up to the last are
// the file, the makers' values in its notes, and the last byte chooses the
// pixel format.  Then:
// the header check and the camera-data probe, the opening for that pixel
// format, a pass over the full image, a narrow pass from an odd column, and
// in one pass row 12 then row 10.  Every delivered sample is read, so
// uninitialised output shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <stdlib.h>

#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXTccbHost.h"
#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "support/maker_inputs_seed.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

constexpr int32_t kMakerTypes[20] = {202, 203, 204, 212, 322, 332, 110, 111, 222, 232,
                                     252, 272, 273, 282, 302, 312, 352, 360, 370, 384};
// Enough rows and columns to explore the structure, not the memory.
constexpr int64_t kMakerMaxSamples = int64_t{1} << 20;

volatile uint32_t g_makerSink = 0;

bool StartMakerInputs() {
  const std::string& folder = RavFuzzTempFolder("fuzz_maker_inputs");
  if (folder.empty()) std::abort();
  if (RavXTccbHost::Begin(0x3200000, 16 << 20, folder.c_str(), true, true, 0x10000000, 65536, -1) != 0) std::abort();
  static RavEImageInfo prototype;
  RavESetPrototypeImageInfo(&prototype);
  RavZDecodeLimits limits;
  limits.maxPixels = kMakerMaxSamples;
  limits.maxBytes = 6 * kMakerMaxSamples;
  RavZSetDefaultDecodeLimits(limits);
  return true;
}

// The generic input's layout: offset, width, height, coding, pattern, white
// level and stride.
void SetGenericLayout(RavEISInputBayerBase* input, const int32_t v[rav_test::kMakerInputsLayoutValues]) {
  auto* gp = dynamic_cast<RavEISInputBayerGP*>(input);
  if (!gp) return;
  const uint16_t black[4] = {0, 0, 0, 0};
  gp->SetRawFormat(v[0], v[1], v[2], v[3], v[4], black, v[5], nullptr, v[6], 0, 0, 0);
}

// The 16-bit samples of a pixel of the opened format (three for the RGB and
// the two-plane formats, 48 and 47).
int32_t SamplesPerPixel(RavEISInputBayerBase& input) {
  return std::max(1, RavEPixelFormatBytes(input.GetPixelFormat()) / 2);
}

void MakerPass(RavEISInputBayerBase& input, const RavZRect& r) {
  if (r.IsEmpty()) return;
  const int32_t unit = SamplesPerPixel(input);
  std::vector<uint16_t> line(static_cast<size_t>(r.Width()) * unit);
  if (input.OpenSequentialRead(&r, nullptr) != 0) return;
  uint32_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    if (input.GetLine(line.data()) != 0) break;
    for (uint16_t v : line) sum += v;
  }
  input.CloseSequentialRead();
  g_makerSink = g_makerSink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  static const bool started = StartMakerInputs();
  (void)started;
  const int32_t type = kMakerTypes[data[0] % 20];
  // The file lies between the selector and the last byte (the pixel format).
  const uint8_t* file = data + 1;
  size_t fileSize = size - 2;
  int32_t layout[rav_test::kMakerInputsLayoutValues] = {};
  if (type == rav_test::kMakerInputsGenericType) {
    if (!rav_test::MakerInputsLayout(file, fileSize, layout)) return 0;
    file += 4 * rav_test::kMakerInputsLayoutValues;
    fileSize -= 4 * rav_test::kMakerInputsLayoutValues;
  }
  const LONG length = static_cast<LONG>(fileSize);
  static constexpr int32_t kFormats[4] = {-2, 16, 17, 48};
  const int32_t format = kFormats[data[size - 1] % 4];

  std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(type));
  if (!input) std::abort();
  SetGenericLayout(input.get(), layout);
  // The first byte's quotient by the class count chooses the option given
  // before the opening (the MEF input's mode, the DCR input's sub-image);
  // an input that refuses it is not opened, as the engine's source does not.
  if (input->AcceptOption((data[0] / 20) % 3) != 0) return 0;
  RavZStorageMemBrowse storage(file, length);
  RavZFileFormatChecker& checker = *input;
  checker.CheckHeader(file, length);
  int64_t end = 0;
  checker.Probe(&storage, &end);

  if (input->OpenInternalProfiled(&storage, format) == 0) {
    RavZRect image;
    input->GetImageRect(&image);
    if (static_cast<int64_t>(image.Width()) * image.Height() <= kMakerMaxSamples) {
      MakerPass(*input, image);
      MakerPass(*input, RavZRect(image.left + 1, image.top + 1, image.right, image.bottom));
      // Row 12, then row 10 of the same pass.
      const int32_t unit = SamplesPerPixel(*input);
      std::vector<uint16_t> line(static_cast<size_t>(image.Width()) * unit);
      RavZChannelInfo black{}, white{};
      if (input->OpenSequentialRead(&image, nullptr) == 0) {
        for (int32_t row : {12, 10}) {
          if (input->GetLineInternal(&storage, line.data(), input->GetPixelFormat(), image, image, black, white,
                                     image.top + row) == 0) {
            uint32_t sum = 0;
            for (uint16_t v : line) sum += v;
            g_makerSink = g_makerSink + sum;
          }
        }
        input->CloseSequentialRead();
      }
    }
    input->CloseInput();
  }
  return 0;
}
