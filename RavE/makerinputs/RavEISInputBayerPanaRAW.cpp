// The Panasonic input: opening from the Panasonic tags, the four codings and
// the block code.
#include "RavE/makerinputs/RavEISInputBayerPanaRAW.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Opens a raw image from its maker tags and delivers its rows in one of four codings. OpenInternal
// gathers white balance, presets, black levels and lens curves in a local raw info, and stores the
// data offset, byte order and coding in members. GetLineInternal checks the request and branches
// on that coding: plain 16-bit words, blocks of ten samples through ReadCoding2, or blocks of
// fourteen through ReadBlocks and DecodeBlock. The block readers share buffers that are allocated
// on first use for one image width, so they are freed on each open. MakeEmbeddedImage separately
// finds a JPEG in the same storage when the base class has none.
RavZTiffExifPanasonic* AsPanasonic(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifPanasonic::kClassType
             ? dynamic_cast<RavZTiffExifPanasonic*>(exif)
             : nullptr;
}

// A 16-bit value of a byte record in the file's byte order.
int32_t PanaU16(const std::vector<uint8_t>& b, size_t at, bool bigEndian) {
  // The caller must have checked that at + 1 lies inside the record. Bytes 0x12 0x34 give 0x1234
  // in big-endian order and 0x3412 otherwise.
  return bigEndian ? b[at] << 8 | b[at + 1] : b[at] | b[at + 1] << 8;
}
// Going through 16 bits brings the sign back: 65436 becomes -100.
int32_t PanaS16(const std::vector<uint8_t>& b, size_t at, bool bigEndian) {
  return static_cast<int16_t>(static_cast<uint16_t>(PanaU16(b, at, bigEndian)));
}

// Preset slots the presets fill and the fourth values (tints) of slots 0,
// 1, 2 and 6 by model.
void PanaFourthValues(int32_t d, double tint[4]) {
  // Index 3 holds the tint of slot 6, the others that of their own slot, which is the mapping
  // tintIndex follows in OpenInternal.
  tint[0] = 0.003;
  tint[1] = tint[2] = tint[3] = 0.0;
  if (d == 15 || d == 16 || d == 18) {
    tint[0] = 0.0;
    tint[1] = tint[2] = 0.003;
  } else if (d == 17) {
    tint[0] = tint[1] = tint[2] = 0.003;
    tint[3] = 0.002;
  } else if (d == 28) {
    tint[0] = tint[1] = tint[2] = tint[3] = 0.003;
  }
}

// Reads n bits from the top of a 128-bit number held as two 64-bit halves,
// starting pos bits below its most significant bit.
uint32_t PanaBits(uint64_t hi, uint64_t lo, int32_t pos, int32_t n) {
  // Position 0 is bit 63 of hi and position 64 is bit 63 of lo, so a field may run across both
  // halves. pos + n must not pass 128, as the bit index would turn negative.
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t bit = 127 - (pos + i);
    const uint64_t word = bit >= 64 ? hi : lo;
    v = v << 1 | static_cast<uint32_t>(word >> (bit & 63) & 1);
  }
  return v;
}

}  // namespace

RavEISInputBayerPanaRAW::RavEISInputBayerPanaRAW() {
  RavZTiffExifPanasonic parser;
  SetTiffExif(&parser);
}

RavEISInputBayerPanaRAW::~RavEISInputBayerPanaRAW() { CloseStorage(); }

RavEISInputBayerPanaRAW* RavEISInputBayerPanaRAW::CreateInstance() { return new (std::nothrow) RavEISInputBayerPanaRAW; }

// The result is null for a null stage and for a stage of another class, so the caller has to test
// it.
RavEISInputBayerPanaRAW* RavEISInputBayerPanaRAW::FromServer(RavEImageServer* stage) {
  return stage && stage->GetClassID() == RAVE_CLASSID_INPUT_PANARAW ? dynamic_cast<RavEISInputBayerPanaRAW*>(stage)
                                                                    : nullptr;
}

