// The DNG input delivering every row of a 6000 x 4000 16-bit CFA file held
// in memory, uncompressed and in 256 x 256 lossless-JPEG tiles, through
// GetLine (format 17, linearised).  MB/s of 16-bit output, beside memcpy of
// the same bytes and the bare lossless decoder over the same tiles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "RavBH/RavBHJByteSource.h"
#include "RavBH/RavEJLossLessDecoder.h"
#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "support/dng_builder.h"

namespace {

// Compares reading DNG rows through the full input class with two reference points, the lossless
// decoder alone and a plain memory copy. File builds each test file once and keeps it in memory,
// so neither building nor disk access enters the timings. BM_DngRows needs Ready to have succeeded
// before it opens its input; the other two do not use the engine's prototype. All three credit an
// iteration with the same number of bytes, which makes their rates comparable.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kTile = 256;
// 6000 * 4000 samples of two bytes, 48,000,000 bytes for one pass over the image.
constexpr int64_t kOutputBytes = int64_t{kWidth} * kHeight * 2;

// The returned reference stays valid when the other file is added later, because a std::map does
// not move its elements. The storages built on these bytes rely on that.
const std::vector<uint8_t>& File(int compression) {
  static std::map<int, std::vector<uint8_t>> files;
  auto it = files.find(compression);
  if (it != files.end()) return it->second;
  DngBuilderOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.compression = compression;
  if (compression == 7) o.tileWidth = o.tileLength = kTile;
  return files[compression] = DngBuilder(o).Build();
}

// The static initialiser runs once and its result is remembered, so a failure is not retried.
bool Ready() {
  static const bool ready = [] {
    RavEImageInfo prototype;
    return RavESetPrototypeImageInfo(&prototype) == 0;
  }();
  return ready;
}

void BM_DngRows(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no prototype");
    return;
  }
  const std::vector<uint8_t>& bytes = File(static_cast<int>(state.range(0)));
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavEISInputBayerDNG input;
  if (input.OpenInternalProfiled(&storage, -2) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<uint16_t> line(kWidth);
  RavZRect r(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    // Each iteration is one full pass, so the sequential read is opened again to start from the
    // top row. Opening and closing it are part of the measured time.
    if (input.OpenSequentialRead(&r, nullptr) != 0) {
      state.SkipWithError("pass failed");
      return;
    }
    for (int y = 0; y < kHeight; ++y)
      if (input.GetLine(line.data()) != 0) {
        state.SkipWithError("line failed");
        return;
      }
    input.CloseSequentialRead();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_DngRows)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

// The same tiles through the bare decoder, read from their offsets.
void BM_BareLosslessTiles(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = File(7);
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif exif;
  RavZBufferINT32U offsets;
  if (exif.Read(&storage) != 0 || exif.GetIFDCount() < 1) {
    state.SkipWithError("read failed");
    return;
  }
  RavZTiffExifIFD ifd;
  exif.GetIFD(ifd, 0);
  ifd.GetTileOffsets(offsets);
  RavEJLossLessDecoder dec;
  for (auto _ : state) {
    for (int32_t i = 0; i < offsets.GetValidCount(); ++i) {
      // The source runs from the tile's offset to the end of the file, not to the end of the tile;
      // the decoder is told the tile's size instead.
      RavBHJMemorySource src(bytes.data() + offsets[i], bytes.size() - offsets[i]);
      if (dec.Decode(&src, 1, 17, kTile, kTile) != 0) {
        state.SkipWithError("decode failed");
        return;
      }
    }
  }
  // TIFF pads edge tiles to full size, so 24 x 16 = 384 tiles hold 25,165,824 samples while
  // 24,000,000 are credited. The decoder's rate therefore reads about 5% low.
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_BareLosslessTiles)->Unit(benchmark::kMillisecond);

void BM_MemcpyRows(benchmark::State& state) {
  // Both buffers are filled here, so their memory has been touched before timing starts.
  std::vector<uint8_t> a(static_cast<size_t>(kOutputBytes), 1), b(static_cast<size_t>(kOutputBytes));
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), b.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);

}  // namespace
