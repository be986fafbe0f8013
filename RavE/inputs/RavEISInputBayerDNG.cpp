// The DNG input: choosing the IFDs, opening (acceptance table, layout checks,
// levels, tables, crop, raw description), the calibrations, raw-read
// parameters from the maker's note and the format check.  Rows are in
// RavEISInputBayerDNGRows.cpp.
#include "RavE/inputs/RavEISInputBayerDNG.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZRawValueBounds.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"

namespace {

constexpr int32_t kDngClassType = 130;
constexpr int32_t kCfa = 32803;
constexpr int32_t kLinearRaw = 34892;
// Channel indices of the levels records (blue, green, red, fourth).
constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;
constexpr int kFourth = 3;
// A linearisation table never needs more entries than a 16-bit sample can
// index.
constexpr int64_t kMaxTableEntries = 65536;
// Sample depths: DNG stores 8 to 32 bits; this input reads up to 16.
constexpr int32_t kMinBits = 8;
constexpr int32_t kMaxReadBits = 16;
constexpr int32_t kMaxLegalBits = 32;
// Samples a lossless-coded byte can hold at most (each sample takes at
// least one bit).
constexpr int64_t kMaxSamplesPerCodedByte = 8;
// Illuminant indices of RavZColorCIE::GetIlluminant.
constexpr int32_t kIllA = 0, kIllB = 1, kIllC = 2, kIllD55 = 4, kIllD65 = 5, kIllD75 = 6;

const char* const kUnitModels[3] = {"ZARIR GR A12 50mm F2.5 MACRO", "ZARIR S10 24-72mm F2.5-4.4 VC",
                                    "ZARIR P10 28-300mm F3.5-5.9 VC"};
const char* const kUnitModelTexts[3] = {"GXR_A12", "GXR_S10", "GXR P10"};
const char* const kEightBitSourceModels[] = {"SIGMA DP1", "SIGMA DP1S", "SIGMA DP2",
                                             "SIGMA SD14", "SIGMA SP2S", "SIGMA SD15"};
constexpr const char* kHalfStopModel = "WB5000/HZ25W";

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string AsciiTag(const RavZTiffExifIFD& ifd, uint16_t number) {
  const RavZTiffExifTag* tag = ifd.FindTagPointer(number);
  if (!tag || !tag->HasValueBytes()) return {};
  const RavZByteView bytes = tag->GetValueBytes();
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

bool AllFinite(const RavZMatrix3& m) {
  for (const auto& row : m.m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

RavZMatrix3 MatrixOr(int16_t status, const double values[9]) {
  RavZMatrix3 m;
  m.SetIdentity();
  if (status != 0) return m;
  for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = values[i];
  if (!AllFinite(m)) m.SetIdentity();
  return m;
}

// A colour matrix (planes by XYZ) or camera calibration (planes by planes)
// as the IFD getters give it, column by column (value 3 c + r is the file's
// row r, column c), with its plane rows (and, for a calibration, columns)
// moved to the colours the planes hold: red, green, blue.  values is
// rewritten and returned.
double* PlanesToColours(double values[9], const uint8_t planeColour[3], bool columnsToo) {
  double moved[9];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) moved[3 * (columnsToo ? planeColour[c] : c) + planeColour[r]] = values[3 * c + r];
  std::memcpy(values, moved, sizeof moved);
  return values;
}

std::string DngNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// BaselineExposure (tag 50730) of the main IFD into ev: 0 when the tag is
// missing or of a type that holds no number, as the DNG description sets
// it.  A value no camera writes (a zero denominator, one that is not a
// finite number, one beyond the exposure limit of RavZRawValueBounds.h)
// answers the fault naming it; empty otherwise.
std::string DngBaselineExposure(const RavZTiffExifIFD& ifd, double& ev) {
  ev = 0;
  const RavZTiffExifTag* tag = ifd.FindTagPointer(50730);
  if (tag == nullptr) return {};
  const std::string name = "the BaselineExposure (tag 50730)";
  if (tag->GetType() == RAVZ_TIFF_SRATIONAL) {
    RavZBufferRavZTiffExifSrational r;
    if (tag->GetSRATIONAL(r) == 0 && r.GetValidCount() >= 1 && r.GetAt(0)->denominator == 0)
      return name + " of " + std::to_string(r.GetAt(0)->numerator) + "/0 has no value";
  }
  if (tag->GetType() == RAVZ_TIFF_RATIONAL) {
    RavZBufferRavZTiffExifRational r;
    if (tag->GetRATIONAL(r) == 0 && r.GetValidCount() >= 1 && r.GetAt(0)->denominator == 0)
      return name + " of " + std::to_string(r.GetAt(0)->numerator) + "/0 has no value";
  }
  double v = 0;
  if (tag->GetDoubleValue(v, 0) != 0) return {};
  if (!RavZRawExposureUsable(v))
    return name + " of " + DngNumber(v) + " EV lies beyond " + DngNumber(kRavZRawExposureLimitEV) +
           " EV either side of 0";
  ev = v;
  return {};
}

// A value rounded to the nearest integer and saturated to 16 signed bits.
int32_t RoundS16(double x) {
  if (!(x == x)) return 0;
  return std::clamp(static_cast<int32_t>(std::clamp(std::floor(x + 0.5), -32768.0, 32767.0)), -32768, 32767);
}

uint16_t AddSaturated(uint16_t level, int32_t delta) {
  return static_cast<uint16_t>(std::clamp<int32_t>(level + delta, 0, 65535));
}

// The colour-filter layout of a CFA raw IFD as a pattern code (0..11), or
// the refusal.  A 2 x 2 repeat of one of the twelve arrangements the
// demosaic stages know gives its code.  A repeat or arrangement they do not
// know, of colours that are all among the planes (three unless
// CFAPlaneColor says otherwise) with every plane present, is a layout the
// input does not develop (a 6 x 6 repeat, two greens in one column): not
// supported.  Missing tags, a pattern other than repeat rows x columns
// bytes, a colour that is no plane's, or a plane that never occurs cannot
// be a layout at all: -1.
int16_t DngCfaCode(const RavZTiffExifIFD& raw, int32_t& code) {
  int32_t columns = 0, rows = 0;
  RavZBufferINT8U pattern;
  if (raw.GetCFARepeatPatternDim(columns, rows) != 0 || raw.GetCFAPattern(pattern) != 0) return -1;
  if (rows < 1 || columns < 1 || int64_t{rows} * columns != pattern.GetValidCount()) return -1;
  uint8_t planes[256] = {};
  int32_t planeCount = 3;
  RavZBufferINT8U planeColors;
  if (raw.GetCFAPlaneColor(planeColors) == 0 && planeColors.GetValidCount() >= 1) {
    planeCount = planeColors.GetValidCount();
    for (int32_t i = 0; i < planeCount; ++i) planes[*planeColors.GetAt(i)] = 1;
  } else {
    planes[0] = planes[1] = planes[2] = 1;
  }
  bool seen[256] = {};
  int32_t distinct = 0;
  for (int32_t i = 0; i < pattern.GetValidCount(); ++i) {
    const uint8_t colour = *pattern.GetAt(i);
    if (!planes[colour]) return -1;
    if (!seen[colour]) ++distinct;
    seen[colour] = true;
  }
  if (distinct < planeCount) return -1;
  const int32_t known =
      rows == 2 && columns == 2 ? RavZTiffExifBasicFunctions::CFACodeFromPattern(pattern.GetAt(0)) : -1;
  if (known < 0) return RAVE_INPUT_NOT_SUPPORTED;
  code = known;
  return 0;
}

}  // namespace

int32_t RavGLightSourceToIlluminant(int32_t lightSource) {
  switch (lightSource) {
    case 17:
    case 3:
      return kIllA;
    case 18:
      return kIllB;
    case 19:
      return kIllC;
    case 20:
      return kIllD55;
    case 22:
      return kIllD75;
    default:
      return kIllD65;
  }
}

RavEISInputBayerDNG::RavEISInputBayerDNG() {
  if (!m_tiffExif || m_tiffExif->GetClassType() != kDngClassType) {
    delete m_tiffExif;
    m_tiffExif = new (std::nothrow) RavZTiffExifDNG;
  }
}

RavEISInputBayerDNG::~RavEISInputBayerDNG() { CloseStorage(); }

RavEISInputBayerDNG* RavEISInputBayerDNG::CreateInstance() { return new (std::nothrow) RavEISInputBayerDNG; }

void RavEISInputBayerDNG::GetValidRect(RavZRect* out) {
  if (out) *out = m_crop;
}

// --- IFD choice ------------------------------------------------------------------------------

int16_t RavEISInputBayerDNG::SelectIFDs(const RavZTiffExif* exif, RavZTiffExifIFD* mainIfd, RavZTiffExifIFD* rawIfd) {
  if (!exif || exif->GetIFDCount() < 1) return -1;
  RavZTiffExifIFD ifd0;
  if (exif->GetIFD(ifd0, 0) != 0) return -1;
  const int32_t subs = exif->GetSubIFDCount();
  if (subs < 1) {
    if (mainIfd) *mainIfd = ifd0;
    if (rawIfd) *rawIfd = ifd0;
    return 0;
  }
  bool fetched = true;
  for (int32_t i = 0; i < subs; ++i) {
    RavZTiffExifIFD sub;
    if (exif->GetSubIFD(sub, i) != 0) {
      fetched = false;
      break;
    }
    if (sub.IsReducedResolution() == 0) {
      if (mainIfd) *mainIfd = ifd0;
      if (rawIfd) *rawIfd = sub;
      return 0;
    }
  }
  (void)fetched;
  // No full-size sub-IFD: IFD 0 must be full size, sub-IFD 0 is the main IFD.
  if (ifd0.IsReducedResolution() != 0) return -1;
  RavZTiffExifIFD sub0;
  if (exif->GetSubIFD(sub0, 0) != 0) return -1;
  if (mainIfd) *mainIfd = sub0;
  if (rawIfd) *rawIfd = ifd0;
  return 0;
}

int16_t RavEGetDngRawIFD(const RavZTiffExif* exif, RavZTiffExifIFD* out) {
  return RavEISInputBayerDNG::SelectIFDs(exif, nullptr, out);
}

int16_t RavEISInputBayerDNG::GetRawKind(const RavZTiffExif* exif, int32_t* kind) {
  RavZTiffExifIFD raw;
  if (SelectIFDs(exif, nullptr, &raw) != 0) return -1;
  const int32_t photometric = raw.GetPhotometricInterpretation();
  int32_t k = -1;
  if (photometric == kCfa) k = 0;
  if (photometric == kLinearRaw) k = 1;
  if (k < 0) return -1;
  if (kind) *kind = k;
  return 0;
}

// --- Calibration -----------------------------------------------------------------------------

int16_t RavEISInputBayerDNG::MakeCalibration(RavERawInfoMatrix* matrix, RavERawInfoWB* light,
                                             const RavZMatrix3& colorMatrix, const RavZMatrix3& cameraCalibration,
                                             const RavZMatrix3& analogBalance, int32_t illuminant) {
  if (!matrix || !light) return -1;
  RavZVector2 white;
  if (RavZColorCIE::GetIlluminant(&white, RavGLightSourceToIlluminant(illuminant)) != 0 &&
      RavZColorCIE::GetIlluminant(&white, kIllD65) != 0)
    return -1;
  // XYZ to camera: the colour matrix first, then the calibration, then the
  // analog balance.
  const RavZMatrix3 m = analogBalance.Multiply(cameraCalibration.Multiply(colorMatrix));
  if (!AllFinite(m)) return -1;
  RavZVector3 xyz;
  if (RavZColorCIE::XYToXYZ(&xyz, RavZVector3(white.x, white.y, 1.0)) != 0) return -1;
  const RavZVector3 n = m.MultiplyVector(xyz);
  // A camera neutral with a component at or below 0 gives no usable gains.
  if (n.x > 0 && n.y > 0 && n.z > 0 && std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) {
    const double red = n.y / n.x, blue = n.y / n.z;
    if (std::isfinite(red) && std::isfinite(blue)) {
      light->m_redGain = red;
      light->m_blueGain = blue;
      light->m_valid = 1;
      double kelvin = 0, tint = RavERawInfoWB::kNoTint;
      if (RavZColorCIE::XYToTemp(&kelvin, white, &tint) == 0) {
        light->m_kelvin = kelvin;
        light->m_tint = tint;
      }
    }
  }
  RavZMatrix3 inverse;
  if (m.Solve(&inverse) != 0 || !AllFinite(inverse)) return -1;
  // Camera (1,0,0), (0,1,0), (0,0,1) in XYZ: the camera primaries.
  RavZVector2 primaries[3];
  for (int k = 0; k < 3; ++k)
    if (RavZColorCIE::XYZToXY(&primaries[k], inverse.Row(k)) != 0) return -1;
  RavZVector2 srgb[3], srgbWhite;
  if (RavZColorCIE::GetSRGBPrimaries(srgb, &srgbWhite) != 0) return -1;
  RavZMatrix3 cameraToRgb;
  const int16_t st = RavZColorCIE::MakeRGBToRGBMatrix(&cameraToRgb, primaries, white, srgb, white);
  if (st != 0) return st;
  if (!AllFinite(cameraToRgb)) return -1;
  RavZMatrix3 reversed;
  cameraToRgb.Reverse(&reversed);
  RavERawInfo::SetCameraMatrix(*matrix, reversed);
  return 0;
}

// --- As-shot white -------------------------------------------------------------------------------

namespace {

// The camera's gains for a neutral it sees as n (red n.y / n.x, blue
// n.y / n.z); false for a neutral with a component at or below 0.
bool GainsOfNeutral(const RavZVector3& n, double& red, double& blue) {
  if (!(n.x > 0 && n.y > 0 && n.z > 0) || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
    return false;
  red = n.y / n.x;
  blue = n.y / n.z;
  return std::isfinite(red) && std::isfinite(blue);
}

}  // namespace

bool RavEISInputBayerDNG::WhiteXYGains(const DngCalibration calibrations[2], double x, double y, double& red,
                                       double& blue) {
  if (!std::isfinite(x) || !std::isfinite(y) || x <= 0 || y <= 0 || x + y >= 1) return false;
  const DngCalibration& a = calibrations[0];
  const DngCalibration& b = calibrations[1];
  if (!a.valid && !b.valid) return false;
  // One calibration: its matrix.  Two: the matrices weighted by the
  // white's inverse temperature between the two illuminants' (clamped to
  // the nearer one beyond them), as the DNG description interpolates.
  RavZMatrix3 m = a.valid ? a.xyzToCamera : b.xyzToCamera;
  double kelvin = 0, tint = 0;
  if (a.valid && b.valid && a.light.m_kelvin > 0 && b.light.m_kelvin > 0 &&
      a.light.m_kelvin != b.light.m_kelvin && RavZColorCIE::XYToTemp(&kelvin, RavZVector2(x, y), &tint) == 0 &&
      kelvin > 0) {
    const double wa = 1.0 / a.light.m_kelvin, wb = 1.0 / b.light.m_kelvin;
    const double g = std::clamp((1.0 / kelvin - wb) / (wa - wb), 0.0, 1.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m.m[i][j] = g * a.xyzToCamera.m[i][j] + (1.0 - g) * b.xyzToCamera.m[i][j];
  }
  RavZVector3 xyz;
  if (RavZColorCIE::XYToXYZ(&xyz, RavZVector3(x, y, 1.0)) != 0) return false;
  return GainsOfNeutral(m.MultiplyVector(xyz), red, blue);
}

bool RavEISInputBayerDNG::DaylightGains(const DngCalibration calibrations[2], double& red, double& blue) {
  // The daylight calibration is the one of the higher temperature (a DNG
  // pairs a tungsten and a daylight illuminant); its white's gains.
  const DngCalibration* day = nullptr;
  for (int k = 0; k < 2; ++k) {
    const DngCalibration& c = calibrations[k];
    if (c.valid && c.light.m_valid && (day == nullptr || c.light.m_kelvin > day->light.m_kelvin)) day = &c;
  }
  if (day == nullptr) return false;
  red = day->light.m_redGain;
  blue = day->light.m_blueGain;
  return true;
}

// --- Opening ---------------------------------------------------------------------------------

int16_t RavEISInputBayerDNG::CheckLayout(RavZStorage* storage, const RavZTiffExifIFD& raw) {
  const int64_t size = storage->GetSize() - m_base;
  const int64_t width = m_image.Width(), height = m_image.Height();
  const int64_t samples = static_cast<int64_t>(m_spp);
  m_stripOffsets.Free();
  m_stripByteCounts.Free();
  m_tileOffsets.Free();
  m_tileByteCounts.Free();
  m_rowsPerStrip = 0;
  m_tileWidth = m_tileLength = 0;
  const int32_t tileWidth = raw.GetTileWidth();
  if (m_compression == 7 && tileWidth != RAVZ_EXIF_MISSING && tileWidth >= 1) {
    m_tileWidth = tileWidth;
    m_tileLength = raw.GetTileLength();
    if (m_tileLength < 1 || m_tileLength == RAVZ_EXIF_MISSING) return -1;
    if (raw.GetTileOffsets(m_tileOffsets) != 0 || raw.GetTileByteCounts(m_tileByteCounts) != 0) return -1;
    const int64_t across = (width + m_tileWidth - 1) / m_tileWidth;
    const int64_t down = (height + m_tileLength - 1) / m_tileLength;
    if (across * down > m_tileOffsets.GetValidCount()) return -1;
    // Each tile decodes whole; a tile row must fit the data a file of this
    // size could hold.
    if (across * m_tileWidth * m_tileLength * samples > kMaxSamplesPerCodedByte * size) return -1;
  } else {
    // Tiles of other codings than lossless JPEG (stored tiles, with no
    // StripOffsets, 273) are a form this input does not read, not damage.
    if (tileWidth != RAVZ_EXIF_MISSING && tileWidth >= 1 && raw.FindTagPointer(273) == nullptr)
      return RAVE_INPUT_NOT_SUPPORTED;
    m_rowsPerStrip = raw.GetRowsPerStrip();
    if (m_rowsPerStrip < 1 || m_rowsPerStrip == RAVZ_EXIF_MISSING) return -1;
    if (raw.GetStripOffsets(m_stripOffsets) != 0 || raw.GetStripByteCounts(m_stripByteCounts) != 0) return -1;
    const int64_t strips = (height + m_rowsPerStrip - 1) / m_rowsPerStrip;
    if (strips > m_stripOffsets.GetValidCount()) return -1;
    if (m_compression == 1) {
      // Stored rows inside the storage.
      const int64_t rowBytes = (m_bits * width * samples + 7) / 8;
      if (!RavEStripsHoldRows(m_stripOffsets.GetData(), m_stripOffsets.GetValidCount(), m_rowsPerStrip, height,
                              rowBytes, size))
        return -1;
      // Each strip's byte count holds its rows: a RowsPerStrip that claims
      // more would read the rows past a strip from the next one's bytes.
      if (strips > m_stripByteCounts.GetValidCount()) return -1;
      for (int64_t s = 0; s < strips; ++s) {
        const int64_t rows = std::min<int64_t>(m_rowsPerStrip, height - s * m_rowsPerStrip);
        if (*m_stripByteCounts.GetAt(static_cast<int32_t>(s)) < rows * rowBytes) return -1;
      }
    } else {
      const int64_t rows = std::min<int64_t>(m_rowsPerStrip, height);
      if (width * rows * samples > kMaxSamplesPerCodedByte * size) return -1;
    }
  }
  // A lossless image needs at least one bit per sample.
  if (m_compression == 7 && width * height * samples > kMaxSamplesPerCodedByte * size) return -1;
  return 0;
}

int16_t RavEISInputBayerDNG::MakeTables(const RavZTiffExifIFD& raw, int32_t chosen, const RavZChannelInfo& maxima) {
  for (auto& t : m_tables) t.Free();
  RavZBufferINT16U lin;
  const bool given = raw.GetLinearizationTable(lin) == 0 && lin.GetValidCount() >= 1;
  const int64_t n = given ? std::min<int64_t>(lin.GetValidCount(), kMaxTableEntries) : (int64_t{1} << m_bits);
  const int channels = chosen == 48 ? 3 : 1;
  for (int c = 0; c < channels; ++c) {
    const int ch = c == 0 ? kBlue : (c == 1 ? kGreen : kRed);
    if (!m_tables[c].Alloc(static_cast<int32_t>(n), true)) return -1;
    const int64_t out = maxima.ch[ch];
    const int64_t white = m_white[ch];
    uint16_t* t = m_tables[c].GetData();
    for (int64_t i = 0; i < n; ++i) {
      const int64_t v = given ? *lin.GetAt(static_cast<int32_t>(i)) : i;
      t[i] = static_cast<uint16_t>(std::min<int64_t>(v * out / white, 65535));
    }
  }
  return 0;
}

int16_t RavEISInputBayerDNG::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_compression = -1;
  m_photometric = -1;
  m_format = -1;
  m_crop.SetEmpty();
  m_image.SetEmpty();
  m_rowBuffer.Free();
  for (auto& t : m_tables) t.Free();
  FreeDecoders();

  // 1. The base: pixel type, TIFF structure, channel records, description.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima,
                                                  info);
  if (st != 0) return st;
  if (!info) return -1;
  // 2. A DNG structure.
  RavZTiffExif* exif = info->GetTiffExif();
  if (!exif || exif->GetClassType() != kDngClassType) return -1;
  exif->NormalizeTags();
  // 3. The IFDs.
  RavZTiffExifIFD mainIfd, raw, ifd0;
  if (SelectIFDs(exif, &mainIfd, &raw) != 0 || exif->GetIFD(ifd0, 0) != 0) return -1;
  // 4. Units of one maker's modular camera.
  int32_t unit = -1;
  {
    const std::string unique = AsciiTag(ifd0, 50708);
    for (int i = 0; i < 3; ++i)
      if (unique == kUnitModels[i]) unit = i;
  }
  // 5. The version.
  {
    const RavZTiffExifTag* version = ifd0.FindTagPointer(50706);
    if (!version || version->GetCount() != 4 || !version->HasValueBytes()) return -1;
    const RavZByteView bytes = version->GetValueBytes();
    if (bytes.size() < 4) return -1;
    std::memcpy(m_version, bytes.data(), 4);
    m_dng10 = m_version[0] == 1 && m_version[1] == 0;
  }
  // 6. The acceptance table.  Samples of 8 to 16 bits are read in either
  // coding (uncompressed rows of a depth other than 8 and 16 are packed most
  // significant bits first, each row from a whole byte); deeper or floating
  // point samples, LinearRaw of other than three colours and other codings
  // are legal forms this input does not read; tags that cannot describe a
  // raw image are damage.
  m_compression = raw.GetCompression();
  m_photometric = raw.GetPhotometricInterpretation();
  m_bits = raw.GetBitsPerSample();
  m_spp = raw.GetSamplesPerPixel();
  int32_t chosen = -1;
  const bool cfa = m_photometric == kCfa, linear = m_photometric == kLinearRaw;
  const bool asked = requestedFormat != -2;
  const bool coded = m_compression == 1 || m_compression == 7;
  const bool depthKnown = m_bits != RAVZ_EXIF_MISSING && m_bits >= kMinBits && m_bits <= kMaxLegalBits;
  const bool sppKnown = m_spp != RAVZ_EXIF_MISSING && m_spp >= 1;
  int32_t sampleFormat = 1;
  if (raw.GetTagLong(sampleFormat, 339) != 0) sampleFormat = 1;
  const bool unread = !coded || (depthKnown && m_bits > kMaxReadBits) || sampleFormat != 1 ||
                      (linear && sppKnown && m_spp != 3) || (cfa && m_spp == 2 && m_compression == 7);
  if ((cfa || linear) && depthKnown && sppKnown && unread) {
    m_compression = -1;
    return RAVE_INPUT_NOT_SUPPORTED;
  }
  if (depthKnown && !unread) {
    if (cfa && m_spp == 1) chosen = asked ? (requestedFormat == 48 ? -1 : requestedFormat) : 17;
    // Two samples per pixel: uncompressed only, only by default.
    if (cfa && m_spp == 2 && !asked) chosen = RAVE_PIXEL_BAYER_SR;
    if (linear && m_spp == 3 && (!asked || requestedFormat == 48)) chosen = 48;
  }
  if (chosen < 0) {
    // A coding other than the two the rows are read in (the lossy JPEG form
    // that phones and converters write, for one) is a form this input does
    // not read, not damage.
    m_compression = -1;
    return coded ? -1 : RAVE_INPUT_NOT_SUPPORTED;
  }
  m_format = chosen;
  // 7. Geometry and pattern.
  m_bigEndian = exif->IsBigEndian() ? 1 : 0;
  m_base = exif->GetTiffBaseOffset();
  const int32_t width = raw.GetImageWidth(), height = raw.GetImageLength();
  if (width < 1 || height < 1 || width == RAVZ_EXIF_MISSING || height == RAVZ_EXIF_MISSING) return -1;
  m_image.Set(0, 0, width, height);
  if (imageRect) *imageRect = m_image;
  // The active area lies in the image and holds a pixel.  One that
  // reaches past the image or is inverted is damage: the peer decoders
  // read the rows and columns it claims past the stored data and fail,
  // where a clip to the image would develop a guess at what was meant.
  RavZRect active = m_image;
  if (raw.GetActiveArea(active) == 0) {
    const std::string area = "the ActiveArea (tag 50829) of " + std::to_string(active.left) + "," +
                             std::to_string(active.top) + " to " + std::to_string(active.right) + "," +
                             std::to_string(active.bottom);
    if (active.left >= active.right || active.top >= active.bottom) {
      m_openFault = area + " holds no pixel";
      return RAVE_INPUT_DAMAGED;
    }
    if (active.left < 0 || active.top < 0 || active.right > width || active.bottom > height) {
      m_openFault = area + " reaches past the " + std::to_string(width) + " x " + std::to_string(height) + " image";
      return RAVE_INPUT_DAMAGED;
    }
  } else {
    active = m_image;
  }
  m_cfaCode = 0;
  if (cfa) {
    // A layout the demosaic stages do not know is refused, never taken for
    // RGGB.
    st = DngCfaCode(raw, m_cfaCode);
    if (st != 0) return st;
  }
  {
    const int32_t phase = ((active.top & 1) << 1) | (active.left & 1);
    if (m_cfaCode < 4) m_cfaCode ^= phase;
    else if (m_cfaCode < 8) m_cfaCode = 4 + ((m_cfaCode - 4) ^ phase);
    else m_cfaCode = 8 + ((m_cfaCode - 8) ^ phase);
  }
  m_nonSquare = 0;
  double sx = 0, sy = 0;
  if (raw.GetDefaultScale(sx, sy) == 0 && sx != 0 && std::isfinite(sx) && std::isfinite(sy) &&
      RavZEqualRel(sy / sx, 2.0, 1e-10))
    m_nonSquare = 1;
  m_cfaLayout = 1;
  // The colour (0 red, 1 green, 2 blue) of each plane that AnalogBalance,
  // AsShotNeutral and the colour matrices count by.
  uint8_t planeColour[3] = {0, 1, 2};
  if (cfa) {
    // Sites in staggered rows or columns: a layout of its own.
    const int32_t layout = raw.GetCFALayout();
    if (layout != -1 && layout != 1) return RAVE_INPUT_NOT_SUPPORTED;
    // The planes in any order of the pattern's colours (the pattern names
    // colours, not planes).
    RavZBufferINT8U planes;
    if (raw.GetCFAPlaneColor(planes) == 0) {
      static const uint8_t kRgb[3] = {0, 1, 2};
      static const uint8_t kCmyg[4] = {1, 3, 4, 5};
      const bool rgb = m_cfaCode < 4;
      const uint8_t* want = rgb ? kRgb : kCmyg;
      const int32_t count = rgb ? 3 : 4;
      if (planes.GetValidCount() != count) return -1;
      uint8_t sorted[4];
      for (int32_t i = 0; i < count; ++i) sorted[i] = *planes.GetAt(i);
      std::sort(sorted, sorted + count);
      if (!std::equal(sorted, sorted + count, want)) return -1;
      if (rgb)
        for (int32_t i = 0; i < 3; ++i) planeColour[i] = *planes.GetAt(i);
    }
  }
  if (const int16_t layout = CheckLayout(storage, raw); layout != 0)
    return layout == RAVE_INPUT_NOT_SUPPORTED ? layout : -1;

  // 8. Levels, tables, crop.
  const int32_t top = m_bits >= 31 ? INT32_MAX : static_cast<int32_t>((int64_t{1} << m_bits) - 1);
  for (int32_t& w : m_white) w = top;
  {
    RavZBufferINT32U levels;
    if (raw.GetWhiteLevel(levels) == 0) {
      const int32_t n = levels.GetValidCount();
      auto at = [&](int32_t i) { return static_cast<int64_t>(*levels.GetAt(i)); };
      int64_t w[4] = {m_white[0], m_white[1], m_white[2], m_white[3]};
      // One value is every plane's, as it is a one-sample pattern's.
      if (n == 1) w[0] = w[1] = w[2] = w[3] = at(0);
      if (chosen == RAVE_PIXEL_BAYER_SR && n == 2) w[0] = w[1] = w[2] = w[3] = at(0);
      if (chosen == 48 && n == 3) {
        w[kBlue] = at(2);
        w[kGreen] = at(1);
        w[kRed] = w[kFourth] = at(0);
      }
      if (chosen == 48 && n == 4) {
        w[kBlue] = at(2);
        w[kGreen] = at(3);
        w[kRed] = at(1);
        w[kFourth] = at(0);
      }
      // A white level below 1 leaves no range to scale to.
      for (int i = 0; i < 4; ++i) {
        if (w[i] < 1 || w[i] > INT32_MAX) return -1;
        m_white[i] = static_cast<int32_t>(w[i]);
      }
    }
  }
  const RavZChannelInfo out = maxima ? *maxima : RavZChannelInfo{};
  if (MakeTables(raw, chosen, out) != 0) return -1;
  {
    // The crop counts from the active area's corner and ends at its edges:
    // the pixels outside it are the sensor's masked border.  Without
    // DefaultCropSize (or with a size of 0) it runs to the active area's
    // far edges.  The crop is a recommendation the peer decoders do not
    // apply (they develop the whole active area), so a crop that holds no
    // pixel of the active area develops the active area, as they do,
    // rather than refusing the file.
    int32_t cw = 0, ch = 0, cx = 0, cy = 0;
    if (raw.GetDefaultCropSize(cw, ch) != 0 || cw < 1 || ch < 1) {
      cw = active.Width();
      ch = active.Height();
    }
    if (raw.GetDefaultCropOrigin(cx, cy) != 0) cx = cy = 0;
    const int64_t left = static_cast<int64_t>(active.left) + cx, topY = static_cast<int64_t>(active.top) + cy;
    const int64_t right = left + cw, bottom = topY + ch;
    RavZRect crop(static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)),
                  static_cast<int32_t>(std::clamp<int64_t>(topY, INT32_MIN, INT32_MAX)),
                  static_cast<int32_t>(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX)),
                  static_cast<int32_t>(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX)));
    m_crop = RavEClipToImage(crop, active);
    if (m_crop.left >= m_crop.right || m_crop.top >= m_crop.bottom) m_crop = active;
  }

  // 9. The raw description.
  RavERawInfo desc;
  if (const RavERawInfo* current = info->GetRawInfo()) desc.Assign(*current);
  if (unit >= 0) desc.m_modelText = kUnitModelTexts[unit];
  const std::string model = AsciiTag(ifd0, 272);
  for (const char* m : kEightBitSourceModels)
    if (StartsWithNoCase(model, m)) desc.m_flag32 = 1;
  const bool halfStop = model.find(kHalfStopModel) != std::string::npos;
  // BaselineExposure is 0 when the tag is missing, as the DNG description
  // sets it: a file without it develops as one of 0.  (The engine's scale
  // is half a stop above the DNG's, which its own DNGs write 0.5 lower.)
  // A value no camera writes would develop the picture white or black: it
  // is damage, whatever a maker's note below says.
  double baseline = 0;
  if (std::string fault = DngBaselineExposure(mainIfd, baseline); !fault.empty()) {
    m_openFault = std::move(fault);
    return RAVE_INPUT_DAMAGED;
  }
  if (chosen == RAVE_PIXEL_BAYER_SR) baseline -= 4.0;
  if (halfStop) baseline -= 0.5;
  desc.m_exposureScale.SetValue(std::pow(2.0, baseline + 0.5));
  if (m_cfaCode < 4) {
    RavZBufferFLT64 neutral;
    if (mainIfd.GetAsShotNeutral(neutral) == 0 && neutral.GetValidCount() == 3) {
      double n[3];
      for (int p = 0; p < 3; ++p) n[planeColour[p]] = *neutral.GetAt(p);
      const double n0 = n[0], n1 = n[1], n2 = n[2];
      // Gains only from a neutral whose every component is positive.
      if (n0 > 0 && n1 > 0 && n2 > 0 && std::isfinite(n0) && std::isfinite(n1) && std::isfinite(n2)) {
        for (RavERawInfoWB* wb : {&desc.m_wbAsShot, &desc.m_wbAsShot2}) {
          wb->m_redGain = n1 / n0;
          wb->m_blueGain = n1 / n2;
          wb->m_valid = 1;
        }
      }
    }
  }
  {
    std::unique_ptr<RavZTiffExifKorvel> note(RavZCreateKorvelMakerNoteFromDNG(*exif));
    if (note) {
      RavEKvrSetWBPresets(&desc, note.get());
      desc.m_exposureScale.SetValue(note->GetTag003DScaled());
      st = RavEKvrSetTableList(&desc, note.get());
      if (st != 0) return st;
      RavEKvrSetLensData(&desc, note.get(), m_crop);
    }
    if (halfStop) {
      int32_t space = 0;
      const bool adobe = note && note->GetTag0050(space) == 0 && space == 65535;
      desc.m_codeTexts[RAVE_RAWINFO_CODETEXT_SHOT_COLORSPACE].SetCodeText(adobe ? 1 : 0, nullptr);
    }
  }
  // Black levels.
  {
    uint16_t lv[4] = {0, 0, 0, 0};  // red, green of red rows, green of blue rows, blue
    auto scaled = [&](double value, int ch) {
      return RavZRoundU16(value * out.ch[ch] / static_cast<double>(m_white[ch]));
    };
    int32_t repRows = 1, repCols = 1;
    const bool dimGiven = raw.GetBlackLevelRepeatDim(&repRows, &repCols) == 0;
    if (!dimGiven || repRows < 1 || repCols < 1) repRows = repCols = 1;
    RavZBufferFLT64 b;
    const bool have = raw.GetBlackLevel(b) == 0;
    const int32_t n = have ? b.GetValidCount() : 0;
    // Four values of a one-sample 2 x 2 pattern without a repeat: the
    // default repeat of 1 x 1 holds one value, so the writer meant one for
    // each position of the pattern (in row-major order), as a 2 x 2 repeat
    // would give them.
    if (!dimGiven && n == 4 && (chosen == 16 || chosen == 17)) repRows = repCols = 2;
    auto value = [&](int32_t i) {
      const double v = *b.GetAt(i);
      return std::isfinite(v) ? v : 0.0;
    };
    // A repeat of R x C cells (a value each, times the samples of a pixel)
    // tiles the active area.  A pattern position's black is the mean of
    // the cells its pixels meet: of the rows of its parity where R is even
    // (every row where R is odd), and likewise of the columns; a plane of
    // LinearRaw pixels takes the mean of all cells.
    const int64_t cells = int64_t{repRows} * repCols;
    if (n == 1 || (chosen == RAVE_PIXEL_BAYER_SR && n == 2 && cells == 1)) {
      // One value is the black of every plane, as it is a one-sample
      // pattern's.
      lv[0] = scaled(value(0), kRed);
      lv[1] = lv[2] = scaled(value(0), kGreen);
      lv[3] = scaled(value(0), kBlue);
    } else if ((chosen == 16 || chosen == 17) && m_cfaCode < 4 && cells == n) {
      static const int kChannelOf[4] = {kRed, kGreen, kGreen, kBlue};
      for (int i = 0; i < 4; ++i) {
        const int px = i & 1, py = i >> 1;
        double sum = 0;
        int64_t count = 0;
        for (int32_t r = 0; r < repRows; ++r) {
          if (repRows % 2 == 0 && r % 2 != py) continue;
          for (int32_t c = 0; c < repCols; ++c) {
            if (repCols % 2 == 0 && c % 2 != px) continue;
            sum += value(static_cast<int32_t>(int64_t{r} * repCols + c));
            ++count;
          }
        }
        const int x = px ^ (m_cfaCode & 1), y = py ^ (m_cfaCode >> 1);
        const int j = 2 * y + x;  // 0 red, 1 green of red rows, 2 green of blue rows, 3 blue
        lv[j] = scaled(sum / static_cast<double>(count), kChannelOf[j]);
      }
    } else if (chosen == 48 && cells * 3 == n) {
      double mean[3] = {0, 0, 0};
      for (int32_t i = 0; i < n; ++i) mean[i % 3] += value(i) / static_cast<double>(cells);
      lv[0] = scaled(mean[0], kRed);
      lv[1] = lv[2] = scaled(mean[1], kGreen);
      lv[3] = scaled(mean[2], kBlue);
    }
    if (m_cfaCode < 4) {
      const double blueScale = out.ch[kBlue] / static_cast<double>(m_white[kBlue]);
      const double floorValue = -static_cast<double>(*std::min_element(lv, lv + 4));
      auto averages = [&](RavZBufferFLT64& d, int32_t& even, int32_t& odd) {
        double sum[2] = {0, 0};
        int64_t count[2] = {0, 0};
        for (int32_t i = 0; i < d.GetValidCount(); ++i) {
          const double v = *d.GetAt(i);
          if (!std::isfinite(v)) continue;
          sum[i & 1] += v;
          ++count[i & 1];
        }
        int32_t r[2];
        for (int k = 0; k < 2; ++k) {
          double a = count[k] ? sum[k] / static_cast<double>(count[k]) * blueScale : 0.0;
          if (a < floorValue) a = floorValue;
          r[k] = RoundS16(a);
        }
        even = r[0];
        odd = r[1];
      };
      RavZBufferFLT64 dh, dv;
      if (raw.GetBlackLevelDeltaH(dh) == 0 && dh.GetValidCount() == active.Width()) {
        int32_t even = 0, odd = 0;
        averages(dh, even, odd);
        const bool redEven = m_cfaCode == 0 || m_cfaCode == 2;
        const int32_t redAvg = redEven ? even : odd, other = redEven ? odd : even;
        lv[0] = AddSaturated(lv[0], redAvg);
        lv[2] = AddSaturated(lv[2], redAvg);
        lv[3] = AddSaturated(lv[3], other);
        lv[1] = AddSaturated(lv[1], other);
      }
      if (raw.GetBlackLevelDeltaV(dv) == 0 && dv.GetValidCount() == active.Height()) {
        int32_t even = 0, odd = 0;
        averages(dv, even, odd);
        const bool redEven = m_cfaCode == 0 || m_cfaCode == 1;
        const int32_t redAvg = redEven ? even : odd, other = redEven ? odd : even;
        lv[0] = AddSaturated(lv[0], redAvg);
        lv[1] = AddSaturated(lv[1], redAvg);
        lv[3] = AddSaturated(lv[3], other);
        lv[2] = AddSaturated(lv[2], other);
      }
    }
    desc.m_blackLevels.Set(lv);
  }
  // Calibrations.
  if (m_cfaCode < 4) {
    RavZMatrix3 ab;
    ab.SetIdentity();
    RavZBufferFLT64 balance;
    if (mainIfd.GetAnalogBalance(balance) == 0) {
      if (balance.GetValidCount() != 3) return -1;
      for (int i = 0; i < 3; ++i) {
        const double v = *balance.GetAt(i);
        if (std::isfinite(v)) ab.m[planeColour[i]][planeColour[i]] = v;
      }
    }
    double cm[9] = {}, cc[9] = {};
    // XYZ to camera of each calibration (the colour matrix, the camera
    // calibration, the analog balance), for the as-shot white below.
    DngCalibration calibrations[2];
    if (mainIfd.GetColorMatrix1(cm) == 0) {
      const RavZMatrix3 colour = MatrixOr(0, PlanesToColours(cm, planeColour, false));
      const int16_t ccs = mainIfd.GetCameraCalibration1(cc);
      if (AllFinite(colour)) {
        const RavZMatrix3 calibration = MatrixOr(ccs, PlanesToColours(cc, planeColour, true));
        st = MakeCalibration(&desc.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1], &desc.m_calibrationIlluminant1,
                             colour, calibration, ab, mainIfd.GetCalibrationIlluminant1());
        if (st != 0) return st;
        calibrations[0] = {true, ab.Multiply(calibration.Multiply(colour)), desc.m_calibrationIlluminant1};
      }
      if (mainIfd.GetColorMatrix2(cm) == 0) {
        const RavZMatrix3 colour2 = MatrixOr(0, PlanesToColours(cm, planeColour, false));
        const int16_t ccs2 = mainIfd.GetCameraCalibration2(cc);
        if (AllFinite(colour2)) {
          const RavZMatrix3 calibration2 = MatrixOr(ccs2, PlanesToColours(cc, planeColour, true));
          st = MakeCalibration(&desc.m_calibrationMatrix2, &desc.m_calibrationIlluminant2, colour2, calibration2, ab,
                               mainIfd.GetCalibrationIlluminant2());
          if (st != 0) return st;
          calibrations[1] = {true, ab.Multiply(calibration2.Multiply(colour2)), desc.m_calibrationIlluminant2};
        }
      }
    }
    if (!desc.m_wbAsShot.m_valid) {
      RavZBufferFLT64 whiteXY;
      double red = 0, blue = 0;
      const bool xy = mainIfd.GetAsShotWhiteXY(whiteXY) == 0 && whiteXY.GetValidCount() == 2 &&
                      WhiteXYGains(calibrations, *whiteXY.GetAt(0), *whiteXY.GetAt(1), red, blue);
      if (xy || DaylightGains(calibrations, red, blue)) {
        for (RavERawInfoWB* wb : {&desc.m_wbAsShot, &desc.m_wbAsShot2}) {
          wb->m_redGain = red;
          wb->m_blueGain = blue;
          wb->m_valid = 1;
        }
      }
    }
  } else {
    RavZMatrix3 identity;
    identity.SetIdentity();
    RavERawInfo::SetCameraMatrix(desc.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1], identity);
    RavERawInfo::SetCameraMatrix(desc.m_calibrationMatrix2, identity);
    desc.m_calibrationIlluminant1.Set(1.0, 1.0, 5200, 0.003);
    desc.m_calibrationIlluminant2.Set(0.5, 2.0, 3000, 0);
  }
  st = info->SetRawInfo(&desc);
  if (st != 0) return st;

  // 10. The row buffer of uncompressed rows of other than 16 bits.
  m_rowBytes = (static_cast<int64_t>(m_bits) * width * m_spp + 7) / 8;
  if (m_compression == 1 && m_bits != 16) {
    // The strips were checked to hold these rows, so the count is bounded.
    if (m_rowBytes > INT32_MAX || !m_rowBuffer.Alloc(static_cast<int32_t>(m_rowBytes), true)) return -1;
  }
  if (pixelFormat) *pixelFormat = chosen;
  return 0;
}

