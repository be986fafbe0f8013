#include "RavE/inputs/RavERawValueRule.h"

#include <cstdio>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZRawValueBounds.h"

namespace {

std::string RawValueNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string RawValueRect(const RavZRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The image, the valid rectangle and the crop: each holds a pixel of the
// image.
std::string RawPictureFault(const RavERawValues& v) {
  if (v.image.Width() <= 0 || v.image.Height() <= 0)
    return "the image of " + std::to_string(v.image.Width()) + " x " + std::to_string(v.image.Height()) +
           " pixels holds no pixel";
  const std::string of =
      " holds no pixel of the " + std::to_string(v.image.Width()) + " x " + std::to_string(v.image.Height()) + " image";
  const RavZRect valid = v.valid & v.image;
  if (valid.Width() <= 0 || valid.Height() <= 0) return "the active area of " + RawValueRect(v.valid) + of;
  const RavZRect crop = v.crop & v.image;
  if (crop.Width() <= 0 || crop.Height() <= 0) return "the crop of " + RawValueRect(v.crop) + of;
  return {};
}

// Each colour's white at least 1, each black level a working range below
// its colour's white.
std::string RawLevelFault(const RavERawValues& v) {
  static const char* const kChannels[3] = {"blue", "green", "red"};
  for (int32_t c = 0; c < 3; ++c) {
    if (v.maxima.ch[c] >= 1) continue;
    return "the " + std::string(kChannels[c]) + " white level is 0 (at least 1 expected)";
  }
  if (!v.raw || !v.raw->m_blackLevels.m_valid) return {};
  // The black levels are red, the green of the red rows, the green of the
  // blue rows, blue; the maxima blue, green, red.
  static const char* const kBlacks[4] = {"red", "first green", "second green", "blue"};
  static const int32_t kChannelOf[4] = {2, 1, 1, 0};
  for (int32_t i = 0; i < 4; ++i) {
    const int64_t black = v.raw->m_blackLevels.m_levels[i];
    const int64_t white = v.maxima.ch[kChannelOf[i]];
    if (RavZRawBlackUsable(black, white, white)) continue;
    return "the " + std::string(kBlacks[i]) + " black level of " + std::to_string(black) + " is not at least " +
           std::to_string(RavZRawWorkingRange(white)) + " levels below its white level of " + std::to_string(white);
  }
  return {};
}

// A white balance's gains within the spread of green's.
std::string RawGainFault(const RavERawInfoWB& wb, const char* name) {
  if (!wb.m_valid) return {};
  // Given by colour temperature: no gains.
  if (wb.m_redGain == 0 && wb.m_blueGain == 0 && wb.m_kelvin != 0) return {};
  if (RavZRawGainUsable(wb.m_redGain) && RavZRawGainUsable(wb.m_blueGain)) return {};
  return std::string("the ") + name + " gains of red " + RawValueNumber(wb.m_redGain) + " and blue " +
         RawValueNumber(wb.m_blueGain) + " lie beyond a factor of " + RawValueNumber(kRavZRawGainSpread) +
         " from green's";
}

}  // namespace

std::string RavERawValueFault(const RavERawValues& values) {
  std::string fault = RawPictureFault(values);
  if (fault.empty()) fault = RawLevelFault(values);
  if (fault.empty() && values.raw) fault = RawGainFault(values.raw->m_wbAsShot, "as-shot white-balance");
  if (fault.empty() && values.raw) fault = RawGainFault(values.raw->m_wbAsShot2, "second as-shot white-balance");
  return fault;
}
