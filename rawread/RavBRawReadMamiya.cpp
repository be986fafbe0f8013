/*
 * Serves 16-bit Mamiya raw rows through two separate readers. The cropped one takes its sensor
 * size from members, treats the storage as bare big-endian rows from byte 0 and computes a
 * position for every row. It also supplies settings built on fixed gains and a fixed matrix. The
 * other learns its layout from the file's strip table and reads little-endian rows in sequence,
 * seeking only where a strip begins. In both, Open must succeed before ReadLine, which returns a
 * buffer the next call reuses, and Close frees the buffers and may follow a failed Open.
 */
#include "rawread/RavBRawReadMamiya.h"

#include <algorithm>

#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadSettings.h"

RavBRawReadMamiyaCropped::~RavBRawReadMamiyaCropped() { Close(); }

int16_t RavBRawReadMamiyaCropped::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                       int32_t* originX, int32_t* originY) {
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  m_crop.Set(0, 0, m_sensorWidth, m_sensorHeight);
  // Intersecting with the sensor rectangle keeps every later row position inside the sensor area.
  // A crop wholly outside leaves an empty rectangle, which is refused below.
  if (crop) m_crop &= *crop;
  const int32_t cw = m_crop.Width();
  if (m_crop.IsEmpty() || !m_line.AllocWithRetry(cw + 1, true, -1) || !m_raw.AllocWithRetry(cw * 2, true, -1)) {
    Close();
    return -1;
  }
  m_row = m_crop.top;
  m_open = true;
  // The origin and size handed back are those of the clipped rectangle, which can differ from the
  // crop that was asked for.
  if (originX) *originX = m_crop.left;
  if (originY) *originY = m_crop.top;
  if (width) *width = cw;
  if (height) *height = m_crop.Height();
  return 0;
}

int16_t RavBRawReadMamiyaCropped::Close() {
  m_line.Free();
  m_raw.Free();
  m_open = false;
  Release();
  return 0;
}

uint16_t* RavBRawReadMamiyaCropped::ReadLine() {
  if (!m_open || m_row >= m_crop.bottom) return nullptr;
  const int32_t cw = m_crop.Width();
  // The product is formed in 64 bits before the two bytes per sample are applied. With a sensor
  // width of 4000, row 10 and left edge 20 give (40000 + 20) * 2 = 80040.
  const int64_t at = (int64_t{m_sensorWidth} * m_row + m_crop.left) * 2;
  if (Seek(at, RAVZ_SEEK_SET) != 0 || ReadFully(m_raw.GetData(), int64_t{cw} * 2) != 0) return nullptr;
  const uint8_t* in = m_raw.GetData();
  uint16_t* out = m_line.GetData();
  // Values above 4095 are held at 4095: the bytes 12 34 (hexadecimal) make 4660 and come out as
  // 4095.
  auto sample = [in](int32_t k) { return static_cast<uint16_t>(std::min(in[2 * k] << 8 | in[2 * k + 1], 4095)); };
  // Moves the row one sample to the right and blanks both ends, so a crop six wide comes out as 0,
  // s0, s1, s2, s3, 0 and the last two stored samples are left out. At a width of 1 the loop does
  // not run and both assignments hit the same sample.
  if (m_shifted) {
    out[0] = 0;
    for (int32_t k = 1; k + 1 < cw; ++k) out[k] = sample(k - 1);
    out[cw - 1] = 0;
  } else {
    for (int32_t k = 0; k < cw; ++k) out[k] = sample(k);
  }
  // The row advances only after a successful read, so a call after a failure tries the same row
  // again.
  ++m_row;
  return out;
}

// Reports the full sensor size even when a crop is open; the crop's size comes from Open.
int16_t RavBRawReadMamiyaCropped::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_sensorWidth;
  if (height) *height = m_sensorHeight;
  return 0;
}

