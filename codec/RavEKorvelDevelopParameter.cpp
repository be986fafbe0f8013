// The facade's develop parameter: reset values, copies and the tone tables.
#include "codec/RavEKorvelDevelopParameter.h"

#include <algorithm>

#include "codec/RavEKorvel.h"

RavEKorvelDevelopParameter::RavEKorvelDevelopParameter(const RavYPathSpecA* path) { Reset(path); }

RavEKorvelDevelopParameter::RavEKorvelDevelopParameter(const RavEKorvelDevelopParameter& other)
    : RavEKorvelDevelopValues(other) {
  // The plain values are already copied by the base initializer, so only the blocks that need a
  // copy or a share of their own are left.
  CopyOwned(other);
}

RavEKorvelDevelopParameter::~RavEKorvelDevelopParameter() {
  FreeToneCurves();
  m_pixelCopy.SetObject(nullptr);
}

void RavEKorvelDevelopParameter::Assign(const RavEKorvelDevelopParameter& other) {
  // CopyOwned frees this record's tone tables before it reads the other's, so assigning a record
  // to itself would lose them.
  if (&other == this) return;
  static_cast<RavEKorvelDevelopValues&>(*this) = other;
  CopyOwned(other);
}

void RavEKorvelDevelopParameter::CopyOwned(const RavEKorvelDevelopParameter& other) {
  // Freed before the test below, so a source without tables leaves none here either.
  FreeToneCurves();
  // CopyToneCurves stores its arguments last to first: handing it the other
  // record's slots in reverse keeps every table in its slot.
  if (other.GetToneCurve(0) != nullptr) {
    CopyToneCurves(other.GetToneCurve(2), other.GetToneCurve(1), other.GetToneCurve(0), other.m_curveMaximum,
                   other.m_curveLength);
  }
  m_fineColorSource = other.m_fineColorSource;
  m_fineColorTarget = other.m_fineColorTarget;
  m_pixelCopy = other.m_pixelCopy;
}

void RavEKorvelDevelopParameter::Reset(const RavYPathSpecA* path) {
  // The cast limits the assignment to the plain values, which take their initializers from the
  // header. The owned blocks are not touched by it and are released one by one below.
  static_cast<RavEKorvelDevelopValues&>(*this) = RavEKorvelDevelopValues{};
  FreeToneCurves();
  m_fineColorSource.Free();
  m_fineColorTarget.Free();
  m_pixelCopy.SetObject(nullptr);
  if (path == nullptr) return;
  int32_t angle = 0;
  double focal = 0.0;
  // On failure both angles keep their reset value of 47 degrees.
  if (RavEKorvelGetAngleOfView(path, &angle, &focal) == 0) {
    angleOfView = angle;
    // The measured angle is kept as it is and only the correction angle is held to its range: 12
    // degrees gives 12 and 20, 130 gives 130 and 125.
    correctionAngleOfView = std::clamp(angle, 20, 125);
  }
}

int16_t RavEKorvelDevelopParameter::SetExposure(int32_t mode, double compensation) {
  exposureMode = mode;
  exposureCompensation = compensation;
  return 0;
}

// Only the mode changes, here and in the other preset setters. Ratios or a temperature set earlier
// stay in the record until they are overwritten or Reset runs.
int16_t RavEKorvelDevelopParameter::SetWhiteBalanceAsShot() {
  whiteBalanceMode = RAVE_KVR_WB_ASSHOT;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceRatios(double red, double blue) {
  whiteBalanceMode = RAVE_KVR_WB_RATIOS;
  redRatio = red;
  blueRatio = blue;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceDaylight() {
  whiteBalanceMode = RAVE_KVR_WB_DAYLIGHT;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceCloudy() {
  whiteBalanceMode = RAVE_KVR_WB_CLOUDY;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceShade() {
  whiteBalanceMode = RAVE_KVR_WB_SHADE;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceFluorescent() {
  whiteBalanceMode = RAVE_KVR_WB_FLUORESCENT;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceTungsten() {
  whiteBalanceMode = RAVE_KVR_WB_TUNGSTEN;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWhiteBalanceKelvin(double temperature, double miredShiftValue,
                                                          double tintValue) {
  whiteBalanceMode = RAVE_KVR_WB_KELVIN;
  colorTemperature = temperature;
  miredShift = miredShiftValue;
  tint = tintValue;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetSaturation(int32_t level) {
  saturationLevel = level;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetContrast(int32_t mode, int32_t level) {
  contrastMode = mode;
  contrastLevel = level;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetSharpness(int32_t level) {
  sharpnessLevel = level;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetWideColorSpace(int32_t flag) {
  colorSpaceFlag = flag;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetReduction(int32_t factor) {
  reductionFactor = factor;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetNoiseReduction(int32_t level) {
  noiseReductionLevel = level;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetShadowCorrection(uint8_t flag, int32_t integer, double strength) {
  shadowCorrectionFlag = flag;
  shadowCorrectionInteger = integer;
  shadowCorrectionStrength = strength;
  return 0;
}

int16_t RavEKorvelDevelopParameter::SetToneTable(double gamma, const uint16_t* t1, const uint16_t* t2,
                                                 const uint16_t* t3, int32_t maximum, int32_t length) {
  // Stored before the tables are looked at, so the gamma changes even when the tables are left
  // alone or their copy fails.
  outputGamma = gamma;
  if (!t1 && !t2 && !t3 && length == 0) return FreeToneCurves();
  if (t1 && t2 && t3 && length > 0) return CopyToneCurves(t1, t2, t3, maximum, length);
  // A mixed call, such as two tables out of three or three tables with length 0, ends here:
  // earlier tables stay and the status is still 0.
  return 0;
}

int16_t RavEKorvelDevelopParameter::FreeToneCurves() {
  for (auto& table : m_toneCurves) table.Free();
  // A length of 0 is what marks the tables as absent for GetToneCurve and CopyOwned.
  m_curveMaximum = 0;
  m_curveLength = 0;
  return 0;
}

int16_t RavEKorvelDevelopParameter::CopyToneCurves(const uint16_t* t1, const uint16_t* t2, const uint16_t* t3,
                                                   int32_t maximum, int32_t length) {
  if (length <= 0 || !t1 || !t2 || !t3) return -1;
  // The old tables go before the new ones are read, so the arguments must not point into this
  // record's own tables.
  FreeToneCurves();
  const uint16_t* sources[3] = {t3, t2, t1};
  // All three blocks are allocated before anything is copied. If the second allocation fails, the
  // first block is freed again, so a partial set never remains.
  for (int i = 0; i < 3; ++i) {
    if (m_toneCurves[i].AllocWithRetry(length, true, -1) == nullptr) {
      FreeToneCurves();
      return -1;
    }
  }
  for (int i = 0; i < 3; ++i) std::copy_n(sources[i], length, m_toneCurves[i].GetData());
  m_curveMaximum = maximum;
  // Set only after every table is filled, because a length above 0 makes GetToneCurve hand the
  // tables out.
  m_curveLength = length;
  return 0;
}

const uint16_t* RavEKorvelDevelopParameter::GetToneCurve(int32_t slot) const {
  // The length test covers freed tables, the slot test keeps the index inside the array of three.
  if (slot < 0 || slot > 2 || m_curveLength <= 0) return nullptr;
  return m_toneCurves[slot].GetData();
}
