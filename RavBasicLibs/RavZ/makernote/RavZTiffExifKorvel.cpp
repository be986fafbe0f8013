/*
 * Recognises the Korvel maker note in two header forms, keeps its tags in m_noteIFD and turns them
 * into numbers, gains, matrices, tables and records. The header check yields the byte order held
 * in m_noteBigEndian, which is also written back when a header is made; m_offsetBase turns stored
 * offsets into positions. The getters look a tag up by number, mostly through TagBytes and
 * TagWords, and packed byte blocks are read as big-endian whatever the note's own order is.
 * Model-dependent getters first ask for the model index, and for models 8 to 13 the answer also
 * depends on process-wide enable flags.
 */
#include "RavZ/makernote/RavZTiffExifKorvel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"

namespace {

// CheckNoteHeader expects a zero byte right after these seven and then the "MM" or "II" mark at
// bytes 8 and 9.
constexpr uint8_t kDNGSignature[5][7] = {
    {'K', 'O', 'R', 'V', 'E', 'L', ' '},
    {'V', 'E', 'R', 'I', 'V', 'A', 'Z'},
    {'S', 'A', 'M', 'A', 'U', 'N', 'G'},
    {'K', 'o', 'r', 'v', 'e', 'l', ' '},
    {'V', 'e', 'r', 'i', 'v', 'a', 'z'},
};

// Camera model ids (rounded down to a multiple of 10); index = position + 1.
constexpr int32_t kModelIds[15] = {10010, 10020, 10030, 10040, 10050, 10060, 10070, 10080,
                                   10090, 10100, 10110, 10120, 10130, 10140, 10150};

// Static storage starts at zero, so these models count as unsupported until a flag is set. The
// slot is the model index minus 8, and the flags are shared by every parser object in the process.
std::atomic<int32_t> g_enable[6];  // models 8..13

// Names of the note's tags for dumps.  A name table ends at tag 0, so the
// version tag (0) cannot be named.
const RavZTiffExifTagName kTagNames[] = {
    {3, "PreviewLength"},      {4, "PreviewStart"},      {5, "ModelId"},           {8, "Quality"},
    {9, "Tag0009"},            {25, "WhiteBalanceMode"}, {31, "Tag001F"},          {32, "Tag0020"},
    {33, "Tag0021"},           {51, "ModeBytes"},        {53, "SensorSize"},       {55, "ColorSpace"},
    {56, "ActiveAreaOrigin"},  {57, "ActiveAreaSize"},   {61, "ExposureFactor"},   {79, "Tag004F"},
    {105, "Tag0069"},          {108, "ToneMix1"},        {109, "ToneMix3"},        {110, "ToneMix4"},
    {121, "ShadowCorrection"}, {123, "Tag007B"},         {126, "WhiteLevel"},      {512, "BlackLevels"},
    {513, "WBGains"},          {515, "ColorMatrices"},   {516, "ColorMatrix2"},    {525, "WBPreset1"},
    {526, "WBPreset2"},        {527, "WBPreset3"},       {528, "WBPreset4"},       {529, "WBPreset5"},
    {530, "WBPreset6"},        {531, "WBPreset7"},       {532, "WBPreset8"},       {538, "ModeParamSets"},
    {539, "ColorMatrixList"},  {540, "ColorMatrix"},     {541, "PrimaryMatrix"},   {542, "ReferenceGains"},
    {544, "HuffmanTable"},     {546, "WBFineSteps"},     {547, "FineColorPoints"}, {556, "LightSources"},
    {557, "WBPresetRecords"},  {1024, "DefectList"},     {1025, "DefectFrame"},    {1026, "Table4096"},
    {1027, "BlockArray"},      {1028, "Tag0404Records"}, {1030, "Tag0406Records"}, {0, nullptr},
};

// Word k goes to slot kMatrixOrder[k]: words 0, 1 and 2 fill the last column of a row-major matrix
// from the bottom up (slots 8, 5, 2), and word 8 lands in slot 0.
constexpr int kMatrixOrder[9] = {8, 5, 2, 7, 4, 1, 6, 3, 0};

// The words are red, two greens and blue, while the outputs are ordered r, b, g. Red and blue are
// divided by the mean green: words 16384, 8192, 8192, 12288 give g = 1, r = 2 and b = 1.5. On
// false the outputs are untouched.
bool FromWords513(const std::vector<uint16_t>& w, size_t at, double& r, double& b, double& g) {
  if (w.size() < at + 4) return false;
  const double sum = static_cast<double>(w[at + 1]) + w[at + 2];
  if (sum == 0.0) return false;  // a zero green sum would give infinite gains
  g = sum / 16384.0;
  r = (w[at] / 8192.0) / g;
  b = (w[at + 3] / 8192.0) / g;
  return true;
}

// The factory's creator function: any exception from the allocation or the constructor becomes
// null, so none passes to the caller.
RavZTiffExifWithMakerNote* CreateKorvel(const RavZTiffExif& source) {
  try {
    return new RavZTiffExifKorvel(source);
  } catch (...) {
    return nullptr;
  }
}

// Nine signed words from position at, placed by the stored order, / 8192.
bool MatrixFromWords(const std::vector<uint16_t>& w, size_t at, double m[9]) {
  if (w.size() < at + 9) return false;
  // The cast restores the sign before scaling: 8192 gives 1.0 and 0xE000 gives -1.0.
  for (int k = 0; k < 9; ++k) m[kMatrixOrder[k]] = static_cast<int16_t>(w[at + static_cast<size_t>(k)]) / 8192.0;
  return true;
}

// A 32-bit element length L, a 32-bit count n, then n elements of L bytes,
// all big-endian.  The elements must lie inside the tag's bytes.
bool ReadBlockList(RavZByteView bytes, std::vector<std::vector<uint8_t>>& out) {
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  const uint64_t length = reader.u32();
  const uint64_t count = reader.u32();
  // A zero length is refused here because the range check below would accept it with any count.
  // With a length of at least 1, count cannot exceed the tag's byte size, which also bounds the
  // reserve.
  if (reader.failed() || length == 0 || count == 0) return false;
  // Both factors are below 2^32, so the product cannot overflow 64 bits.
  if (!RavZRangeFits(8, length * count, bytes.size())) return false;
  std::vector<std::vector<uint8_t>> list;
  list.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    // Element i starts at 8 + i * length: with length 3 and count 2 the elements are bytes 8 to 10
    // and 11 to 13, so the tag needs 14 bytes.
    const uint8_t* at = bytes.data() + 8 + i * length;
    list.emplace_back(at, at + length);
  }
  // The list is built apart and swapped in at the end, so a refused block leaves out unchanged.
  out.swap(list);
  return true;
}

}  // namespace