int16_t RavBRawReadMamiyaCropped::GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param,
                                                     int32_t* profileSlot) {
  if (profileSlot) *profileSlot = -1;
  if (!out) return -1;
  RavBRawReadParam work;
  if (param) work = *param;

  // 1. White balance against the back's fixed gains.
  constexpr double kGainR = 1.07, kGainB = 1.7;
  double g1 = 1.0, g2 = 1.0;
  const int32_t wb = work.GetWB(&g1, &g2, nullptr, nullptr);
  // The fixed gains apply unless mode 0 or 2 replaces them, and mode 3 multiplies them: parameter
  // gains of 1.2 and 0.5 give 1.284 and 0.85.
  double r = kGainR, b = kGainB;
  if (wb == 0) {
    r = b = 1.0;
  } else if (wb == 2) {
    r = g1;
    b = g2;
  } else if (wb == 3) {
    r = g1 * kGainR;
    b = g2 * kGainB;
  }
  work.SetWB(2, &r, &b, nullptr, nullptr);

  // 2. Exposure.
  double factor = 1.0;
  const int32_t bm = work.GetBrightness(&factor, nullptr, nullptr);
  // No exposure base exists here, so the relative mode 3 comes to the same as the absolute mode 2.
  const double x = bm == 2 || bm == 3 ? factor : 1.0;
  work.SetBrightness(2, &x, nullptr, 0);

  // 3. Saturation.
  int32_t level = 100;
  // Mode 0 means neutral saturation, whatever level came with it. Negative levels are raised to 0
  // when written back.
  if (work.GetSat(&level, nullptr, nullptr) == 0) level = 100;
  work.SetSat(2, std::max(level, 0), nullptr, 0);

  // 4. Colour matrix with the back's fixed camera matrix.
  RavZMatrix3 c;
  // Each column sums to 1 within rounding, the first being 2.134545 - 1.096463 - 0.038083 =
  // 0.999999. Changing one coefficient therefore needs a counterpart in the same column if that
  // sum is to hold.
  c.m[0][0] = 2.134545, c.m[0][1] = -0.230441, c.m[0][2] = 0.209964;
  c.m[1][0] = -1.096463, c.m[1][1] = 1.652633, c.m[1][2] = -1.664493;
  c.m[2][0] = -0.038083, c.m[2][1] = -0.422192, c.m[2][2] = 2.454529;
  RavZMatrix3 given = RavBRawReadIdentity(), m;
  double gamma = 2.2;
  const int32_t cm = work.GetCM(&given, &gamma, nullptr, nullptr, nullptr);
  if (cm == 0) {
    m = RavBRawReadIdentity();
  } else if (cm == 2) {
    // Modes 0 and 2 keep the gamma the parameter supplied; the branches that use the fixed matrix
    // set it back to 2.2.
    m = given;
  } else if (cm == 101) {
    m = given.Multiply(c);
    gamma = 2.2;
  } else {
    m = RavBRawReadIdentity().Multiply(c);
    gamma = 2.2;
    if (profileSlot) *profileSlot = 0;
  }
  work.SetCM(2, &m, &gamma, nullptr, nullptr, nullptr);

  // 5. Sharpening: methods 10, 11 and 101 keep their values.
  const int32_t sharp = work.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  if (sharp != 10 && sharp != 11 && sharp != 101) {
    const int32_t valueA = 128, radius = 16, level1 = 96, level2 = 0, level3 = 64, level4 = 1;
    const bool flag = false;
    work.SetSharp(10, &valueA, nullptr, &radius, &level1, &level2, &level3, &level4, &flag, nullptr, nullptr, nullptr);
  }

  // 6. The reader's own fields.
  for (int k = 0; k < 3; ++k) out->clipLevel[k] = m_level;
  const int32_t black[3] = {32, 32, 32};
  RavFDevelopSetBlackCurves(out, black, m_level);
  out->wbGainR = r;
  out->wbGainB = b;
  out->exposureGain = x;
  out->levelPointCount = 0;
  out->preSharpLevel = 0;
  out->demosaicMethod = 4;
  static constexpr int32_t kDemosaic[6] = {200, 1, 150, 0, 0, 3};
  for (int i = 0; i < 6; ++i) out->demosaicParam[i] = kDemosaic[i];
  out->colorMatrixCount = 1;
  out->colorMatrix[0] = m;
  for (double& g : out->gamma) g = gamma;
  RavBRawReadSetDetail(out);
  out->toneTableValid = false;
  out->highlightCompress = true;

  // 7. The parameter's own settings over the reader's.
  return work.MakeUpFastDevelopParam(out);
}

