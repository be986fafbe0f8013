// The codec's description of one development in the camera maker's terms:
// exposure, a white-balance mode with its values, three tone tables,
// contrast, saturation and sharpness levels, colour space, reduction, noise
// reduction and the maker's further values (demosaic, highlight, lens
// corrections, shadow correction, fine colour, tone mix).
//
// The frame programs a record through the setters; the facade converts it,
// together with the file's maker note, into the engine's raw-read parameter
// record (RavEKorvelMakeUpRawReadParam) and copies part of it into the
// developed image's information afterwards.  The record only holds values;
// it is used by one thread at a time.
//
// The plain values are public fields (their names are the ones the
// conversion reads); the owned blocks (tone tables, fine-colour lists, the
// shared pixel-copy parameter) are reached through operations.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"

class RavYPathSpecA;

// White-balance mode codes the frame programs (the conversion knows more).
enum : int32_t {
  RAVE_KVR_WB_ASSHOT = 0,
  RAVE_KVR_WB_RATIOS = 1,
  RAVE_KVR_WB_DAYLIGHT = 10,
  RAVE_KVR_WB_CLOUDY = 12,
  RAVE_KVR_WB_SHADE = 14,
  RAVE_KVR_WB_FLUORESCENT = 16,
  RAVE_KVR_WB_TUNGSTEN = 22,
  RAVE_KVR_WB_KELVIN = 30,
};

// The plain values of a development parameter, each at its reset value.
struct RavEKorvelDevelopValues {
  int32_t exposureMode = 0;           // 0 none, 1 compensation given
  double exposureCompensation = 0.0;  // stops
  int32_t whiteBalanceMode = 0;
  double redRatio = 0.0;   // red / green (mode 1)
  double blueRatio = 0.0;  // blue / green (mode 1)
  double colorTemperature = 0.0;
  double miredShift = 0.0;
  double tint = 0.0;
  double outputGamma = 2.2;
  int32_t contrastLevel = 0;
  int32_t saturationLevel = 0;
  int32_t contrastMode = 0;
  int32_t sharpnessLevel = 0;
  int32_t colorSpaceFlag = 0;  // 0 sRGB, 1 the wide colour space
  int32_t reductionFactor = 1;
  uint8_t quickFlag = 0;
  int32_t modeParamIndex = -1;  // -1: taken from the maker note
  int32_t modeParamSub = -1;
  int32_t demosaicValue1 = 80;
  int32_t noiseReductionLevel = 0;  // 0..200
  int32_t demosaicValue2 = 0;
  int32_t highlightValues[3] = {64, 128, 128};
  int32_t angleOfView = 47;                    // degrees
  int32_t peripheralIlluminationStrength = 0;  // 1/100
  int32_t distortionValues[2] = {0, 0};        // 1/100
  uint8_t rawInfoCurveFlag = 0;
  int32_t chromaticAberrationValues[2] = {0, 0};  // 1/200
  uint8_t rawInfoNonLinearFlag = 0;
  double rotationAngle = 0.0;           // degrees
  int32_t affineValues[2] = {0, 0};     // 1/100
  int32_t correctionAngleOfView = 47;   // degrees, 20..125
  int32_t wbFineSteps[2] = {0, 0};
  uint8_t shadowCorrectionFlag = 0;
  int32_t shadowCorrectionInteger = 0;
  double shadowCorrectionStrength = 1.0;
  int32_t brightnessAdjustment = 0;  // 1/100
  uint8_t fineColorFlag = 0;
  int16_t toneMix1 = 0;
  uint8_t toneMix2 = 0;
  int16_t toneMix3 = 0;
  int16_t toneMix4 = 0;
  double highlightExposure = 0.0;  // stops
  uint8_t pixelCopyEnable = 0;
};

