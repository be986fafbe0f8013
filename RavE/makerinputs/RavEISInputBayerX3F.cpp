// The Sigma X3F input: opening from the container and its CAMF block, the
// linearisation tables, white balance from gains or matrices, and the four
// codings.
#include "RavE/makerinputs/RavEISInputBayerX3F.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

namespace {

// The class type is compared before the cast, so null and the parsers of other formats both come
// back as null. Callers need just the one null check before they ask for Sigma data.
RavZTiffExifSigma* AsSigma(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifSigma::kClassType ? dynamic_cast<RavZTiffExifSigma*>(exif)
                                                                        : nullptr;
}

constexpr char kX3FSaturationMessage[] =
    "RavEISInputBayerX3F::OpenInternal() : Raw Saturation Level が得られていません。";
constexpr char kX3FTableMessage[] =
    "RavEISInputBayerX3F::OpenInternal() : MakeLinearizationLUT() が失敗しました。線形化テーブルを使用せずに動作します。";

// A full binary tree with 1024 leaves has 1023 inner nodes, 2047 in all, so a pool of 2048 holds a
// complete tree for 1024 code words. A set of words that leaves branches open can run the pool
// out, and the build then fails.
constexpr int32_t kX3FTreeNodes = 2048;
constexpr int32_t kX3FCodeWords = 1024;

double X3FLength(const RavZVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Rows shorter than 1e-10 count as zero. The white-balance code uses this to treat a matrix of
// zeros in the file in the same way as an absent one.
bool X3FZeroMatrix(const RavZMatrix3& m) {
  for (int k = 0; k < 3; ++k)
    if (X3FLength(m.Row(k)) > 1e-10) return false;
  return true;
}

// Column-vector product M x v in row-major storage.
RavZVector3 X3FApply(const RavZMatrix3& m, const RavZVector3& v) { return m.Transpose().MultiplyVector(v); }

}  // namespace

RavEISInputBayerX3F::RavEISInputBayerX3F() {
  RavZTiffExifSigma parser;
  SetTiffExif(&parser);
}

// Virtual calls made inside CloseStorage still reach this class's overrides from here. From the
// base destructor they no longer would.
RavEISInputBayerX3F::~RavEISInputBayerX3F() { CloseStorage(); }

RavEISInputBayerX3F* RavEISInputBayerX3F::CreateInstance() { return new (std::nothrow) RavEISInputBayerX3F; }

void RavEISInputBayerX3F::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// The answer rests on m_model, m_width and m_height, so it is meaningful after OpenInternal has
// set them. The same 2688 x 896 frame has its own valid and crop rectangles there.
int32_t RavEISInputBayerX3F::GetSensorArrangement() {
  return m_model == 2 && m_width == 2688 && m_height == 896 ? 1 : 0;
}

int32_t RavEISInputBayerX3F::QueryWhiteScale(double* out) {
  if (out) *out = 1.0;
  return RAVE_WHITESCALE_NONE;
}

// OpenInternal accepts codes 2, 4, 5 and 7. It refuses 6 and 8 by number and lets 1, 3 and -1 fall
// through to its last branch, which also fails. A new model therefore needs a code here and a
// branch with its own curve constants there.
int32_t RavEISInputBayerX3F::ModelCodeOf(const std::string& model) {
  if (model == "SIGMA SD10") return 1;
  if (model == "SIGMA SD14") return 2;
  if (model == "x530") return 3;
  if (model == "SIGMA DP1") return 4;
  if (model == "SIGMA DP2") return 5;
  if (RavZMakerTextEquals(model, "SIGMA DP1S")) return 7;
  if (model == "SIGMA DP2S") return 8;
  if (model == "SIGMA SD15") return 6;
  return -1;
}

// Codes 1 to 4 must stay in the order sunlight, overcast, shade, incandescent: both white-balance
// methods use code - 1 as an index into their kSlots arrays. An unknown text gives -1, which
// leaves the as-shot balance as it was.
int32_t RavEISInputBayerX3F::WBDescriptionCode(const std::string& t) {
  if (RavZMakerTextEquals(t, "Auto")) return 0;
  if (RavZMakerTextEquals(t, "Sunlight") || RavZMakerTextEquals(t, "Daylight")) return 1;
  if (RavZMakerTextEquals(t, "Overcast")) return 2;
  if (RavZMakerTextEquals(t, "Shade")) return 3;
  if (RavZMakerTextEquals(t, "Incandescent")) return 4;
  if (RavZMakerTextEquals(t, "Fluorescent")) return 5;
  if (RavZMakerTextEquals(t, "Flash")) return 6;
  if (RavZMakerTextEquals(t, "Custom")) return 7;
  return -1;
}

// The index is clamped, so a sample above the table's end gets the last entry: with 3001 entries,
// a sample of 3500 reads entry 3000. An empty table gives 0, so callers that want unchanged
// samples must test the tables first.
uint16_t RavEISInputBayerX3F::TableAt(int k, int64_t index) const {
  const RavZBufferINT16U& t = m_tables[k];
  if (t.GetCount() < 1) return 0;
  return t[static_cast<int32_t>(std::clamp<int64_t>(index, 0, t.GetCount() - 1))];
}

// Builds the sensor's response as a curve from linear value x to recorded value y, inverts it, and
// tabulates the inverse for recorded values 0 to count, multiplied by d. The three tables receive
// the same entries. On a failure before the tables are allocated they are left untouched, which is
// why LinearizationFor frees them first.
int16_t RavEISInputBayerX3F::MakeLinearizationLUT(const int32_t levels[3], double a, double b, double c, double d,
                                                  int64_t count) {
  // The tables hold count + 1 entries; a count beyond 16 bits would wrap.
  if (count < 1 || count > 65535) return -1;
  const double level = levels[2];
  // Up to t the curve is the line y = x; from there it bends towards the height m, which it
  // reaches at x = o. With a level of 2000 and a, b, c of 1.015, 0.7, 1.7, t is 1400, o is 3400, m
  // is 2030, v is 2000 and q is 630.
  const double t = b * level, o = c * level, m = a * level;
  const double v = o - t, q = m - t;
  if (!(v != 0) || !(q != 0)) return -1;
  // This exponent gives the bend a slope of exactly 1 at x = t, so it joins the straight part
  // without a kink. In the example it is 2000 / 630, about 3.17.
  const double e = v / q;
  std::vector<_RAVZVECTOR2> points = {{0, 0}, {t, t}};
  // Two points are already in the list, so k reaches 254 at the most, where x equals o. The power
  // thus never gets an x beyond o, where its base would be negative.
  for (int k = 1; points.size() < 256; ++k) {
    const double x = t + v * k / 254;
    const double y = m - q * std::pow((o - x) / v, e);
    points.push_back({x, y});
    // The test follows the push so that the first point at or above the level is part of the
    // curve. Without it the inverse would have no support at the level itself, which OpenInternal
    // looks up to find white. In the example the level of 2000 is met at x of about 2634.
    if (!(y < level)) break;
  }
  RavZCurve curve, inverse;
  int16_t st = curve.SetPoints(points.data(), static_cast<int32_t>(points.size()), false);
  if (st == 0) st = inverse.AssignInverse(curve);
  if (st != 0) return st;
  if (inverse.GetCount() < 2) return -1;
  for (RavZBufferINT16U& table : m_tables) {
    // Either all three tables exist or none does: GetLineInternal linearises when all three are
    // filled, and a partial set would just hold memory.
    if (!table.Alloc(static_cast<int32_t>(count + 1), true)) {
      for (RavZBufferINT16U& t2 : m_tables) t2.Free();
      return -1;
    }
  }
  for (int64_t i = 0; i <= count; ++i) {
    // Adding 0.5 before the floor rounds to the nearest integer. With d = 6, a recorded 1000 lies
    // on the straight part and becomes 6000, while 2000 lies on the bend and becomes about 15800
    // instead of 12000.
    const double value = std::floor(inverse.EvaluateLinear(static_cast<double>(i), false) * d + 0.5);
    const uint16_t entry = static_cast<uint16_t>(std::isfinite(value) ? std::clamp(value, 0.0, 65535.0) : 0.0);
    for (RavZBufferINT16U& table : m_tables) table[static_cast<int32_t>(i)] = entry;
  }
  return 0;
}

// Makes the CAMF bytes available to the parser's GetCAMF calls. A block that is already decoded is
// left alone; type 2 is handed to the parser, type 4 is decoded here with the lossless JPEG
// decoder, and other types fail.
int16_t RavEISInputBayerX3F::LoadCAMF(RavZTiffExifSigma* parser, RavZStorage* storage) {
  if (parser->IsCAMFDecoded()) return 0;
  RavZTiffExifSigma::CAMFSection section;
  if (parser->GetCAMFSection(section) != 0) return -1;
  if (section.type == 2) return parser->DescrambleCAMF_stub();
  if (section.type != 4) return -1;
  if (section.length < 1 || !RavESpanInside(section.dataOffset, 0, storage->GetSize()) ||
      section.length > storage->GetSize())
    return -1;
  if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(section.dataOffset)) != 0) return -1;
  // Samples are packed in pairs below, so an odd row length would leave one over at the end of
  // each row.
  if (section.samplesPerRow % 2 != 0) return -1;
  std::vector<uint8_t> camf;
  RavBHJLossLessDecoder decoder;
  if (!decoder.OpenFromRecord_stub(storage, section.samplesPerRow, section.rows, section.codes.data(),
                                   static_cast<int32_t>(section.codes.size()), section.startValue))
    return -1;
  std::vector<uint16_t> row(static_cast<size_t>(section.samplesPerRow));
  camf.reserve(static_cast<size_t>(section.length));
  for (int32_t y = 0; y < section.rows && static_cast<int32_t>(camf.size()) < section.length; ++y) {
    if (!decoder.DecodeRows(row.data(), 0, section.samplesPerRow)) return -1;
    for (size_t i = 0; i + 1 < row.size() && static_cast<int32_t>(camf.size()) < section.length; i += 2) {
      // Two 12-bit samples make three bytes: f = 0x123 and g = 0x456 give 0x12, 0x34, 0x56. The
      // size test before each push cuts the last triple at section.length, and rows that end early
      // leave the block shorter than that.
      const uint16_t f = row[i], g = row[i + 1];
      const uint8_t packed[3] = {static_cast<uint8_t>(f >> 4), static_cast<uint8_t>(((f << 4) | (g >> 8)) & 0xFF),
                                 static_cast<uint8_t>(g & 0xFF)};
      for (uint8_t byte : packed)
        if (static_cast<int32_t>(camf.size()) < section.length) camf.push_back(byte);
    }
  }
  parser->SetCAMFBytes(std::move(camf));
  return 0;
}