// --- Mamiya 51 -----------------------------------------------------------------------------

RavBRawReadMamiya1::RavBRawReadMamiya1() { m_matrix.SetIdentity(); }

RavBRawReadMamiya1::~RavBRawReadMamiya1() { Close(); }

int16_t RavBRawReadMamiya1::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                 int32_t* originX, int32_t* originY) {
  if (crop) return -1;
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  auto fail = [this]() {
    Close();
    return int16_t{-1};
  };
  RavZTiffExifMamiya exif;
  if (exif.Read(storage) != 0) return fail();
  m_width = exif.GetImageWidth(0);
  m_height = exif.GetImageLength(0);
  m_rowsPerStrip = exif.GetRowsPerStrip(0);
  RavZBufferINT32U offsets;
  if (m_width < 1 || m_height < 1 || m_width > kRavBRawReadMaxSide || m_height > kRavBRawReadMaxSide ||
      m_rowsPerStrip < 1 || exif.GetStripOffsets(offsets, 0) != 0 || offsets.GetValidCount() < 1 ||
      offsets.GetValidCount() > kMaxStrips || exif.GetBitsPerSample(0) != 16 || exif.GetSamplesPerPixel(0) != 1)
    return fail();
  m_stripOffsets.assign(offsets.GetData(), offsets.GetData() + offsets.GetValidCount());
  // Every row needs a strip.
  if (int64_t{m_height} > int64_t{m_rowsPerStrip} * static_cast<int64_t>(m_stripOffsets.size())) return fail();
  m_gains[0] = m_gains[1] = 1.0;
  m_matrix.SetIdentity();
  std::fill(std::begin(m_record), std::end(m_record), uint8_t{0});
  m_value = 1;
  // ReadLine does not seek for the first strip, so the storage has to be placed there now.
  if (Seek(m_stripOffsets[0], RAVZ_SEEK_SET) != 0 || !m_line.AllocWithRetry(m_width, true, -1) ||
      !m_raw.AllocWithRetry(m_width * 2, true, -1))
    return fail();
  m_strip = 0;
  m_rowsInStrip = 0;
  m_lines = 0;
  m_open = true;
  return GetSize(width, height);
}

int16_t RavBRawReadMamiya1::Close() {
  m_line.Free();
  m_raw.Free();
  m_open = false;
  Release();
  return 0;
}

uint16_t* RavBRawReadMamiya1::ReadLine() {
  if (!m_open || m_lines >= m_height) return nullptr;
  bool seekFailed = false;
  // The change of strip happens on the first row after a full one: with 4 rows per strip, the
  // fifth call moves to strip 1 and seeks to its offset. Rows within a strip are read on without a
  // seek, so nothing else may move the storage between calls.
  if (m_rowsInStrip >= m_rowsPerStrip) {
    ++m_strip;
    m_rowsInStrip = 0;
    if (static_cast<size_t>(m_strip) >= m_stripOffsets.size()) return nullptr;
    seekFailed = Seek(m_stripOffsets[static_cast<size_t>(m_strip)], RAVZ_SEEK_SET) != 0;
  }
  const bool readFailed = ReadFully(m_raw.GetData(), int64_t{m_width} * 2) != 0;
  if (seekFailed || readFailed) return nullptr;
  RavBRawReadUnpack16LE(m_raw.GetData(), m_line.GetData(), m_width);
  ++m_rowsInStrip;
  ++m_lines;
  return m_line.GetData();
}

int16_t RavBRawReadMamiya1::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 0;
}
