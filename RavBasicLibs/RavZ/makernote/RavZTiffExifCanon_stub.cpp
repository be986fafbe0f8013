// The Canon parser: real TIFF-side queries, the white-balance mode table,
// and the note and CIFF values of the stand-in record.
#include "RavZ/makernote/RavZTiffExifCanon_stub.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteStubValues_stub.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

using CanonStub = RavZMakerNoteStubValues_stub<RavZTiffExifCanon::StubValues>;

// The negative extreme of int32_t marks a missing size or offset, so 0 stays an ordinary value;
// callers must compare against it before doing arithmetic.
constexpr int32_t kCanonMissing = static_cast<int32_t>(0x80000000u);
constexpr uint8_t kCiffHeader[16] = {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00, 0x48, 0x45,
                                     0x41, 0x50, 0x43, 0x43, 0x44, 0x52, 0x02, 0x00};
constexpr uint16_t kCanonSliceTag = 50752;
constexpr uint16_t kCanonSRawTag = 50885;
constexpr int32_t kCanonRawIFD = 3;

// Mode tables of RavZTiffExifCanonGetTableValue.
constexpr int8_t kCanonModesA[15] = {0, 1, 7, 4, 5, 6, 1, -1, -1, -1, -1, -1, -1, -1, 3};
// In these tables the index is the mode and the value the record index, with -1 for a mode without
// a record: here mode 0 gives record 8 and mode 7 gives none.
constexpr int8_t kCanonModesB[15] = {8, 3, 6, 4, 5, 7, 3, -1, -1, -1, -1, -1, -1, -1, 1};
// This table holds no -1: modes 11, 12, 13, 15 and 16 give record 0, the same as mode 0, and only
// modes from 18 up have no record.
constexpr int8_t kCanonModesC[18] = {0, 1, 2, 9, 4, 3, 6, 7, 8, 9, 10, 0, 0, 0, 7, 0, 0, 8};
constexpr int8_t kCanonModesD[13] = {0, 3, 5, 6, 7, 9, 27, -1, 4, 8, 24, 25, 26};
constexpr int8_t kCanonModesE[10] = {1, 2, 4, 5, 6, 7, 8, -1, 3, 9};
constexpr int8_t kCanonModesF[10] = {1, 3, 5, 6, 7, 9, 13, -1, 4, 2};
constexpr int8_t kCanonModesOther[10] = {1, 4, 6, 7, 8, 10, 15, -1, 5, 9};

// N is deduced from the array, so the upper bound follows a table when entries are added. With the
// 13 entries of kCanonModesD, mode 9 gives 8 and mode 13 gives -1. A negative mode is not caught
// here; the caller must have rejected it.
template <size_t N>
int32_t CanonLookup(const int8_t (&table)[N], int32_t mode) {
  return mode < static_cast<int32_t>(N) ? table[mode] : -1;
}

// Position of the custom-function flag per model; -1 for none.
int32_t CustomFunctionPosition(uint32_t model) {
  // The positions are zero-based indexes into the custom-function values, which CheckModelIdGroup
  // checks against the number of values present.
  switch (model) {
    case 0x80000176: return 22;
    case 0x80000252: case 0x80000270: return 25;
    case 0x80000190: case 0x80000218: case 0x80000250: case 0x80000261: case 0x80000287: return 37;
    case 0x80000169: case 0x80000215: return 76;
    case 0x80000281: return 89;
    default: return -1;
  }
}

}  // namespace