// Fills the four illuminant presets and then the as-shot gains from the CAMF gain vectors, each
// multiplied by TempGainFact and divided by its green value. A missing, zero or zero-green vector
// is skipped, so that preset keeps what raw already held.
void RavEISInputBayerX3F::CalcWBFromGains(RavERawInfo* raw, RavZTiffExifSigma* parser, const double temp[4],
                                          const double tint[4]) {
  // An absent or zero factor is replaced by ones, which leaves the gain vectors as stored.
  RavZVector3 n(1, 1, 1);
  if (parser->GetCAMFVector("TempGainFact", n) != 0 || X3FLength(n) <= 1e-10) n = RavZVector3(1, 1, 1);
  static constexpr const char* kNames[4] = {"SunlightWBGain", "OvercastWBGain", "ShadeWBGain", "IncandescentWBGain"};
  static constexpr double kNominal[4] = {5200, 7000, 8000, 2800};
  static constexpr int kSlots[4] = {0, 1, 2, 6};
  for (int k = 0; k < 4; ++k) {
    RavZVector3 g;
    if (parser->GetCAMFVector(kNames[k], g) != 0 || X3FLength(g) <= 1e-10) continue;
    const double gy = g.y * n.y;
    if (gy == 0) continue;
    double locus = 0.003;
    if (k < 3 && RavZColorCIE::GetDaylightTint(&locus, kNominal[k]) != 0) locus = 0.003;
    // The three daylight presets add their tint offset to the daylight locus at the nominal
    // temperature, or to 0.003 when that lookup fails. Incandescent is not on that locus, so its
    // table value is the whole tint. The temperature is a plain sum: sunlight with an offset of
    // 800 gives 5200 + 800 = 6000.
    const double presetTint = k < 3 ? locus + tint[k] : std::fabs(tint[k]);
    raw->m_presets[kSlots[k]].m_wb.Set(g.x * n.x / gy, g.z * n.z / gy, kNominal[k] + temp[k], presetTint);
  }
  std::string desc;
  parser->GetWBDescription(desc);
  const int32_t code = WBDescriptionCode(desc);
  // For these four settings the as-shot gains come from the preset computed above, so the loop has
  // to run first. Just the two gains change; the temperature and tint already in m_wbAsShot are
  // passed back in.
  if (code >= 1 && code <= 4) {
    const RavERawInfoWB& p = raw->m_presets[kSlots[code - 1]].m_wb;
    if (p.m_valid) raw->m_wbAsShot.Set(p.m_redGain, p.m_blueGain, raw->m_wbAsShot.m_kelvin, raw->m_wbAsShot.m_tint);
    return;
  }
  const char* name = code == 0 ? "AutoWBGain" : code == 5 ? "FluorescentWBGain" : code == 6 ? "FlashWBGain"
                     : code == 7 ? "CustomWBGain" : nullptr;
  RavZVector3 g;
  if (!name || parser->GetCAMFVector(name, g) != 0 || X3FLength(g) <= 1e-10 || g.y * n.y == 0) return;
  raw->m_wbAsShot.Set(g.x * n.x / (g.y * n.y), g.z * n.z / (g.y * n.y), raw->m_wbAsShot.m_kelvin,
                      raw->m_wbAsShot.m_tint);
}

