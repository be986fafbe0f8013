// The single-channel TIFF quick reader of the maker's older files, which
// reads by path: the input's bytes up to the last are written to a file of
// the target's working folder and opened through a file storage; the last
// byte's bit 0 chooses the reader (the plain one, or code 40's, which
// scales every sample by 16).  Then the 25-byte record of the maker note,
// every line (each sample read, so uninitialised output shows), one line
// past the end and a second open of the same storage.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "RavZ/foundation/RavZStorageFile.h"
#include "fuzz/RavFuzzTempFolder.h"
#include "rawread/RavBTiffMono16BitRead.h"

namespace {

// Enough rows and columns to explore the structure, not the memory.
constexpr int64_t kMonoMaxSamples = int64_t{1} << 20;

volatile uint32_t g_monoSink = 0;

bool WriteMonoFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && whole;
}

void MonoPass(RavBTiffMono16BitRead& reader, RavZStorage* storage) {
  int32_t w = 0, h = 0;
  if (reader.Open(storage, &w, &h, nullptr, nullptr, nullptr) != 0) return;
  uint32_t sum = 0;
  if (const uint8_t* record = reader.GetRecord()) {
    for (int32_t i = 0; i < RavBTiffMono16BitRead::kRecordBytes; ++i) sum += record[i];
  }
  if (int64_t{w} * h <= kMonoMaxSamples) {
    for (int32_t y = 0; y <= h; ++y) {
      const uint16_t* line = reader.ReadLine();
      if (line == nullptr) break;
      for (int32_t x = 0; x < w; ++x) sum += line[x];
    }
  }
  reader.Close();
  g_monoSink = g_monoSink + sum + static_cast<uint32_t>(reader.GetBitsPerSample());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string& folder = RavFuzzTempFolder("tiff_mono16_read_fuzz");
  if (folder.empty()) return 0;
  const std::string path = folder + "/input.tif";
  if (!WriteMonoFile(path, data, size - 1)) return 0;
  RavZStorageFile storage(path.c_str());
  if (storage.Reopen(1) != 0) return 0;
  std::unique_ptr<RavBTiffMono16BitRead> reader;
  if (data[size - 1] & 1)
    reader = std::make_unique<RavBRawReadKorvel>();
  else
    reader = std::make_unique<RavBTiffMono16BitRead>();
  MonoPass(*reader, &storage);
  MonoPass(*reader, &storage);
  return 0;
}
