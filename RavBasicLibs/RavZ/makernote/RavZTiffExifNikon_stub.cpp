// The Nikon parser: model codes, raw SubIFD, decode parameters and gain for
// real; note values from the stand-in record.
#include "RavZ/makernote/RavZTiffExifNikon_stub.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "RavZ/makernote/RavZMakerNoteStubValues_stub.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

using NikonStub = RavZMakerNoteStubValues_stub<RavZTiffExifNikon::StubValues>;

struct NikonModelName {
  int32_t code;
  const char* text;
};
// The codes are compared as plain numbers further down: 6 in GetRawSubIFDIndex, 15, 16 and 22 in
// GetRawDataKind, and the whole range 15 to 25 in GetExposureGainFactor. A new row or a changed
// code must keep those tests true.
constexpr NikonModelName kNikonModels[] = {
    {0, "NIKON D1 "},      {1, "NIKON D1X"},     {2, "NIKON D1H"},      {3, "NIKON D2X"},   {4, "NIKON D2H"},
    {5, "NIKON D100 "},    {6, "NIKON D70"},     {7, "NIKON D2Hs"},     {8, "NIKON D50"},   {9, "NIKON D70s"},
    {10, "NIKON D200"},    {11, "NIKON D2Xs"},   {12, "NIKON D80"},     {13, "NIKON D40"},  {14, "NIKON D40X"},
    {15, "NIKON D3"},      {16, "NIKON D300"},   {17, "NIKON D60"},     {18, "NIKON D700"}, {19, "NIKON D90"},
    {20, "NIKON D3X"},     {21, "NIKON D5000"},  {22, "NIKON D300S"},   {23, "NIKON D3000"}, {24, "NIKON D3S"},
    {25, "NIKON D3100"},   {100, "E5000"},       {101, "E5700"},        {102, "E8700"},     {103, "E5400"},
    {104, "E8400"},        {105, "E8800"},       {106, "COOLPIX P6000"},
};

// Gives 0 to 65535 and checks no bounds, so the caller must know that two bytes are there. The
// bytes 1, 2 read as 258 big-endian and 513 little-endian.
uint32_t NikonWord(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (static_cast<uint32_t>(p[0]) << 8 | p[1]) : (static_cast<uint32_t>(p[1]) << 8 | p[0]);
}

}  // namespace

void RavZTiffExifNikon::SetStubValues(const StubValues* values) { NikonStub::Set(values); }

RavZTiffExifNikon::RavZTiffExifNikon() = default;
RavZTiffExifNikon::RavZTiffExifNikon(const RavZTiffExifNikon& other) = default;

// The caller owns the copy and must expect null when its memory cannot be allocated.
RavZTiffExif* RavZTiffExifNikon::Dup() const { return new (std::nothrow) RavZTiffExifNikon(*this); }

RavZTiffExifNikon* RavZTiffExifNikon::Cast(RavZTiffExif* exif) {
  if (!exif || exif->GetClassType() != kClassType) return nullptr;
  // An equal class code alone is not enough: an object of another type reporting the same code
  // gives null here.
  return dynamic_cast<RavZTiffExifNikon*>(exif);
}

int32_t RavZTiffExifNikon::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  // The six bytes compared take in the zero after the name, and the minimum of 20 covers the reads
  // up to byte 17 below.
  if (!bytes || length < 20 || std::memcmp(bytes, "Nikon", 6) != 0) return -1;
  const bool big = bytes[10] == 'M' && bytes[11] == 'M';
  if (!big && !(bytes[10] == 'I' && bytes[11] == 'I')) return -1;
  m_noteBigEndian = big;
  const uint32_t at = big ? (static_cast<uint32_t>(bytes[14]) << 24 | bytes[15] << 16 | bytes[16] << 8 | bytes[17])
                          : (static_cast<uint32_t>(bytes[17]) << 24 | bytes[16] << 16 | bytes[15] << 8 | bytes[14]);
  // The offset counts from the TIFF header at byte 10, so 8 gives 18. It is compared unsigned, so
  // a huge value is refused instead of turning negative; in a value of 100 bytes, 91 is already
  // too far.
  if (at > static_cast<uint32_t>(length) - 10) return -1;
  return static_cast<int32_t>(10 + at);
}

