// The facade's conversions over a fuzzed ".kvr" file: the first bytes make a
// develop parameter (white-balance mode 0..40, fine steps, levels, Kelvin,
// tint, flags, out-of-range and NaN values), the rest is the file.  The
// maker note read from it goes through the raw-read conversion with a
// linear record, the mode-parameter conversion (its option on), and the
// maker's output rewrite of a copy of the note.  Curves written must hold
// only finite points.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelImageInfo.h"
#include "codec/RavEKorvelRawReadParam.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// MakeParameter reads h[0] to h[24], so this must stay above the highest index used; the file
// proper starts at this offset.
constexpr size_t kHeader = 25;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty curve passes, since the loop does not run; one NaN or infinite coordinate aborts, which
// the fuzzer reports as a crash.
void CheckFinite(const RavZCurve& c) {
  for (int32_t i = 0; i < c.GetCount(); ++i)
    if (!std::isfinite(c.GetPoints()[i].x) || !std::isfinite(c.GetPoints()[i].y)) std::abort();
}

// Only the curves are asked for; every other output is passed as null.
void CheckRecord(const RavBRawReadParam& r) {
  RavZCurve tone, user[4];
  r.GetTone(&tone, nullptr, nullptr, nullptr);
  CheckFinite(tone);
  r.GetUserTone(nullptr, &user[0], nullptr, &user[1], nullptr, &user[2], nullptr, &user[3], nullptr);
  for (const RavZCurve& c : user) CheckFinite(c);
}

// Reads a byte as signed, so 200 becomes -56. The remainders below keep that sign: -56 % 12 is -8,
// which gives ranges such as -11..11.
int8_t S(uint8_t b) { return static_cast<int8_t>(b); }

