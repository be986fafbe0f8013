/*
 * Reads the raw lines of a KVR file and turns the file's note values, together with the caller's
 * raw-read parameter, into settings for the fast development chain. Open reads the tags once,
 * decides which failures refuse the file and which leave defaults, and sets up the crop, the strip
 * table and the sample scale. ReadLine then delivers the cropped rows top to bottom on the working
 * scale. GetDevelopSettings hands a copy of the parameter to MakeSettings, which relies on the
 * members Open filled. Apart from the process-wide noise variant, all state belongs to the reader
 * object.
 */
#include "rawread/RavBRawReadKorvelKVR.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZRawValueBounds.h"
#include "RavZ/makernote/RavZKorvelSampleScale.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadSettings.h"

namespace {

// Values of the file's compression tag. In standard TIFF 32773 marks run-length coded data; here
// such rows are read as plain packed 12-bit samples of fixed length, so a row's offset can be
// computed directly.
constexpr int32_t kKvrPacked12 = 32773;
constexpr int32_t kKvrPlain16 = 1;
// The tone tables have 4088 entries, indices 0 to 4087, and 4087 is also the full-scale output
// value. The two constants must stay one apart.
constexpr int32_t kKvrToneMax = 4087;
constexpr int32_t kKvrToneEntries = 4088;

// Shared by all readers in the process. MakeSettings loads it each time it works out noise, so a
// change takes effect with the next settings call, also for files already open.
std::atomic<int32_t> g_kvrNoiseVariant{1};

RavZMatrix3 KvrMatrixOf(const double m[9]) {
  RavZMatrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i / 3][i % 3] = m[i];
  return r;
}

RavZMatrix3 KvrIdentity() {
  RavZMatrix3 r;
  r.SetIdentity();
  return r;
}

// Linear interpolation of v over [x0, x1] from y0 to y1.
double KvrRamp(double v, double x0, double x1, double y0, double y1) {
  // x0 and x1 must differ. At ISO 600 over 400 to 800 with values 25 to 64 the result is 25 + 39 *
  // 200 / 400 = 44.5; the result is not limited when v lies outside the range.
  return y0 + (y1 - y0) * (v - x0) / (x1 - x0);
}

// The adjustment of a mode set's step index i: {-2, 0, 2, -1, 1, -3, 3}[i];
// none (0, not applied) for an index outside 0..6.
bool KvrStepAdjustment(int32_t i, int32_t& adjustment) {
  static constexpr int32_t kSteps[7] = {-2, 0, 2, -1, 1, -3, 3};
  // On false the output argument keeps its old value, so callers must test the result before using
  // it.
  if (i < 0 || i > 6) return false;
  adjustment = kSteps[i];
  return true;
}

// The sharpness preset k (0..6) of the sharpness method 20: the group's
// values in the setter's order.
struct KvrSharpPreset {
  int32_t valueA, valueB, radius, level1, level2, level3, level4;
  bool flag;
  int32_t index, curve;
};
// Value A grows by 96 per preset: 32 for k = 0, 320 for k = 3, 608 for k = 6. The other values are
// the same for all presets.
KvrSharpPreset KvrPreset(int32_t k) { return {k * 96 + 32, 0, 0, 80, 25, 64, 1, false, 0, 0}; }

// Variant 1: h at 800, 1600 and 3200 by band of w.
int32_t KvrBand1(int32_t w, int which) {
  static constexpr int32_t kTable[10][3] = {{90, 125, 130}, {85, 115, 120}, {80, 105, 110}, {75, 95, 100},
                                            {70, 85, 90},   {65, 75, 80},   {60, 65, 70},   {55, 55, 60},
                                            {50, 50, 50},   {40, 40, 40}};
  // Bands are 96 wide from 33 to 800, with one band below and one above. Each preset's value A is
  // the upper end of its band: 320 gives (320 - 33) / 96 + 1 = 3, the row 75, 95, 100.
  int band = 9;
  if (w <= 32) {
    band = 0;
  } else if (w <= 800) {
    band = (w - 33) / 96 + 1;
  }
  return kTable[band][which];
}

}  // namespace

RavBRawReadKorvelKVR::RavBRawReadKorvelKVR() = default;

RavBRawReadKorvelKVR::~RavBRawReadKorvelKVR() { Close(); }

// Any value other than 2 selects variant 1, so the stored value is 1 or 2.
void RavBRawReadKorvelKVR::SetNoiseVariant(int32_t variant) { g_kvrNoiseVariant.store(variant == 2 ? 2 : 1); }

int32_t RavBRawReadKorvelKVR::GetNoiseVariant() { return g_kvrNoiseVariant.load(); }

