// The Nikon parser: model codes, raw SubIFD, the note's tags, decode
// parameters, gains and the camera-data end.
#include "RavZ/makernote/RavZTiffExifNikon.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include <cstdio>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

constexpr uint16_t kNikonTagISO = 0x0002;
constexpr uint16_t kNikonTagPreview = 0x0011;
constexpr uint16_t kNikonTagWBLevels = 0x000C;
constexpr uint16_t kNikonTagSerial = 0x001D;
constexpr uint16_t kNikonTagColorSpace = 0x001E;
constexpr uint16_t kNikonTagISOInfo = 0x0025;
constexpr uint16_t kNikonTagLensType = 0x0083;
constexpr uint16_t kNikonTagLens = 0x0084;
constexpr uint16_t kNikonTagCurve = 0x008C;
constexpr uint16_t kNikonTagCompression = 0x0093;
constexpr uint16_t kNikonTagLinearization = 0x0096;
constexpr uint16_t kNikonTagShutterCount = 0x00A7;
constexpr uint16_t kNikonTagValue304 = 0x0304;
constexpr uint16_t kNikonTagCapture = 0x0E01;

const RavZTiffExifTagName kNikonTagNames[] = {
    {0x0001, "MakerNoteVersion"}, {0x0002, "ISO"},           {0x0011, "PreviewIFD"},           {0x000C, "WB_RBLevels"},   {0x001D, "SerialNumber"},
    {0x001E, "ColorSpace"},       {0x0025, "ISOInfo"},       {0x0083, "LensType"},      {0x0084, "Lens"},
    {0x008C, "NEFCurve1"},        {0x0093, "NEFCompression"}, {0x0096, "NEFLinearizationTable"},
    {0x0097, "ColorBalance"},     {0x00A7, "ShutterCount"},  {0x0304, "PaddedRowLimit"},
    {0x0E01, "NikonCaptureData"}, {0, nullptr},
};

// The colour balance of tag 151 is scrambled with two key tables that no
// public description gives: a stand-in that finds no balance there.
int16_t NikonColorBalance_stub() { return -1; }

bool NikonLastByteReadable(RavZStorage* storage, int64_t end) {
  if (end < 1 || end - 1 > RAVZ_STG_MAX) return false;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(end - 1), RAVZ_SEEK_SET) != 0) return false;
  uint8_t b = 0;
  return RavZStorage::ReadData(storage, &b, 1) == 0;
}

struct NikonModelName {
  int32_t code;
  const char* text;
};
constexpr NikonModelName kNikonModels[] = {
    {0, "NIKON D1 "},      {1, "NIKON D1X"},     {2, "NIKON D1H"},      {3, "NIKON D2X"},   {4, "NIKON D2H"},
    {5, "NIKON D100 "},    {6, "NIKON D70"},     {7, "NIKON D2Hs"},     {8, "NIKON D50"},   {9, "NIKON D70s"},
    {10, "NIKON D200"},    {11, "NIKON D2Xs"},   {12, "NIKON D80"},     {13, "NIKON D40"},  {14, "NIKON D40X"},
    {15, "NIKON D3"},      {16, "NIKON D300"},   {17, "NIKON D60"},     {18, "NIKON D700"}, {19, "NIKON D90"},
    {20, "NIKON D3X"},     {21, "NIKON D5000"},  {22, "NIKON D300S"},   {23, "NIKON D3000"}, {24, "NIKON D3S"},
    {25, "NIKON D3100"},   {100, "E5000"},       {101, "E5700"},        {102, "E8700"},     {103, "E5400"},
    {104, "E8400"},        {105, "E8800"},       {106, "COOLPIX P6000"},
};

uint32_t NikonWord(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (static_cast<uint32_t>(p[0]) << 8 | p[1]) : (static_cast<uint32_t>(p[1]) << 8 | p[0]);
}

}  // namespace

RavZTiffExifNikon::RavZTiffExifNikon() { SetTagNameTable(nullptr); }
RavZTiffExifNikon::RavZTiffExifNikon(const RavZTiffExif& plain) : RavZTiffExifWithMakerNote(plain) {
  SetTagNameTable(nullptr);
}
RavZTiffExifNikon::RavZTiffExifNikon(const RavZTiffExifNikon& other) = default;