// h must hold kHeader bytes. Some bytes feed several fields (h[6] and h[7] set the temperature,
// the ratios and the fine colour point), so changing one input byte can move several values
// together.
void MakeParameter(const uint8_t* h, RavEKorvelDevelopParameter& p) {
  p.whiteBalanceMode = h[0] % 41;
  p.wbFineSteps[0] = S(h[1]);
  p.wbFineSteps[1] = S(h[2]);
  p.SetContrast(1, S(h[3]) % 12);
  p.SetSaturation(S(h[4]) % 12);
  p.SetSharpness(S(h[5]) % 12);
  // The two bytes form a big-endian number that is doubled: 0x0A, 0x28 is 2600 and gives 5200. The
  // range is 0 to 131070.
  p.colorTemperature = (h[24] & 1) ? kNaN : (h[6] << 8 | h[7]) * 2.0;
  p.tint = (h[24] & 2) ? 1e12 : S(h[8]) / 1000.0;
  p.miredShift = S(h[9]);
  p.redRatio = h[6] / 64.0;
  p.blueRatio = h[7] / 64.0;
  const uint8_t f = h[10];
  p.exposureMode = f & 1;
  p.colorSpaceFlag = (f >> 1) & 3;
  p.shadowCorrectionFlag = (f >> 3) & 1;
  p.shadowCorrectionStrength = h[22] / 96.0;
  p.quickFlag = (f >> 6) & 1;
  // One signed byte gives both index and sub-index. Division truncates towards zero, so both carry
  // the same sign: 95 gives 5 and 3, -128 gives -8 and -4.
  p.modeParamIndex = S(h[11]) % 30;
  p.modeParamSub = S(h[11]) / 30;
  p.toneMix1 = static_cast<int16_t>(S(h[12]) % 6);
  p.toneMix2 = (f >> 5) & 1;
  p.toneMix3 = static_cast<int16_t>(S(h[13]) % 7);
  p.toneMix4 = static_cast<int16_t>(S(h[14]) % 7);
  p.exposureCompensation = (h[24] & 4) ? std::numeric_limits<double>::infinity() : S(h[16]) / 8.0;
  p.highlightExposure = S(h[17]) / 16.0;
  p.distortionValues[0] = S(h[18]);
  p.distortionValues[1] = S(h[15]);
  p.chromaticAberrationValues[0] = S(h[19]);
  p.rotationAngle = S(h[20]);
  p.peripheralIlluminationStrength = S(h[21]);
  // Gives 1, 2, 4 or 8.
  p.reductionFactor = 1 << (h[23] & 3);
  if ((f >> 4) & 1) {
    p.fineColorFlag = 1;
    // Source and target get the same point, so the pair maps a colour onto itself.
    const _RAVZVECTOR3 point{h[6] / 8.0, h[7] / 8.0, h[8] / 8.0};
    p.GetFineColorSource().SetData(&point, 1);
    p.GetFineColorTarget().SetData(&point, 1);
  }
  if (h[24] & 8) {
    std::vector<uint16_t> table(4096);
    // h[22] is the slope. Up to 16 the table rises without wrapping (4095 * 16 = 65520); from 17
    // it wraps at 16 bits and is no longer monotonic.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>((i * h[22]) & 0xFFFF);
    // h[23] * 300 runs from 0 to 76500, so it can be far above the 4096 entries passed last.
    p.SetToneTable(1.0, table.data(), table.data(), table.data(), h[23] * 300, 4096);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader + 8 || size > (1u << 20)) return 0;
  // The static initialiser runs once per process, before the first note is read, so each later
  // input meets the same switches.
  static const bool enabled = [] {
    RavZTiffExifKorvel::SetModelEnableFlag8(1);
    RavZTiffExifKorvel::SetModelEnableFlag9(1);
    RavZTiffExifKorvel::SetModelEnableFlag10(1);
    RavZTiffExifKorvel::SetModelEnableFlag11(1);
    RavZTiffExifKorvel::SetModelEnableFlag12(1);
    RavZTiffExifKorvel::SetModelEnableFlag13(1);
    RavEKorvelSetMakerNoteDevelopOption(1);
    return true;
  }();
  (void)enabled;
  RavEKorvelDevelopParameter p;
  MakeParameter(data, p);
  RavZStorageMemBrowse storage(data + kHeader, static_cast<LONG>(size - kHeader));
  RavZTiffExifKorvel note;
  // Everything below needs a note that was read, so a failed read ends the run.
  if (note.Read(&storage) != 0) return 0;

  RavBRawReadParam record, linear;
  if (RavEKorvelMakeUpRawReadParam(&record, &p, false, true, true, &note, &linear) == 0) {
    CheckRecord(record);
    CheckRecord(linear);
  }
  RavYPathSpecA path;
  path.SetFileName("fuzz.jpg");
  // Fresh records, so the checks cannot pass on curves left by the first conversion.
  RavBRawReadParam second, secondLinear;
  if (RavEKorvelMakeUpRawReadParam2(&second, &p, &path, &secondLinear, &note) == 0) {
    CheckRecord(second);
    CheckRecord(secondLinear);
  }

  RavEKorvelImageInfo info;
  info.SetDevelopApplied(1);
  info.SetWhiteBalanceMode(p.whiteBalanceMode);
  info.SetExposureCompensation(p.exposureCompensation);
  info.SetColorTemperature(p.colorTemperature);
  // The factor pushes any nonzero shift to a magnitude of at least 1e9, up to 1.28e11, beyond
  // 32-bit integers.
  info.SetMiredShift(p.miredShift * 1e9);
  info.SetTint(p.tint);
  info.SetSaturationLevel(p.saturationLevel);
  info.SetContrastLevel(p.contrastLevel);
  info.SetSharpnessLevel(p.sharpnessLevel);
  info.SetShadowCorrection(p.shadowCorrectionFlag, 0, p.shadowCorrectionStrength);
  info.SetToneMix(p.toneMix1, p.toneMix2, p.toneMix3, p.toneMix4);
  info.SetWBFineSteps(p.wbFineSteps[0], p.wbFineSteps[1]);
  info.SetModeParamIndex(p.modeParamIndex);
  // data[23] is shared by bits: 0-1 chose the reduction factor, 2 to 4 the next three settings,
  // 5-7 the quality. 0xB5 gives factor 2, variant 2, flags 0 and 1, quality 5.
  info.SetOutputVariant((data[23] & 4) ? 2 : 1);
  info.SetDropListFlag((data[23] >> 3) & 1);
  info.SetSkipSizeFlag((data[23] >> 4) & 1);
  info.SetMakerQuality(data[23] >> 5);
  info.SetColorSpace(p.colorSpaceFlag == 1 ? 1 : 0);
  info.SetFactors((data[24] & 16) ? kNaN : data[6] * 1e3, data[7] / 3.0);
  info.SetDevelopedSize(note.GetImageWidth(0), note.GetImageLength(0));
  // Bit 7 is the one bit of this byte that MakeParameter leaves unused.
  if (data[10] & 0x80) {
    RavZBufferINT8U bytes(4, true);
    info.SetStoredMakerNote(1, &bytes, nullptr);
  }
  // The rewrite works on a duplicate, so note itself is not the target; a null duplicate skips it.
  std::unique_ptr<RavZTiffExif> copy(note.Dup());
  if (copy) info.WriteToTiffExif(copy.get());
  return 0;
}