// Null makes SetTagNameTable below choose kTagNames.
RavZTiffExifKorvel::RavZTiffExifKorvel() { SetTagNameTable(nullptr); }
RavZTiffExifKorvel::RavZTiffExifKorvel(const RavZTiffExif& plain) : RavZTiffExifWithMakerNote(plain) {
  SetTagNameTable(nullptr);
}
RavZTiffExifKorvel::RavZTiffExifKorvel(const RavZTiffExifKorvel& other) : RavZTiffExifWithMakerNote(other) {}

// Uses the copy constructor and turns any exception into null; the caller owns the result.
RavZTiffExif* RavZTiffExifKorvel::Dup() const {
  try {
    return new RavZTiffExifKorvel(*this);
  } catch (...) {
    return nullptr;
  }
}

namespace {

// A copy of the object without the note's preview tags, or null.
std::unique_ptr<RavZTiffExifKorvel> WithoutPreviewTags(const RavZTiffExifKorvel& source) {
  std::unique_ptr<RavZTiffExif> dup(source.Dup());
  std::unique_ptr<RavZTiffExifKorvel> korvel(dynamic_cast<RavZTiffExifKorvel*>(dup.get()));
  if (!korvel) return nullptr;
  // After the cast both pointers hold the same object, so dup must let go or it would be deleted
  // twice. When the cast fails, dup still owns the copy and frees it.
  dup.release();
  // Tags 3 and 4 are the preview's length and start in the name table above.
  korvel->DeleteMakerNoteTag(0, 3);
  korvel->DeleteMakerNoteTag(0, 4);
  return korvel;
}

}  // namespace

RavZTiffExif* RavZTiffExifKorvel::CreateExportExif(int32_t width, int32_t height, int32_t bitsPerSample,
                                                   int32_t samplesPerPixel, const _RAVZPIXEL48* black,
                                                   const _RAVZPIXEL48* white, int32_t xResolution,
                                                   int32_t yResolution, int32_t thumbnailWidth,
                                                   int32_t thumbnailHeight, const RavZBufferINT8U* thumbnail,
                                                   bool thumbnailIsJpeg, bool photographic, int32_t colorKind,
                                                   int32_t exifVersion, bool dropDngTags,
                                                   const RavZTagNumberList* keep) {
  // The tags are removed from a copy, so this object keeps its preview. The call below names the
  // base class on purpose: a plain virtual call on the copy would come back to this override and
  // recurse without end.
  std::unique_ptr<RavZTiffExifKorvel> source = WithoutPreviewTags(*this);
  if (!source) return nullptr;
  // Sizes and strip offsets are computed on the note as it will be written.
  return source->RavZTiffExif::CreateExportExif(width, height, bitsPerSample, samplesPerPixel, black, white,
                                                xResolution, yResolution, thumbnailWidth, thumbnailHeight, thumbnail,
                                                thumbnailIsJpeg, photographic, colorKind, exifVersion, dropDngTags,
                                                keep);
}

RavZTiffExif* RavZTiffExifKorvel::CreateExportExifForJpeg(int32_t width, int32_t height, int32_t xResolution,
                                                          int32_t yResolution, int32_t thumbnailWidth,
                                                          int32_t thumbnailHeight, const RavZBufferINT8U* thumbnail,
                                                          bool thumbnailIsJpeg, bool withExif, int32_t colorKind,
                                                          int32_t yCbCrPositioning, int32_t exifVersion,
                                                          const RavZTagNumberList* keep) {
  // Works as in CreateExportExif: the base method runs on the stripped copy and is called by its
  // qualified name, so it does not re-enter this override.
  std::unique_ptr<RavZTiffExifKorvel> source = WithoutPreviewTags(*this);
  if (!source) return nullptr;
  // Defaults of the size come from this object, which the copy equals.
  return source->RavZTiffExif::CreateExportExifForJpeg(width, height, xResolution, yResolution, thumbnailWidth,
                                                       thumbnailHeight, thumbnail, thumbnailIsJpeg, withExif,
                                                       colorKind, yCbCrPositioning, exifVersion, keep);
}

int16_t RavZTiffExifKorvel::SetTagNameTable(const RavZTiffExifTagName* table) {
  // Null stands for this class's own table, so no caller can leave the parser without tag names
  // through this call.
  return RavZTiffExifWithMakerNote::SetTagNameTable(table != nullptr ? table : kTagNames);
}

// Returns the size of the header form it recognises, or -1. bigEndian may be null and is written
// only on a match, so callers can preset it.
int32_t RavZTiffExifKorvel::CheckNoteHeader(const uint8_t* bytes, int32_t length, bool* bigEndian) {
  if (bytes == nullptr || length < 8) return -1;
  if (bytes[0] == 'Z' && bytes[1] == 'O' && bytes[2] == 'T' && bytes[3] == 0) {
    if (bytes[4] == 'M' && bytes[5] == 'M') {
      if (bigEndian) *bigEndian = true;
      return kHeaderSize;
    }
    if (bytes[4] == 'I' && bytes[5] == 'I') {
      if (bigEndian) *bigEndian = false;
      return kHeaderSize;
    }
    // Once "ZOT" and its zero are found, a bad byte-order mark ends the check; the longer
    // signatures are not tried.
    return -1;
  }
  // The second form is read up to byte 9, and anything under 12 bytes is refused before that.
  if (length < 12) return -1;
  for (const auto& sig : kDNGSignature) {
    // An accepted header looks like "KORVEL ", a zero byte, then "MM". A matching signature
    // without the zero only moves on to the next one.
    if (std::memcmp(bytes, sig, 7) != 0 || bytes[7] != 0) continue;
    if (bytes[8] == 'M' && bytes[9] == 'M') {
      if (bigEndian) *bigEndian = true;
      return kDNGHeaderSize;
    }
    if (bytes[8] == 'I' && bytes[9] == 'I') {
      if (bigEndian) *bigEndian = false;
      return kDNGHeaderSize;
    }
  }
  return -1;
}

int32_t RavZTiffExifKorvel::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  // Starts from the current order and stores it back only on a match, so a failed check does not
  // change how the note is later written.
  bool big = m_noteBigEndian;
  const int32_t e = CheckNoteHeader(bytes, length, &big);
  if (e > 0) m_noteBigEndian = big;
  return e;
}

// Writes six bytes, for which the caller must have room. The copy of 4 takes in the zero that ends
// "ZOT", so the result, such as Z O T 0 M M, passes CheckNoteHeader again.
int16_t RavZTiffExifKorvel::MakeMakerNoteHeader(uint8_t* destination) {
  if (destination == nullptr) return -1;
  std::memcpy(destination, "ZOT", 4);
  destination[4] = destination[5] = m_noteBigEndian ? 'M' : 'I';
  return 0;
}