int16_t RavBRawReadKorvelKVR::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                   int32_t* originX, int32_t* originY) {
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  // Refusals below go through Close, so buffers and mode tables of a half-finished open do not
  // survive; the status passes through unchanged.
  auto fail = [this](int16_t st) {
    Close();
    return st;
  };
  RavZTiffExifKorvel exif;
  if (const int16_t st = exif.Read(storage); st != 0) return fail(st);

  // 1. Geometry and strips (these fail the open).
  m_sensorWidth = exif.GetImageWidth(0);
  m_sensorHeight = exif.GetImageLength(0);
  m_rowsPerStrip = exif.GetRowsPerStrip(0);
  RavZBufferINT32U offsets;
  // ReadLine divides by the rows per strip, so zero or less must be refused here.
  if (m_rowsPerStrip <= 0 || exif.GetStripOffsets(offsets, 0) != 0) return fail(-1);
  m_stripCount = offsets.GetValidCount();
  if (m_stripCount < 1 || m_stripCount > kMaxStrips) return fail(-1);
  // The depth and the white the samples come onto the working scale from,
  // as the development's raw input reads them.
  const int32_t bits = exif.GetBitsPerSample(0);
  // A depth other than 12 or 14 is stored as 0. That skips the note chain, the sample scaling and
  // ReadLine's check for words beyond the depth.
  m_depthBits = bits == 12 || bits == 14 ? bits : 0;
  const int32_t sampleWhite = m_depthBits != 0 ? RavZKvrSampleWhite(exif, bits) : kRavZKvrWorkingWhite;

  // 2. The note values of the reading chain: a failure keeps the defaults
  // of the rest of the chain (those of a fresh reader, not of an earlier
  // file).
  m_asShot = GainSet{};
  m_profileTag = 0;
  std::fill(std::begin(m_blackLevels), std::end(m_blackLevels), uint16_t{0});
  std::fill(std::begin(m_presets), std::end(m_presets), GainSet{});
  std::memset(m_levelRecord, 0, sizeof m_levelRecord);
  m_saturationBase = 1;
  m_tag32 = 0;
  m_sharpScale = 0;
  m_iso = 100;
  std::fill(std::begin(m_temperatureGains), std::end(m_temperatureGains), 1.0);
  m_cameraA = KvrIdentity();
  m_cameraB = KvrIdentity();
  m_modeFlag = 0;
  m_modeBaseMatrix = RavZMatrix3();
  m_defects = RavZPixelDefects();
  // Both depths the maker writes: their samples and levels share the
  // working scale.
  bool chain = m_depthBits != 0 && exif.GetSamplesPerPixel(0) == 1;
  // The chain is one-way: after the first failure the short-circuit skips the remaining reads. If
  // the black levels fail, for example, the presets, the ISO value and the reference gains keep
  // the defaults set above.
  chain = chain && exif.GetWBGains0201(m_asShot.g[0], m_asShot.g[1], m_asShot.g[2]) == 0;
  chain = chain && exif.GetLevels0200(m_blackLevels) == 0;
  // The levels take the same conversion as the samples, so black and picture data stay comparable.
  for (uint16_t& level : m_blackLevels) level = RavZKvrWorkingSample(level, sampleWhite);
  // Values no camera writes, refused as the maker's input refuses them (the
  // bounds every raw input shares): as-shot gains beyond 16 of green's, a
  // black less than a quarter of the working scale below its white.
  if (chain) {
    // Unlike a tag that cannot be read, a value that was read but is unusable refuses the whole
    // file.
    if (!RavZRawGainUsable(m_asShot.g[0]) || !RavZRawGainUsable(m_asShot.g[1])) return fail(-1);
    for (uint16_t level : m_blackLevels)
      if (!RavZRawBlackUsable(level, kRavZKvrWorkingWhite, kRavZKvrWorkingWhite)) return fail(-1);
  }
  if (chain) {
    m_profileTag = exif.GetTag0037();
    chain = m_profileTag != -1;
  }
  using PresetGetter = int16_t (RavZTiffExifKorvel::*)(double&, double&, double&, double&, double&) const;
  // Entry k reads tag 525 + k. kPresetOfPair in MakeSettings indexes m_presets by this order, so
  // the two tables must change together.
  static constexpr PresetGetter kPresetGetters[8] = {
      &RavZTiffExifKorvel::GetWBPresetGains020D, &RavZTiffExifKorvel::GetWBPresetGains020E,
      &RavZTiffExifKorvel::GetWBPresetGains020F, &RavZTiffExifKorvel::GetWBPresetGains0210,
      &RavZTiffExifKorvel::GetWBPresetGains0211, &RavZTiffExifKorvel::GetWBPresetGains0212,
      &RavZTiffExifKorvel::GetWBPresetGains0213, &RavZTiffExifKorvel::GetWBPresetGains0214};
  for (int k = 0; k < 8 && chain; ++k) {
    GainSet& p = m_presets[k];
    chain = (exif.*kPresetGetters[k])(p.g[0], p.g[1], p.g[2], p.kelvin, p.tint) == 0;
  }
  // The three values go through locals so that the members change together or not at all.
  uint16_t v31 = 0, v32 = 0, v33 = 0;
  chain = chain && exif.GetTag001F(v31) == 0 && exif.GetTag0020(v32) == 0 && exif.GetTag0021(v33) == 0;
  if (chain) {
    m_saturationBase = v31;
    m_tag32 = v32;
    m_sharpScale = v33;
    // A negative result means the tag could not be used; m_iso then stays at 100.
    const int32_t iso = exif.GetISOSpeedRatings();
    chain = iso >= 0;
    if (chain) m_iso = iso;
  }
  chain = chain &&
          exif.GetWBGains021E(m_temperatureGains[0], m_temperatureGains[1], m_temperatureGains[2]) == 0;
  chain = chain && exif.GetColorMatrix021D(m_wbCalcMatrix) == 0;

  // 3. Mode values; the mode bytes must be readable.
  exif.GetTag004F(m_modeFlag, 0);
  // A negative flag counts as 0, which MakeSettings maps to mode number 0.
  if (m_modeFlag < 0) m_modeFlag = 0;
  if (exif.GetModeBytes0033(m_modeBytes[0], m_modeBytes[1], m_modeBytes[2]) != 0) return fail(-1);

  // 4. Camera matrices and the tone table; the exposure factor of tag 61.
  double a[9], b[9];
  // Both matrices are taken together; when the read fails both remain identity.
  if (exif.GetMatrices0203(a, b) == 0) {
    m_cameraA = KvrMatrixOf(a);
    m_cameraB = KvrMatrixOf(b);
  }
  // Without a table in the file a linear byte ramp is used: index 0 gives 0, 2048 gives 127 and
  // 4095 gives 255. The whole table is rewritten in that case.
  m_toneTable4096.assign(4096, 0);
  if (exif.GetTable0402(m_toneTable4096.data()) != 0)
    for (int i = 0; i < 4096; ++i) m_toneTable4096[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 255 / 4095);
  const double factor61 = exif.GetTag003DScaled();
  // The factor scales every level: one outside the range the maker's raw
  // input refuses (0 among them) would develop a black or white picture.
  if (!RavZKvrExposureUsable(factor61)) return fail(-1);
  // The third gain serves as the exposure in MakeSettings, so the factor brightens the as-shot
  // setting and each preset alike and leaves the red and blue gains untouched.
  m_asShot.g[2] *= factor61;
  for (GainSet& p : m_presets) p.g[2] *= factor61;

  // 5. Model and the mode tables of models 2 to 5.
  m_modelIndex = -1;
  // The index stays -1 unless the call sets it. Outside 2 to 5 the mode tables are not loaded and
  // MakeSettings does not look for a mode set.
  exif.GetCameraModelIndex(m_modelIndex);
  if (m_modelIndex >= 2 && m_modelIndex <= 5) {
    int32_t count = 0;
    std::vector<std::vector<double>> list;
    if (exif.GetColorMatrixList021B(count, list) == 0)
      for (const auto& m : list)
        if (m.size() >= 9) m_modeMatrices.push_back(KvrMatrixOf(m.data()));
    double base[9];
    if (exif.GetColorMatrix021C(base) == 0) m_modeBaseMatrix = KvrMatrixOf(base);
    exif.GetBlockArray0403(count, m_modeToneBlocks);
    std::vector<uint16_t> fieldIds;
    exif.GetToneCurve021A(fieldIds, m_modeSets);
  }

  // 6. White-balance calculation, packing, defects, strips.
  m_wbCalcValid = exif.SetupWBCalc(m_wbCalc);
  m_packing = exif.GetCompression(0);
  // Only 16-bit words and packed 12-bit rows are read here; a Huffman-coded
  // file would develop noise as success.
  if (m_packing != kKvrPlain16 && m_packing != kKvrPacked12) return fail(-1);
  // The unpacking of packed rows handles 12 bits per sample only, so any other declared depth
  // contradicts the packing.
  if (m_packing == kKvrPacked12 && bits != 12) return fail(-1);
  if (sampleWhite == kRavZKvrWorkingWhite) {
    m_scale.Free();
  } else {
    // One entry for each 16-bit value, so ReadLine can index with any sample without a range
    // check. When the file's white already equals the working white no table is kept and the
    // samples pass unchanged.
    if (!m_scale.AllocWithRetry(65536, true, -1)) return fail(-1);
    for (int32_t i = 0; i < 65536; ++i) m_scale[i] = RavZKvrWorkingSample(i, sampleWhite);
  }
  if (const int16_t st = exif.GetDefectList(m_defects); st != 0) return fail(st);
  // The offsets are copied because the local buffer ends with this call while ReadLine needs them
  // for every row.
  m_stripOffsets.assign(offsets.GetData(), offsets.GetData() + m_stripCount);
  // An unreachable first strip is reported by the open rather than by the first line. ReadLine
  // seeks for itself on each row and does not depend on this position.
  if (const int16_t st = Seek(m_stripOffsets[0], RAVZ_SEEK_SET); st != 0) return fail(st);

  // 7. Crop.
  m_crop.SetEmpty();
  // The rectangle starts empty, so an image without a positive width and height is refused by the
  // emptiness test below, as is a crop that lies wholly outside the sensor.
  if (m_sensorWidth > 0 && m_sensorHeight > 0) m_crop.Set(0, 0, m_sensorWidth, m_sensorHeight);
  if (crop) m_crop &= *crop;
  if (m_crop.IsEmpty() || m_sensorWidth > kRavBRawReadMaxSide || m_sensorHeight > kRavBRawReadMaxSide) return fail(-1);
  // Rows the strip table cannot place, and 12-bit rows that would start in
  // the middle of a byte, are refused.
  if (int64_t{m_crop.bottom} > int64_t{m_rowsPerStrip} * m_stripCount) return fail(-1);
  if (m_packing == kKvrPacked12 && ((m_crop.left & 1) != 0 || (m_sensorWidth & 1) != 0)) return fail(-1);
  const int32_t cw = m_crop.Width();
  // Two bytes per pixel hold a row of either packing: 100 pixels take 200 bytes as words and 150
  // bytes packed.
  if (!m_line.AllocWithRetry(cw, true, -1) || !m_raw.AllocWithRetry(cw * 2, true, -1)) return fail(-1);
  m_row = m_crop.top;
  // Set only when everything above has succeeded, and before GetSize below, which answers -1 while
  // the reader is not open.
  m_open = true;
  if (originX) *originX = m_crop.left;
  if (originY) *originY = m_crop.top;
  return GetSize(width, height);
}

