// Layer records from ".iif" chunk files are untrusted: the input is written
// as a chunk file (first byte: byte-order flag) and read as blend-setting
// records (forms 1 and 2) until a read fails, then as zoom and rectangle
// records.
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "RavZ/bitmap/RavZArea.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZFileFormat.h"

namespace {

void PutWord(std::vector<uint8_t>& b, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const bool big = data[0] & 1;
  std::vector<uint8_t> f(76);
  RavZFileFormat::InitHeader(f.data());
  f.resize(64);
  PutWord(f, big ? 1 : 0, big);
  PutWord(f, 1, big);
  PutWord(f, 76, big);
  for (uint32_t v : {static_cast<uint32_t>(20 + size - 1), 1u, 7u, 1u, 20u}) PutWord(f, v, big);
  f.insert(f.end(), data + 1, data + size);

  char path[] = "/tmp/rav_fuzz_layer_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < f.size()) {
    const ssize_t n = write(fd, f.data() + written, f.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  {
    RavZFileFormat file;
    uint32_t type, key, length;
    if (file.OpenChunkRead(path) == 0 && file.NextChunk(&type, &key, &length) == 0) {
      RavZBlendSetting setting;
      // Each successful read moves forward by at least one byte.
      for (size_t i = 0; i <= size; ++i) {
        int64_t before = 0, after = 0;
        file.Tell(&before);
        if (setting.Read(&file) != 0) break;
        file.Tell(&after);
        if (after <= before) break;
      }
      file.CloseChunkFile();
    }
  }
  {
    RavZFileFormat file;
    uint32_t type, key, length;
    if (file.OpenChunkRead(path) == 0 && file.NextChunk(&type, &key, &length) == 0) {
      RavZArea area;
      area.m_zoomRecordFlag = 1;
      for (size_t i = 0; i <= size; ++i) {
        int64_t before = 0, after = 0;
        file.Tell(&before);
        if (area.Load(&file) != 0) break;
        file.Tell(&after);
        if (after <= before) break;
      }
      file.CloseChunkFile();
    }
  }
  unlink(path);
  return 0;
}