int32_t RavZTiffExifKorvel::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const {
  // The sum is made unsigned, where wrapping is defined, instead of risking a signed overflow. A
  // base of 12 and a position of 500 give 512.
  return static_cast<int32_t>(static_cast<uint32_t>(tiffBase) + valuePosition);
}

int32_t RavZTiffExifKorvel::GetColorSpaceKind() {
  const int32_t v = GetTag0037();
  if (v == 0) return 1;
  if (v == 1) return 2;
  // Other values, and the -1 that GetTag0037 gives for a missing tag, are left to the base class.
  return RavZTiffExifWithMakerNote::GetColorSpaceKind();
}

// Accepts only the big-endian mark "MM". The last offset tried is 505, where the 7-letter compare
// ends exactly at byte 512, the least length allowed.
bool RavZTiffExifKorvel::CheckKVRHeader(const uint8_t* bytes, int64_t length) {
  if (bytes == nullptr || length < 512) return false;
  if (bytes[0] != 'M' || bytes[1] != 'M') return false;
  for (int32_t at = 2; at <= 512 - 7; ++at) {
    if (std::memcmp(bytes + at, "KORVEL", 6) == 0 || std::memcmp(bytes + at, "VERIVAZ", 7) == 0) return true;
  }
  return false;
}

// --- Tag access ------------------------------------------------------------------------

bool RavZTiffExifKorvel::TagBytes(uint16_t tag, RavZByteView& out) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(tag);
  if (t == nullptr || !t->HasValueBytes()) return false;
  out = t->GetValueBytes();
  return true;
}

// Gives a tag's value as 16-bit words whatever its stored type. False means a missing tag, another
// type or values that cannot be read; out may then already be cleared or partly filled, so callers
// must not use it.
bool RavZTiffExifKorvel::TagWords(uint16_t tag, std::vector<uint16_t>& out) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(tag);
  if (t == nullptr || !t->HasValueBytes()) return false;
  out.clear();
  const uint32_t type = t->GetType();
  if (type == RAVZ_TIFF_SHORT || type == RAVZ_TIFF_SSHORT || type == RAVZ_TIFF_LONG) {
    const uint32_t n = t->GetCount();
    // The declared size is held against the bytes present before the reserve, so a huge count in a
    // damaged tag does not cause a huge allocation.
    if (t->GetValueByteSize() > t->GetValueBytes().size()) return false;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      int32_t v = 0;
      if (t->GetValue(v, i) != 0) return false;
      // Only the low 16 bits stay: a LONG of 70000 becomes 4464, and -1 becomes 65535, which
      // readers of signed words cast back.
      out.push_back(static_cast<uint16_t>(v));
    }
    return true;
  }
  if (type == RAVZ_TIFF_BYTE || type == RAVZ_TIFF_UNDEFINED) {
    RavZByteReader reader(t->GetValueBytes(), RavZByteOrder::Big);
    // Byte data is taken as big-endian pairs, and an odd last byte is dropped: 7 bytes give 3
    // words.
    const uint64_t n = t->GetValueBytes().size() / 2;
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) out.push_back(reader.u16());
    return !reader.failed();
  }
  return false;
}

// --- Model -----------------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetCameraModelIndex(int32_t& index) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(5);
  int32_t id = 0;
  if (t == nullptr || t->GetValue(id, 0) != 0) return -1;
  // Drops the last digit so that variants share an index: 10127 becomes 10120, found at position
  // 11, which gives index 12. An id not in the table gives -1 and leaves index alone.
  const int32_t rounded = id / 10 * 10;
  for (int32_t i = 0; i < 15; ++i) {
    if (kModelIds[i] == rounded) {
      index = i + 1;
      return 0;
    }
  }
  return -1;
}

bool RavZTiffExifKorvel::IsSupportedModelIndex(int32_t index) {
  if (index >= 1 && index <= 7) return true;
  // Relaxed order is enough because each flag stands alone and no other data is handed over
  // through it.
  if (index >= 8 && index <= 13) return g_enable[index - 8].load(std::memory_order_relaxed) != 0;
  return index == 14 || index == 15;
}
bool RavZTiffExifKorvel::IsSupportedModelIndexAbove1(int32_t index) { return index != 1 && IsSupportedModelIndex(index); }
// Models 11 to 13 pass only while their flags are set; 14 and 15 pass regardless.
bool RavZTiffExifKorvel::IsModelIndexGroup11To15(int32_t index) {
  return index >= 11 && index <= 15 && IsSupportedModelIndex(index);
}
// Unlike the group tests around it, this is a pure range test: 8, 9 and 10 pass even while their
// flags are 0.
bool RavZTiffExifKorvel::IsModelIndex1To10(int32_t index) { return index >= 1 && index <= 10; }
bool RavZTiffExifKorvel::IsModelIndexGroup8To15(int32_t index) {
  return index >= 8 && index <= 15 && IsSupportedModelIndex(index);
}
bool RavZTiffExifKorvel::IsModelIndexGroup10To15(int32_t index) {
  return index >= 10 && index <= 15 && IsSupportedModelIndex(index);
}
// Any nonzero value enables the model. The setters act on all parsers at once, and a later model
// test sees the new state.
void RavZTiffExifKorvel::SetModelEnableFlag8(int32_t v) { g_enable[0].store(v); }
void RavZTiffExifKorvel::SetModelEnableFlag9(int32_t v) { g_enable[1].store(v); }
void RavZTiffExifKorvel::SetModelEnableFlag10(int32_t v) { g_enable[2].store(v); }
void RavZTiffExifKorvel::SetModelEnableFlag11(int32_t v) { g_enable[3].store(v); }
void RavZTiffExifKorvel::SetModelEnableFlag12(int32_t v) { g_enable[4].store(v); }
void RavZTiffExifKorvel::SetModelEnableFlag13(int32_t v) { g_enable[5].store(v); }
void RavZTiffExifKorvel::ResetModelEnableFlags() {
  // The flags are cleared one after another, so a concurrent reader may see some of them still
  // set.
  for (auto& f : g_enable) f.store(0);
}

// --- Scalar tags -----------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetVersion0000(uint8_t out[4]) const {
  RavZByteView b;
  if (!TagBytes(0, b) || b.size() < 4) return -1;
  // Copies four raw bytes; no closing zero is added, so out is not a C string.
  std::memcpy(out, b.data(), 4);
  return 0;
}

int32_t RavZTiffExifKorvel::GetTag0003() const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(3);
  int32_t v = -1;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  return v;
}

