// The Mamiya parser: the note's tags.
#include "RavZ/makernote/RavZTiffExifMamiya.h"

#include <cmath>
#include <new>

#include "RavZ/foundation/RavZStorage.h"

namespace {
// Answers the Mamiya note's values by tag number, each getter decoding its tag afresh through the
// base parser's Note readers and keeping nothing between calls. The int16_t getters answer 0 or
// -1, while GetMatrix cannot fail and falls back to GetDefaultMatrix. GetCameraDataEnd stands
// apart: it reads a storage with a parser of its own.
constexpr size_t kMamiyaTable = 4096;
// More calculation entries than this are no table of the maker's.
constexpr size_t kMamiyaMaxCalc = 65536;

// The entry with the null name must stay last, as the table is handed over without a count.
const RavZTiffExifTagName kMamiyaTagNames[] = {
    {151, "ParameterRecord"}, {153, "ColorMatrixPairs"}, {156, "WhiteLevel"},   {162, "WhiteBalanceSetting"},
    {163, "TintStep"},        {175, "Borders"},          {176, "Matrices"},     {177, "ToneTables"},
    {178, "WBCalcTable"},     {179, "WBCalcFactors"},    {180, "Mode"},         {181, "Tag00B5"},
    {0, nullptr},
};

bool MamiyaMatrixAt(const std::vector<double>& v, size_t first, RavZMatrix3& out) {
  // All nine values are checked before out is assigned, so a short list, a NaN or an infinity
  // leaves out as it was.
  if (v.size() < first + 9) return false;
  const double* d = v.data() + first;
  for (size_t i = 0; i < 9; ++i)
    if (!std::isfinite(d[i])) return false;
  out = RavZMatrix3(RavZVector3(d[0], d[1], d[2]), RavZVector3(d[3], d[4], d[5]), RavZVector3(d[6], d[7], d[8]));
  return true;
}
}  // namespace

void MamiyaDefaultMatrix_stub(int32_t /*group*/, int32_t /*which*/, RavZMatrix3& out) { out.SetIdentity(); }

RavZTiffExifMamiya::RavZTiffExifMamiya() { SetTagNameTable(kMamiyaTagNames); }
RavZTiffExifMamiya::RavZTiffExifMamiya(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kMamiyaTagNames);
}

RavZTiffExif* RavZTiffExifMamiya::Dup() const { return new (std::nothrow) RavZTiffExifMamiya(*this); }

int16_t RavZTiffExifMamiya::GetParamRecord(std::vector<uint8_t>& out) const {
  std::vector<uint8_t> b;
  if (!NoteBytes(151, b) || b.size() < 20) return -1;
  out = std::move(b);
  return 0;
}

void RavZTiffExifMamiya::GetDefaultMatrix(int32_t group, int32_t which, RavZMatrix3& out) {
  MamiyaDefaultMatrix_stub(group, which, out);
}

void RavZTiffExifMamiya::GetMatrix(int32_t group, int32_t which, RavZMatrix3& out) const {
  std::vector<double> v;
  // The group and matrix range is tested first, so the cast never sees a negative index. Group 2,
  // matrix 1 begins at (2 * 2 + 1) * 9 = 45 and needs 54 values.
  if (group < 0 || group > 3 || which < 0 || which > 1 || !NoteDoubles(153, v) ||
      !MamiyaMatrixAt(v, static_cast<size_t>(group * 2 + which) * 9, out))
    GetDefaultMatrix(group, which, out);
}

int16_t RavZTiffExifMamiya::GetTagInt(uint16_t tag, int32_t& out) const {
  // The fallback lies below the 32-bit range, so one range test rejects both a missing tag and a
  // value such as 4294967295.
  const int64_t v = NoteInt(tag, INT64_MIN);
  if (v < INT32_MIN || v > INT32_MAX) return -1;
  out = static_cast<int32_t>(v);
  return 0;
}

int16_t RavZTiffExifMamiya::GetBorders(uint8_t out[4]) const {
  std::vector<int64_t> b;
  if (!NoteInts(175, b) || b.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(b[i]);
  return 0;
}

int16_t RavZTiffExifMamiya::GetMatrices176(RavZMatrix3 out[3]) const {
  std::vector<double> v;
  if (!NoteDoubles(176, v)) return -1;
  for (size_t k = 0; k < 3; ++k)
    if (!MamiyaMatrixAt(v, k * 9, out[k])) return -1;
  return 0;
}

int16_t RavZTiffExifMamiya::GetToneTable(int32_t set, int32_t table, std::vector<uint16_t>& out) const {
  if (set < 0 || set > 2 || table < 0 || table > 2) return -1;
  std::vector<int64_t> v;
  if (!NoteInts(177, v) || v.size() < 9 * kMamiyaTable) return -1;
  // Tables lie set by set: set 1, table 2 begins at 5 * 4096 = 20480. The last one ends at 36864,
  // the size tested above.
  const size_t first = static_cast<size_t>(set * 3 + table) * kMamiyaTable;
  out.resize(kMamiyaTable);
  for (size_t i = 0; i < kMamiyaTable; ++i) out[i] = static_cast<uint16_t>(v[first + i]);
  return 0;
}

int16_t RavZTiffExifMamiya::GetWBCalcTable(RavZBufferAligned<_MEF_WBCALC_DATA, 128>& out) const {
  std::vector<double> v;
  // Values beyond the last full group of four are dropped: 10 values give 2 entries.
  if (!NoteDoubles(178, v) || v.size() < 4 || v.size() / 4 > kMamiyaMaxCalc) return -1;
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  std::vector<double> factors;
  // Fewer than four factors count as none, so a partial set never scales only some channels.
  if (NoteDoubles(179, factors) && factors.size() >= 4)
    for (size_t i = 0; i < 4; ++i) f[i] = factors[i];
  const int32_t n = static_cast<int32_t>(v.size() / 4);
  if (!out.Alloc(n, true)) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const double* e = v.data() + 4 * static_cast<size_t>(i);
    out[i] = {e[0] * f[0], e[1] * f[1], e[2] * f[2], e[3] * f[3]};
  }
  out.SetValidCount(n);
  return 0;
}

int16_t RavZTiffExifMamiya::GetBlackLevels(uint16_t out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  return 0;
}

int16_t RavZTiffExifMamiya::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  // A fresh parser is used because the method is static and must read from position 0.
  RavZTiffExifMamiya parser;
  if (parser.Read(storage) != 0) return -1;
  return EndIfReadable(storage, parser.StructureEnd(), end);
}