int16_t RavZTiffExifNikon::SetTagNameTable(const RavZTiffExifTagName* table) {
  return RavZTiffExifWithMakerNote::SetTagNameTable(table != nullptr ? table : kNikonTagNames);
}

int32_t RavZTiffExifNikon::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const {
  const int64_t base = static_cast<int64_t>(tiffBase) + valuePosition + 10;
  return base > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(base);
}

bool RavZTiffExifNikon::NoteBytes(uint16_t tag, std::vector<uint8_t>& out) const {
  out.clear();
  RavZTiffExifTag t;
  if (GetMakerNoteTag(&t, tag) != 0 || !t.HasValueBytes()) return false;
  const RavZByteView bytes = t.GetValueBytes();
  out.assign(bytes.data(), bytes.data() + bytes.size());
  return true;
}

RavZTiffExif* RavZTiffExifNikon::Dup() const { return new (std::nothrow) RavZTiffExifNikon(*this); }

RavZTiffExifNikon* RavZTiffExifNikon::Cast(RavZTiffExif* exif) {
  if (!exif || exif->GetClassType() != kClassType) return nullptr;
  return dynamic_cast<RavZTiffExifNikon*>(exif);
}

int32_t RavZTiffExifNikon::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 20 || std::memcmp(bytes, "Nikon", 6) != 0) return -1;
  const bool big = bytes[10] == 'M' && bytes[11] == 'M';
  if (!big && !(bytes[10] == 'I' && bytes[11] == 'I')) return -1;
  m_noteBigEndian = big;
  const uint32_t at = big ? (static_cast<uint32_t>(bytes[14]) << 24 | bytes[15] << 16 | bytes[16] << 8 | bytes[17])
                          : (static_cast<uint32_t>(bytes[17]) << 24 | bytes[16] << 16 | bytes[15] << 8 | bytes[14]);
  if (at > static_cast<uint32_t>(length) - 10) return -1;
  return static_cast<int32_t>(10 + at);
}

int16_t RavZTiffExifNikon::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  const uint8_t head[18] = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
  std::memcpy(destination, head, sizeof head);
  return 0;
}

// --- Model and raw image ------------------------------------------------------------------------

int32_t RavZTiffExifNikon::ModelCodeOf(const char* model) {
  if (!model) return -1;
  for (const NikonModelName& m : kNikonModels)
    if (std::strcmp(model, m.text) == 0) return m.code;
  return -1;
}

int32_t RavZTiffExifNikon::GetModelCode() const {
  RavZString model;
  if (GetModel(model, 0) != 0) return -1;
  return ModelCodeOf(model);
}

int32_t RavZTiffExifNikon::GetRawSubIFDIndex() const {
  const int32_t count = GetSubIFDCount();
  if (count < 2) return 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t c = GetSubIFDCompression(i);
    if (c == 1 || c == 34713) return i;
  }
  return GetModelCode() == 6 ? 1 : 0;
}

int32_t RavZTiffExifNikon::GetRawDataKind() const {
  const int32_t n = GetRawSubIFDIndex();
  const int32_t bits = GetSubIFDBitsPerSample(n);
  const int32_t compression = GetSubIFDCompression(n);
  if (compression == 1 || compression == -1) {
    if (bits == 12) return 0;
    if (bits == 14) return 4;
    return -1;
  }
  if (compression != 34713) return -1;
  RavZBufferINT32U strips;
  if (GetSubIFDStripOffsets(strips, n) != 0 || strips.GetValidCount() != 1) return -1;
  int32_t type = -1;
  if (GetMakerNoteTagLong(type, 0, kNikonTagCompression) != 0) type = -1;
  if (type != 1 && type != 3 && type != 4) {
    const int32_t model = GetModelCode();
    RavZTiffExifTag capture;
    if ((model == 15 || model == 16 || model == 22) && GetMakerNoteTag(&capture, kNikonTagCapture) != 0) return -2;
    type = 1;
  }
  if (type == 3) return bits == 14 ? 6 : 3;
  if (type == 4) return bits == 14 ? 5 : 2;
  // Type 1: rows padded to 16-byte groups of ten samples when the strip
  // holds exactly that many bytes and the camera's limit value allows.
  RavZBufferINT32U counts;
  const int32_t width = GetSubIFDImageWidth(n), height = GetSubIFDImageLength(n);
  if (GetValue304() > 199 && width > 0 && height > 0 && GetSubIFDStripByteCounts(counts, n) == 0 &&
      counts.GetValidCount() == 1) {
    const int64_t line = (static_cast<int64_t>(width) * 12 + 7) / 8;
    const int64_t padded = static_cast<int64_t>(height) * ((line + 14) / 15) * 16;
    if (padded == static_cast<int64_t>(counts[0])) return 1;
  }
  return 2;
}