int32_t RavZTiffExifKorvel::GetTag0004() const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(4);
  int32_t v = -1;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  return v;
}

int64_t RavZTiffExifKorvel::GetPreviewPosition() const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(4);
  int32_t v = 0;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  // Both parts go through uint32_t so that a stored offset with the top bit set does not turn
  // negative: base 12 and offset 0x80000000 give 2147483660. It relies on m_offsetBase being set
  // by the read of the note.
  return static_cast<int64_t>(static_cast<uint32_t>(m_offsetBase)) + static_cast<uint32_t>(v);
}

namespace {
// Separates an empty tag from a value: with no words it returns -1 and v keeps what it had.
int16_t FirstWord(const std::vector<uint16_t>& w, uint16_t& v) {
  if (w.empty()) return -1;
  v = w[0];
  return 0;
}
}  // namespace

int16_t RavZTiffExifKorvel::GetTag001F(uint16_t& v) const {
  std::vector<uint16_t> w;
  return TagWords(31, w) ? FirstWord(w, v) : -1;
}
int16_t RavZTiffExifKorvel::GetTag0020(uint16_t& v) const {
  std::vector<uint16_t> w;
  return TagWords(32, w) ? FirstWord(w, v) : -1;
}
int16_t RavZTiffExifKorvel::GetTag0021(uint16_t& v) const {
  std::vector<uint16_t> w;
  return TagWords(33, w) ? FirstWord(w, v) : -1;
}

int16_t RavZTiffExifKorvel::GetModeBytes0033(int32_t& b0, int32_t& b1, int32_t& b2) const {
  RavZByteView b;
  if (TagBytes(51, b) && b.size() >= 3) {
    b0 = b.data()[0];
    b1 = b.data()[1];
    b2 = b.data()[2];
  } else {
    // A missing or short tag is reported through the values, not the result, which is 0 in both
    // cases; callers must test for -1.
    b0 = b1 = b2 = -1;
  }
  return 0;
}

int32_t RavZTiffExifKorvel::GetTag0037() const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(55);
  int32_t v = -1;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  return v;
}

int16_t RavZTiffExifKorvel::GetTag0038(uint16_t& x, uint16_t& y) const {
  std::vector<uint16_t> w;
  if (!TagWords(56, w) || w.size() < 2) return -1;
  x = w[0];
  y = w[1];
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag0039(uint16_t& w0, uint16_t& h) const {
  std::vector<uint16_t> w;
  if (!TagWords(57, w) || w.size() < 2) return -1;
  w0 = w[0];
  h = w[1];
  return 0;
}

double RavZTiffExifKorvel::GetTag003DScaled() const {
  double factor = 1.0;
  // The result can be ignored because ReadTag003DScaled writes factor only on success, which
  // leaves the neutral 1.0 for a missing tag.
  ReadTag003DScaled(factor);
  return factor;
}

int16_t RavZTiffExifKorvel::ReadTag003DScaled(double& factor) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(61);
  int32_t v = 0;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  // 8192 stands for 1.0, so a stored 4096 halves.
  factor = v / 8192.0;
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag004F(int32_t& value, int32_t flag) const {
  int32_t model = 0;
  const bool known = GetCameraModelIndex(model) == 0;
  // The order of the cases matters. Model 1 with flag 0 gets 0 even if the tag exists, while a
  // nonzero flag lets its tag be read. Model 12 gets 0 only after the tag was not found, and every
  // other model without the tag fails with -1.
  if (flag == 0 && known && model == 1) {
    value = 0;
    return 0;
  }
  std::vector<uint16_t> w;
  if (TagWords(79, w) && !w.empty()) {
    value = w[0];
    return 0;
  }
  if (known && model == 12) {
    value = 0;
    return 0;
  }
  value = -1;
  return -1;
}

int16_t RavZTiffExifKorvel::GetTag0069(int32_t& value) const {
  RavZByteView b;
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(105);
  if (t == nullptr) return -1;
  int32_t v = 0;
  // For the two byte types the first raw byte is the value, 0 to 255; other types go through the
  // tag's own conversion.
  if (t->GetType() == RAVZ_TIFF_BYTE || t->GetType() == RAVZ_TIFF_UNDEFINED) {
    if (!TagBytes(105, b) || b.size() < 1) return -1;
    v = b.data()[0];
  } else if (t->GetValue(v, 0) != 0) {
    return -1;
  }
  value = v;
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag0050(int32_t& value) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(80);
  int32_t v = 0;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  value = v;
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag007E(int32_t& value) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(126);
  int32_t v = 0;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  value = v;
  return 0;
}

int16_t RavZTiffExifKorvel::GetLevels0200(uint16_t out[4]) const {
  std::vector<uint16_t> w;
  if (!TagWords(512, w) || w.size() < 4) {
    // Unlike many getters here, a failure also writes: the four levels become 0, so old values
    // cannot survive.
    std::fill(out, out + 4, 0);
    return -1;
  }
  std::copy(w.begin(), w.begin() + 4, out);
  return 0;
}

int32_t RavZTiffExifKorvel::TagValueOr(uint16_t tag, int32_t fallback) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(tag);
  int32_t v = 0;
  // A stored value equal to fallback looks the same as a missing tag.
  if (t == nullptr || t->GetValue(v, 0) != 0) return fallback;
  return v;
}

int16_t RavZTiffExifKorvel::TagPair(uint16_t tag, int32_t& a, int32_t& b) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(tag);
  int32_t v0 = 0, v1 = 0;
  // Both values are read into locals first, so a tag with only one value leaves a and b unchanged.
  if (t == nullptr || t->GetValue(v0, 0) != 0 || t->GetValue(v1, 1) != 0) return -1;
  a = v0;
  b = v1;
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag0008(int32_t& value) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(8);
  int32_t v = 0;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  value = v;
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag0009(int32_t& value) const {
  const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(9);
  int32_t v = 0;
  if (t == nullptr || t->GetValue(v, 0) != 0) return -1;
  value = v;
  return 0;
}

int32_t RavZTiffExifKorvel::GetTag0019() const { return TagValueOr(25, -1); }
int32_t RavZTiffExifKorvel::GetTag007B() const { return TagValueOr(123, -1); }

