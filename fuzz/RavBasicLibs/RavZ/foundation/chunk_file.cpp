// Chunk files are untrusted: the input is written to a temporary file, opened
// as a chunk file and walked to the first failure, reading every payload (up
// to 1 MB each).  The walk must end and never read outside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "RavZ/foundation/RavZFileFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMaxInput = 1 << 20;
  constexpr uint32_t kMaxPayload = 1 << 20;
  if (size > kMaxInput) return 0;

  char path[] = "/tmp/rav_fuzz_chunk_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);

  {
    RavZFileFormat file;
    if (file.OpenChunkRead(path) == 0) {
      std::vector<unsigned char> payload;
      uint32_t type = 0, key = 0, length = 0;
      // Every successful step moves at least one chunk header forward, so the
      // walk is bounded by the file size; the counter only guards the test.
      for (size_t steps = 0; steps <= size / 20 + 1; ++steps) {
        if (file.NextChunk(&type, &key, &length) != 0) break;
        const uint32_t n = length < kMaxPayload ? length : kMaxPayload;
        payload.resize(n);
        file.ReadData(payload.data(), n);
      }
      file.CloseChunkFile();
    }
  }
  unlink(path);
  return 0;
}