double RavZTiffExifNikon::GetExposureGainFactor() const {
  const int32_t model = GetModelCode();
  double gain = 1.0;
  if (model >= 15 && model <= 25) {
    gain = 2.0;
    if (model == 17) gain = 1.0;
    if (model == 23) gain = std::sqrt(2.0);
    if (model == 24) gain = std::pow(2.0, 0.67);
  }
  // The ISO expansion of the ISO information (tag 37, bytes 4 and 5 in the
  // note's order) lowers the exposure for the "Hi" settings; bytes 1 and 2
  // must be zero (no other layout is known).
  double factor = 1.0;
  std::vector<uint8_t> info;
  if (NoteBytes(kNikonTagISOInfo, info) && info.size() >= 6 && info[1] == 0 && info[2] == 0) {
    const uint32_t expansion = NikonWord(info.data() + 4, GetMakerNoteByteOrder());
    switch (expansion) {
      case 0x101: factor = 0.7937; break;
      case 0x102: factor = 0.7071; break;
      case 0x103: factor = 0.627; break;
      case 0x104: factor = 0.5; break;
      default: break;
    }
  }
  return gain * factor;
}

int16_t RavZTiffExifNikon::GetWBScales(double& red, double& blue, double& green) const {
  RavZTiffExifTag t;
  double r = 0, b = 0;
  if (GetMakerNoteTag(&t, kNikonTagWBLevels) == 0 && t.GetCount() >= 2 && t.GetDoubleValue(r, 0) == 0 &&
      t.GetDoubleValue(b, 1) == 0 && r > 0 && b > 0 && std::isfinite(r) && std::isfinite(b)) {
    red = r;
    blue = b;
    green = 1.0;
    return 0;
  }
  return NikonColorBalance_stub();
}

int16_t RavZTiffExifNikon::GetBlackLevels(uint16_t out[4]) const {
  if (!out) return -1;
  std::memset(out, 0, 4 * sizeof(uint16_t));
  return 0;
}

int16_t RavZTiffExifNikon::GetDefaultColorParam(RavZMatrix3& out) const {
  out.SetIdentity();
  return 0;
}

int32_t RavZTiffExifNikon::GetValue304() const {
  int32_t v = 0;
  return GetMakerNoteTagLong(v, 0, kNikonTagValue304) == 0 ? v : -1;
}

int16_t RavZTiffExifNikon::GetPreviewIFD(RavZStorage* storage, RavZTiffExifIFD& ifd, int32_t& base) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(kNikonTagPreview);
  if (!storage || !t || t->GetCount() != 1) return -1;
  uint32_t offset = 0;
  // A LONG or an IFD offset, held in native order as every value.
  if ((t->GetType() != RAVZ_TIFF_LONG && t->GetType() != 13) ||
      !t->GetValueBytes().readAt(0, RavZByteOrderDetail::kNative, offset) || offset == 0)
    return -1;
  const int64_t at = static_cast<int64_t>(m_offsetBase) + offset;
  const int64_t size = storage->GetSize();
  if (size < 0 || at + 2 > size) return -1;
  RavZTiffExifIFD preview;
  if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(at)) != 0 ||
      preview.Read(storage, GetMakerNoteByteOrder(), static_cast<uint32_t>(m_offsetBase), true, 0, true, 256) != 0 ||
      preview.GetTagCount() == 0)
    return -1;
  ifd = preview;
  base = m_offsetBase;
  return 0;
}