// Derives the same presets and as-shot gains as CalcWBFromGains, but from a camera matrix: it asks
// what the camera would record under each illuminant and takes the gains that make that response
// neutral. When no usable matrix results, raw stays unchanged.
void RavEISInputBayerX3F::CalcWBFromMatrices(RavERawInfo* raw, RavZTiffExifSigma* parser) {
  RavZMatrix3 m;
  if (parser->GetCAMFMatrix("CamToXYZ_Flash", m) != 0) m.SetZero();
  double sensor = 0, calibration = 0;
  RavZMatrix3 original;
  const bool hasOriginal = parser->GetCAMFMatrix("CamToXYZ_Flash_Original", original) == 0;
  // The temperature term needs both temperatures, and a non-zero CamToXYZ_Flash_Original turns it
  // off. It grows linearly with the difference: 10 units above calibration add about -0.0154 to
  // the first element.
  if (parser->GetCAMFDouble("SensorTemperature", sensor) == 0 && parser->GetCAMFDouble("CalTemperature", calibration) == 0 &&
      (!hasOriginal || X3FZeroMatrix(original))) {
    const RavZMatrix3 k(RavZVector3(-0.0015357229429, -0.0093530051915, 0.0139597308702),
                        RavZVector3(0.0056650001866, -0.0019401780818, -0.0130842349679),
                        RavZVector3(-0.0008052603905, 0.01114570477, -0.0054237551398));
    m += k * (sensor - calibration);
  }
  if (X3FZeroMatrix(m)) return;
  // The camera response of an illuminant through C = W x M: red and blue
  // gains relative to green; false when C cannot be inverted.
  auto response = [&](const RavZVector2& xy, const char* correction, double* red, double* blue) {
    RavZMatrix3 w;
    RavZMatrix3 c = m;
    // An absent or zero correction matrix leaves C equal to M, so an illuminant without its own
    // correction still gets gains.
    if (parser->GetCAMFMatrix(correction, w) == 0 && !X3FZeroMatrix(w)) c = m.Multiply(w);
    RavZMatrix3 inverse;
    if (c.Solve(&inverse) != 0) return false;
    RavZVector3 xyz;
    if (RavZColorCIE::XYToXYZ(&xyz, RavZVector3(xy.x, xy.y, 1.0)) != 0) return false;
    // The inverse turns the illuminant's XYZ, taken at Y = 1, into camera values. A response of
    // (0.5, 1.0, 0.8) gives a red gain of 2.0 and a blue gain of 1.25; a zero in red or blue would
    // divide by zero and is refused.
    const RavZVector3 r = X3FApply(inverse, xyz);
    if (r.x == 0 || r.z == 0) return false;
    *red = r.y / r.x;
    *blue = r.y / r.z;
    return true;
  };
  static constexpr int kIlluminants[4] = {4, 5, 6, 0};  // D55, D65, D75, A
  static constexpr const char* kCorrections[4] = {"WBCorrection_Sunlight", "WBCorrection_Overcast",
                                                  "WBCorrection_Shade", "WBCorrection_Incandescent"};
  // These offsets are added to the temperature computed from the illuminant's chromaticity, so
  // D55, at about 5500, is stored as about 5300. The four arrays here share one order, the one
  // that code - 1 indexes below.
  static constexpr double kTempOffsets[4] = {-200, -200, 0, -750};
  static constexpr int kSlots[4] = {0, 1, 2, 6};
  for (int k = 0; k < 4; ++k) {
    RavZVector2 xy;
    double kelvin = 0, tint = 0, red = 0, blue = 0;
    if (RavZColorCIE::GetIlluminant(&xy, kIlluminants[k]) != 0 || RavZColorCIE::XYToTemp(&kelvin, xy, &tint) != 0)
      continue;
    if (response(xy, kCorrections[k], &red, &blue))
      raw->m_presets[kSlots[k]].m_wb.Set(red, blue, kelvin + kTempOffsets[k], tint - 0.003);
  }
  std::string desc;
  parser->GetWBDescription(desc);
  const int32_t code = WBDescriptionCode(desc);
  if (code == 0) {
    // AutoRGBNeutral is used as the response to a neutral, not as gains, hence the division by its
    // red and blue. CalcWBFromGains uses AutoWBGain the other way up, with green as the divisor.
    RavZVector3 v;
    if (parser->GetCAMFVector("AutoRGBNeutral", v) == 0 && X3FLength(v) > 1e-10 && v.x != 0 && v.z != 0)
      raw->m_wbAsShot.Set(v.y / v.x, v.y / v.z, raw->m_wbAsShot.m_kelvin, raw->m_wbAsShot.m_tint);
  } else if (code >= 1 && code <= 4) {
    const RavERawInfoWB& p = raw->m_presets[kSlots[code - 1]].m_wb;
    if (p.m_valid) raw->m_wbAsShot.Set(p.m_redGain, p.m_blueGain, raw->m_wbAsShot.m_kelvin, raw->m_wbAsShot.m_tint);
  } else if (code == 5 || code == 6) {
    // Fluorescent and flash have no preset slot, so their chromaticity is made from a fixed
    // temperature and tint and sent through the same response. The custom setting, code 7, has no
    // branch here and keeps the as-shot values.
    RavZVector2 xy;
    double red = 0, blue = 0;
    if (RavZColorCIE::TempTintToXY(&xy, code == 5 ? 4900 : 6500, code == 5 ? 0.006 : 0.002) == 0 &&
        response(xy, code == 5 ? "WBCorrection_Fluorescent" : "WBCorrection_Flash", &red, &blue))
      raw->m_wbAsShot.Set(red, blue, raw->m_wbAsShot.m_kelvin, raw->m_wbAsShot.m_tint);
  }
}