int32_t RavZTiffExifCanonGetTableValue(int32_t mode, uint32_t modelId) {
  // Bit 15 is tested as well because a negative 16-bit mode widened without its sign arrives
  // positive: 0xFFFF comes in as 65535. This test also keeps the table lookups below from indexing
  // before their arrays.
  if (mode < 0 || (mode & 0x8000) != 0) return -1;
  switch (modelId) {
    case 0x1100000: case 0x1190000: case 0x1210000: case 0x1290000: case 0x1310000:
      return CanonLookup(kCanonModesA, mode);
    case 0x1110000: case 0x1120000:
      return CanonLookup(kCanonModesB, mode);
    case 0x1140000:
      return mode <= 6 ? mode : -1;
    case 0x1370000: case 0x80000001: case 0x80000167:
      // For these models the mode is the record index and has no upper limit, so the caller must
      // check the result against the size of its own table.
      return mode;
    case 0x1380000: case 0x1390000: case 0x1400000:
      return CanonLookup(kCanonModesC, mode);
    case 0x1668000:
      return mode <= 7 ? mode : -1;
    case 0x80000168:
      if (mode < 2) return mode;
      // Modes 2 to 6 move up by one to records 3 to 7, because record 2 belongs to mode 8. Mode 9
      // then takes record 8, and mode 7 has none.
      if (mode <= 6) return mode + 1;
      if (mode == 8) return 2;
      if (mode == 9) return 8;
      return -1;
    case 0x80000174: case 0x80000188:
      return CanonLookup(kCanonModesD, mode);
    case 0x80000175: case 0x80000189:
      return CanonLookup(kCanonModesE, mode);
    case 0x80000213: case 0x80000232: case 0x80000234: case 0x80000236:
      return CanonLookup(kCanonModesF, mode);
    default:
      // A model not listed above still gets an answer from the general table, for example record 1
      // for mode 0 and 15 for mode 6; -1 does not tell that a model is unknown.
      return CanonLookup(kCanonModesOther, mode);
  }
}

void RavZTiffExifCanon::SetStubValues(const StubValues* values) { CanonStub::Set(values); }

RavZTiffExifCanon::RavZTiffExifCanon() = default;

// Written out member by member, so a field added to the class must be added here too, or copies
// and Dup results lose it.
RavZTiffExifCanon::RavZTiffExifCanon(const RavZTiffExifCanon& other)
    : RavZTiffExifWithMakerNote(other), m_isCRW(other.m_isCRW), m_crHeader(other.m_crHeader) {}

// The caller owns the copy and must be ready for null when its memory cannot be allocated.
RavZTiffExif* RavZTiffExifCanon::Dup() const { return new (std::nothrow) RavZTiffExifCanon(*this); }

bool RavZTiffExifCanon::CheckCIFFHeader(const uint8_t* bytes, int64_t length) {
  // The length is tested before the comparison so that a short buffer is never read past its end.
  return bytes && length >= 16 && std::memcmp(bytes, kCiffHeader, sizeof kCiffHeader) == 0;
}

int16_t RavZTiffExifCanon::Read(RavZStorage* storage) {
  if (!storage) return -1;
  // Both flags are reset first so that an object used for a second file does not keep the kind of
  // the first.
  m_isCRW = false;
  m_crHeader = false;
  const LONG start = storage->GetPosition();
  uint8_t head[16] = {};
  LONG count = sizeof head;
  // Read puts the number of bytes obtained into count. A file with fewer than 16 bytes skips both
  // tests and still goes to the TIFF reader, which decides the result.
  if (storage->Read(head, count) == 0 && count == static_cast<LONG>(sizeof head)) {
    if (CheckCIFFHeader(head, count)) {
      // Drops the structure left by an earlier read. On this path the storage stays 16 bytes past
      // its starting position.
      ClearAllIFDs();
      m_isCRW = true;
      return 0;
    }
    // Bytes 8 and 9 directly follow the 8-byte TIFF header. The mark alone is not enough:
    // IsCR2Layout also looks at the number of IFDs.
    m_crHeader = head[8] == 'C' && head[9] == 'R';
  }
  // The test above moved the position, and the TIFF reader must begin where the caller had placed
  // the storage, which need not be offset 0.
  const int16_t st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
  if (st != 0) return st;
  return RavZTiffExifWithMakerNote::Read(storage);
}

int32_t RavZTiffExifCanon::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  // Two bytes are the least that can hold the entry count with which an IFD starts.
  return bytes && length >= 2 ? 0 : -1;
}

int16_t RavZTiffExifCanon::MakeMakerNoteHeader(uint8_t* /*destination*/) { return 0; }

// --- TIFF side -------------------------------------------------------------------------------

bool RavZTiffExifCanon::IsCR2Layout() const {
  if (m_isCRW) return false;
  const auto stub = CanonStub::Get();
  // A value set in the record overrides the file's own signs, though not for a CRW, which has
  // already returned.
  if (stub->cr2Layout) return *stub->cr2Layout;
  return m_crHeader && GetIFDCount() > kCanonRawIFD;
}

