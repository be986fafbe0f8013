// Packed pixel-copy data as a decoder of its coded form fills it: grid
// fields, a cell table and the packed bytes straight from the input.  The
// soundness check must refuse whatever the users below could not walk; the
// manager is prepared at scales 1 and 2 and every cell opened and read.
//
// Input: columns, rows, first column, first row, cell count (one byte each,
// the grid at most 15 x 15), three spare bytes, then columns x rows
// little-endian 16-bit table entries (sign-extended), then the packed bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyMgr.h"

namespace {

class NullSink : public RavZStorage {
 public:
  int16_t Write(const void*, LONG&) override { return 0; }
};

void ReadAllCells(RavZPixelCopyMgr& mgr) {
  volatile int32_t sum = 0;
  for (int32_t index = 0; index <= mgr.GetLastCellIndex(); ++index) {
    int32_t records = 0;
    const int16_t status = mgr.OpenCell(index, &records);
    if (status == -1 || status == -2) std::abort();
    while (const _RAVZPIXELCOPY_PACK* rec = mgr.NextRecord()) {
      for (int32_t k = 0; k < rec->count; ++k) sum = sum + rec->GetSources()[k].weight;
    }
    if (status == -997) continue;
    if (mgr.CloseCell() != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 65536) return 0;
  RavZObjContainer<RavZPixelCopyParam> holder(new RavZPixelCopyParam(0));
  RavZPixelCopyParam& p = *holder.GetObject();
  p.m_columns = data[0] % 16;
  p.m_rows = data[1] % 16;
  p.m_firstColumn = data[2] % 16;
  p.m_firstRow = data[3] % 16;
  p.m_cellCount = data[4];
  p.m_recordCount = 1;
  size_t at = 8;
  const int32_t entries = p.m_columns * p.m_rows;
  if (entries > 0) {
    if (!RavZPixelCopyParam::NewAccessTable(p.m_table, entries)) return 0;
    for (int32_t i = 0; i < entries && at + 2 <= size; ++i, at += 2) {
      int16_t v = 0;
      std::memcpy(&v, data + at, 2);
      p.m_table->GetData()[i] = v;
    }
  }
  if (size > at) {
    unsigned char* buffer = p.EnsureBuffer(static_cast<int32_t>(size - at));
    if (!buffer) return 0;
    std::memcpy(buffer, data + at, size - at);
  }
  const bool sound = p.CheckPacked() == 0;

  RavZPixelCopyParam empty;
  (void)p.ChangedRect(&empty);
  (void)empty.ChangedRect(&p);
  NullSink sink;
  const int16_t written = p.Write(&sink, nullptr);
  if (!sound && written != -1) std::abort();

  for (int32_t scale = 1; scale <= 2; ++scale) {
    RavZPixelCopyMgr mgr;
    mgr.SetParam(holder, scale);
    const int16_t prepared = mgr.Prepare(nullptr);
    if (!sound && prepared == 0) std::abort();
    if (prepared == 0) ReadAllCells(mgr);
  }
  RavZPixelCopyParam reduced;
  const int16_t status = reduced.CopyFrom(p, 2, nullptr, true);
  if (!sound && status == 0) std::abort();
  if (status == 0 && reduced.CheckPacked() != 0) std::abort();
  return 0;
}