int16_t RavEISInputBayerX3F::LinearizationFor(const int32_t levels[3], double a, double b, double c, double d,
                                              int64_t count) {
  // Tables built for this model and these levels (the same file opened
  // again) are looked up as they are; another file's model or levels
  // build them anew, as the tables of the file before would misplace its
  // samples.
  const bool built = m_tables[0].GetCount() > 0 && m_tables[1].GetCount() > 0 && m_tables[2].GetCount() > 0;
  // The constants a to d and count are not compared. That holds because OpenInternal fixes the
  // constants for each model and derives count from the levels or a constant; if either came to
  // depend on something else, it would have to join this test.
  if (built && m_tableModel == m_model && std::equal(levels, levels + 3, m_tableLevels)) return 0;
  for (RavZBufferINT16U& t : m_tables) t.Free();
  // The key is cleared before the build and set after its success, so a failed build leaves no key
  // that claims tables exist.
  m_tableModel = -1;
  const int16_t st = MakeLinearizationLUT(levels, a, b, c, d, count);
  if (st == 0) {
    m_tableModel = m_model;
    std::copy(levels, levels + 3, m_tableLevels);
  }
  return st;
}

// Settles the geometry, builds or reuses the linearisation tables, and gathers the raw info in a
// local copy that is handed to info near the end. Samples are not decoded here; that waits for
// OpenSequentialRead. m_opened is cleared first and set as the last step, so an early return
// leaves it at 0.
int16_t RavEISInputBayerX3F::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_opened = 0;
  m_line.Free();
  m_whole.Free();
  // The base is asked for 17 in place of 48, and the format it reports is then overwritten with
  // 48, the one format GetLineInternal serves. The null stands for the image rectangle, which is
  // set below once the parser's size is known.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat == 48 ? 17 : requestedFormat, pixelFormat,
                                                   nullptr, black, maxima, info);
  if (st != 0) return st;
  if (requestedFormat != 48 && requestedFormat != 16 && requestedFormat != -2) return -1;
  if (pixelFormat) *pixelFormat = 48;
  RavZTiffExifSigma* sigma = AsSigma(info->GetTiffExif());
  if (!sigma) return -1;
  // The status is not tested, as a file can open without CAMF data: the reads below treat a failed
  // GetCAMF call as an absent value and use zeros, defaults or no entry.
  LoadCAMF(sigma, storage);
  const int32_t w = sigma->GetColumns(), h = sigma->GetRows();
  if (w < 1 || h < 1) return -1;
  m_width = w;
  m_height = h;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  // A starting value; channels 0 to 2 are overwritten below, whether the tables were built or not.
  if (maxima) maxima->SetAll(4095);

  int32_t r[3] = {0, 0, 0}, s[3] = {0, 0, 0};
  if (sigma->GetCAMFInt3("RawSaturationLevel", r) != 0) r[0] = r[1] = r[2] = 0;
  if (sigma->GetCAMFInt3("SaturationLevel", s) != 0) s[0] = s[1] = s[2] = 0;
  std::string modelText;
  sigma->GetModelText(modelText);
  m_model = ModelCodeOf(modelText);
  if (m_model == 6 || m_model == 8) return -1;
  int32_t cw = sigma->GetHeaderColumns(), ch = sigma->GetHeaderRows();
  double factor = 1.0;
  int16_t built = -1;
  int32_t levels[3] = {0, 0, 0};
  const int32_t* inUse = r;
  if (m_model == 2) {
    if (s[2] == 0) {
      RavZDebugAssert(0, __FILE__, __LINE__, kX3FSaturationMessage, 0);
      s[0] = s[1] = s[2] = 5552;
    }
    inUse = s;
    // The curve's level lies a tenth above the saturation level. The default of 5552 gives levels
    // of 6107 and a count of 7328. The products are taken in 64 bits so that a large value from
    // the file cannot overflow before the division.
    for (int k = 0; k < 3; ++k) levels[k] = static_cast<int32_t>(int64_t{s[k]} * 11 / 10);
    built = LinearizationFor(levels, 1.02, 0.8, 3.0, 2.0, int64_t{levels[2]} * 12 / 10);
  } else if (m_model == 4 || m_model == 7) {
    // For these two models the file's saturation levels are replaced by 2000 in each case, so
    // files of the same model share their tables.
    r[0] = r[1] = r[2] = 2000;
    levels[0] = levels[1] = levels[2] = 2000;
    built = LinearizationFor(levels, 1.015, 0.7, 1.7, 6.0, 3000);
  } else if (m_model == 5) {
    if (r[2] == 0) {
      RavZDebugAssert(0, __FILE__, __LINE__, kX3FSaturationMessage, 0);
      r[0] = r[1] = r[2] = 2348;
    }
    std::copy(r, r + 3, levels);
    built = LinearizationFor(levels, 1.07, 0.6, 1.43356379823416, 6.0, int64_t{r[2]} * 12 / 10);
  } else {
    return -1;
  }
  if (built == 0) {
    // Lookups of the levels are limited to the tables' last entry.
    const uint16_t white = std::min({TableAt(0, levels[2]), TableAt(1, levels[1]), TableAt(2, levels[0])});
    if (maxima) maxima->ch[0] = maxima->ch[1] = maxima->ch[2] = white;
    const double least = std::min({inUse[0], inUse[1], inUse[2]});
    const double scale = m_model == 2 ? 2.0 : 6.0;
    // Compares the value a straight line would give at saturation with the one the table gives. At
    // 2000 with a multiplier of 6 that is 12000 against about 15800, so factor is about 0.76. It
    // feeds the tone values below.
    if (white > 0) factor = scale * (m_model == 4 || m_model == 7 ? 2000.0 : least) / white;
  } else {
    RavZDebugAssert(0, __FILE__, __LINE__, kX3FTableMessage, 0);
    // With the tables empty, GetLineInternal passes samples through unchanged, so white is the
    // lowest saturation level itself and factor stays 1.
    for (RavZBufferINT16U& t : m_tables) t.Free();
    const int32_t least = std::min({inUse[0], inUse[1], inUse[2]});
    if (maxima) maxima->ch[0] = maxima->ch[1] = maxima->ch[2] = static_cast<uint16_t>(std::clamp(least, 0, 65535));
    factor = 1.0;
  }

  int32_t top = 16;
  if (m_model == 2 && w == 2688 && h == 896) {
    cw = 2640;
    ch = 880;
    top = 8;
  }
  // The margin is added in 64 bits and capped, as the header's size comes from the file and could
  // overflow an int. A non-empty ActiveImageArea replaces this rectangle, and either is then
  // clipped to the image.
  RavZRect valid(24, top, static_cast<int32_t>(std::min<int64_t>(24 + int64_t{cw}, INT32_MAX)),
                 static_cast<int32_t>(std::min<int64_t>(top + int64_t{ch}, INT32_MAX)));
  int32_t area[4];
  if (sigma->GetCAMFInt4("ActiveImageArea", area) == 0 && area[2] > area[0] && area[3] > area[1])
    valid = RavZRect(area[0], area[1], area[2], area[3]);
  m_validRect = RavEClipToImage(valid, image);
  RavZRect fixed;
  if (m_model == 2) {
    if (w == 2688 && h == 896) fixed = RavZRect(20, 7, 2668, 888);
    else if (w == 1344 && h == 896) fixed = RavZRect(11, 8, 1333, 888);
    else fixed = RavZRect(20, 14, 2668, 1778);
  } else if (m_model == 4 || m_model == 7) {
    fixed = RavZRect(18, 12, 2670, 1780);
  } else {
    fixed = RavZRect(13, 16, 2665, 1784);
  }
  // The crop is the union of the model's fixed area and the valid area, so it cannot cut into
  // valid pixels. For 2688 x 896 the defaults (20, 7, 2668, 888) and (24, 8, 2664, 888) give (20,
  // 7, 2668, 888).
  const RavZRect crop(std::min(fixed.left, m_validRect.left), std::min(fixed.top, m_validRect.top),
                      std::max(fixed.right, m_validRect.right), std::max(fixed.bottom, m_validRect.bottom));
  if (!crop.IsEmpty()) SetCropRect(&crop);

  RavERawInfo raw;
  // Starting from the current raw info keeps the entries that nothing below sets.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  RavZPixelDefects bad;
  if (sigma->GetBadPixels(bad) == 0) raw.m_defects.SetDefects(&bad);
  // Without an ISO speed there is no gain to derive: the item stays unset.
  const int32_t iso = sigma->GetISOSpeedRatings();
  // ISO 100 gives 2.0, or 2.62 for model code 2.
  if (iso > 0) raw.m_exposureScale.SetValue(iso / 50.0 * (m_model == 2 ? 1.31 : 1.0));
  static constexpr const char* kGainNames[4] = {"SpatialGain_Sunlight", "SpatialGain_Shade", "SpatialGain_Overcast",
                                                "SpatialGain_Incandescent"};
  RavERawInfoSpatialGain gains;
  bool available = true;
  for (int k = 0; k < 4; ++k)
    if (sigma->GetCAMFGainMaps(kGainNames[k], gains.m_maps[k]) != 0) available = false;
  // If one of the four illuminant maps is missing, the common SpatialGain maps replace all four,
  // so maps from the two sources are not mixed.
  if (!available) {
    RavZMatrixN common[3];
    available = sigma->GetCAMFGainMaps("SpatialGain", common) == 0;
    if (available)
      for (auto& maps : gains.m_maps)
        for (int j = 0; j < 3; ++j) maps[j] = common[j];
  }
  if (m_model == 2) {
    CalcWBFromMatrices(&raw, sigma);
  } else {
    static constexpr double kTemp[3][4] = {{800, 1100, 1300, 800}, {300, -200, -800, 300}, {600, 700, 900, 600}};
    static constexpr double kTint[3][4] = {{0.005, 0.005, 0.005, 0.007}, {-0.002, -0.0025, -0.003, 0},
                                           {0.002, 0.002, 0.003, 0}};
    // The rows belong to model codes 4, 5 and 7. The columns follow the names in CalcWBFromGains:
    // sunlight, overcast, shade, incandescent.
    const int row = m_model == 4 ? 0 : m_model == 5 ? 1 : 2;
    CalcWBFromGains(&raw, sigma, kTemp[row], kTint[row]);
  }
  static constexpr int kGainSlots[4] = {0, 2, 1, 6};  // sunlight, shade, overcast, incandescent
  bool presets = true;
  for (int slot : kGainSlots) presets = presets && raw.m_presets[slot].m_wb.m_valid;
  // Each set of maps is stored with the red and blue gains of its illuminant, so the spatial gain
  // is set when all four presets and the maps exist. kGainSlots swaps slots 1 and 2 because the
  // maps list shade before overcast.
  if (presets && available) {
    for (int k = 0; k < 4; ++k) {
      gains.m_redGain[k] = raw.m_presets[kGainSlots[k]].m_wb.m_redGain;
      gains.m_blueGain[k] = raw.m_presets[kGainSlots[k]].m_wb.m_blueGain;
    }
    gains.m_valid = 1;
    raw.m_spatialGain = gains;
  }
  raw.m_blackLevels.Set(0, 0, 0, 0);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  const double ones[3] = {1.0, 1.0, 1.0};
  raw.m_sensorResponse.Set(ones);
  raw.m_threeLayer.Set();
  // The factor goes into the first and third values while the second stays 1.0. For model code 4
  // with a factor of 0.76 the result is about 0.76, 1.0, 0.72 and 0.8.
  const double tone[4] = {m_model == 2 ? 1.1 * factor : factor, 1.0, m_model == 2 ? factor : 0.95 * factor, 0.8};
  raw.m_threeLayerTone.Set(tone);
  raw.m_threeLayerToneVector = RavZVector3(0.3, 1.0, 0.8);
  if (info->SetRawInfo(&raw) != 0) return -1;

  m_coding = sigma->GetDataFormat();
  // Coding 30 stores three separately compressed planes and needs a start value, offset and size
  // for each, plus one shared code table of 14 entries. The other codings need just one data
  // offset.
  if (m_coding == 30) {
    uint16_t codes[14];
    if (sigma->GetPlaneStartValues(m_planeStarts) != 0 || sigma->GetPlaneOffsets(m_planeOffsets) != 0 ||
        sigma->GetPlaneSizes(m_planeSizes) != 0 || sigma->GetPlaneCodeTable(codes) != 0 ||
        !m_planeCodes.Alloc(14, true))
      return -1;
    std::copy(codes, codes + 14, m_planeCodes.GetData());
  } else {
    m_dataOffset = sigma->GetDataOffset();
    m_rowSize = sigma->GetRowSize();
  }
  m_opened = 1;
  return 0;
}