int32_t RavZTiffExifCanon::GetSensorWidth() const {
  const auto stub = CanonStub::Get();
  if (m_isCRW) return stub->ciffWidth.value_or(kCanonMissing);
  // Two values suffice here, while GetSensorInfo needs all 16, so a shorter list can give a size
  // and still fail there.
  if (stub->sensorInfo && stub->sensorInfo->size() >= 2) return (*stub->sensorInfo)[0];
  return GetPixelXDimension();
}

int32_t RavZTiffExifCanon::GetSensorHeight() const {
  const auto stub = CanonStub::Get();
  if (m_isCRW) return stub->ciffHeight.value_or(kCanonMissing);
  if (stub->sensorInfo && stub->sensorInfo->size() >= 2) return (*stub->sensorInfo)[1];
  return GetPixelYDimension();
}

int32_t RavZTiffExifCanon::GetTag0081Value() const {
  const auto stub = CanonStub::Get();
  if (m_isCRW) return stub->ciffRawOffset.value_or(kCanonMissing);
  if (IsCR2Layout()) {
    RavZBufferINT32U strips;
    // Only a single strip gives one start for the raw data; several strips count as missing.
    if (GetStripOffsets(strips, kCanonRawIFD) != 0 || strips.GetValidCount() != 1) return kCanonMissing;
    // The sum is made in 64 bits because the strip offset counts from the TIFF header and may pass
    // the 32-bit range. Base 12 and strip 4096 give 4108; a sum above 0x7FFFFFFF does not fit the
    // return type and is reported missing.
    const int64_t at = static_cast<int64_t>(GetTiffBaseOffset()) + strips[0];
    return at > 0x7FFFFFFF ? kCanonMissing : static_cast<int32_t>(at);
  }
  return stub->tag129.value_or(kCanonMissing);
}

bool RavZTiffExifCanon::IsSRawType4() const {
  if (m_isCRW || GetIFDCount() <= kCanonRawIFD) return false;
  int32_t v = 0;
  return GetTagLong(v, kCanonRawIFD, kCanonSRawTag) == 0 && v == 4;
}

int16_t RavZTiffExifCanon::GetSliceRecord(uint16_t out[3]) const {
  if (!out || m_isCRW || GetIFDCount() <= kCanonRawIFD) return -1;
  RavZTiffExifTag tag;
  if (GetTag(&tag, kCanonRawIFD, kCanonSliceTag, nullptr) != 0 || tag.GetCount() != 3) return -1;
  for (uint32_t i = 0; i < 3; ++i) {
    int32_t v = 0;
    // Without the range test the cast would turn 65536 into 0. Values are stored as they pass, so
    // a failure at the third leaves the first two already written; out is valid only when 0 is
    // returned.
    if (tag.GetValue(v, i) != 0 || v < 0 || v > 0xFFFF) return -1;
    out[i] = static_cast<uint16_t>(v);
  }
  return 0;
}

int64_t RavZTiffExifCanon::GetIFDJpegOffset(int32_t n) const {
  if (m_isCRW || n < 0 || n >= GetIFDCount()) return -1;
  const int32_t at = GetJPEGInterchangeFormat(n);
  if (at <= 0) return -1;
  // The tag's offset counts from the TIFF header, so the base is added to get a file offset: base
  // 12 and tag value 5000 give 5012.
  return static_cast<int64_t>(GetTiffBaseOffset()) + at;
}

// --- Note records ----------------------------------------------------------------------------

int16_t RavZTiffExifCanon::GetModelIdRecord(uint32_t& modelId, uint32_t& second) const {
  const auto stub = CanonStub::Get();
  if (!stub->modelId) return -1;
  modelId = *stub->modelId;
  second = stub->modelId2;
  return 0;
}

int16_t RavZTiffExifCanon::GetFirmwareText(RavZString& out) const {
  const auto stub = CanonStub::Get();
  if (!stub->firmware) return -1;
  out = stub->firmware->c_str();
  return 0;
}

int16_t RavZTiffExifCanon::GetImageTypeText(RavZString& out) const {
  const auto stub = CanonStub::Get();
  if (!stub->imageType) return -1;
  out = stub->imageType->c_str();
  return 0;
}

