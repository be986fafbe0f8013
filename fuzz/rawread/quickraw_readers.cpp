// The quick readers of every code over a file in memory.  The first byte
// chooses the reader code, the rest is the file (the parser readers find
// their makers' values in its notes; support/quickraw_fuzz_values.h says
// what the first byte's quotient switches).  Then, in the host's
// order: the open, the development settings of the readers that have their
// own, every line (each sample read, so uninitialised output shows) and
// the camera settings of a Kyocera file.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "RavZ/foundation/RavZStorage.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadBase.h"
#include "rawread/RavBRawReadFixed.h"
#include "rawread/RavBRawReadRGB.h"
#include "support/quickraw_fuzz_values.h"

namespace {

constexpr int32_t kQuickCodes[rav_test::kQuickFuzzCodeCount] = {21, 22, 30, 41, 50, 51, 52, 53, 60, 61,
                                                                70, 72, 80, 90, 100, 200, 210, 220, 1000};

volatile uint32_t g_quickReadersSink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 21)) return 0;
  const int32_t code = kQuickCodes[data[0] % rav_test::kQuickFuzzCodeCount];
  RavZStorageMemBrowse storage(data + 1, static_cast<LONG>(size - 1));
  std::unique_ptr<RavBRawReadBase> reader(RavBRawReadCreate(code));
  if (!reader) return 0;
  if (code == kRavBRawReadRGBCode) {
    auto* rgb = static_cast<RavBRawReadRGB*>(reader.get());
    rgb->SetFrameSize(352, 287);
    rgb->SetGamma(1.0);
  }
  int32_t w = 0, h = 0, ox = 0, oy = 0;
  if (reader->Open(&storage, &w, &h, nullptr, &ox, &oy) == 0) {
    uint32_t sum = 0;
    auto out = std::make_unique<RavFDevelopParam>();
    RavBRawReadParam param;
    if (rav_test::QuickFuzzPackedLayout(data[0])) param.SetModeParamIndex(2);
    int32_t slot = 0;
    if (reader->GetDevelopSettings(out.get(), &param, &slot) == 0)
      sum += static_cast<uint32_t>(out->clipLevel[0] + out->toneTable[1][100] + slot);
    for (int32_t y = 0; y < h; ++y) {
      const uint16_t* line = reader->ReadLine();
      if (!line) break;
      for (int32_t x = 0; x < w; ++x) sum += line[x];
    }
    if (reader->GetReaderCode() == kRavBRawReadKyoceraCode) {
      RavBRawReadKyoceraInfo info;
      static_cast<RavBRawReadKyocera*>(reader.get())->ReadCameraInfo(&info);
      sum += static_cast<uint32_t>(info.toneKind) + static_cast<uint32_t>(info.ratio88 > 0);
    }
    g_quickReadersSink = g_quickReadersSink + sum;
    reader->Close();
  }
  return 0;
}