void RavEISInputBayerPanaRAW::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// Tags that decide how the samples are read or balanced fail the open; defects, presets, black
// levels and sensor size are left out when they cannot be read.
int16_t RavEISInputBayerPanaRAW::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                              RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                              RavEImageInfo* info) {
  // The block readers allocate only when a buffer is empty, so one kept from a narrower image
  // would fail their size checks.
  m_samples.Free();
  m_blockBytes.Free();
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  int16_t status = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (status != 0) return status;
  RavZTiffExifPanasonic* pana = AsPanasonic(info->GetTiffExif());
  if (!pana) return -1;
  const int32_t d = pana->GetModelIndex();
  // Index 0 is let through and marked as an unknown model.
  if (d < 0 || (d >= 29 && d <= 32)) return -1;
  m_knownModel = d != 0 ? 1 : 0;
  double tint[4];
  PanaFourthValues(d, tint);

  const int32_t w = pana->GetWidth();
  const int32_t h = pana->GetHeight();
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  RavZRect valid;
  const int16_t validStatus = pana->GetValidRect(valid);
  // When the tags give no valid area the whole image stands in, and the crop is still taken before
  // the failure is returned below.
  m_validRect = validStatus == 0 ? RavEClipToImage(valid, image) : image;
  RavZRect crop;
  pana->GetCropRect(crop);
  if (!crop.IsEmpty()) SetCropRect(&crop);
  if (validStatus != 0) return validStatus;

  // Everything is collected in this local copy and handed over by the last statement, so an
  // earlier return leaves the raw info in info without these changes.
  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  std::vector<uint16_t> values;
  int32_t bytes = 0;
  // The first word counts the pairs that follow, so 2 pairs need exactly 4 * 2 + 2 = 10 bytes.
  // With any other length the defect list is left out.
  if (pana->GetTagValues(31, values, bytes) == 0 && !values.empty() &&
      bytes == 4 * int64_t{values[0]} + 2) {
    RavZPixelDefects defects;
    for (size_t i = 0; i < values[0]; ++i) defects.Add(values[1 + 2 * i], values[2 + 2 * i]);
    raw.m_defects.SetDefects(&defects);
  }
  raw.m_ints.SetInts(0, 0);

  std::string version;
  pana->GetVersion(version);
  const bool v0100 = version == "0100";
  // Versions beginning with 02 or 03 share one tag layout and 0100 has another. Any other version
  // ends in -1 further down.
  const bool v02 = version.size() >= 2 && (version.compare(0, 2, "02") == 0 || version.compare(0, 2, "03") == 0);
  if (v0100) {
    raw.m_exposureScale.SetValue(1.0);
    int32_t r = 0, b = 0;
    const int16_t sr = pana->GetTagValue(17, r);
    const int16_t sb = pana->GetTagValue(18, b);
    if (sr != 0) status = sr;
    else if (sb != 0) status = sb;
    // The two gains are stored in 256ths, so a red value of 512 means 2.0.
    if (status == 0) raw.m_wbAsShot.Set(r / 256.0, b / 256.0, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  } else if (v02) {
    int32_t r = 0, g = 0, b = 0;
    for (const auto& [tag, out] : {std::pair<uint16_t, int32_t*>{36, &r}, {37, &g}, {38, &b}}) {
      const int16_t s = pana->GetTagValue(tag, *out);
      // The first failure is kept while the loop goes on to the remaining tags.
      if (s != 0 && status == 0) status = s;
    }
    // With r = 600, g = 300 and b = 450 the gains are 2.0 and 1.5 and the exposure scale is 300 /
    // 256 = 1.171875. A zero green is no failure: balance and scale stay as they were.
    if (status == 0 && g != 0) {
      raw.m_wbAsShot.Set(static_cast<double>(r) / g, static_cast<double>(b) / g, raw.m_wbAsShot.m_kelvin,
                         raw.m_wbAsShot.m_tint);
      raw.m_exposureScale.SetValue(g / 256.0);
    }
  } else {
    raw.m_exposureScale.SetValue(1.0);
    raw.m_wbAsShot.Set(1.0, 1.0, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
    return -1;
  }
  // An earlier failure ends the open: the lens steps below must not turn
  // an unreadable balance into a successful open.
  if (status != 0) return status;

  // Three words an entry after the count: a code, then red and blue in 256ths. Two entries
  // therefore take 14 bytes.
  if (v0100 && pana->GetTagValues(19, values, bytes) == 0 && !values.empty() && values[0] != 0 &&
      bytes == 6 * int64_t{values[0]} + 2) {
    for (size_t i = 0; i < values[0]; ++i) {
      const uint16_t ls = values[1 + 3 * i];
      // Codes without a slot are skipped. If a code comes twice the later entry overwrites the
      // earlier, and the slot's kelvin and tint are kept.
      const int slot = ls == 3 ? 6 : ls == 4 ? 7 : ls == 9 ? 0 : ls == 10 ? 1 : -1;
      if (slot < 0) continue;
      RavERawInfoPreset& p = raw.m_presets[slot];
      p.m_wb.Set(values[2 + 3 * i] / 256.0, values[3 + 3 * i] / 256.0, p.m_wb.m_kelvin, p.m_wb.m_tint);
      p.m_value.SetValue(1.0);
    }
  }
  if (v02 && pana->GetTagValues(39, values, bytes) == 0 && !values.empty() && values[0] != 0 &&
      bytes == 8 * int64_t{values[0]} + 2) {
    for (size_t i = 0; i < values[0]; ++i) {
      // Four words an entry: code, red, green, blue. The entry 9, 512, 256, 384 fills slot 0 with
      // gains 2.0 and 1.5, 5500 kelvin, tint[0] and the value 1.0.
      const uint16_t* e = values.data() + 1 + 4 * i;
      int slot = -1, tintIndex = 0;
      double kelvin = 0;
      switch (e[0]) {
        case 3: slot = 6; kelvin = 3200.0; tintIndex = 3; break;
        case 9: slot = 0; kelvin = 5500.0; tintIndex = 0; break;
        case 10: slot = 1; kelvin = 6300.0; tintIndex = 1; break;
        case 11: slot = 2; kelvin = 7500.0; tintIndex = 2; break;
        default: break;
      }
      // A zero green has no ratio: the entry is left out.
      if (slot < 0 || e[2] == 0) continue;
      RavERawInfoPreset& p = raw.m_presets[slot];
      p.m_wb.Set(static_cast<double>(e[1]) / e[2], static_cast<double>(e[3]) / e[2], kelvin, tint[tintIndex]);
      p.m_value.SetValue(e[2] / 256.0);
    }
  }
  int32_t b30 = 0, b29 = 0, b28 = 0;
  // All three tags must be readable, or the levels stay as they were. Tag 29 serves both middle
  // channels.
  if (pana->GetTagValue(30, b30) == 0 && pana->GetTagValue(29, b29) == 0 && pana->GetTagValue(28, b28) == 0)
    raw.m_blackLevels.Set(static_cast<uint16_t>(b30), static_cast<uint16_t>(b29), static_cast<uint16_t>(b29),
                          static_cast<uint16_t>(b28));
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  m_bigEndian = pana->IsBigEndian() ? 1 : 0;
  m_dataOffset = pana->GetDataOffset();
  const int32_t pattern = pana->GetPatternCode();
  // A negative code leaves the pattern that was set before.
  if (pattern >= 0) m_pattern = pattern;
  m_coding = pana->GetCoding();
  // A coding tag that is there but unreadable leaves the layout unknown.
  if (m_coding < 0) return -1;

  if (m_coding == 4) {
    std::vector<uint8_t> rec;
    // This coding cannot be opened without the record. The 32 bytes cover the highest offset read
    // from it, 24 and 25.
    if (pana->GetTagBytes(281, rec) != 0 || rec.size() < 32) return -1;
    const bool be = m_bigEndian != 0;
    if (rec[14] != 0 && rec[14] != 1) return -1;
    // A 0 in this byte means there is no curve, and the open goes on without one.
    if (rec[14] == 1) {
      // The signed words become fractions from -1 up to just below 1.
      double a = PanaS16(rec, 10, be) / 32768.0;
      const double b = PanaS16(rec, 16, be) / 32768.0;
      const double c = PanaS16(rec, 8, be) / 32768.0;
      const double dd = PanaS16(rec, 22, be) / 32768.0;
      if ((d == 19 || d == 21 || d == 24) && a > 0) a = 0;
      std::vector<_RAVZVECTOR2> points = {{0.0, 0.0}};
      double last = 0;
      for (int i = 1; i <= 100; ++i) {
        // The curve is stored against the computed radius g, not against r. With a = 0.25 and the
        // other coefficients 0, r = 0.04 gives g = 0.032 and the value 0.008 / 0.032 = 0.25.
        const double r = 0.04 * i;
        const double r2 = r * r;
        const double g = r * (1 + b * r2 + c * r2 * r2 + dd * r2 * r2 * r2) / (1 + a);
        // An a of -1 makes the divisor zero, and the finite test then ends the curve. A radius
        // that stops rising ends it too, since the points must go up in g.
        if (!std::isfinite(g) || !(g > last)) break;
        points.push_back({g, (r - g) / g});
        last = g;
        // Tested after the push, so the curve keeps one point beyond 2.
        if (g > 2) break;
      }
      RavZCurve curve;
      if (curve.SetPoints(points.data(), static_cast<int32_t>(points.size()), false) == 0)
        raw.m_distortion.Set(&curve, 2.0 * PanaU16(rec, 24, be), false, false);
    }
    // The record buffer is used again here, so the distortion values have to be read before this
    // call. The highest offset used below is 59, within the 64 bytes required. Without this record
    // the open still succeeds.
    if (pana->GetTagBytes(283, rec) == 0 && rec.size() >= 64 && rec[29] == 1) {
      const RavZRect& c = m_cropRect.IsEmpty() ? image : m_cropRect;
      // Half the diagonal of the crop, or of the image when there is no crop: 2500 for 4000 x
      // 3000.
      const double u = std::sqrt(double(c.Width()) * c.Width() + double(c.Height()) * c.Height()) / 2;
      if (u > 0) {
        // The k-th entries of the three tables belong together: a position, its red value and its
        // blue value.
        const size_t px[4] = {34, 32, 8, 22}, qx[4] = {24, 46, 16, 52}, sx[4] = {54, 20, 40, 58};
        _RAVZVECTOR2 red[5] = {{0, 0}}, blue[5] = {{0, 0}};
        for (int k = 0; k < 4; ++k) {
          const double x = PanaU16(rec, px[k], be) / u;
          // With u = 2500 a position of 1250 becomes 0.5, and a stored -500 becomes 0.0002, the
          // division turning the sign.
          red[k + 1] = {x, PanaS16(rec, qx[k], be) / (-1000 * u)};
          blue[k + 1] = {x, PanaS16(rec, sx[k], be) / (-1000 * u)};
        }
        RavZCurve rc, bc;
        if (rc.SetPoints(red, 5, false) == 0 && bc.SetPoints(blue, 5, false) == 0) raw.m_curvePairs[0].Set(&rc, &bc);
      }
    }
  }
  if (d == 18) raw.m_modelText = "DMC-FX150";
  if (d == 23) raw.m_modelText = "DMC-FZ38";
  double sw = 0, sh = 0;
  if (pana->GetSensorSize(sw, sh) == 0) raw.m_sensorSizeMM.SetPair(sw, sh);
  return info->SetRawInfo(&raw);
}

// The buffers go whatever the base returns; the next row read allocates them again.
int16_t RavEISInputBayerPanaRAW::CloseSequentialRead() {
  const int16_t st = RavEISInputBayerBase::CloseSequentialRead();
  m_samples.Free();
  m_blockBytes.Free();
  return st;
}

int16_t RavEISInputBayerPanaRAW::CloseInternal() {
  m_samples.Free();
  return 0;
}

// Each chunk of 16384 bytes is stored with its two parts exchanged: logical bytes 0 to 8199 lie at
// 8184 to 16383, and 8200 to 16383 lie at 0 to 8183. A run is contiguous only between these
// turning points, which ReadBlocks respects.
int64_t RavEISInputBayerPanaRAW::ChunkPosition(int64_t dataOffset, int64_t p) {
  return (p % 16384) < 8200 ? dataOffset + p + 8184 : dataOffset + p - 8200;
}

// The block is one 128-bit number with byte 15 on top. It holds two samples, then four groups of a
// 2-bit code and three samples. Samples are predicted from the one two places back, the same
// parity. At most two fields take 12 bits and the others 8, so the longest block uses 14 * 8 + 2 *
// 4 + 4 * 2 = 128 bits.
void RavEISInputBayerPanaRAW::DecodeBlock(const uint8_t block[16], uint16_t out[14]) {
  uint64_t lo = 0, hi = 0;
  for (int i = 7; i >= 0; --i) {
    lo = lo << 8 | block[i];
    hi = hi << 8 | block[8 + i];
  }
  // Indexed by a group's code: the offset taken from the prediction, the modulus for its
  // remainder, and the scale of the 8-bit difference.
  static constexpr int32_t kBase[4] = {128, 256, 512, 2048};
  static constexpr int32_t kModulus[4] = {1, 2, 4, 16};
  static constexpr int32_t kShift[4] = {0, 1, 2, 4};
  int32_t pos = 0;
  bool seen[2] = {false, false};
  int32_t value[14] = {};
  bool zero[14] = {};
  // Reads the field of sample k: zero, absolute (first non-zero of its
  // parity) or a difference; writes whether it was absolute.
  auto field = [&](int32_t k, bool& absolute) {
    absolute = false;
    // The 8 bits are only looked at here. An absolute value is read again from the same position
    // with 12 bits, so one below 16 cannot be told from a zero sample.
    const uint32_t v8 = PanaBits(hi, lo, pos, 8);
    if (v8 == 0) {
      pos += 8;
      zero[k] = true;
      return 0u;
    }
    // Zero samples do not set the mark, so the first non-zero one of a parity is absolute even
    // late in the block.
    if (!seen[k & 1]) {
      seen[k & 1] = true;
      absolute = true;
      const uint32_t v12 = PanaBits(hi, lo, pos, 12);
      pos += 12;
      return v12;
    }
    pos += 8;
    return v8;
  };
  // The first two samples have no code before them and need none: each is zero or the first of its
  // parity.
  for (int32_t k = 0; k < 2; ++k) {
    bool absolute = false;
    value[k] = static_cast<int32_t>(field(k, absolute));
  }
  for (int32_t g = 0; g < 4; ++g) {
    const int32_t c = static_cast<int32_t>(PanaBits(hi, lo, pos, 2));
    pos += 2;
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t k = 2 + 3 * g + j;
      bool absolute = false;
      const int32_t f = static_cast<int32_t>(field(k, absolute));
      const int32_t p = value[k - 2];
      // The prediction is carried on for the next sample of this parity, while the zero mark makes
      // the output 0.
      if (zero[k]) {
        value[k] = p;
      } else if (absolute) {
        value[k] = f;
      } else {
        // With code 1, a prediction of 1000 and a field of 144, the value is 744 + 288 = 1032.
        int32_t base = p - kBase[c];
        // The remainder is taken twice because % keeps the sign of a negative number. With code 3
        // and a prediction of 1000, -1048 leaves 8, so a field of 60 gives 8 + 960 = 968.
        if (base < 0 || c == 3) base = ((base % kModulus[c]) + kModulus[c]) % kModulus[c];
        value[k] = base + (f << kShift[c]);
      }
    }
  }
  for (int32_t k = 0; k < 14; ++k) {
    // Values below 15 stay 0 rather than wrapping to bright dots.
    out[k] = zero[k] ? 0 : static_cast<uint16_t>(std::clamp(value[k] - 15, 0, 65535));
  }
}

// Blocks of ten 12-bit samples run on through the image without regard to row ends, so i0 is a
// sample index from the start of the image.
int16_t RavEISInputBayerPanaRAW::ReadCoding2(RavZStorage* storage, uint16_t* out, int64_t i0, int32_t n) {
  const int32_t w = m_imageRect.Width();
  // One block more than a row of blocks: a row that does not start on a
  // block boundary spans it.
  const int64_t blocks = (int64_t{w} + 9) / 10 + 1;
  if (blocks * 16 > INT32_MAX) return -1;
  if (!m_blockBytes.GetData() && !m_blockBytes.Alloc(static_cast<int32_t>(blocks * 16), true)) return -1;
  const int64_t first = i0 / 10;
  // For i0 = 25 and n = 20 this gives blocks 2 to 4, that is samples 20 to 49.
  const int64_t count = (i0 + n + 9) / 10 - first;
  if (count * 16 > m_blockBytes.GetCount()) return -1;
  const int16_t st = RavEReadAt(storage, m_dataOffset + 16 * first, m_blockBytes.GetData(), count * 16);
  if (st != 0) return st;
  const uint8_t* b = m_blockBytes.GetData();
  const bool be = m_bigEndian != 0;
  int32_t done = 0;
  for (int64_t k = 0; k < count && done < n; ++k, b += 16) {
    uint64_t lo = 0, hi = 0;
    // Each half is built from four 16-bit words, the first lowest. The file's byte order applies
    // inside a word and not to the order of the words.
    for (int i = 3; i >= 0; --i) {
      const uint16_t wl = static_cast<uint16_t>(be ? b[2 * i] << 8 | b[2 * i + 1] : b[2 * i] | b[2 * i + 1] << 8);
      const uint16_t wh =
          static_cast<uint16_t>(be ? b[8 + 2 * i] << 8 | b[9 + 2 * i] : b[8 + 2 * i] | b[9 + 2 * i] << 8);
      lo = lo << 16 | wl;
      hi = hi << 16 | wh;
    }
    // Only the first block can begin in the middle; later ones start at sample 0.
    for (int32_t j = k == 0 ? static_cast<int32_t>(i0 % 10) : 0; j < 10 && done < n; ++j) {
      const int32_t bit = 12 * j;
      uint32_t v = 0;
      // Samples 0 to 4 lie in the low half and 6 to 9 in the high one. Sample 5 starts at bit 60
      // and joins four bits of lo with eight of hi.
      if (bit + 12 <= 64) {
        v = static_cast<uint32_t>(lo >> bit) & 0xFFF;
      } else if (bit >= 64) {
        v = static_cast<uint32_t>(hi >> (bit - 64)) & 0xFFF;
      } else {
        v = static_cast<uint32_t>((lo >> bit) | (hi << (64 - bit))) & 0xFFF;
      }
      out[done++] = static_cast<uint16_t>(v);
    }
  }
  return 0;
}

int16_t RavEISInputBayerPanaRAW::ReadBlocks(RavZStorage* storage, uint16_t* out, int32_t row, int32_t x0, int32_t n,
                                            int32_t width) {
  // Here each row starts on a new block. A width of 4000 takes 286 blocks, which is 4576 bytes and
  // 4004 samples, the last four being padding.
  const int64_t k = (int64_t{width} + 13) / 14;
  if (k * 16 > INT32_MAX || k * 14 > INT32_MAX) return -1;
  if (!m_blockBytes.GetData() && !m_blockBytes.Alloc(static_cast<int32_t>(k * 16), true)) return -1;
  if (!m_samples.GetData() && !m_samples.Alloc(static_cast<int32_t>(k * 14), true)) return -1;
  if (m_blockBytes.GetCount() < k * 16 || m_samples.GetCount() < k * 14) return -1;
  uint8_t* bytes = m_blockBytes.GetData();
  const int64_t rowStart = int64_t{row} * k * 16;
  if (m_coding == 3) {
    const int16_t st = RavEReadAt(storage, m_dataOffset + rowStart, bytes, k * 16);
    if (st != 0) return st;
  } else {
    // Pieces that do not cross a chunk's turning points (0 and 8200).
    int64_t done = 0;
    while (done < k * 16) {
      const int64_t p = rowStart + done;
      const int64_t q = p % 16384;
      // Row 1 of that width starts at byte 4576: a piece of 3624 bytes reaches 8200, and a second
      // of 952 completes the row from the chunk's other part.
      const int64_t limit = q < 8200 ? 8200 - q : 16384 - q;
      const int64_t piece = std::min(limit, k * 16 - done);
      const int16_t st = RavEReadAt(storage, ChunkPosition(m_dataOffset, p), bytes + done, piece);
      if (st != 0) return st;
      done += piece;
    }
  }
  uint16_t* samples = m_samples.GetData();
  for (int64_t i = 0; i < k; ++i) DecodeBlock(bytes + 16 * i, samples + 14 * i);
  // The whole row is decoded even for a narrow request, and the wanted samples are cut out here.
  // GetLineInternal has checked that x0 + n stays within the width.
  std::memcpy(out, samples + x0, static_cast<size_t>(n) * sizeof(uint16_t));
  return 0;
}

int16_t RavEISInputBayerPanaRAW::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                                 const RavZRect& imageRect, const RavZRect& requestRect,
                                                 const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                                 int32_t row) {
  if (!line) return 0;
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerPanaRAW::GetLineInternal()");
  const int32_t w = imageRect.Width();
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  if (n < 1 || x0 < 0 || x0 > w - n || row < 0 || row >= imageRect.Height() || m_dataOffset < 0) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  // Computed in 64 bits, as the sample index of a large image can pass the range of an int.
  const int64_t i0 = int64_t{row} * w + x0;
  switch (m_coding) {
    case 1: {
      const int16_t st = RavEReadAt(storage, m_dataOffset + 2 * i0, out, int64_t{n} * 2);
      if (st != 0) return st;
      // The swap has to come before the shift, which would otherwise drop bits from the wrong
      // byte.
      RavESwapWordsIf(out, n, RavEWordsNeedSwap(m_bigEndian != 0));
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(out[i] >> 4);
      return 0;
    }
    case 2:
      return ReadCoding2(storage, out, i0, n);
    case 3:
    case 4:
      return ReadBlocks(storage, out, row, x0, n, w);
    default:
      return -2;
  }
}

