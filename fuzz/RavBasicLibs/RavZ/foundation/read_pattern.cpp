// The read-pattern analyser, fed the reads a file's parser makes.  The input
// is a head of four bytes, a script and the file:
//   byte 0: the storage's read method (mapped, plain, overlapped) and the
//           analyser's block size (16 << bits 2-5, at most 64 KiB);
//   byte 1: read-behind, read-ahead and prefetch sizes (0, 4 KiB or 64 KiB
//           each), or the storage's defaults for 0xFF;
//   bytes 2-3: the script's length (at most 1 KiB, cut to what is there);
// then the script, five bytes a step: position (two bytes, taken modulo the
// file size plus one; 0xFFFF carries on from the current position), count
// (two bytes, plus one) and a spare byte, and the rest is the file.
//
// The file is read three times through a file storage with a learned
// pattern attached, so the later passes read through the blocks and second
// ranges the pattern predicts: every read must give the file's own bytes,
// status and position.  Then the learned pattern answers predictions for
// the script's ranges, is written out as a table, merged into a pattern of
// another block size (refused) and of its own, and cut into new blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RavY/RavYStorageFile.h"
#include "RavZ/foundation/RavZFileReadAnalizer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStringEx2.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

constexpr size_t kHead = 4;
constexpr size_t kStep = 5;
constexpr size_t kMaxScript = 1024;
constexpr size_t kMaxFile = 1 << 18;

struct Step {
  int64_t position;  // -1: carry on
  int64_t count;
};

std::vector<Step> ParseScript(const uint8_t* script, size_t length, size_t fileSize) {
  std::vector<Step> steps;
  for (size_t i = 0; i + kStep <= length; i += kStep) {
    const uint32_t p = uint32_t{script[i]} << 8 | script[i + 1];
    const uint32_t c = uint32_t{script[i + 2]} << 8 | script[i + 3];
    steps.push_back({p == 0xFFFF ? -1 : static_cast<int64_t>(p % (fileSize + 1)), static_cast<int64_t>(c) + 1});
  }
  return steps;
}

// One pass over the file; aborts when the storage's answer differs from
// the file's bytes.
void Pass(RavYStorageFile& storage, const std::vector<Step>& steps, const uint8_t* file, size_t fileSize) {
  std::vector<uint8_t> got;
  for (const Step& step : steps) {
    const LONG position = step.position < 0 ? storage.GetPosition() : static_cast<LONG>(step.position);
    if (storage.Seek(position, RAVZ_SEEK_SET) != 0) std::abort();
    got.assign(static_cast<size_t>(step.count), 0);
    LONG n = static_cast<LONG>(step.count);
    const int16_t status = storage.Read(got.data(), n);
    const int64_t left = static_cast<int64_t>(fileSize) - position;
    const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(left, step.count));
    const int16_t expectedStatus = expected == 0           ? RAVZ_STG_SHORT_READ
                                   : expected < step.count ? RAVZ_STG_END_OF_DATA
                                                           : RAVZ_STG_OK;
    if (n != expected || status != expectedStatus) std::abort();
    if (expected > 0 && std::memcmp(got.data(), file + position, static_cast<size_t>(expected)) != 0) std::abort();
    if (storage.GetPosition() != position + n) std::abort();
  }
}

// The learned pattern's own answers for the script's ranges.
void Predictions(RavZFileReadAnalizer& pattern, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    const int64_t position = step.position < 0 ? 0 : step.position;
    int64_t start = -1, length = 0, second = -1, secondLength = 0;
    pattern.Predict(position, step.count, &start, &length, &second, &secondLength, 4096, step.count + 65536);
    pattern.Predict(position, step.count, &start, &length, nullptr, nullptr, 1, step.count);
  }
  RavZStringEx2 table;
  pattern.WriteTable(table);
}

LONG SizeOf(uint8_t bits) {
  static const LONG sizes[] = {0, 4096, 65536, 4096};
  return sizes[bits & 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead || size > kHead + kMaxScript + kMaxFile) return 0;
  static const std::string folder = RavFuzzTempFolder("rav_fuzz_read_pattern");
  if (folder.empty()) return 0;
  const std::string path = folder + "/file.bin";

  size_t scriptLength = std::min<size_t>(uint32_t{data[2]} << 8 | data[3], kMaxScript);
  scriptLength = std::min(scriptLength, size - kHead);
  const uint8_t* script = data + kHead;
  const uint8_t* file = script + scriptLength;
  const size_t fileSize = size - kHead - scriptLength;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  const bool written = fileSize == 0 || std::fwrite(file, 1, fileSize, out) == fileSize;
  if (std::fclose(out) != 0 || !written) return 0;
  const std::vector<Step> steps = ParseScript(script, scriptLength, fileSize);

  const int32_t blockSize = 16 << std::min((data[0] >> 2) & 15, 12);
  RavZObjContainer<RavZFileReadAnalizer> learned(new RavZFileReadAnalizer(blockSize));
  {
    RavYStorageFile storage(path.c_str());
    switch (data[0] & 3) {
      case 0: storage.SetReadMethods(true, false, false); break;
      case 1: storage.SetReadMethods(false, false, false); break;
      default: storage.SetReadMethods(false, true, false); break;
    }
    if (data[1] != 0xFF) storage.SetReadBlockSizes(SizeOf(data[1]), SizeOf(data[1] >> 2), SizeOf(data[1] >> 4));
    storage.EnableReadAnalysis(true);
    storage.SetReadAnalizer(learned);
    for (int pass = 0; pass < 3; ++pass) {
      if (storage.Open(1, false) != 0) return 0;
      Pass(storage, steps, file, fileSize);
      // Closing merges this pass's reads into the learned pattern.
      if (storage.Close() != 0) std::abort();
    }
  }

  Predictions(*learned.GetObject(), steps);
  RavZFileReadAnalizer other(blockSize * 2);
  if (other.Merge(learned.GetObject()) == 0) std::abort();
  RavZFileReadAnalizer same(blockSize);
  same.Merge(learned.GetObject());
  Predictions(same, steps);
  if (learned->SetBlockSize(blockSize * 4) == 0) Predictions(*learned.GetObject(), steps);
  return 0;
}