// Runs from the destructor, on a failed open and on request, so it must work in any state. The
// gains, levels and matrices keep their values; Open resets them.
int16_t RavBRawReadKorvelKVR::Close() {
  m_line.Free();
  m_raw.Free();
  m_scale.Free();
  m_open = false;
  m_modeMatrices.clear();
  m_modeToneBlocks.clear();
  m_modeSets.clear();
  Release();
  return 0;
}

// The returned pointer is the reader's own line buffer, overwritten by the next call. Null means
// closed, past the crop's last row, or a failed read; a failure does not advance the row, so
// another call tries the same row again.
uint16_t* RavBRawReadKorvelKVR::ReadLine() {
  if (!m_open || m_row >= m_crop.bottom) return nullptr;
  // With 100 rows per strip, sensor row 250 lies in strip 2 at row 50 of that strip.
  const int32_t strip = m_row / m_rowsPerStrip;
  const int64_t r = m_row % m_rowsPerStrip;
  if (strip >= m_stripCount) return nullptr;
  const int32_t cw = m_crop.Width();
  // Counted in samples from the start of the strip, across the full sensor width and not the crop
  // width, since the file stores whole rows.
  const int64_t first = r * m_sensorWidth + m_crop.left;
  int64_t at = 0, bytes = 0;
  if (m_packing == kKvrPacked12) {
    // Open guarantees an even left edge and sensor width for this packing, so the product is a
    // whole number of bytes. With width 4000, row 1 and left 12: 4012 * 12 / 8 = 6018.
    at = m_stripOffsets[static_cast<size_t>(strip)] + (first * 12 + 7) / 8;
    bytes = RavBRawReadPackedBytes(cw, 12);
  } else {
    at = m_stripOffsets[static_cast<size_t>(strip)] + first * 2;
    bytes = int64_t{cw} * 2;
  }
  if (Seek(at, RAVZ_SEEK_SET) != 0 || ReadFully(m_raw.GetData(), bytes) != 0) return nullptr;
  uint16_t* line = m_line.GetData();
  if (m_packing == kKvrPacked12) {
    RavBRawReadUnpack12(m_raw.GetData(), line, cw);
  } else {
    RavBRawReadUnpack16BE(m_raw.GetData(), line, cw);
    // A word beyond the declared depth is damaged data.
    if (m_depthBits != 0) {
      // One bit set too high in any word survives the OR, so a single test covers the row: at 12
      // bits a sample of 4096 leaves 1 after the shift. This must come before the scaling, which
      // changes the range of the values.
      uint16_t any = 0;
      for (int32_t i = 0; i < cw; ++i) any = static_cast<uint16_t>(any | line[i]);
      if ((any >> m_depthBits) != 0) return nullptr;
    }
  }
  // Converts in place; a null table means the samples are already on the working scale.
  if (const uint16_t* scale = m_scale.GetData())
    for (int32_t i = 0; i < cw; ++i) line[i] = scale[line[i]];
  ++m_row;
  return line;
}