int16_t RavEISInputBayerPanaRAW::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                                   int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  RavZTiffExifPanasonic* pana = AsPanasonic(exif);
  // The base result stands if it failed or already produced an image; the JPEG named by the tags
  // is tried after that.
  if (st != 0 || !out || *out || !pana || !storage) return st;
  int64_t offset = -1;
  if (flags & 0xF00F1) {
    offset = pana->GetJpegOffset();
    // The range test comes before the cast, which could otherwise cut the offset short.
    if (offset >= 0 && offset <= RAVZ_STG_MAX &&
        RavZStorage::SeekTo(storage, static_cast<LONG>(offset), RAVZ_SEEK_SET) == 0) {
      RavZTiffExif embedded;
      if (embedded.Read(storage) == 0 && embedded.GetIFDCount() > 1) {
        const int32_t thumb = embedded.GetJPEGInterchangeFormat(1);
        // The thumbnail's offset counts from the TIFF header inside the JPEG: a base of 1012 and
        // an offset of 5000 give 6012. If no thumbnail is found, the offset of the whole JPEG is
        // kept.
        if (thumb > 0) offset = int64_t{static_cast<uint32_t>(embedded.GetTiffBaseOffset())} + thumb;
      }
    }
  } else if (flags & 0xF00700) {
    offset = pana->GetJpegOffset();
  }
  // Finding no JPEG is not an error: the status is 0 and the holder stays empty.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerPanaRAW::GetFormatName(RavZString* out) {
  if (out) *out = "RAW";
}

bool RavEISInputBayerPanaRAW::CheckHeader(const uint8_t* bytes, int64_t length) {
  return RavZTiffExifPanasonic::CheckHeader(bytes, length);
}

// On failure the caller's value is left as it was.
bool RavEISInputBayerPanaRAW::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifPanasonic::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}
