// The quick reader of the maker's own raw format (code 42, ".kvr").
//
// It reads the TIFF structure and the "ZOT" maker note, serves the 16-bit
// or 12-bit packed sensor rows of a crop rectangle, and produces complete
// settings for the fast development chain from the note: white balance with
// the camera's eight preset sets and colour-temperature conversion,
// exposure, saturation, colour matrix and output profile, sharpening and
// noise settings by ISO, contrast, black levels, defect pixels and a tone
// table.
//
// Rows are read one storage read per row at 64-bit positions checked
// against the storage; the open refuses what the strip table cannot serve
// (rows beyond rowsPerStrip x stripCount), compressions other than 16-bit
// (1) and 12-bit packed (32773), packed rows of another declared depth,
// and 12-bit crops that would start inside a byte (an odd left edge or an
// odd sensor width).
//
// 12- and 14-bit samples, and the note's black levels, come on the 12-bit
// working scale of the chain from the white the development's raw input
// scales them from (RavZ/makernote/RavZKorvelSampleScale.h: the note's
// white level, else the samples' own), and a row with a sample beyond that
// depth is damaged (ReadLine answers null); rows of other depths are served
// as stored.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadBase.h"

class RavBRawReadKorvelKVR : public RavBRawReadBase {
 public:
  static constexpr int32_t kMaxStrips = 256;

  // One white-balance set: three gains and two further values.
  struct GainSet {
    double g[3] = {1.0, 1.0, 1.0};
    double kelvin = 0.0;
    double tint = 0.0;
  };
  // Noise strength h, noise value f and the fourth level of one ISO.
  struct NoiseSettings {
    int32_t h = 0;
    int32_t f = 0;
    int32_t fourth = 0;
  };

  RavBRawReadKorvelKVR();
  ~RavBRawReadKorvelKVR() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  uint16_t* ReadLine() override;
  // The crop size.
  int16_t GetSize(int32_t* width, int32_t* height) override;
  // The sensor size.
  int16_t GetOutputSize(int32_t* width, int32_t* height) override;
  int32_t GetReaderCode() override { return kRavBRawReadKorvelKVRCode; }
  // The settings of the note and the parameter, converted into out.
  int16_t GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param, int32_t* profileSlot) override;

  // The steps of GetDevelopSettings before the final conversion: the
  // parameter copy `work` receives the resolved groups, out the reader's
  // own fields.  Public for the tests of the steps.
  void MakeSettings(RavBRawReadParam& work, RavFDevelopParam* out, int32_t* profileSlot);

  // The noise settings at effective ISO `iso` and sharpening value w, by
  // table variant (1 or 2); modeTable: the gentler table of a camera mode.
  static NoiseSettings NoiseByIso(double iso, int32_t w, int32_t variant, bool modeTable);
  // Saturation of the step s (-2..8; 100 outside).
  static int32_t SaturationOfStep(int32_t s);
  // Contrast exponent of the step s (0 for 3 and outside -2..8).
  static double ContrastOfStep(int32_t s);
  // A byte curve of n points (i / (n - 1), byte / 255) sampled at j / 4087
  // into 4088 entries on 0..4087; one point gives a flat curve.
  static void ToneFromBytes(const uint8_t* bytes, int32_t n, uint16_t* out);

  // The process-wide table variant of the noise settings (1, or 2 where the
  // engine's start-up chooses it).
  static void SetNoiseVariant(int32_t variant);
  static int32_t GetNoiseVariant();

  // Values read at the open.
  int32_t GetPacking() const { return m_packing; }
  const RavZRect& GetCrop() const { return m_crop; }
  const GainSet& GetAsShotGains() const { return m_asShot; }
  int32_t GetModelIndex() const { return m_modelIndex; }

 private:
  // The mode parameter set chosen for a mode number, or null.
  const RavZTiffExifKorvel::_KVR_MODEPRM_SET* FindModeSet(int32_t modeNumber) const;

  RavZBufferINT16U m_line;
  RavZBufferINT8U m_raw;
  // The declared depth of 12- and 14-bit rows (0 for rows served as
  // stored), and the working-scale table of every 16-bit value where the
  // samples need one.
  int32_t m_depthBits = 0;
  RavZBufferINT16U m_scale;
  int32_t m_row = 0;
  int32_t m_packing = 0;
  int32_t m_sensorWidth = 0;
  int32_t m_sensorHeight = 0;
  int32_t m_rowsPerStrip = 0;
  int32_t m_stripCount = 0;
  std::vector<int64_t> m_stripOffsets;
  GainSet m_asShot;
  int32_t m_profileTag = 0;
  RavZMatrix3 m_cameraA;
  RavZMatrix3 m_cameraB;
  uint16_t m_blackLevels[4] = {0, 0, 0, 0};
  std::vector<uint8_t> m_toneTable4096;
  RavZPixelDefects m_defects;
  uint16_t m_levelRecord[4] = {};  // cleared at the open; nothing fills it
  GainSet m_presets[8];  // tags 525 .. 532
  int32_t m_saturationBase = 1;
  int32_t m_tag32 = 0;
  int32_t m_sharpScale = 0;
  int32_t m_iso = 100;
  double m_temperatureGains[3] = {1.0, 1.0, 1.0};
  double m_wbCalcMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t m_modeFlag = 0;
  int32_t m_modeBytes[3] = {-1, -1, -1};
  int32_t m_modelIndex = -1;
  std::vector<RavZMatrix3> m_modeMatrices;
  RavZMatrix3 m_modeBaseMatrix;
  std::vector<std::vector<uint8_t>> m_modeToneBlocks;
  std::vector<RavZTiffExifKorvel::_KVR_MODEPRM_SET> m_modeSets;
  RavZWBCalc m_wbCalc;
  bool m_wbCalcValid = false;
  RavZRect m_crop;
  bool m_open = false;
};