class RavEKorvelDevelopParameter : public RavEKorvelDevelopValues {
 public:
  // Empty buffers and lists, then Reset(path).
  explicit RavEKorvelDevelopParameter(const RavYPathSpecA* path = nullptr);
  // Copies every field; tone tables and fine-colour lists into new blocks,
  // the pixel-copy parameter shared.
  RavEKorvelDevelopParameter(const RavEKorvelDevelopParameter& other);
  RavEKorvelDevelopParameter& operator=(const RavEKorvelDevelopParameter& other) {
    Assign(other);
    return *this;
  }
  virtual ~RavEKorvelDevelopParameter();

  // The same copy for an existing record (the tables keep their order).
  virtual void Assign(const RavEKorvelDevelopParameter& other);
  // Every field to its reset value (tables freed, lists emptied, pixel-copy
  // parameter released); with a path, the angle of view of the file (and
  // the correction angle of view, held to 20..125) when it can be found.
  virtual void Reset(const RavYPathSpecA* path);

  // --- Setters (each returns 0) -----------------------------------------------------------
  int16_t SetExposure(int32_t mode, double compensation);
  int16_t SetWhiteBalanceAsShot();
  int16_t SetWhiteBalanceRatios(double red, double blue);
  int16_t SetWhiteBalanceDaylight();
  int16_t SetWhiteBalanceCloudy();
  int16_t SetWhiteBalanceShade();
  int16_t SetWhiteBalanceFluorescent();
  int16_t SetWhiteBalanceTungsten();
  int16_t SetWhiteBalanceKelvin(double temperature, double miredShiftValue, double tintValue);
  int16_t SetSaturation(int32_t level);
  int16_t SetContrast(int32_t mode, int32_t level);
  int16_t SetSharpness(int32_t level);
  int16_t SetWideColorSpace(int32_t flag);
  int16_t SetReduction(int32_t factor);
  int16_t SetNoiseReduction(int32_t level);
  int16_t SetShadowCorrection(uint8_t flag, int32_t integer, double strength);
  // The output gamma; then: no table and length 0 free the tables; all
  // three tables and a length above 0 copy them (CopyToneCurves' status);
  // anything else changes nothing more.
  int16_t SetToneTable(double gamma, const uint16_t* t1, const uint16_t* t2, const uint16_t* t3, int32_t maximum,
                       int32_t length);

  // --- Tone tables -------------------------------------------------------------------------
  // Frees the three tables; maximum and length 0.  0.
  int16_t FreeToneCurves();
  // Copies length entries of each table: the first table slot takes t3, the
  // second t2, the third t1.  -1 (and no tables) for a length not above 0,
  // a missing table or a failed allocation.
  int16_t CopyToneCurves(const uint16_t* t1, const uint16_t* t2, const uint16_t* t3, int32_t maximum,
                         int32_t length);
  // Table slot 0, 1 or 2; null while the tables are free.
  const uint16_t* GetToneCurve(int32_t slot) const;
  int32_t GetCurveMaximum() const { return m_curveMaximum; }
  int32_t GetCurveLength() const { return m_curveLength; }

  // --- Fine colour and pixel copy --------------------------------------------------------
  RavZBufferRAVZVECTOR3& GetFineColorSource() { return m_fineColorSource; }
  RavZBufferRAVZVECTOR3& GetFineColorTarget() { return m_fineColorTarget; }
  const RavZBufferRAVZVECTOR3& GetFineColorSource() const { return m_fineColorSource; }
  const RavZBufferRAVZVECTOR3& GetFineColorTarget() const { return m_fineColorTarget; }
  RavZObjContainer<RavZPixelCopyParam>& GetPixelCopyContainer() { return m_pixelCopy; }
  const RavZObjContainer<RavZPixelCopyParam>& GetPixelCopyContainer() const { return m_pixelCopy; }

 private:
  // Tone tables and lists into blocks of their own, the pixel copy shared.
  void CopyOwned(const RavEKorvelDevelopParameter& other);

  RavZBufferINT16U m_toneCurves[3];
  int32_t m_curveMaximum = 0;
  int32_t m_curveLength = 0;
  RavZBufferRAVZVECTOR3 m_fineColorSource;
  RavZBufferRAVZVECTOR3 m_fineColorTarget;
  RavZObjContainer<RavZPixelCopyParam> m_pixelCopy;
};