int64_t RavZTiffExifNikon::GetSerialNumber() const {
  RavZTiffExifTag t;
  RavZString text;
  if (GetMakerNoteTag(&t, kNikonTagSerial) != 0 || t.GetASCII(text) != 0) return -1;
  const char* p = text;
  int64_t v = 0;
  bool digits = false;
  for (; p && *p >= '0' && *p <= '9'; ++p) {
    if (v > (INT64_MAX - 9) / 10) return -1;
    v = v * 10 + (*p - '0');
    digits = true;
  }
  return digits ? v : -1;
}

int64_t RavZTiffExifNikon::GetShutterCount() const {
  RavZTiffExifTag t;
  int32_t v = 0;
  if (GetMakerNoteTag(&t, kNikonTagShutterCount) != 0 || t.GetCount() < 1 || t.GetValue(v, 0) != 0) return -1;
  return static_cast<uint32_t>(v);
}

int32_t RavZTiffExifNikon::GetISOSpeedRatings() const {
  const int32_t iso = RavZTiffExifWithMakerNote::GetISOSpeedRatings();
  if (iso > 0) return iso;
  RavZTiffExifTag t;
  int32_t v = 0;
  if (GetMakerNoteTag(&t, kNikonTagISO) == 0 && t.GetCount() >= 2 && t.GetValue(v, 1) == 0 && v > 0) return v;
  return iso;
}

int16_t RavZTiffExifNikon::GetLensName(RavZString& out, bool identifier) {
  RavZTiffExifTag t;
  if (identifier) {
    int32_t type = 0;
    if (GetMakerNoteTag(&t, kNikonTagLensType) == 0 && t.GetValue(type, 0) == 0) {
      out = std::to_string(type).c_str();
      return 0;
    }
    return RavZTiffExifWithMakerNote::GetLensName(out, identifier);
  }
  double v[4] = {};
  if (GetMakerNoteTag(&t, kNikonTagLens) == 0 && t.GetCount() >= 4 && t.GetDoubleValue(v[0], 0) == 0 &&
      t.GetDoubleValue(v[1], 1) == 0 && t.GetDoubleValue(v[2], 2) == 0 && t.GetDoubleValue(v[3], 3) == 0 &&
      v[0] > 0 && v[2] > 0 && std::isfinite(v[0] + v[1] + v[2] + v[3])) {
    char text[96];
    if (v[1] > v[0]) {
      std::snprintf(text, sizeof text, "%g-%gmm f/%g", v[0], v[1], v[2]);
      if (v[3] > v[2]) std::snprintf(text, sizeof text, "%g-%gmm f/%g-%g", v[0], v[1], v[2], v[3]);
    } else {
      std::snprintf(text, sizeof text, "%gmm f/%g", v[0], v[2]);
    }
    out = text;
    return 0;
  }
  return RavZTiffExifWithMakerNote::GetLensName(out, identifier);
}

int32_t RavZTiffExifNikon::GetExifColorSpace() {
  int32_t cs = 0;
  if (GetMakerNoteTagLong(cs, 0, kNikonTagColorSpace) == 0 && (cs == 1 || cs == 2)) return cs;
  if (GetExifTagLong(cs, 0, 40961) != 0) return -1;
  return cs == 1 ? 1 : cs == 65535 ? 2 : -1;
}

// --- Decode parameters ----------------------------------------------------------------------------

int16_t RavZTiffExifNikon::GetDecodeParams(RavZDecompressorNikon::_NikonDecodeParam& out,
                                           int32_t bitsPerSample) const {
  std::vector<uint8_t> bytes;
  const bool big = GetMakerNoteByteOrder();
  if (NoteBytes(kNikonTagLinearization, bytes))
    return DecodeParamsFromBytes(bytes.data(), static_cast<int64_t>(bytes.size()), 2, big, bitsPerSample, out);
  if (NoteBytes(kNikonTagCurve, bytes))
    return DecodeParamsFromBytes(bytes.data(), static_cast<int64_t>(bytes.size()), 2112, big, bitsPerSample, out);
  return -1;
}

