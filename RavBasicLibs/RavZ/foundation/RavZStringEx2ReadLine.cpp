// RavZStringEx2::ReadLine: the next line of a storage, read in 128-byte
// chunks; the storage is left just behind the line end.
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStringEx2.h"

int16_t RavZStringEx2::ReadLine(RavZStorage* storage, bool keepLineEnd) {
  SetText(nullptr, 0);
  if (storage == nullptr) return RAVZ_STG_SHORT_READ;
  const int64_t start = storage->GetPosition();
  std::string line;
  int64_t consumed = 0;
  char chunk[129];
  for (bool first = true;; first = false) {
    LONG n = 128;
    storage->Read(chunk, n);
    if (n <= 0) {
      if (first) return RAVZ_STG_SHORT_READ;
      break;  // the data ended without a line end
    }
    // A full chunk ending in CR or LF: one byte more, so a CR LF pair is
    // never split between two chunks.
    if (n == 128 && (chunk[127] == '\r' || chunk[127] == '\n')) {
      LONG one = 1;
      storage->Read(chunk + 128, one);
      if (one == 1) n = 129;
    }
    LONG k = 0;
    while (k < n && chunk[k] != '\r' && chunk[k] != '\n') ++k;
    if (k < n) {
      LONG end = k + 1;
      if (end < n && chunk[end] == (chunk[k] == '\r' ? '\n' : '\r')) ++end;
      line.append(chunk, static_cast<size_t>(keepLineEnd ? end : k));
      consumed += end;
      storage->Seek(RavZStorageClamp(start + consumed, 0, RAVZ_STG_MAX), RAVZ_SEEK_SET);
      SetText(line.data(), static_cast<int>(line.size()));
      return RAVZ_STG_OK;
    }
    line.append(chunk, static_cast<size_t>(n));
    consumed += n;
  }
  storage->Seek(RavZStorageClamp(start + consumed, 0, RAVZ_STG_MAX), RAVZ_SEEK_SET);
  SetText(line.data(), static_cast<int>(line.size()));
  return RAVZ_STG_OK;
}