int16_t RavZTiffExifKorvel::GetTag0035(uint16_t& a, uint16_t& b) const {
  std::vector<uint16_t> w;
  if (!TagWords(53, w) || w.size() < 2) return -1;
  a = w[0];
  b = w[1];
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag006C(int32_t& a, int32_t& b) const { return TagPair(108, a, b); }
int16_t RavZTiffExifKorvel::GetTag006D(int32_t& a, int32_t& b) const { return TagPair(109, a, b); }
int16_t RavZTiffExifKorvel::GetTag006E(int32_t& a, int32_t& b) const { return TagPair(110, a, b); }

int16_t RavZTiffExifKorvel::GetTag0079(int32_t& a, int32_t& b) const {
  if (TagPair(121, a, b) == 0) return 0;
  // TagPair leaves its outputs alone on failure, so a is marked here and b keeps the caller's
  // value.
  a = -1;
  return -1;
}

// --- White balance ---------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetWBGainsByTag(uint16_t tag, double& r, double& b, double& g) const {
  // Failure turns into neutral gains and the result is still 0. A caller that must tell a missing
  // tag from gains of 1.0 has to use ReadWBGainsByTag.
  if (ReadWBGainsByTag(tag, r, b, g) != 0) r = b = g = 1.0;
  return 0;
}

int16_t RavZTiffExifKorvel::ReadWBGainsByTag(uint16_t tag, double& r, double& b, double& g) const {
  std::vector<uint16_t> w;
  double rr = 0, bb = 0, gg = 0;
  if (!TagWords(tag, w) || !FromWords513(w, 0, rr, bb, gg)) return -1;
  r = rr;
  b = bb;
  g = gg;
  return 0;
}

int16_t RavZTiffExifKorvel::GetWBGains0201(double& r, double& b, double& g) const {
  return GetWBGainsByTag(513, r, b, g);
}

int16_t RavZTiffExifKorvel::GetWBGains021E(double& r, double& b, double& g) const {
  int32_t model = 0;
  // Tag 542 is consulted only for supported models other than 1; unknown, disabled and model 1
  // notes get neutral gains.
  if (GetCameraModelIndex(model) == 0 && IsSupportedModelIndexAbove1(model)) return GetWBGainsByTag(542, r, b, g);
  r = b = g = 1.0;
  return 0;
}

int16_t RavZTiffExifKorvel::GetWBPresetGainsByTag(uint16_t tag, double& r, double& b, double& g, double& kelvin,
                                                  double& tint) const {
  int32_t model = 0;
  // An unknown or disabled model is the only failure. A missing preset tag still succeeds, with
  // gains of 1.0.
  if (GetCameraModelIndex(model) != 0 || !IsSupportedModelIndex(model)) return -1;
  double gr = 1, gb = 1, gg = 1;
  GetWBGainsByTag(tag, gr, gb, gg);
  double t = 0, k = 0;
  RavZWBCalc calc;
  // Temperature and tint are reset together, since a failing conversion might have set one of
  // them. The gains stay valid, so kelvin 0 tells the caller that no temperature is known.
  if (!SetupWBCalc(calc) || calc.GainToTempTint(&k, gr, gb, &t) != 0) k = t = 0;
  r = gr;
  b = gb;
  g = gg;
  kelvin = k;
  tint = t;
  return 0;
}

int16_t RavZTiffExifKorvel::GetWBAdjustSteps0222(_KVR_WBADJUST_STEPS* out, std::vector<uint8_t>* raw) const {
  if (out == nullptr) return -1;
  _KVR_WBADJUST_STEPS steps;
  _KVR_WBADJUST_STEPS read;
  // A factor of 0 or below cannot be raised to a negative step.
  const bool used = ReadWBAdjustSteps0222(read) == 0 &&
                    std::all_of(std::begin(read.f), std::end(read.f), [](double f) { return f > 0; });
  // When the tag is missing or holds an unusable factor, the defaults of _KVR_WBADJUST_STEPS are
  // returned and the result is still 0.
  if (used) steps = read;
  *out = steps;
  if (raw != nullptr) {
    RavZByteView bytes;
    // raw is filled only when the tag's own steps were used, so an empty raw goes with the default
    // steps.
    if (used && TagBytes(546, bytes)) {
      raw->assign(bytes.data(), bytes.data() + bytes.size());
    } else {
      raw->clear();
    }
  }
  return 0;
}

int16_t RavZTiffExifKorvel::ReadWBAdjustSteps0222(_KVR_WBADJUST_STEPS& out) const {
  RavZByteView bytes;
  if (!TagBytes(546, bytes) || bytes.size() < 18) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  _KVR_WBADJUST_STEPS read;
  // The factors are signed words with 8192 as 1.0; zero and negative ones are let through here and
  // rejected by GetWBAdjustSteps0222.
  for (double& f : read.f) f = static_cast<int16_t>(reader.u16()) / 8192.0;
  read.steps[0] = static_cast<int8_t>(reader.u8());
  read.steps[1] = static_cast<int8_t>(reader.u8());
  if (reader.failed()) return -1;
  out = read;
  return 0;
}

bool RavZTiffExifKorvel::SetupWBCalc(RavZWBCalc& calc) const {
  double r = 1, b = 1, g = 1;
  double kelvin = 5500.0, tint = 0.0;
  int32_t model = 0;
  // Model 1 takes its reference gains from tag 525 with a white point of its own; all others use
  // tag 542 with 5500 K and tint 0.
  if (GetCameraModelIndex(model) == 0 && model == 1) {
    GetWBGainsByTag(525, r, b, g);
    kelvin = kModel1DaylightKelvin;
    tint = kModel1DaylightTint;
  } else {
    GetWBGains021E(r, b, g);
  }
  double m[9];
  // The result needs no check: GetColorMatrix021D fills m in every case, with the identity if need
  // be.
  GetColorMatrix021D(m);
  // Row k of the matrix is the linear sRGB colour of the camera's primary k.
  RavZMatrix3 matrix;
  // Element 5, for example, goes to row 1, column 2.
  for (int i = 0; i < 9; ++i) matrix.m[i / 3][i % 3] = m[i];
  RavZVector2 primaries[3];
  if (RavZColorCIE::SRGBRatio3ToXY(primaries, matrix) != 0) return false;
  // Green is left out because r and b are already relative to it.
  const double reference[2] = {r, b};
  return calc.Setup(reference, kelvin, tint, primaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                    nullptr, nullptr, nullptr) == 0;
}

int16_t RavZTiffExifKorvel::GetTag022C(std::vector<_KVR_LIGHTSOURCE>& out) const {
  RavZByteView bytes;
  // Tags of 80 bytes or fewer are refused whatever their count says. Ten entries take 1 + 10 * 8 =
  // 81 bytes.
  if (!TagBytes(556, bytes) || bytes.size() <= 80) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  const uint32_t count = reader.u8();
  // The count is checked against the bytes present before the list is allocated.
  if (count == 0 || !RavZRangeFits(1, uint64_t{count} * 8, bytes.size())) return -1;
  std::vector<_KVR_LIGHTSOURCE> list(count);
  for (auto& e : list) {
    e.code = reader.u16();
    e.kelvin = reader.u16();
    // The 32-bit word is signed, in steps of 1/10000: 15000 gives 1.5. With the two words before
    // it, an entry takes the 8 bytes counted above.
    e.tint = static_cast<int32_t>(reader.u32()) / 10000.0;
  }
  if (reader.failed()) return -1;
  out.swap(list);
  return 0;
}