// Sets what the whole-image decoders read, without OpenInternal. The old image has to go because
// OpenSequentialRead decodes just when m_whole is empty and would otherwise serve the earlier
// layout.
void RavEISInputBayerX3F::SetLayoutForDecoding(int32_t coding, int32_t width, int32_t height, int64_t dataOffset) {
  m_coding = coding;
  m_width = width;
  m_height = height;
  m_dataOffset = dataOffset;
  m_whole.Free();
}

// Hands out nodes from one block allocated beforehand, so the child pointers stay valid for as
// long as m_tree is not reallocated. Null means the pool is used up.
RavEISInputBayerX3F::_RAVEISINPUTBAYERX3FDECODE* RavEISInputBayerX3F::NextNode() {
  if (m_nextNode >= kX3FTreeNodes || m_tree.GetCount() < kX3FTreeNodes) return nullptr;
  _RAVEISINPUTBAYERX3FDECODE* node = &m_tree[m_nextNode++];
  *node = {nullptr, nullptr, 0};
  return node;
}

// A word w holds the code's length in its top 5 bits and the code in the low 27. A word found in
// the table makes a leaf; otherwise both one-bit extensions are built in turn. From 0x08000001
// (length 1, code 1) come 0x10000002 and 0x10000003 (length 2, codes 10 and 11).
int16_t RavEISInputBayerX3F::BuildHuffmanTree(_RAVEISINPUTBAYERX3FDECODE* node, uint32_t w, int32_t /*depthLeft*/) {
  // The code words are kept sorted as (word, index) keys: the first index
  // that holds the word is the leaf's value.  A tree of 2048 nodes looks a
  // word up 2048 times, so a scan of the 1024 words each time would cost two
  // million comparisons a decode.
  const uint64_t* first = m_codeWords.GetData();
  const uint64_t* last = first + m_codeWords.GetCount();
  const uint64_t* at = std::lower_bound(first, last, uint64_t{w} << 32);
  if (at != last && (*at >> 32) == w) {
    node->value = static_cast<int32_t>(*at & 0xFFFFFFFFu);
    return 0;
  }
  // The code field has 27 bits, so a branch ends at that length.
  if ((w >> 27) >= 27) return 0;
  const uint32_t next = ((w << 1) & 0x07FFFFFFu) | (((w >> 27) + 1) << 27);
  node->child0 = NextNode();
  if (!node->child0) return -3;
  int16_t st = BuildHuffmanTree(node->child0, next, 0);
  if (st != 0) return st;
  node->child1 = NextNode();
  if (!node->child1) return -3;
  return BuildHuffmanTree(node->child1, next + 1, 0);
}