int16_t RavEISInputBayerDNG::CloseInternal() {
  for (auto& t : m_tables) t.Free();
  return 0;
}

// --- Raw-read parameters ---------------------------------------------------------------------

int16_t RavEISInputBayerDNG::MakeUpRawReadParam(RavBRawReadParam* record) {
  RavEImageInfo* info = GetImageInfo();
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  if (!record || !exif || exif->GetClassType() != kDngClassType) return 0;
  std::unique_ptr<RavZTiffExifKorvel> note(RavZCreateKorvelMakerNoteFromDNG(*exif));
  if (!note) return 0;
  RavZWBCalc calc;
  note->SetupWBCalc(calc);
  RavEKorvelMakerNoteToRawReadParam(*record, info, *note, calc, false);
  return 0;
}

// --- Embedded images -------------------------------------------------------------------------

int16_t RavEISInputBayerDNG::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  if (!out || !storage || !exif) return 0;
  RavZTiffExifIFD mainIfd;
  if (SelectIFDs(exif, &mainIfd, nullptr) != 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  const int32_t base = exif->GetTiffBaseOffset();
  const bool big = exif->IsBigEndian();
  // The note's picture or sub-IFD 1 wins over the main IFD's image when it
  // can be opened.
  RavEImageServer* made = nullptr;
  std::unique_ptr<RavZTiffExifKorvel> note(exif->GetClassType() == kDngClassType
                                               ? RavZCreateKorvelMakerNoteFromDNG(*exif)
                                               : nullptr);
  if (note) {
    const int64_t p = note->GetPreviewPosition();
    RavZTiffExifIFD ifd0;
    const RavZTiffExifTag* priv = exif->GetIFD(ifd0, 0) == 0 ? ifd0.FindTagPointer(50740) : nullptr;
    if ((flags & 0xF00700) && p >= 0 && priv) {
      made = RavEMakeJpegInput(storage, orientation, p + base + static_cast<int64_t>(priv->GetValuePosition()), size);
    } else if (flags & 0x1000) {
      RavZTiffExifIFD sub1;
      if (exif->GetSubIFD(sub1, 1) == 0) made = RavEMakeTiffInput(storage, orientation, sub1, base, big, size, -2);
    }
  }
  if (!made && (flags & 0xF00F1)) made = RavEMakeTiffInput(storage, orientation, mainIfd, base, big, size, -2);
  if (made) out->SetObject(made);
  return 0;
}

// --- Format check ----------------------------------------------------------------------------

void RavEISInputBayerDNG::GetFormatName(RavZString* out) {
  if (out) *out = "DNG";
}

bool RavEISInputBayerDNG::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 8) return false;
  static const uint8_t kLittle[4] = {0x49, 0x49, 0x2A, 0x00};
  static const uint8_t kBig[4] = {0x4D, 0x4D, 0x00, 0x2A};
  return std::memcmp(bytes, kLittle, 4) == 0 || std::memcmp(bytes, kBig, 4) == 0;
}

bool RavEISInputBayerDNG::Probe(RavZStorage* storage, int64_t* value) {
  if (!storage) return false;
  RavZTiffExifDNG dng;
  int64_t end = 0;
  if (RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0 || dng.ReadWithPrivateData(storage, &end) != 0) return false;
  if (value) *value = end;
  return true;
}