int16_t RavZTiffExifCanon::GetNoteTagLong(uint16_t tag, int32_t& out) const {
  const auto stub = CanonStub::Get();
  const std::optional<int32_t>* v = tag == 8 ? &stub->tag8 : tag == 12 ? &stub->tag12 : tag == 129 ? &stub->tag129
                                                                                                  : nullptr;
  // Two cases fail alike: a null pointer means the tag number is not handled, an empty optional
  // that the tag has no value. The output is then left unchanged.
  if (!v || !*v) return -1;
  out = **v;
  return 0;
}

namespace {

// Fewer than least values fail with out and count untouched; values beyond most are ignored. Equal
// limits therefore demand a full record but accept a longer one.
int16_t CanonCopyValues(const std::optional<std::vector<uint16_t>>& from, uint16_t* out, size_t least, size_t most,
                   int32_t* count) {
  if (!out || !from || from->size() < least) return -1;
  const size_t n = std::min(from->size(), most);
  std::copy_n(from->begin(), n, out);
  if (count) *count = static_cast<int32_t>(n);
  return 0;
}

}  // namespace

int16_t RavZTiffExifCanon::GetSensorInfo(uint16_t out[16]) const {
  return CanonCopyValues(CanonStub::Get()->sensorInfo, out, 16, 16, nullptr);
}

int16_t RavZTiffExifCanon::GetShotInfo(uint16_t out[32], int32_t* count) const {
  // Zeroed first so that a short record leaves no stale values: with 10 values the last 22 are 0.
  // On failure all 32 are 0 and count is not set.
  if (out) std::fill_n(out, 32, uint16_t{0});
  return CanonCopyValues(CanonStub::Get()->shotInfo, out, 1, 32, count);
}

int16_t RavZTiffExifCanon::GetProcessingInfo(uint16_t out[11]) const {
  return CanonCopyValues(CanonStub::Get()->processingInfo, out, 11, 11, nullptr);
}

int16_t RavZTiffExifCanon::GetColorData(_RAVTIFFEXIFCANON_COLOR_DATA out[kColorDataEntries], uint32_t modelId) const {
  const auto stub = CanonStub::Get();
  if (!out || !stub->colorData) return -1;
  size_t first = 24;
  // The four named models are tested before the layout, so their start holds even in a CR2-layout
  // file.
  if (modelId == 0x80000175 || modelId == 0x80000189) {
    first = 25;
  } else if (modelId != 0x80000174 && modelId != 0x80000188 && IsCR2Layout()) {
    first = 63;
  }
  const std::vector<uint16_t>& v = *stub->colorData;
  // The 28 entries take 140 values, so the tag needs at least 164, 165 or 203 values for a start
  // of 24, 25 or 63.
  if (v.size() < first + 5 * kColorDataEntries) return -1;
  for (int32_t i = 0; i < kColorDataEntries; ++i) {
    const uint16_t* e = v.data() + first + 5 * static_cast<size_t>(i);
    out[i] = {e[0], e[1], e[2], e[3], e[4]};
  }
  return 0;
}

int16_t RavZTiffExifCanon::GetWBTable(std::vector<_RAVTIFFEXIFCANON_WB_PARAM>& out) const {
  const auto stub = CanonStub::Get();
  out.clear();
  if (!stub->wbTable) return -1;
  const std::vector<uint16_t>& v = *stub->wbTable;
  // A trailing partial record is dropped: 50 values give two records and leave two values unused.
  // An empty list succeeds with no records.
  for (size_t at = 0; at + 24 <= v.size(); at += 24) {
    _RAVTIFFEXIFCANON_WB_PARAM r;
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(at), 24, r.values);
    out.push_back(r);
  }
  return 0;
}

int16_t RavZTiffExifCanon::GetColorMatrixTable(std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM>& out) const {
  const auto stub = CanonStub::Get();
  out.clear();
  if (!stub->colorMatrices) return -1;
  const std::vector<uint16_t>& v = *stub->colorMatrices;
  for (size_t at = 0; at + 18 <= v.size(); at += 18) {
    _RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM r;
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(at), 18, r.values);
    out.push_back(r);
  }
  // Five records need 90 values; with 89 only four are whole, and out is emptied so that a failure
  // never hands back a partial table.
  if (out.size() < 5) {
    out.clear();
    return -1;
  }
  return 0;
}

