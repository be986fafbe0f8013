// The Mamiya parser: note tags from the stand-in record.
#include "RavZ/makernote/RavZTiffExifMamiya_stub.h"

#include <new>

namespace {
using MamiyaStub = RavZMakerNoteStubValues_stub<RavZTiffExifMamiya::StubValues>;
// Answers the same getters as a parsed Mamiya note would, but from the record that SetStubValues
// installs for the class. Each getter fetches the current record through MamiyaStub::Get, checks
// the key's length and converts its doubles to the type asked for. The record belongs to the class
// and not to one parser, so all instances answer alike.
constexpr size_t kMamiyaTable = 4096;
}  // namespace

void RavZTiffExifMamiya::SetStubValues(const StubValues* values) { MamiyaStub::Set(values); }

RavZTiffExif* RavZTiffExifMamiya::Dup() const { return new (std::nothrow) RavZTiffExifMamiya(*this); }

int16_t RavZTiffExifMamiya::GetParamRecord(std::vector<uint8_t>& out) const {
  // The record writes straight into out, so out may have changed even when fewer than 20 bytes
  // make this fail.
  if (!MamiyaStub::Get()->Bytes(151, out) || out.size() < 20) return -1;
  return 0;
}

void RavZTiffExifMamiya::GetDefaultMatrix(int32_t /*group*/, int32_t /*which*/, RavZMatrix3& out) { out.SetIdentity(); }

void RavZTiffExifMamiya::GetMatrix(int32_t group, int32_t which, RavZMatrix3& out) const {
  // The range test comes first to keep a negative index out of the cast. Group 3, matrix 1 begins
  // at 7 * 9 = 63, the last of the 72 values' matrices.
  if (group < 0 || group > 3 || which < 0 || which > 1 ||
      RavZStubMatrix(*MamiyaStub::Get(), 153, static_cast<size_t>(group * 2 + which) * 9, out) != 0)
    GetDefaultMatrix(group, which, out);
}

int16_t RavZTiffExifMamiya::GetTagInt(uint16_t tag, int32_t& out) const {
  return MamiyaStub::Get()->Int(tag, out) ? 0 : -1;
}

int16_t RavZTiffExifMamiya::GetBorders(uint8_t out[4]) const {
  std::vector<uint8_t> b;
  if (!MamiyaStub::Get()->Bytes(175, b) || b.size() < 4) return -1;
  for (int i = 0; i < 4; ++i) out[i] = b[static_cast<size_t>(i)];
  return 0;
}

int16_t RavZTiffExifMamiya::GetMatrices176(RavZMatrix3 out[3]) const {
  const auto stub = MamiyaStub::Get();
  for (size_t k = 0; k < 3; ++k)
    if (RavZStubMatrix(*stub, 176, k * 9, out[k]) != 0) return -1;
  return 0;
}

int16_t RavZTiffExifMamiya::GetToneTable(int32_t set, int32_t table, std::vector<uint16_t>& out) const {
  const std::vector<double>* v = MamiyaStub::Get()->Find(177);
  if (!v || set < 0 || set > 2 || table < 0 || table > 2 || v->size() < 9 * kMamiyaTable) return -1;
  // Set 2, table 0 begins at 6 * 4096 = 24576.
  const size_t first = static_cast<size_t>(set * 3 + table) * kMamiyaTable;
  out.resize(kMamiyaTable);
  for (size_t i = 0; i < kMamiyaTable; ++i)
    out[i] = static_cast<uint16_t>(RavZMakerNoteStubRecord_stub::ToInt64((*v)[first + i]));
  return 0;
}

int16_t RavZTiffExifMamiya::GetWBCalcTable(RavZBufferAligned<_MEF_WBCALC_DATA, 128>& out) const {
  const auto stub = MamiyaStub::Get();
  const std::vector<double>* v = stub->Find(178);
  if (!v || v->size() < 4 || v->size() / 4 > 65536) return -1;
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  // The result is not tested, since missing factors are no failure: f already holds 1.0 for each
  // channel.
  RavZStubDoubles(*stub, 179, f, 4);
  const int32_t n = static_cast<int32_t>(v->size() / 4);
  if (!out.Alloc(n, true)) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const double* e = v->data() + 4 * static_cast<size_t>(i);
    out[i] = {e[0] * f[0], e[1] * f[1], e[2] * f[2], e[3] * f[3]};
  }
  out.SetValidCount(n);
  return 0;
}

int16_t RavZTiffExifMamiya::GetBlackLevels(uint16_t out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  return 0;
}