int16_t RavBRawReadKorvelKVR::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_crop.Width();
  if (height) *height = m_crop.Height();
  return 0;
}

// The full sensor size, whatever crop was opened; GetSize gives the size of the lines actually
// delivered. Either pointer may be null.
int16_t RavBRawReadKorvelKVR::GetOutputSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_sensorWidth;
  if (height) *height = m_sensorHeight;
  return 0;
}

// The first set with the key wins when keys repeat. The pointer refers into m_modeSets and ends
// with Close.
const RavZTiffExifKorvel::_KVR_MODEPRM_SET* RavBRawReadKorvelKVR::FindModeSet(int32_t modeNumber) const {
  for (const auto& s : m_modeSets)
    if (s.modeKey == modeNumber) return &s;
  return nullptr;
}

// --- Settings ------------------------------------------------------------------------------

int32_t RavBRawReadKorvelKVR::SaturationOfStep(int32_t s) {
  // The table covers steps -2 to 8, so the index is s + 2. Step 3 is neutral at 100; steps outside
  // the range also give 100.
  static constexpr int32_t kSat[11] = {75, 80, 85, 90, 95, 100, 109, 118, 127, 136, 145};
  return s >= -2 && s <= 8 ? kSat[s + 2] : 100;
}

double RavBRawReadKorvelKVR::ContrastOfStep(int32_t s) {
  // The 0.0 at step 3, also returned for steps out of range, tells the caller to build no contrast
  // curve at all.
  static constexpr double kExp[11] = {0.5, 0.6, 0.7, 0.8, 0.9, 0.0, 1.125, 1.25, 1.5, 1.7, 1.9};
  return s >= -2 && s <= 8 ? kExp[s + 2] : 0.0;
}

