// Stand-in for the engine facade, used by the codec front end until the
// facade itself (develop parameter, engine start-up and shut-down, develop
// and re-develop in the maker's terms) is built.  It keeps the facade's
// calling shapes so that switching over touches one header
// (KVRFacade.h), and it answers as the facade will for the front end's
// purposes:
//   - start-up and shut-down run the engine's own RavEStartup/RavEShutdown;
//   - a development reads the file's TIFF/EXIF structure and maker note from
//     the caller's storage (failing like the facade for a file without them)
//     and returns a gradient of the file's declared size (turned by the
//     orientation tag; reduced by the parameter's factor; a small fixed size
//     for the thumbnail and preview flags), brighter by the parameter's
//     exposure, with the maker note in its image information, reporting
//     progress and stopping on a cancel;
//   - no development manager is kept, so a re-development finds none.
#pragma once

#include <cstdint>

#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/pipeline/RavEImageServerTccb.h"

class RavYPathSpecA;
class RavYPathSpecDirA;
class RavZProgress;
class RavZStorage;

// The develop parameter's values that the front end programs.
class RavEKorvelDevelopParameter_stub {
 public:
  // Fields start at their reset values.
  explicit RavEKorvelDevelopParameter_stub(const char* /*path*/ = nullptr) {}
  virtual ~RavEKorvelDevelopParameter_stub() = default;
  virtual void Reset(const char* path);
  int16_t SetExposure(int32_t mode, double compensation);
  int16_t SetWhiteBalanceAsShot() { m_wbMode = 0; return 0; }
  int16_t SetWhiteBalanceRatios(double red, double blue);
  int16_t SetWhiteBalanceDaylight() { m_wbMode = 10; return 0; }
  int16_t SetWhiteBalanceCloudy() { m_wbMode = 12; return 0; }
  int16_t SetWhiteBalanceShade() { m_wbMode = 14; return 0; }
  int16_t SetWhiteBalanceFluorescent() { m_wbMode = 16; return 0; }
  int16_t SetWhiteBalanceTungsten() { m_wbMode = 22; return 0; }
  int16_t SetWhiteBalanceKelvin(double temperature, double miredShift, double tint);
  int16_t SetSaturation(int32_t level) { m_saturation = level; return 0; }
  int16_t SetContrast(int32_t mode, int32_t level);
  int16_t SetSharpness(int32_t level) { m_sharpness = level; return 0; }
  int16_t SetWideColorSpace(int32_t flag) { m_wide = flag; return 0; }
  int16_t SetReduction(int32_t factor) { m_reduction = factor; return 0; }
  int16_t SetNoiseReduction(int32_t level) { m_noiseReduction = level; return 0; }
  int16_t SetShadowCorrection(uint8_t flag, int32_t integer, double strength);
  int16_t SetToneTable(double gamma, const uint16_t* t1, const uint16_t* t2, const uint16_t* t3, int32_t maximum,
                       int32_t length);

  int32_t m_exposureMode = 0;
  double m_exposure = 0.0;
  int32_t m_wbMode = 0;
  double m_red = 0.0, m_blue = 0.0, m_temperature = 0.0, m_mired = 0.0, m_tint = 0.0;
  int32_t m_contrastMode = 0, m_contrast = 0, m_saturation = 0, m_sharpness = 0, m_wide = 0;
  int32_t m_reduction = 1, m_noiseReduction = 0;
  uint8_t m_shadowFlag = 0;
  int32_t m_shadowInteger = 0;
  double m_shadowStrength = 1.0;
  double m_gamma = 2.2;
  int32_t m_toneLength = 0;
  uint16_t m_toneMid = 0;  // the first table's middle entry
};

int16_t RavEKorvelEngineInit_stub(int32_t mode, const char* product, const char* icc1, const char* icc2,
                                  int32_t infoOption, const RavYPathSpecDirA* workingFolder, uint8_t jpegTiff,
                                  int32_t chainOption, uint8_t pluginEnable, uint8_t threadService);
int16_t RavEKorvelEngineTerm_stub();

RavEImageServerTccb* RavEKorvelDevelop_stub(RavYPathSpecA* path, const RavEKorvelDevelopParameter_stub& parameter,
                                            uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                            uint8_t renderMode, uint8_t preview, RavZProgress* progress,
                                            void* wbCalculator, int32_t ignored, const RavZRect* rect,
                                            RavEManagerContainer* managers, RavZStorage* storage,
                                            RavEManagerHook hook, void* hookData);
RavEImageServerTccb* RavEKorvelRedevelop_stub(RavEManagerContainer* managers,
                                              const RavEKorvelDevelopParameter_stub& parameter, RavZProgress* progress,
                                              const RavZRect* rect, uint8_t applyOrientation, int32_t outputFormat,
                                              int32_t lastServerOption);