// Copies the tree into a table indexed by the next 16 bits of the stream. A leaf fills each index
// that starts with its code: 101 at depth 3 fills 8192 entries from 0xA000. An entry packs the
// code length above bit 27 and the value below it.
int16_t RavEISInputBayerX3F::FillHuffmanLookup(const _RAVEISINPUTBAYERX3FDECODE* node, uint32_t prefix,
                                               int32_t depth) {
  if (!node) return -1;
  if (!node->child0) {
    if (depth == 0) return -1;
    const uint32_t first = prefix << (16 - depth);
    const uint32_t count = 1u << (16 - depth);
    for (uint32_t i = 0; i < count; ++i)
      m_lookup[static_cast<int32_t>(first + i)] = (static_cast<uint32_t>(depth) << 27) + static_cast<uint32_t>(node->value);
    return 0;
  }
  // Longer codes have no entry and keep the fill value 0xFFFFFFFF, which sends the decoder to the
  // tree. No real entry can equal it, since its length field would read 31. Leaves at depth 16
  // were already handled above.
  if (depth >= 16) return 0;
  const int16_t st = FillHuffmanLookup(node->child0, 2 * prefix, depth + 1);
  if (st != 0) return st;
  return FillHuffmanLookup(node->child1, 2 * prefix + 1, depth + 1);
}

// Decodes codings 5, 6 and 11 into m_whole. The data starts with 1024 little-endian 16-bit
// differences; codings 6 and 11 follow them with 1024 32-bit code words. The pixel stream comes
// next, so the reads must keep this order.
int16_t RavEISInputBayerX3F::DecodeWholeImage(RavZStorage* storage) {
  if (!storage || m_width < 1 || m_height < 1) return -1;
  int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(std::max<int64_t>(m_dataOffset, 0)));
  if (st != 0) return st;
  uint8_t bytes[4096];
  st = RavZStorage::ReadData(storage, bytes, 2048);
  if (st != 0) return st;
  if (!m_differences.Alloc(1024, true)) return -6;
  for (int32_t i = 0; i < 1024; ++i) m_differences[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  // Frees the code words, tree and lookup on each return from here on, including the failures.
  // m_differences is not among them.
  struct Release {
    RavEISInputBayerX3F* self;
    ~Release() {
      self->m_codeWords.Free();
      self->m_tree.Free();
      self->m_lookup.Free();
    }
  } release{this};
  if (m_coding == 6 || m_coding == 11) {
    st = RavZStorage::ReadData(storage, bytes, 4096);
    if (st != 0) return st;
    if (!m_codeWords.Alloc(kX3FCodeWords, true)) return -1;
    for (int32_t i = 0; i < kX3FCodeWords; ++i) {
      const uint32_t word = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                            static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
      m_codeWords[i] = uint64_t{word} << 32 | static_cast<uint32_t>(i);
    }
    std::sort(m_codeWords.GetData(), m_codeWords.GetData() + kX3FCodeWords);
    if (!m_tree.Alloc(kX3FTreeNodes, true)) return -1;
    m_nextNode = 0;
    _RAVEISINPUTBAYERX3FDECODE* root = NextNode();
    root->child0 = NextNode();
    if (!root->child0) return -2;
    // The root stands for a code of no bits, so the build starts from its two children, with the
    // one-bit codes 0 and 1.
    st = BuildHuffmanTree(root->child0, 0x08000000u, 0);
    if (st != 0) return st;
    root->child1 = NextNode();
    if (!root->child1) return -3;
    st = BuildHuffmanTree(root->child1, 0x08000001u, 0);
    if (st != 0) return st;
    // The lookup is just a shortcut: if its memory cannot be had, the decoder walks the tree for
    // each symbol and gets the same values.
    if (m_lookup.Alloc(65536, true)) {
      std::fill(m_lookup.GetData(), m_lookup.GetData() + 65536, 0xFFFFFFFFu);
      st = FillHuffmanLookup(root->child0, 0, 1);
      if (st == 0) st = FillHuffmanLookup(root->child1, 1, 1);
      if (st != 0) return st;
    }
    return DecodeHaffmanCompressedRaw(storage);
  }
  return DecodeDifferentialCompressedRaw(storage);
}