void RavBRawReadKorvelKVR::ToneFromBytes(const uint8_t* bytes, int32_t n, uint16_t* out) {
  for (int32_t j = 0; j < kKvrToneEntries; ++j) {
    double y = 0.0;
    if (n <= 1) {
      // One point: a flat curve at its value.
      y = n == 1 ? bytes[0] / 255.0 : 0.0;
    } else {
      const double p = static_cast<double>(j) / kKvrToneMax * (n - 1);
      // The last entry would land exactly on point n - 1. Holding i at n - 2 keeps bytes[i + 1]
      // inside the array, and t becomes 1, so the last point is still reached exactly.
      const int32_t i = std::min(static_cast<int32_t>(p), n - 2);
      const double t = p - i;
      y = (bytes[i] + (bytes[i + 1] - bytes[i]) * t) / 255.0;
    }
    // Rounds to the nearest value: byte 255 gives 4087, and a flat byte of 128 gives 2052.
    out[j] = static_cast<uint16_t>(std::clamp(std::floor(y * kKvrToneMax + 0.5), 0.0, 65535.0));
  }
}

RavBRawReadKorvelKVR::NoiseSettings RavBRawReadKorvelKVR::NoiseByIso(double iso, int32_t w, int32_t variant,
                                                                     bool modeTable) {
  // A value a file can make absurd (a zero exposure base) is held inside
  // the table's range.
  if (!(iso >= 0.0)) iso = 0.0;
  iso = std::min(iso, 1.0e9);
  NoiseSettings n;
  // The noise value f, shared by both variants.
  double f = 128;
  if (iso < 400)
    f = 25;
  else if (iso < 800)
    f = KvrRamp(iso, 400, 800, 25, 64);
  else if (iso < 1600)
    f = KvrRamp(iso, 800, 1600, 64, 96);
  else if (iso < 3200)
    f = KvrRamp(iso, 1600, 3200, 96, 128);
  // Truncated, not rounded: ISO 600 gives 44.5 and stores 44.
  n.f = static_cast<int32_t>(f);
  // The fourth level moves in steps at 800, 1600 and 3200 instead of being interpolated.
  n.fourth = iso < 800 ? 181 : iso < 1600 ? 150 : iso < 3200 ? 125 : 101;

  double h = 0;
  // Variant 1 takes its band values from W. At ISO 600 with W = 320 the ramp runs from 51 to 75
  // and gives 63.
  if (variant != 2) {
    if (iso < 200)
      h = 40;
    else if (iso < 400)
      h = KvrRamp(iso, 200, 400, 40, 51);
    else if (iso < 800)
      h = KvrRamp(iso, 400, 800, 51, KvrBand1(w, 0));
    else if (iso < 1600)
      h = KvrRamp(iso, 800, 1600, KvrBand1(w, 0), KvrBand1(w, 1));
    else if (iso < 3200)
      h = KvrRamp(iso, 1600, 3200, KvrBand1(w, 1), KvrBand1(w, 2));
    else
      h = KvrBand1(w, 2);
  } else if (modeTable) {
    // With a mode in force the values depend on ISO alone; W plays no part.
    if (iso < 400)
      h = 5;
    else if (iso < 800)
      h = KvrRamp(iso, 400, 800, 5, 15);
    else if (iso < 1600)
      h = KvrRamp(iso, 800, 1600, 15, 30);
    else if (iso < 3200)
      h = KvrRamp(iso, 1600, 3200, 30, 45);
    else
      h = 45;
  } else {
    // The curve has no jump at 1600 or 3200: from1600 equals at1600 in every W range, and the last
    // branch repeats at3200. Change these together. For W = 320 the value is 70 at 1600, 75 at
    // 2400 and 80 from 3200 on.
    const double at1600 = w > 320 ? 60 : 70;
    double at3200 = 60, from1600 = 60;
    if (w <= 128) {
      from1600 = 70;
      at3200 = 100;
    } else if (w <= 320) {
      from1600 = 70;
      at3200 = 80;
    } else if (w <= 416) {
      from1600 = 60;
      at3200 = 80;
    }
    if (iso < 200)
      h = 20;
    else if (iso < 400)
      h = KvrRamp(iso, 200, 400, 20, 30);
    else if (iso < 800)
      h = KvrRamp(iso, 400, 800, 30, 50);
    else if (iso < 1600)
      h = KvrRamp(iso, 800, 1600, 50, at1600);
    else if (iso < 3200)
      h = KvrRamp(iso, 1600, 3200, from1600, at3200);
    else
      h = w <= 128 ? 100 : w <= 416 ? 80 : 60;
  }
  n.h = static_cast<int32_t>(h);
  return n;
}