int16_t RavZTiffExifNikon::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  // The closing 8 places the IFD directly behind these 18 bytes (10 + 8), which is where
  // CheckMakerNoteHeader finds it again. The destination must have room for all 18.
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
  // The result 0 is also given when there is no SubIFD at all, so it does not prove that one
  // exists.
  if (count < 2) return 0;
  // Running backwards makes the last match win: compressions 6, 1, 34713 give 2, and 34713, 1, 6
  // give 1.
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t c = GetSubIFDCompression(i);
    if (c == 1 || c == 34713) return i;
  }
  return GetModelCode() == 6 ? 1 : 0;
}

int32_t RavZTiffExifNikon::GetRawDataKind() const {
  const auto stub = NikonStub::Get();
  if (stub->rawDataKind) return *stub->rawDataKind;
  const int32_t n = GetRawSubIFDIndex();
  const int32_t bits = GetSubIFDBitsPerSample(n);
  const int32_t compression = GetSubIFDCompression(n);
  // A compression of -1 is treated like 1, so the bit depth alone then decides the kind.
  if (compression == 1 || compression == -1) {
    if (bits == 12) return 0;
    if (bits == 14) return 4;
    return -1;
  }
  if (compression != 34713) return -1;
  RavZBufferINT32U strips;
  // Huffman-coded data is accepted as a single strip only; two or more strips give -1 whatever
  // their type.
  if (GetSubIFDStripOffsets(strips, n) != 0 || strips.GetValidCount() != 1) return -1;
  int32_t type = stub->tag147.value_or(-1);
  // Types 1, 3 and 4 are taken as they stand. Any other, or none, counts as 1, except that models
  // 15, 16 and 22 need tag 3585 for that and otherwise give -2.
  if (type != 1 && type != 3 && type != 4) {
    const int32_t model = GetModelCode();
    if ((model == 15 || model == 16 || model == 22) && !stub->tag3585) return -2;
    type = 1;
  }
  if (type == 3) return bits == 14 ? 6 : 3;
  if (type == 4) return bits == 14 ? 5 : 2;
  return 2;
}

double RavZTiffExifNikon::GetExposureGainFactor() const {
  const int32_t model = GetModelCode();
  double gain = 1.0;
  // The range sets 2.0 first and the single models then override it, so the order matters. Model
  // 24 gets about 1.59, and with a factor of 0.5 the result is about 0.80. Unknown models (-1)
  // stay at 1.0.
  if (model >= 15 && model <= 25) {
    gain = 2.0;
    if (model == 17) gain = 1.0;
    if (model == 23) gain = std::sqrt(2.0);
    if (model == 24) gain = std::pow(2.0, 0.67);
  }
  // The factor the exposure record (tag 37) chooses; 1.0 without one.
  const double factor = NikonStub::Get()->exposureFactor.value_or(1.0);
  return gain * factor;
}