int16_t RavEISInputBayerX3F::DecodeHaffmanCompressedRaw(RavZStorage* storage) {
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerX3F::DecodeHaffmanCompressedRaw() : 処理時間");
  const int64_t samples = int64_t{m_width} * m_height * 3;
  // One bit a sample at the least: the file must hold what the buffer
  // would be filled from.
  const int64_t left = int64_t{storage->GetSize()} - storage->GetPosition();
  if (samples > INT32_MAX || samples > left * 8) return -6;
  if (!m_whole.Alloc(static_cast<int32_t>(samples), true)) return -6;
  RavZStorageReadBuffer reader(storage, 0x100000);
  uint64_t bits = 0;
  int32_t n = 0;
  uint16_t* out = m_whole.GetData();
  const _RAVEISINPUTBAYERX3FDECODE* root = m_tree.GetCount() > 0 ? &m_tree[0] : nullptr;
  for (int32_t y = 0; y < m_height; ++y) {
    int32_t predictor[3] = {0, 0, 0};
    // Each row starts on a 32-bit word, so the rest of a partly used word is dropped. With 20 bits
    // left, all go; with 40 left, 8 go and the whole word behind them stays for the new row.
    n = n < 32 ? 0 : 32;
    for (int32_t x = 0; x < m_width; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        // The refill leaves at least 33 bits, enough for the 16-bit peek and for the longest code
        // of 27 bits. It happens at 32 or fewer, so the shift pushes out bits that are already
        // used.
        if (n <= 32) {
          int32_t word = 0;
          if (reader.ReadInt32(word, 1) != 0) return -4;
          bits = bits << 32 | static_cast<uint32_t>(word);
          n += 32;
        }
        const uint32_t peek = static_cast<uint32_t>(bits >> (n - 16)) & 0xFFFF;
        uint32_t symbol = 0;
        const uint32_t entry = m_lookup.GetCount() == 65536 ? m_lookup[static_cast<int32_t>(peek)] : 0xFFFFFFFFu;
        if (entry != 0xFFFFFFFFu) {
          symbol = entry & 0x07FFFFFF;
          n -= static_cast<int32_t>(entry >> 27);
        } else {
          const _RAVEISINPUTBAYERX3FDECODE* node = root;
          while (node && node->child0) {
            if (n < 1) return -4;
            node = ((bits >> (n - 1)) & 1) ? node->child1 : node->child0;
            --n;
          }
          if (!node) return -4;
          symbol = static_cast<uint32_t>(node->value);
        }
        // A symbol is not a sample but an index into the differences, which are read as signed.
        // Each channel sums its own from zero at the start of a row.
        predictor[c] += static_cast<int16_t>(m_differences[static_cast<int32_t>(symbol & 1023)]);
        if (predictor[c] < -65536 || predictor[c] > 65535) return -5;
        // The stream's channel order is reversed in the output. A negative sum is stored as 0 but
        // kept in the predictor: from 5, a difference of -8 stores 0, and a following +10 stores
        // 7.
        out[(static_cast<int64_t>(y) * m_width + x) * 3 + (2 - c)] =
            static_cast<uint16_t>(predictor[c] < 0 ? 0 : predictor[c]);
      }
    }
  }
  return 0;
}

int16_t RavEISInputBayerX3F::DecodeDifferentialCompressedRaw(RavZStorage* storage) {
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerX3F::DecodeDifferentialCompressedRaw() : 処理時間");
  const int64_t pixels = int64_t{m_width} * m_height;
  // Four bytes a pixel must be in the file before the buffer is made.
  const int64_t left = int64_t{storage->GetSize()} - storage->GetPosition();
  if (pixels * 3 > INT32_MAX || pixels * 4 > left) return -6;
  if (!m_whole.Alloc(static_cast<int32_t>(pixels * 3), true)) return -6;
  RavZStorageReadBuffer reader(storage, 0x100000);
  uint16_t* out = m_whole.GetData();
  for (int32_t y = 0; y < m_height; ++y) {
    int32_t predictor[3] = {0, 0, 0};
    for (int32_t x = 0; x < m_width; ++x) {
      int32_t word = 0;
      const int16_t st = reader.ReadInt32(word, 0);
      if (st != 0) return st;
      for (int32_t k = 0; k < 3; ++k) {
        // One word carries a pixel as three 10-bit indices, lowest bits first, and the top two
        // bits are ignored: 0x00300801 holds 1, 2 and 3. Unlike the Huffman coding, the channels
        // are stored here in stream order.
        const int32_t index = (static_cast<uint32_t>(word) >> (10 * k)) & 1023;
        predictor[k] += static_cast<int16_t>(m_differences[index]);
        if (predictor[k] < -65536 || predictor[k] > 65535) return -5;
        out[(static_cast<int64_t>(y) * m_width + x) * 3 + k] = static_cast<uint16_t>(predictor[k] < 0 ? 0 : predictor[k]);
      }
    }
  }
  return 0;
}

