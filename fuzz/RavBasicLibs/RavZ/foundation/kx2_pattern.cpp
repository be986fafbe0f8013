// Pattern tables of the raw-development module read from hostile bytes over a
// memory storage.  A file that is accepted must leave both tables complete
// with every kernel number naming a kernel; a line is then developed over a
// window filled from the same bytes (colour code and step from its first
// bytes), which must stay inside the window.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
  RavZKX2 kx2;
  const int16_t st = kx2.ReadPatternTables(&storage);
  if (st != 0) {
    if (st != -1 || kx2.IsReady() == 0) std::abort();
    return 0;
  }
  if (kx2.IsReady() != 0) std::abort();
  for (int t = 0; t < 2; ++t) {
    const uint16_t limit = t == 0 ? 15 : 3;
    const auto& table = kx2.GetTable(t);
    for (int32_t i = 0; i < table.GetCount(); ++i)
      if (table[i].first >= limit || table[i].second >= limit) std::abort();
  }

  // Window of 7 rows; count pixels at the given step reach column
  // (count - 1) * step + 2.
  constexpr int kCount = 24;
  const int code = size > 0 ? data[0] % 4 : 0;
  const int step = size > 1 ? 1 + data[1] % 2 : 1;
  const int width = (kCount - 1) * step + 1 + 6;
  std::vector<uint16_t> rows(7 * static_cast<size_t>(width));
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<uint16_t>(size ? data[i % size] * 16 + (i & 15) : 0);
  const uint16_t* window[7];
  for (int r = 0; r < 7; ++r) window[r] = rows.data() + static_cast<size_t>(r) * width;
  _RAVZPIXEL64 out[kCount];
  if (kx2.DevelopLine(out, window, code, kCount, step) != 0) std::abort();
  for (const _RAVZPIXEL64& p : out)
    if (p.ch[3] != 4095) std::abort();
  return 0;
}