int16_t RavZTiffExifKorvel::GetRecords022D(std::vector<_KVR_WBPRESET_GAIN>& out) const {
  RavZByteView bytes;
  if (!TagBytes(557, bytes) || bytes.size() <= 80) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  const uint32_t count = reader.u8();
  // A record is a type byte and four gain words, 9 bytes, so nine records need 1 + 81 = 82 bytes.
  if (count == 0 || !RavZRangeFits(1, uint64_t{count} * 9, bytes.size())) return -1;
  std::vector<_KVR_WBPRESET_GAIN> list(count);
  for (auto& e : list) {
    e.type = reader.u8();
    std::vector<uint16_t> w(4);
    for (auto& v : w) v = reader.u16();
    // A record whose greens add up to 0 does not spoil the list: it gets neutral gains and
    // readable = false, and keeps its place.
    if (!FromWords513(w, 0, e.r, e.b, e.g)) {
      e.r = e.b = e.g = 1.0;
      e.readable = false;
    }
  }
  if (reader.failed()) return -1;
  out.swap(list);
  return 0;
}

// --- Colour ----------------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetMatrices0203(double m0[9], double m1[9]) const {
  std::vector<uint16_t> w, second;
  double a[9], b[9];
  if (!TagWords(515, w) || !MatrixFromWords(w, 0, a)) return -1;
  // With 18 or more words the tag holds both matrices, the second from word 9 on. A shorter one
  // needs tag 516 for the second, and without it the call fails before m0 is written.
  if (!MatrixFromWords(w, 9, b) && !(TagWords(516, second) && MatrixFromWords(second, 0, b))) return -1;
  std::memcpy(m0, a, sizeof a);
  std::memcpy(m1, b, sizeof b);
  return 0;
}

int16_t RavZTiffExifKorvel::GetColorMatrixList021B(int32_t& count, std::vector<std::vector<double>>& list) const {
  std::vector<uint16_t> w;
  if (!TagWords(539, w) || w.empty()) return -1;
  // Word 0 is the number of matrices, and matrix i starts at word 1 + 9 * i, so two matrices need
  // 19 words.
  const uint32_t n = w[0];
  // Each matrix takes nine words after the count word.
  if (n == 0 || !RavZRangeFits(1, uint64_t{n} * 9, w.size())) return -1;
  std::vector<std::vector<double>> out(n, std::vector<double>(9));
  for (uint32_t i = 0; i < n; ++i)
    if (!MatrixFromWords(w, 1 + size_t{i} * 9, out[i].data())) return -1;
  count = static_cast<int32_t>(n);
  list.swap(out);
  return 0;
}

int16_t RavZTiffExifKorvel::GetColorMatrix021C(double m[9]) const {
  std::vector<uint16_t> w;
  // MatrixFromWords checks the size before it writes, so m is unchanged on -1.
  return TagWords(540, w) && MatrixFromWords(w, 0, m) ? 0 : -1;
}

int16_t RavZTiffExifKorvel::GetColorMatrix021D(double m[9]) const {
  int32_t model = 0;
  std::vector<uint16_t> w;
  double read[9];
  if (GetCameraModelIndex(model) == 0 && IsSupportedModelIndex(model) && TagWords(541, w) &&
      MatrixFromWords(w, 0, read)) {
    std::memcpy(m, read, sizeof read);
    return 0;
  }
  // Indices 0, 4 and 8 are the diagonal, so an unsupported model or a missing tag gives the
  // identity. The result is 0 as well, so callers cannot tell the two cases apart.
  for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
  return 0;
}

int16_t RavZTiffExifKorvel::GetModeParamSets021A(std::vector<_KVR_MODEPRM_SET>& out) const {
  // The field ids are needed only to decode the sets and are dropped here.
  std::vector<uint16_t> ids;
  return GetToneCurve021A(ids, out);
}

int16_t RavZTiffExifKorvel::GetToneCurve021A(std::vector<uint16_t>& fieldIds,
                                             std::vector<_KVR_MODEPRM_SET>& out) const {
  RavZByteView bytes;
  if (!TagBytes(538, bytes)) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  const int32_t d = static_cast<int16_t>(reader.u16());
  // The layout is a field count d, d ids, a set count f, then f sets of a key and d values. The +
  // 2 covers f itself: d = 3 needs 2 + 6 + 2 = 10 bytes.
  if (reader.failed() || d <= 0 || !RavZRangeFits(2, uint64_t(d) * 2 + 2, bytes.size())) return -1;
  std::vector<uint16_t> ids(static_cast<size_t>(d));
  for (auto& id : ids) id = reader.u16();
  const int32_t f = static_cast<int16_t>(reader.u16());
  if (reader.failed() || f <= 0) return -1;
  // Each set takes d + 1 words: with d = 3 and f = 2 that is 16 bytes after position 10. d and f
  // are at most 32767, so the product stays far below 64 bits.
  if (!RavZRangeFits(reader.position(), uint64_t(f) * (uint64_t(d) + 1) * 2, bytes.size())) return -1;
  std::vector<_KVR_MODEPRM_SET> sets(static_cast<size_t>(f));
  for (auto& s : sets) {
    s.modeKey = static_cast<int16_t>(reader.u16());
    for (int32_t i = 0; i < d; ++i) {
      const int16_t v = static_cast<int16_t>(reader.u16());
      // The i-th value belongs to the i-th id, so the column order may differ from note to note. A
      // value with an unknown id is still read, which keeps the next ones aligned; if an id occurs
      // twice, the later value stays.
      switch (ids[static_cast<size_t>(i)]) {
        case 1: s.field1 = v; break;
        case 2: s.field2 = v; break;
        case 3: s.field3 = v; break;
        case 4: s.field4 = v; break;
        case 5: s.subValue = v; break;
        case 6: s.field6 = v; break;
        case 7: s.field7 = v; break;
        case 8: s.field8 = v; break;
        case 9: s.field9 = v; break;
        case 10: s.field10 = v; break;
        case 128: s.matrixIndex = v; break;
        case 129: s.toneIndex = v; break;
        default: break;
      }
    }
  }
  if (reader.failed()) return -1;
  out.swap(sets);
  fieldIds.swap(ids);
  return 0;
}

