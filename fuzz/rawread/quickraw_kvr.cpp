// The quick reader of the maker's format over a file in memory: the open
// (whole sensor, then a crop from the first byte's choice), every line, the
// development settings for a table of raw-read parameters, and the preview
// reader's open with every preview line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "rawread/RavBRawReadRGB.h"

namespace {

volatile uint32_t g_quickKvrSink = 0;

// The parameters the settings run with: the defaults, and one group each
// on the methods that take the note's tables.
std::vector<RavBRawReadParam> QuickKvrParams() {
  std::vector<RavBRawReadParam> list(8);
  const double g1 = 1.5, g2 = 0.75, kelvin = 3200, tint = 0.1, gamma = 2.2;
  list[1].SetWB(13, &g1, &g2, nullptr, nullptr);
  list[2].SetWB(6, nullptr, nullptr, &kelvin, &tint);
  list[3].SetSat(40, 0, nullptr, 4);
  const int32_t step = 3, w = 300;
  const bool flag = true, noFlag = false;
  list[4].SetSharp(20, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &step);
  list[5].SetSharp(101, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &flag, nullptr, nullptr, nullptr);
  list[6].SetSharp(10, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &noFlag, nullptr, nullptr, nullptr);
  list[6].SetContrast(10, nullptr, nullptr, nullptr, &step);
  list[7].SetCM(100, nullptr, &gamma, nullptr, nullptr, nullptr);
  list[7].SetModeParamIndex(2);
  return list;
}

void QuickKvrLines(RavBRawReadKorvelKVR& reader) {
  uint32_t sum = 0;
  int32_t w = 0, h = 0;
  reader.GetSize(&w, &h);
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* line = reader.ReadLine();
    if (!line) break;
    for (int32_t x = 0; x < w; ++x) sum += line[x];
  }
  g_quickKvrSink = g_quickKvrSink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const std::vector<RavBRawReadParam> params = QuickKvrParams();
  const uint8_t choice = data[0];
  RavZStorageMemBrowse storage(data + 1, static_cast<LONG>(size - 1));
  {
    RavBRawReadKorvelKVR reader;
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    if (reader.Open(&storage, &w, &h, nullptr, &ox, &oy) == 0) {
      QuickKvrLines(reader);
      auto out = std::make_unique<RavFDevelopParam>();
      int32_t slot = 0;
      for (const RavBRawReadParam& p : params) {
        reader.GetDevelopSettings(out.get(), &p, &slot);
        g_quickKvrSink = g_quickKvrSink + static_cast<uint32_t>(out->toneTable[1][choice * 16] + slot);
      }
    }
    // A crop of the first byte's choice.
    const RavZRect crop(choice & 15, choice >> 4, 40 + (choice & 7), 20 + (choice >> 5));
    if (reader.Open(&storage, &w, &h, &crop, &ox, &oy) == 0) QuickKvrLines(reader);
    reader.Close();
  }
  storage.Seek(0, RAVZ_SEEK_SET);
  RavBRawReadScreenNail preview;
  int32_t pw = 0, ph = 0;
  if (preview.Open(&storage, &pw, &ph) == 0) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < ph; ++y) {
      const uint8_t* line = preview.ReadLine();
      if (!line) break;
      for (int32_t x = 0; x < 4 * pw; ++x) sum += line[x];
    }
    g_quickKvrSink = g_quickKvrSink + sum;
    preview.Close();
  }
  return 0;
}