bool RavZTiffExifCanon::CheckModelIdGroup(uint32_t modelId) const {
  const int32_t at = CustomFunctionPosition(modelId);
  const auto stub = CanonStub::Get();
  if (at < 0 || !stub->customFunctions || static_cast<size_t>(at) >= stub->customFunctions->size()) return false;
  // Only the exact value 1 counts as set; any other number, like a missing position, gives false.
  return (*stub->customFunctions)[static_cast<size_t>(at)] == 1;
}

// --- CIFF -------------------------------------------------------------------------------------

int16_t RavZTiffExifCanon::GetCIFFWBTable(std::vector<_RAVCIFF_WB_PARAM>& out) const {
  const auto stub = CanonStub::Get();
  out.clear();
  if (!m_isCRW || !stub->ciffWB) return -1;
  out = *stub->ciffWB;
  return 0;
}

int16_t RavZTiffExifCanon::GetCIFFWhiteValue(double& out) const {
  const auto stub = CanonStub::Get();
  if (!m_isCRW || !stub->ciffWhite) return -1;
  out = *stub->ciffWhite;
  return 0;
}

int16_t RavZTiffExifCanon::GetCompactWBTable(std::vector<_RAVCIFF_WB_PARAM>& out) const {
  const auto stub = CanonStub::Get();
  out.clear();
  if (!m_isCRW || !stub->compactWB) return -1;
  out = *stub->compactWB;
  return 0;
}

int16_t RavZTiffExifCanon::GetCompactCustomRecord(_RAVCIFF_WB_PARAM& out) const {
  const auto stub = CanonStub::Get();
  if (!m_isCRW || !stub->compactCustom) return -1;
  out = *stub->compactCustom;
  return 0;
}

int16_t RavZTiffExifCanon::GetCompactBlackRecord(uint16_t out[4]) const {
  if (!m_isCRW) return -1;
  return CanonCopyValues(CanonStub::Get()->compactBlack, out, 4, 4, nullptr);
}

uint8_t RavZTiffExifCanon::GetCFAPatternCode() const {
  if (!m_isCRW) return RavZTiffExifWithMakerNote::GetCFAPatternCode();
  return CanonStub::Get()->ciffPatternCode.value_or(255);
}

int16_t RavZTiffExifCanon::GetCIFFDecoderTable(RavZBufferINT8U& out) const {
  // Emptied before any test, so no return path leaves the caller with an earlier table.
  out.Free();
  if (!m_isCRW) return 0;
  const auto stub = CanonStub::Get();
  if (!stub->ciffDecoderTable) return -1;
  const std::vector<uint8_t>& v = *stub->ciffDecoderTable;
  // An empty table is a success with out empty, unlike a missing one, which fails.
  if (v.empty()) return 0;
  if (v.size() > 0x7FFFFFFF) return -1;
  return out.SetData(v.data(), static_cast<int32_t>(v.size()));
}

int16_t RavZTiffExifCanon::GetCIFFRecord22580(uint32_t out[2]) const {
  const auto stub = CanonStub::Get();
  // Exactly two values are required here, whereas the CanonCopyValues queries accept longer lists.
  if (!out || !m_isCRW || !stub->ciffRecord22580 || stub->ciffRecord22580->size() != 2) return -1;
  out[0] = (*stub->ciffRecord22580)[0];
  out[1] = (*stub->ciffRecord22580)[1];
  return 0;
}

int64_t RavZTiffExifCanon::GetCIFFJpegOffset(int32_t which) const {
  const auto stub = CanonStub::Get();
  if (!m_isCRW) return -1;
  // Any value of which other than 0 selects the second JPEG, not just 1.
  const std::optional<int64_t>& v = which == 0 ? stub->ciffJpegOffset : stub->ciffJpegOffset2;
  return v.value_or(-1);
}

int16_t RavZTiffExifCanon::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) {
  end = 0;
  return -1;
}

int16_t RavZTiffExifCanon::GetCameraDataEndCRW(RavZStorage* /*storage*/, int64_t& end) {
  end = 0;
  return -1;
}