int16_t RavZTiffExifNikon::DecodeParamsFromBytes(const uint8_t* bytes, int64_t size, int64_t d, bool bigEndian,
                                                 int32_t bitsPerSample,
                                                 RavZDecompressorNikon::_NikonDecodeParam& out) {
  if (!bytes || size <= d + 10) return -1;
  for (int32_t i = 0; i < 4; ++i) out.predictors[i] = static_cast<int32_t>(NikonWord(bytes + d + 2 * i, bigEndian));
  out.curvePresent = 1;
  out.curve.Free();
  out.splitRow = 0;
  const int64_t n = NikonWord(bytes + d + 8, bigEndian);
  // The curve's values must lie inside the tag: d + 10 + 2n bytes.
  if (n < 2 || size < d + 10 + 2 * n) return 0;
  const uint8_t* values = bytes + d + 10;
  const int32_t bits = bitsPerSample < 1 || bitsPerSample > 16 ? 16 : bitsPerSample;
  const int32_t max = (1 << bits) & 0x7FFF;
  const int32_t step = static_cast<int32_t>(max / (n - 1));
  if (bytes[0] == 0x44 && bytes[1] == 0x20 && step >= 1) {
    if (!out.curve.Alloc(max + 1, true)) return -1;
    uint16_t* c = out.curve.GetData();
    int32_t filled = 0;
    for (int64_t k = 0; k < n; ++k) {
      const uint16_t a = static_cast<uint16_t>(NikonWord(values + 2 * k, bigEndian));
      const int64_t at = k * step;
      if (at > max) break;
      c[at] = a;
      filled = static_cast<int32_t>(at) + 1;
      if (k + 1 >= n) break;
      const uint16_t b = static_cast<uint16_t>(NikonWord(values + 2 * (k + 1), bigEndian));
      if (a == b) {
        // Two equal values hold from here to the end.
        for (int64_t e = at; e <= max; ++e) c[e] = a;
        filled = max + 1;
        break;
      }
      double v = a;
      const double increment = (static_cast<double>(b) - a) / step;
      for (int32_t j = 1; j < step && at + j <= max; ++j) {
        v += increment;
        c[at + j] = static_cast<uint16_t>(static_cast<int32_t>(v));
        filled = static_cast<int32_t>(at + j) + 1;
      }
    }
    // Entries past the last value keep it.
    for (int32_t e = filled; e <= max && filled > 0; ++e) c[e] = c[filled - 1];
    out.curve.SetValidCount(max + 1);
    if (size >= 2 * n + 50) out.splitRow = static_cast<int32_t>(NikonWord(bytes + 2 * n + 48, true));
    return 0;
  }
  const uint16_t last = static_cast<uint16_t>(NikonWord(values + 2 * (n - 1), bigEndian));
  const int32_t count = static_cast<int32_t>(n) + (last < 4095 ? 1 : 0);
  if (!out.curve.Alloc(count, true)) return -1;
  for (int64_t k = 0; k < n; ++k) out.curve[static_cast<int32_t>(k)] = static_cast<uint16_t>(NikonWord(values + 2 * k, bigEndian));
  if (last < 4095) out.curve[count - 1] = 4095;
  out.curve.SetValidCount(count);
  return 0;
}

// --- Header ---------------------------------------------------------------------------------------

bool RavZTiffExifNikon::CheckNEFHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  if (!((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) return false;
  for (int64_t at = 2; at <= 506; ++at)
    if (std::memcmp(bytes + at, "NIKON", 5) == 0) return true;
  return false;
}

int16_t RavZTiffExifNikon::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  if (!storage) return -1;
  RavZTiffExifNikon nikon;
  if (nikon.Read(storage) != 0 || nikon.GetMakerNoteTagCount() == 0) return -1;
  int64_t e = 0;
  if (nikon.GetDataEndOffset(e) != 0) return -1;
  const int64_t largest = e + nikon.GetTiffBaseOffset();
  if (!NikonLastByteReadable(storage, largest)) return -1;
  end = largest;
  return 0;
}