int16_t RavZTiffExifNikon::GetWBScales(double& red, double& blue, double& green) const {
  const auto stub = NikonStub::Get();
  // Red and blue are both required and tested before anything is written, so a failure leaves all
  // three arguments alone. Green may be missing.
  if (!stub->wbRed || !stub->wbBlue) return -1;
  red = *stub->wbRed;
  blue = *stub->wbBlue;
  green = stub->wbGreen.value_or(1.0);
  return 0;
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

// In these three getters a stored 0 stays distinct from a missing value, which gives -1.
int32_t RavZTiffExifNikon::GetValue304() const { return NikonStub::Get()->value304.value_or(-1); }
int64_t RavZTiffExifNikon::GetSerialNumber() const { return NikonStub::Get()->serialNumber.value_or(-1); }
int64_t RavZTiffExifNikon::GetShutterCount() const { return NikonStub::Get()->shutterCount.value_or(-1); }

// --- Decode parameters ----------------------------------------------------------------------------

int16_t RavZTiffExifNikon::GetDecodeParams(RavZDecompressorNikon::_NikonDecodeParam& out,
                                           int32_t bitsPerSample) const {
  const auto stub = NikonStub::Get();
  // Tag 150 wins whenever it is present: if its record fails to decode, that status is returned
  // and tag 140 is not tried.
  if (stub->tag150)
    return DecodeParamsFromBytes(stub->tag150->data(), static_cast<int64_t>(stub->tag150->size()), 2, true,
                                 bitsPerSample, out);
  if (stub->tag140)
    return DecodeParamsFromBytes(stub->tag140->data(), static_cast<int64_t>(stub->tag140->size()), 2112, true,
                                 bitsPerSample, out);
  return -1;
}

int16_t RavZTiffExifNikon::DecodeParamsFromBytes(const uint8_t* bytes, int64_t size, int64_t d, bool bigEndian,
                                                 int32_t bitsPerSample,
                                                 RavZDecompressorNikon::_NikonDecodeParam& out) {
  // From d on the record holds four two-byte predictors, the count of curve values at d + 8 and
  // the values from d + 10. With d = 2 at least 13 bytes are needed; a shorter record leaves the
  // output untouched.
  if (!bytes || size <= d + 10) return -1;
  for (int32_t i = 0; i < 4; ++i) out.predictors[i] = static_cast<int32_t>(NikonWord(bytes + d + 2 * i, bigEndian));
  out.curvePresent = 1;
  // Clearing the curve and the split row keeps a reused output from carrying those of an earlier
  // record.
  out.curve.Free();
  out.splitRow = 0;
  const int64_t n = NikonWord(bytes + d + 8, bigEndian);
  // The curve's values must lie inside the tag: d + 10 + 2n bytes.
  if (n < 2 || size < d + 10 + 2 * n) return 0;
  const uint8_t* values = bytes + d + 10;
  const int32_t bits = bitsPerSample < 1 || bitsPerSample > 16 ? 16 : bitsPerSample;
  // 12 bits give 4096 and 14 bits 16384, but for 15 and 16 the mask leaves 0. The step is then 0
  // too, and the values are taken by the plain branch at the end.
  const int32_t max = (1 << bits) & 0x7FFF;
  const int32_t step = static_cast<int32_t>(max / (n - 1));
  // Here the values are points spaced step entries apart in a table of max + 1 entries. With 12
  // bits and 257 values the step is 16; with 4 values it is 1365, the last point falls on 4095,
  // and entry 4096 is filled from it.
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
      // The pair ends the curve, so values behind it are not read. Setting filled to max + 1 turns
      // the closing fill loop into a no-op.
      if (a == b) {
        // Two equal values hold from here to the end.
        for (int64_t e = at; e <= max; ++e) c[e] = a;
        filled = max + 1;
        break;
      }
      double v = a;
      // The running value keeps its fraction and is cut only when stored: from 100 to 103 with a
      // step of 4 the entries are 100, 100, 101, 102.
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
    // The position counts from the record's start, not from d: with 257 values it is byte 562, and
    // 564 bytes are needed. A shorter record keeps split row 0 and still succeeds.
    if (size >= 2 * n + 50) out.splitRow = static_cast<int32_t>(NikonWord(bytes + 2 * n + 48, true));
    return 0;
  }
  const uint16_t last = static_cast<uint16_t>(NikonWord(values + 2 * (n - 1), bigEndian));
  // Each value is one entry here, and a curve ending below 4095 gets 4095 as an extra last entry:
  // three values ending in 4000 make four entries, while three ending in 4095 stay three.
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
  // The last start, 506, reads up to byte 510, inside the 512 bytes required above. The match is
  // on capitals, so "Nikon" does not count.
  for (int64_t at = 2; at <= 506; ++at)
    if (std::memcmp(bytes + at, "NIKON", 5) == 0) return true;
  return false;
}

int16_t RavZTiffExifNikon::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) {
  end = 0;
  return -1;
}