// Prepares what GetLineInternal will read: three plane decoders for coding 30, or the fully
// decoded image for 5, 6 and 11. Other codings are read from storage row by row. A failure here
// sets m_latched, so later passes fail at once instead of repeating the work.
int16_t RavEISInputBayerX3F::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  if (m_coding == 30) {
    if (m_latched) {
      st = -1;
    } else if (!m_planeDecoders) {
      if (!m_line.Alloc(static_cast<int32_t>(std::min<int64_t>(int64_t{m_width} * 3, INT32_MAX)), true)) {
        st = -2;
      } else {
        m_planeDecoders.reset(new (std::nothrow) RavBHJLossLessDecoder[3]);
        if (!m_planeDecoders) st = -2;
      }
      for (int k = 0; st == 0 && k < 3; ++k) {
        st = RavZTiffExifIFD::SeekAbsolute(m_storage, static_cast<uint64_t>(m_planeOffsets[k]));
        if (st != 0) break;
        if (!m_planeDecoders[k].OpenFromRecord_stub(m_storage, m_width, m_height, m_planeCodes.GetData(), 14,
                                                    m_planeStarts[k])) {
          st = -1;
          break;
        }
        // The three decoders share one storage, so each one's position is kept and restored before
        // its next row.
        m_savedPositions[k] = m_storage->GetPosition();
      }
      if (st == 0) {
        // The count belongs to freshly opened decoders. Decoders that are still there from before
        // keep their position, and so must the count.
        m_rowsDecoded = 0;
      } else {
        m_latched = 1;
        m_planeDecoders.reset();
      }
    }
  } else if (m_coding == 5 || m_coding == 6 || m_coding == 11) {
    if (!m_whole.GetData()) {
      // After a failed decode a pass would have nothing to serve.
      if (m_latched) {
        st = -1;
      } else {
        st = DecodeWholeImage(m_storage);
        if (st != 0) {
          m_latched = 1;
          m_whole.Free();
        }
      }
    }
  }
  if (st == 0) return 0;
  // The base pass was opened above and must be closed again, as the caller sees a failed open.
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerX3F::CloseSequentialRead() {
  if (!IsPassOpenByCaller()) return -1;
  const int16_t st = RavEISInputBayerBase::CloseSequentialRead();
  // The plane decoders only move forward, so the next pass needs new ones to start from the first
  // row. m_whole is kept and serves later passes without another decode.
  m_planeDecoders.reset();
  return st;
}

// Delivers n pixels of one row as three 16-bit samples each, from the source that fits the coding,
// and then linearises them in place. Codings 5, 6, 11 and 30 need OpenSequentialRead to have
// succeeded first.
int16_t RavEISInputBayerX3F::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line || pixelFormat != 48) return -2;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t w = imageRect.Width();
  // Writing the test as x0 > w - n avoids the sum x0 + n, which could overflow.
  if (n < 1 || x0 < 0 || x0 > w - n || row < 0 || row >= imageRect.Height()) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  if (m_coding == 30) {
    if (!m_planeDecoders || m_line.GetCount() < int64_t{w} * 3) return -1;
    // Moves all three planes on by one row, so they stay in step. With a destination the samples
    // land in m_line, plane k starting at k * w; with null the row is decoded and dropped, which
    // is how earlier rows are skipped.
    auto onPlanes = [&](uint16_t* destination) -> int16_t {
      for (int k = 0; k < 3; ++k) {
        if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(m_savedPositions[k])) != 0) return -1;
        const bool ok = destination ? m_planeDecoders[k].DecodeRows(destination + int64_t{k} * w, x0, n)
                                    : m_planeDecoders[k].DecodeRows(nullptr, 0, -1);
        if (!ok) return -1;
        m_savedPositions[k] = storage->GetPosition();
      }
      return 0;
    };
    // A result of 1 is passed on unchanged, and other failures become -1.
    int16_t st = RavESkipRowsTo(m_rowsDecoded, row, GetOuterProgress(), [&] { return onPlanes(nullptr); });
    if (st != 0) return st == 1 ? 1 : -1;
    if (onPlanes(m_line.GetData()) != 0) return -2;
    for (int32_t i = 0; i < n; ++i) {
      // Plane 0 goes to the last output channel and plane 2 to the first, the same reversal as in
      // the Huffman decoder.
      out[3 * i] = m_line[2 * w + x0 + i];
      out[3 * i + 1] = m_line[w + x0 + i];
      out[3 * i + 2] = m_line[x0 + i];
    }
    ++m_rowsDecoded;
  } else if (m_coding == 5 || m_coding == 6 || m_coding == 11) {
    if (!m_whole.GetData()) return -1;
    const int64_t first = (int64_t{row} * m_width + x0) * 3;
    if (first + int64_t{n} * 3 > m_whole.GetCount()) return -1;
    std::memcpy(out, m_whole.GetData() + first, static_cast<size_t>(n) * 6);
  } else {
    // Uncompressed pixels take 6 bytes, so with a width of 2688 row 1 starts 16128 bytes after
    // m_dataOffset.
    const int16_t st =
        RavEReadAt(storage, m_dataOffset + (int64_t{row} * w + x0) * 6, out, int64_t{n} * 6);
    if (st != 0) return st;
  }
  // The tables apply to all codings alike. If OpenInternal could not build them they are empty and
  // the samples stay as decoded, which matches the white level it set for that case.
  if (m_tables[0].GetCount() > 0 && m_tables[1].GetCount() > 0 && m_tables[2].GetCount() > 0) {
    for (int32_t i = 0; i < n; ++i) {
      out[3 * i] = TableAt(2, out[3 * i]);
      out[3 * i + 1] = TableAt(1, out[3 * i + 1]);
      out[3 * i + 2] = TableAt(0, out[3 * i + 2]);
    }
  }
  return 0;
}

// The linearisation tables are left in place on purpose of reuse: LinearizationFor takes them up
// again when the same model and levels are opened next.
int16_t RavEISInputBayerX3F::CloseInternal() {
  m_line.Free();
  m_whole.Free();
  return 0;
}

int16_t RavEISInputBayerX3F::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  RavZTiffExifSigma* sigma = AsSigma(exif);
  // The base has the first say. The file's own JPEG is tried when the base succeeded but left out
  // empty, and when flags has no bit of 0xF00F1 and at least one of 0xF00700.
  if (st != 0 || !out || *out || !sigma || !storage || (flags & 0xF00F1) || !(flags & 0xF00700)) return st;
  const int64_t offset = sigma->GetJpegOffset();
  // A negative offset means there is no JPEG to offer; the call still succeeds and out stays
  // empty.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerX3F::GetFormatName(RavZString* out) {
  if (out) *out = "X3F";
}

bool RavEISInputBayerX3F::CheckHeader(const uint8_t* bytes, int64_t length) {
  // The parser is given a fixed block of 232 bytes, so a shorter input is refused before the copy
  // could read past its end.
  if (!bytes || length < 232) return false;
  uint8_t head[232];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifSigma::CheckX3FHeader(head, sizeof head);
}

// The value is written on success alone, so a failed probe leaves the caller's variable as it was.
bool RavEISInputBayerX3F::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifSigma::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}