int16_t RavZTiffExifKorvel::GetFineColorPoints0223(int32_t set, std::vector<RavZVector3>& source,
                                                   std::vector<RavZVector3>& target) const {
  RavZByteView bytes;
  if (set < 0 || !TagBytes(547, bytes) || bytes.size() < 16) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  const int32_t sets = reader.u16();
  if (reader.failed() || set >= sets) return -1;
  // The sets have different sizes, so earlier ones must be walked through to find the wanted one.
  // The loop ends by returning, either at s == set or at a block that does not fit.
  for (int32_t s = 0;; ++s) {
    const uint64_t points = reader.u16();
    // Source and target lists of three 16-bit values per point.
    const uint64_t size = points * 12;
    if (reader.failed() || !RavZRangeFits(reader.position(), size, bytes.size())) return -1;
    if (s < set) {
      // Only the point lists are skipped: 5 points take 60 bytes, and the next set's point count
      // follows them.
      reader.seek(reader.position() + size);
      continue;
    }
    std::vector<RavZVector3> src(static_cast<size_t>(points)), dst(static_cast<size_t>(points));
    // All source points come first, then all target points; they are not interleaved. A set of 0
    // points succeeds with two empty lists.
    for (auto* list : {&src, &dst}) {
      for (auto& v : *list) {
        // Signed 8.8 fixed point: 256 gives 1.0 and -128 gives -0.5.
        const double x = static_cast<int16_t>(reader.u16()) / 256.0;
        const double y = static_cast<int16_t>(reader.u16()) / 256.0;
        const double z = static_cast<int16_t>(reader.u16()) / 256.0;
        v = RavZVector3(x, y, z);
      }
    }
    if (reader.failed()) return -1;
    source.swap(src);
    target.swap(dst);
    return 0;
  }
}

int16_t RavZTiffExifKorvel::FindModeMatrix(const std::vector<_KVR_MODEPRM_SET>& sets, int32_t key,
                                           const std::vector<std::vector<double>>& matrices, double out[9],
                                           int32_t& position) {
  for (size_t i = 0; i < sets.size(); ++i) {
    const int32_t m = sets[i].matrixIndex;
    // An entry with the right key but no usable matrix does not end the search; a later entry with
    // the same key can still answer.
    if (sets[i].modeKey != key || m < 0 || static_cast<size_t>(m) >= matrices.size()) continue;
    if (matrices[static_cast<size_t>(m)].size() < 9) continue;
    std::copy(matrices[static_cast<size_t>(m)].begin(), matrices[static_cast<size_t>(m)].begin() + 9, out);
    // This is the index in sets, not in matrices, so the caller can read the other fields of the
    // same entry.
    position = static_cast<int32_t>(i);
    return 0;
  }
  return -1;
}

int16_t RavZTiffExifKorvel::GetMonochromeMixMatrix(int32_t /*modelIndex*/, int32_t filter, double out[9]) {
  // Each row adds up to 256, also those with a negative weight, so the scaled weights add up to 1:
  // 29 + 150 + 77 = 256.
  static constexpr int16_t kWeights[9][3] = {{29, 150, 77},  {19, 195, 42},  {20, 147, 89},
                                             {14, 61, 181},  {21, 24, 211},  {49, 58, 149},
                                             {212, 71, -27}, {139, 132, -15}, {-181, 238, 199}};
  if (filter < 0 || filter > 8) {
    // An unknown filter yields a matrix of zeros with result 0, so the caller has to recognise it
    // by its content.
    std::fill(out, out + 9, 0.0);
    return 0;
  }
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) out[j * 3 + k] = kWeights[filter][j] / 256.0;
  return 0;
}

// --- Tables ----------------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetTag0220(_KVR_HUFFMAN_TABLE& out) const {
  RavZByteView bytes;
  if (!TagBytes(544, bytes) || bytes.size() < 2) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  _KVR_HUFFMAN_TABLE t;
  t.kind = reader.u16();
  // The kind fixes the number of entries and so the least size checked below: 53 bytes for kind 1
  // and 59 for kind 3. Any other kind is refused because its length is unknown.
  if (t.kind == 1) {
    t.entries = 13;
  } else if (t.kind == 3) {
    t.entries = 15;
  } else {
    return -1;
  }
  // Kind, six header words, the codes and the lengths: 14 + 3 x entries bytes.
  if (bytes.size() < 14u + 3u * static_cast<uint32_t>(t.entries)) return -1;
  for (auto& h : t.header) h = reader.u16();
  for (int32_t i = 0; i < t.entries; ++i) t.codes[i] = reader.u16();
  for (int32_t i = 0; i < t.entries; ++i) t.lengths[i] = reader.u8();
  if (reader.failed()) return -1;
  out = t;
  return 0;
}

int16_t RavZTiffExifKorvel::GetTable0402(uint8_t out[4096]) const {
  RavZByteView bytes;
  // A longer tag is accepted and only its first 4096 bytes are used.
  if (!TagBytes(1026, bytes) || bytes.size() < 4096) return -1;
  std::memcpy(out, bytes.data(), 4096);
  return 0;
}

int16_t RavZTiffExifKorvel::GetDefectList(RavZPixelDefects& out) const {
  RavZByteView bytes;
  std::vector<uint16_t> frame;
  // The frame size is a divisor below, so a zero in either direction must be refused.
  if (!TagBytes(1024, bytes) || !TagWords(1025, frame) || frame.size() < 2 || frame[0] == 0 || frame[1] == 0)
    return -1;
  const int32_t width = GetImageWidth(0);
  const int32_t height = GetImageLength(0);
  if (width <= 0 || height <= 0) return -1;
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  const uint32_t n = reader.u16();
  if (reader.failed() || n == 0 || !RavZRangeFits(2, uint64_t{n} * 4, bytes.size())) return -1;
  // The limits are the highest valid coordinates, hence the - 1. Everything is checked before this
  // call, so a bad tag does not reset out.
  if (out.Init(width - 1, height - 1, 65536) != 0) return -1;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t x = reader.u16();
    const int64_t y = reader.u16();
    // Positions are stored for the frame of tag 1025 and scaled to the image, rounding down: x =
    // 1001 in a frame of 4000 and an image of 2000 gives 500. The product is made in 64 bits
    // because 65535 times a large width can exceed 32.
    out.Add(static_cast<int32_t>(x * width / frame[0]), static_cast<int32_t>(y * height / frame[1]));
  }
  // Scaling can change nothing of the stored order, which need not be sorted, so the sort waits
  // until all points are in.
  out.Sort();
  return reader.failed() ? -1 : 0;
}