// The work parameter is both input and output: each group is read in the caller's method and
// written back resolved, so the later make-up step gets plain values. The steps depend on each
// other's results and must keep their order.
void RavBRawReadKorvelKVR::MakeSettings(RavBRawReadParam& work, RavFDevelopParam* out, int32_t* profileSlot) {
  const bool modeModel = m_modelIndex >= 2 && m_modelIndex <= 5;
  // The exposure the file asks for, with the factor of tag 61 included. It remains the base when
  // the white balance is neutral, given as gains or made from a temperature.
  double e = m_asShot.g[2];

  // 1. White balance.
  double g1 = 1.0, g2 = 1.0, kelvin = 5500.0, tint = 0.0;
  const int32_t wbMethod = work.GetWB(&g1, &g2, &kelvin, &tint);
  double r = 1.0, b = 1.0;
  // Preset k of the method pair (10/11, 12/13, ...): tags 525, 527, 526,
  // 529, 531, 530, 528, 532.
  static constexpr int32_t kPresetOfPair[8] = {0, 2, 1, 4, 6, 5, 3, 7};
  if (wbMethod == 0) {
    r = b = 1.0;
  } else if (wbMethod == 1 || wbMethod == 4 || wbMethod == 5 || wbMethod == 7) {
    r = m_asShot.g[0];
    b = m_asShot.g[1];
    e = m_asShot.g[2];
  } else if (wbMethod == 2) {
    r = g1;
    b = g2;
  } else if (wbMethod == 3) {
    r = g1 * m_asShot.g[0];
    b = g2 * m_asShot.g[1];
    e = m_asShot.g[2];
  } else if (wbMethod >= 10 && wbMethod <= 25) {
    // Method 17 gives pair 3, entry 4, tag 529. Odd methods multiply the preset by the caller's
    // gains; even ones use the preset alone.
    const GainSet& p = m_presets[kPresetOfPair[(wbMethod - 10) / 2]];
    const bool product = (wbMethod & 1) != 0;
    r = product ? g1 * p.g[0] : p.g[0];
    b = product ? g2 * p.g[1] : p.g[1];
    e = p.g[2];
  } else {
    // The calculator stands on the tag-542 reference gains at their light:
    // its gains are the camera's own for the temperature, as a preset's
    // are, and are not divided by the reference gains once more.
    double rg = 1.0, bg = 1.0;
    // A missing or failing calculator gives neutral gains instead of an error.
    if (!m_wbCalcValid || m_wbCalc.TempTintToGain(&rg, &bg, kelvin, tint) != 0) {
      r = b = 1.0;
    } else {
      r = rg;
      b = bg;
    }
  }
  work.SetWB(2, &r, &b, nullptr, nullptr);

  // 2. Exposure.
  double factor = 1.0;
  const int32_t brightMethod = work.GetBrightness(&factor, nullptr, nullptr);
  // With a file exposure of 1.2 and a caller's factor of 1.5, method 3 gives 1.8 and method 2
  // gives 1.5. Methods not listed use the file's exposure.
  double x = e;
  if (brightMethod == 0)
    x = 1.0;
  else if (brightMethod == 2)
    x = factor;
  else if (brightMethod == 3)
    x = factor * e;
  work.SetBrightness(2, &x, nullptr, 0);

  // 3. The mode parameter set.
  int32_t modeNumber = 0;
  const RavZTiffExifKorvel::_KVR_MODEPRM_SET* modeSet = nullptr;
  int32_t satAdjust = 0, contrastAdjust = 0, sharpAdjust = 0;
  if (modeModel) {
    modeNumber = work.GetModeParamIndex();
    // -1 asks for the mode the camera recorded: 0 when the flag is 0, else the second mode byte, 5
    // to 9 becoming 2 to 6 and other bytes 1.
    if (modeNumber == -1) {
      if (m_modeFlag == 0) {
        modeNumber = 0;
      } else {
        switch (m_modeBytes[1]) {
          case 5: modeNumber = 2; break;
          case 6: modeNumber = 3; break;
          case 7: modeNumber = 4; break;
          case 8: modeNumber = 5; break;
          case 9: modeNumber = 6; break;
          default: modeNumber = 1; break;
        }
      }
    }
    modeSet = FindModeSet(modeNumber);
    if (modeSet) {
      int32_t adj = 0;
      // Adjustments outside each group's range are dropped, not clamped: -3 counts for none of the
      // three and +3 only for sharpness. Without a matching mode set all three stay 0.
      if (KvrStepAdjustment(modeSet->field1, adj) && adj >= -2 && adj <= 2) satAdjust = adj;
      if (KvrStepAdjustment(modeSet->field2, adj) && adj >= -2 && adj <= 2) contrastAdjust = adj;
      if (KvrStepAdjustment(modeSet->field3, adj) && adj >= -2 && adj <= 3) sharpAdjust = adj;
    }
  }

  // 4. Saturation.
  const int32_t base = m_saturationBase == 0 ? 50 : m_saturationBase == 2 ? 256 : 100;
  int32_t level = 100, step = 0;
  const int32_t satMethod = work.GetSat(&level, nullptr, &step);
  int32_t saturation = base;
  // Methods not listed keep the file's base. Method 40 with step 2 and adjustment 1 looks up step
  // 6 and gives 127; method 101 takes level as a percentage, so base 256 at 50 gives 128.
  if (satMethod == 0)
    saturation = 100;
  else if (satMethod == 2)
    saturation = level;
  else if (satMethod == 40)
    saturation = SaturationOfStep(step + 3 + satAdjust);
  else if (satMethod == 101)
    saturation = static_cast<int32_t>(int64_t{base} * level / 100);
  work.SetSat(2, std::max(saturation, 0), nullptr, 0);

  // 5. Colour matrix and output profile.
  int32_t slot = -1;
  RavZMatrix3 a = m_cameraA, bMatrix = m_cameraB, given = KvrIdentity();
  double gamma = 2.2;
  const int32_t cmMethod = work.GetCM(&given, &gamma, nullptr, nullptr, nullptr);
  // The mode's matrix takes the place of the first camera matrix. The second is rebuilt from the
  // mode's base matrix only for method 11; other methods keep the file's own.
  if (modeSet && modeSet->matrixIndex >= 0 && static_cast<size_t>(modeSet->matrixIndex) < m_modeMatrices.size()) {
    a = m_modeMatrices[static_cast<size_t>(modeSet->matrixIndex)];
    if (cmMethod == 11) bMatrix = m_modeBaseMatrix.Multiply(a);
  }
  // Bound after the replacement above, so it refers to the mode's matrix where one applies.
  const RavZMatrix3& chosen = m_profileTag != 0 ? bMatrix : a;
  const RavZMatrix3 identity = KvrIdentity();
  RavZMatrix3 m;
  // Only methods 10, 11 and the default name an output profile slot; a matrix given by the caller,
  // or the identity of method 0, leaves it at -1.
  switch (cmMethod) {
    case 0: m = identity; break;
    case 2: m = given; break;
    case 10: m = identity.Multiply(a); slot = 0; break;
    case 11: m = identity.Multiply(bMatrix); slot = 1; break;
    case 100: m = given.Multiply(chosen); break;
    case 101: m = given.Multiply(a); break;
    case 102: m = given.Multiply(bMatrix); break;
    default:
      m = identity.Multiply(chosen);
      slot = m_profileTag != 0 ? 1 : 0;
      break;
  }
  const int32_t toneCode = work.GetToneCurveTable(nullptr, nullptr, nullptr);
  // The gamma is taken relative to 2.2, so the default 2.2 becomes 1.0. For tone codes 20000 to
  // 20002 it is passed on whole.
  if (toneCode < 20000 || toneCode > 20002) gamma /= 2.2;
  work.SetCM(2, &m, &gamma, nullptr, nullptr, nullptr);
  if (profileSlot) *profileSlot = slot;

  // 6. Sharpness preset (method 20): the preset of the step, clamped to the
  // seven presets.
  int32_t value20 = 0;
  const int32_t sharpMethod20 = work.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, &value20);
  // Step 0 without adjustment is preset 3; step 2 with adjustment 3 would be 8 and is held at 6.
  const int32_t presetIndex = std::clamp(value20 + 3 + sharpAdjust, 0, 6);
  if (sharpMethod20 == 20) {
    const KvrSharpPreset p = KvrPreset(presetIndex);
    // Stored as method 11, which step 7 below accepts, so a preset also receives the ISO-dependent
    // noise values.
    work.SetSharp(11, &p.valueA, &p.valueB, &p.radius, &p.level1, &p.level2, &p.level3, &p.level4, &p.flag, &p.index,
                  &p.curve, nullptr);
  }

  // 7. Sharpening and noise by ISO.  The group's values: W (value A), the
  // window (value B), the noise level X, the edge threshold Y, the noise
  // value Z, two further levels, the flag, the extra value and the curve.
  {
    int32_t w = 0, valueB = 0, xLevel = 0, y = 0, z = 0, l3 = 0, l4 = 0, index = 0, curve = 0, v20 = 0;
    bool flag = false;
    const int32_t mth = work.GetSharp(&w, &valueB, &xLevel, &y, &z, &l3, &l4, &flag, &index, &curve, &v20);
    if (mth == 10 || mth == 11 || mth == 101) {
      if (flag) {
        // The mean of the four zero values of the level record, scaled by
        // 4087 / 4096.
        const int32_t mean =
            (m_levelRecord[0] + m_levelRecord[1] + m_levelRecord[2] + m_levelRecord[3]) / 4 * 4087 / 4096;
        // The old level is kept because the edge threshold is formed from it after xLevel has been
        // replaced.
        const int32_t oldX = xLevel;
        xLevel = mean;
        y = 2 * y - 2 * oldX;
        flag = false;
        if (mth == 101) w *= m_sharpScale == 0 ? 256 : m_sharpScale == 1 ? 512 : m_sharpScale == 2 ? 1024 : 0;
        work.SetSharp(mth, &w, &valueB, &xLevel, &y, &z, &l3, &l4, &flag, &index, &curve, nullptr);
      } else {
        // The ISO value follows the exposure actually applied: a file at ISO 400 developed at
        // twice its own exposure is treated as ISO 800. A zero base gives 0 instead of a division
        // by zero.
        const double iso = e != 0.0 ? m_iso * x / e : 0.0;
        const int32_t variant = GetNoiseVariant();
        const NoiseSettings ns = NoiseByIso(iso, w, variant, variant == 2 && modeModel && modeNumber != 0);
        z = ns.f;
        l4 = ns.fourth;
        if (variant == 2) index = KvrPreset(presetIndex).valueA;
        if (ns.h >= 1) {
          // Must run before xLevel is replaced. Preset 3 brings a level of 0 and a threshold of
          // 80; at ISO 100 in variant 1 the threshold becomes 160 and the level 40.
          y = 2 * y - 2 * xLevel;
          xLevel = ns.h;
          l3 = 128;
        }
        work.SetSharp(mth, &w, &valueB, &xLevel, &y, &z, &l3, &l4, &flag, &index, &curve, nullptr);
      }
    }
  }

  // 8. Contrast.
  int32_t contrastStep = 0;
  if (work.GetContrast(nullptr, nullptr, nullptr, &contrastStep) == 10) {
    // The contrast goes into the tone curve table below, so the parameter's own contrast is
    // switched off to keep it from being applied twice.
    work.SetContrast(0, nullptr, nullptr, nullptr, nullptr);
    const double exponent = ContrastOfStep(contrastStep + 3 + contrastAdjust);
    RavZCurve curve;
    // At the neutral step the exponent is 0, so no curve is made and the caller's tone curve stays
    // as it was.
    if (exponent > 0.0 && curve.MakeToneCurve(4087, exponent, 0.461, 1.0) == 0) {
      std::vector<uint16_t> contrast(kKvrToneEntries);
      for (int32_t i = 0; i < kKvrToneEntries; ++i)
        contrast[static_cast<size_t>(i)] =
            static_cast<uint16_t>(std::clamp(std::floor(curve.EvaluateLinear(static_cast<double>(i) / kKvrToneMax, false) *
                                                            kKvrToneMax + 0.5),
                                             0.0, 65535.0));
      std::vector<uint16_t> t[3] = {contrast, contrast, contrast};
      if (work.GetToneCurveTable(nullptr, nullptr, nullptr) == 11999) {
        std::vector<uint16_t> user[3];
        for (auto& u : user) u.assign(kKvrToneEntries, 0);
        work.GetToneCurveTable(user[0].data(), user[1].data(), user[2].data());
        for (int k = 0; k < 3; ++k)
          for (int32_t i = 0; i < kKvrToneEntries; ++i)
            t[k][static_cast<size_t>(i)] =
                user[k][std::min<size_t>(contrast[static_cast<size_t>(i)], kKvrToneMax)];
      }
      work.SetToneCurveTable(11999, t[0], t[1], t[2], kKvrToneMax, kKvrToneMax);
    }
  }

  // Without an output structure only the work parameter is resolved.
  if (!out) return;
  // 9. The option pair.
  int32_t option1 = 0, option2 = 0;
  out->optionFlag = work.GetDeferredCL(&option1, &option2);
  if (out->optionFlag) {
    out->optionValue1 = option1;
    out->optionValue2 = option2;
  }

  // 10. The reader's own fields.
  for (int c = 0; c < 3; ++c) out->clipLevel[c] = kRavZKvrWorkingWhite;
  // The levels were brought onto the working scale in Open, so they fit the working white passed
  // with them. Their order here is entry 3, 1, 0.
  const int32_t blackOf[3] = {m_blackLevels[3], m_blackLevels[1], m_blackLevels[0]};
  RavFDevelopSetBlackCurves(out, blackOf, kRavZKvrWorkingWhite);
  out->defects = m_defects;
  // The same resolved values as written into the work parameter above, so the two descriptions of
  // the development agree.
  out->wbGainR = r;
  out->wbGainB = b;
  out->exposureGain = x;
  out->levelPointCount = 0;
  out->preSharpLevel = 0;
  out->demosaicMethod = 0;
  out->demosaicParam[0] = 100;
  out->demosaicParam[1] = 0;
  out->demosaicParam[4] = 0;
  out->demosaicParam[5] = 3;
  out->colorMatrixCount = 1;
  out->colorMatrix[0] = m;
  RavBRawReadSetDetail(out);

  // 11. Tone table: the mode set's byte curve, else the camera table.
  const uint8_t* toneBytes = m_toneTable4096.data();
  int32_t toneCount = static_cast<int32_t>(m_toneTable4096.size());
  // An index out of range or an empty block falls back to the camera table, so toneBytes points at
  // usable data either way.
  if (modeSet && modeSet->toneIndex >= 0 && static_cast<size_t>(modeSet->toneIndex) < m_modeToneBlocks.size() &&
      !m_modeToneBlocks[static_cast<size_t>(modeSet->toneIndex)].empty()) {
    const auto& block = m_modeToneBlocks[static_cast<size_t>(modeSet->toneIndex)];
    toneBytes = block.data();
    toneCount = static_cast<int32_t>(std::min<size_t>(block.size(), INT32_MAX));
  }
  // One curve serves all three channels: it is computed once and copied.
  ToneFromBytes(toneBytes, toneCount, out->toneTable[0]);
  std::memcpy(out->toneTable[1], out->toneTable[0], sizeof out->toneTable[0]);
  std::memcpy(out->toneTable[2], out->toneTable[0], sizeof out->toneTable[0]);
  out->toneTableValid = true;

  // 12. Gammas and the output flag.
  for (double& g : out->gamma) g = gamma;
  out->highlightCompress = true;
}

// Needs a successful Open before it, as the settings come from the members filled there. Without a
// parameter the defaults of a new one apply, and the slot is -1 when there is no output structure.
int16_t RavBRawReadKorvelKVR::GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param,
                                                 int32_t* profileSlot) {
  if (profileSlot) *profileSlot = -1;
  if (!out) return -1;
  RavBRawReadParam work;
  // Works on a copy because MakeSettings rewrites the groups; the caller's parameter stays
  // unchanged and can be used for the next file.
  if (param) work = *param;
  MakeSettings(work, out, profileSlot);
  // Comes last because it takes the groups MakeSettings has resolved; its status is the result of
  // the call.
  return work.MakeUpFastDevelopParam(out);
}