int16_t RavZTiffExifKorvel::GetBlockArray0403(int32_t& count, std::vector<std::vector<uint8_t>>& list) const {
  RavZByteView bytes;
  std::vector<std::vector<uint8_t>> read;
  if (!TagBytes(1027, bytes) || !ReadBlockList(bytes, read)) return -1;
  count = static_cast<int32_t>(read.size());
  // count and list change together, and only after the whole block was read.
  list.swap(read);
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag0404Records(int32_t& count, std::vector<std::vector<uint8_t>>& list) const {
  // The records are stored ready to use.
  RavZByteView bytes;
  std::vector<std::vector<uint8_t>> read;
  if (!TagBytes(1028, bytes) || !ReadBlockList(bytes, read)) return -1;
  count = static_cast<int32_t>(read.size());
  list.swap(read);
  return 0;
}

int16_t RavZTiffExifKorvel::GetTag0406Records(std::vector<std::vector<uint8_t>>& list) const {
  RavZByteView bytes;
  std::vector<std::vector<uint8_t>> read;
  if (!TagBytes(1030, bytes) || !ReadBlockList(bytes, read)) return -1;
  // A missing tag and a malformed block both give -1 with list unchanged.
  list.swap(read);
  return 0;
}

// --- Lens ------------------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetLensName(RavZString& out, bool /*identifier*/) {
  // No name is looked up: the text is made from the four numbers of the lens specification, so two
  // lenses with equal numbers get the same name.
  const double* s = GetLensSpecification();
  return RavZTiffExifBasicFunctions::FormatLensSpecification(out, s[0], s[1], s[2], s[3]);
}

int16_t RavZTiffExifKorvel::GetLensData(int32_t, int32_t, int32_t, int32_t, RavZCurve*, RavZCurve*, RavZCurve*,
                                        double*, double*) const {
  // No lens data is offered for this maker; the outputs are not touched.
  return -1;
}

// --- File ------------------------------------------------------------------------------

int16_t RavZTiffExifKorvel::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  if (storage == nullptr) return -1;
  RavZTiffExifKorvel file;
  // The file is parsed from its start with a local parser, so no other object's state is involved.
  // end is written only at the very last step.
  if (storage->Seek(0, RAVZ_SEEK_SET) != 0 || file.Read(storage) != 0) return -1;
  RavZString make;
  if (file.GetMake(make, 0) != 0) return -1;
  const RavZMakerNoteRow row = RavZMakerNoteFactoryChooseRow(static_cast<const char*>(make));
  // Any other make is refused even if its structure could be read, since the rule below is meant
  // for these two rows.
  if (row != RavZMakerNoteRow::Korvel && row != RavZMakerNoteRow::Verivaz) return -1;
  int32_t model = 0;
  if (file.GetCameraModelIndex(model) != 0) return -1;
  int32_t offset = 0, length = 0;
  // Index 2 is the third IFD, and tags 513 and 514 are the offset and length of its JPEG data.
  if (file.GetIFDCount() < 3 || file.GetTagLong(offset, 2, 513) != 0 || file.GetTagLong(length, 2, 514) != 0)
    return -1;
  const int64_t size = storage->GetSize();
  // Casting to unsigned keeps offsets from 2 GB up to 4 GB positive.
  const uint64_t start = static_cast<uint32_t>(offset);
  const uint64_t bytes = static_cast<uint32_t>(length);
  // A JPEG needs at least its two 2-byte markers; the limit of 4 also keeps start + bytes - 2 from
  // reaching before the start.
  if (bytes < 4 || size < 0 || !RavZRangeFits(start, bytes, static_cast<uint64_t>(size))) return -1;
  uint8_t head[2], tail[2];
  LONG n = 2;
  if (storage->Seek(static_cast<LONG>(start), RAVZ_SEEK_SET) != 0 || storage->Read(head, n) != 0 || n != 2) return -1;
  // Read takes n by reference and may change it, so it is set again before the second call.
  n = 2;
  if (storage->Seek(static_cast<LONG>(start + bytes - 2), RAVZ_SEEK_SET) != 0 || storage->Read(tail, n) != 0 || n != 2) return -1;
  // FF D8 opens a JPEG and FF D9 closes it. With offset 1000 and length 500 the tail is read at
  // 1498 and end becomes 1500.
  if (head[0] != 0xFF || head[1] != 0xD8 || tail[0] != 0xFF || tail[1] != 0xD9) return -1;
  end = static_cast<int64_t>(start + bytes);
  return 0;
}

void RavZTiffExifKorvelRegister() {
  // Both makes share one creator, so a Verivaz file also gets a RavZTiffExifKorvel.
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Korvel, CreateKorvel);
  RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Verivaz, CreateKorvel);
}

int16_t RavZTiffExifKorvel::ReadNoteFromPrivateData(RavZByteView bytes) {
  // The header check takes a signed 32-bit length, so larger blocks are refused before the cast.
  if (bytes.size() > 0x7FFFFFFFu) return -1;
  bool big = true;
  const int32_t e = CheckNoteHeader(bytes.data(), static_cast<int32_t>(bytes.size()), &big);
  // The + 2 makes sure that the IFD's entry count can follow the header.
  if (e < 0 || static_cast<uint64_t>(e) + 2 > bytes.size()) return -1;
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  // Old tags go before the read, so from here on a failure leaves an empty note, not the earlier
  // one.
  m_noteIFD.RemoveAllTags();
  if (RavZTiffExifIFD::SeekAbsolute(&storage, static_cast<uint64_t>(e)) != 0) return -1;
  // Offsets count from the start of this block, not of the file, so GetPreviewPosition then gives
  // a position inside the block.
  m_offsetBase = 0;
  m_noteBigEndian = big;
  const int16_t st = m_noteIFD.Read(&storage, big, 0, true, 0, true, 2147483647);
  if (st != 0) {
    // A partly read directory is thrown away so that getters report missing tags instead of a
    // mixture.
    m_noteIFD.RemoveAllTags();
    return st;
  }
  m_parsed = true;
  return 0;
}

RavZTiffExifKorvel* RavZCreateKorvelMakerNoteFromDNG(const RavZTiffExif& tiff) {
  RavZTiffExifTag tag;
  // Tag 50740 of IFD 0 is DNGPrivateData, where a DNG file can carry the maker's own note.
  if (tiff.GetTag(&tag, 0, 50740, nullptr) != 0 || !tag.HasValueBytes()) return nullptr;
  RavZTiffExifKorvel* note = nullptr;
  try {
    note = new RavZTiffExifKorvel(tiff);
  } catch (...) {
    return nullptr;
  }
  // The new object is still owned here, so it must be deleted when the block is not a Korvel note.
  // On success the caller owns it.
  if (note->ReadNoteFromPrivateData(tag.GetValueBytes()) != 0) {
    delete note;
    return nullptr;
  }
  return note;
}
