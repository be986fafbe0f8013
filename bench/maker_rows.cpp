// The other makers' inputs delivering every row of a 6000 x 4000 file held
// in memory: NEF 12-bit packed rows, ten-in-16 packing and 14-bit lossless
// Huffman rows; ARW kinds 1 (12-bit packed), 2 (blocks through the curve)
// and 3 (16-bit words); a CR2 of two slices decoded whole (each iteration
// drops the decoded image, so the decode is counted).  Mpixel/s, beside a
// memcpy of the same rows and the bare Nikon and lossless decoders on the
// same streams.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <stdlib.h>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

constexpr int kW = 6000;
constexpr int kH = 4000;

enum Case { kNef12, kNefPacked16, kNefHuffman14, kArw1, kArw2, kArw3, kCr2Slices, kCaseCount };

bool Start() {
  static const bool started = [] {
    char folder[] = "/tmp/bench_maker_rows.XXXXXX";
    if (!mkdtemp(folder)) return false;
    if (RavXTccbHost::Begin(0x10000000, 64 << 20, folder, true, true, 0x30000000, 65536, -1) != 0) return false;
    static RavEImageInfo prototype;
    return RavESetPrototypeImageInfo(&prototype) == 0;
  }();
  return started;
}

struct Fixture {
  int32_t type = 0;
  std::vector<uint8_t> file;
  std::vector<uint8_t> stream;  // the coded rows alone (Huffman and lossless cases)
};

// One file at a time (the images are large).
const Fixture& Make(int c) {
  static int current = -1;
  static Fixture f;
  if (current == c) return f;
  current = c;
  f = Fixture();
  rav_test::NikonValues nikon;
  rav_test::CanonValues canon;
  canon.modelId = 0x80000218;
  canon.shotInfo = std::vector<uint16_t>(8, 0);
  const int bits = c == kNefHuffman14 || c == kArw3 || c == kCr2Slices ? 14 : 12;
  const auto img = RavTestNoisyImage(kW, kH, c == kArw2 ? 11 : bits, static_cast<uint32_t>(c + 1));
  if (c <= kNefHuffman14) {
    RavTestNefOptions o;
    o.width = kW;
    o.height = kH;
    o.bits = bits;
    f.type = 212;
    if (c == kNef12) {
      o.compression = 1;
      o.data = rav_test::PackTwelve(img, kW, kH, true);
      nikon = rav_test::NikonKind(0);
    } else if (c == kNefPacked16) {
      o.data = rav_test::PackTenIn16(img, kW, kH);
      nikon = rav_test::NikonKind(1);
    } else {
      const int32_t zero[4] = {0, 0, 0, 0};
      o.data = rav_test::EncodeNikon(std::vector<int32_t>(img.begin(), img.end()), kW, kH, 3, 0, zero, nullptr);
      o.decodeRecord = RavTestNikonDecodeRecord(false, {}, 0);
      nikon = rav_test::NikonKind(6);
      nikon.tag150 = o.decodeRecord;
      f.stream = o.data;
    }
    f.file = rav_test::WithNikonNote(RavTestNefFile(o, nullptr), nikon);
  } else if (c <= kArw3) {
    RavTestArwOptions o;
    o.width = kW;
    o.height = kH;
    o.sony = rav_test::SonyModel(274);  // index 12: the whole image is the active area
    f.type = 332;
    if (c == kArw1) {
      o.coding = 1;
      o.data = rav_test::PackTwelve(img, kW, kH, false);
    } else if (c == kArw2) {
      o.coding = 2;
      o.data = rav_test::EncodeSonyBlocks(img, kW, kH, nullptr);
      o.toneCurve = {1000, 3000, 8000, 12000, 500, 1200, 4500, 9000};
    } else {
      o.coding = 0;
      o.bits = 16;
      o.compression = 1;
      std::vector<uint16_t> words(img.size());
      for (size_t i = 0; i < img.size(); ++i) words[i] = static_cast<uint16_t>(img[i] << 2);
      o.data = rav_test::PackWords(words, true);
    }
    f.file = RavTestArwFile(o, nullptr);
  } else {
    rav_test::LosslessJpegOptions lj;
    lj.components = 2;
    lj.precision = 14;
    const auto order = rav_test::SliceFrameOrder(img, kW, kH, 2, 3200);
    RavTestCr2Options o;
    o.width = kW;
    o.height = kH;
    o.frame = rav_test::EncodeLosslessJpeg(order.data(), kW / 2, kH, lj);
    o.slices = {1, 3200, 2800};
    f.stream = o.frame;
    f.type = 204;
    f.file = rav_test::WithCanonNote(RavTestCr2File(o, nullptr), canon);
  }
  return f;
}

void BM_MakerRows(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no host");
    return;
  }
  const Fixture& f = Make(static_cast<int>(state.range(0)));
  RavZStorageMemBrowse storage(f.file.data(), static_cast<LONG>(f.file.size()));
  std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(f.type));
  if (!input || input->OpenInternalProfiled(&storage, -2) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  RavZRect image;
  input->GetImageRect(&image);
  std::vector<uint16_t> line(static_cast<size_t>(image.Width()));
  for (auto _ : state) {
    if (input->OpenSequentialRead(nullptr, nullptr) != 0) {
      state.SkipWithError("pass failed");
      return;
    }
    for (int y = 0; y < image.Height(); ++y) {
      if (input->GetLine(line.data()) != 0) {
        state.SkipWithError("row failed");
        break;
      }
      benchmark::DoNotOptimize(line.data());
    }
    input->CloseSequentialRead();
    if (f.type == 204) input->CloseInternal();  // the next pass decodes again
  }
  state.SetItemsProcessed(state.iterations() * int64_t{image.Width()} * image.Height());
}
BENCHMARK(BM_MakerRows)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond);

void BM_MemcpyRows(benchmark::State& state) {
  std::vector<uint16_t> from(static_cast<size_t>(kW) * kH, 0x5A5), row(kW);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      std::memcpy(row.data(), from.data() + static_cast<size_t>(y) * kW, kW * sizeof(uint16_t));
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);

// The Nikon decoder alone on the NEF's Huffman rows.
void BM_BareNikonDecoder(benchmark::State& state) {
  const Fixture& f = Make(kNefHuffman14);
  RavZStorageMemBrowse storage(f.stream.data(), static_cast<LONG>(f.stream.size()));
  RavZDecompressorNikon::_NikonDecodeParam param;
  std::vector<uint16_t> row(kW);
  for (auto _ : state) {
    storage.Seek(0, RAVZ_SEEK_SET);
    RavZDecompressorNikon d;
    if (d.Open(&storage, &param, 3) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int y = 0; y < kH; ++y) {
      if (d.DecodeRows(row.data(), kW) != 0) {
        state.SkipWithError("row failed");
        return;
      }
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_BareNikonDecoder)->Unit(benchmark::kMillisecond);

// The lossless decoder alone on the CR2's frame, row by row.
void BM_BareLosslessDecoder(benchmark::State& state) {
  const Fixture& f = Make(kCr2Slices);
  std::vector<uint16_t> row(kW);
  for (auto _ : state) {
    RavBHJMemorySource source(f.stream.data(), f.stream.size());
    RavBHJLossLessDecoder d;
    if (!d.OpenAsType(&source, 9, true)) {
      state.SkipWithError("open failed");
      return;
    }
    for (int y = 0; y < d.Height(); ++y) {
      if (!d.DecodeRows(row.data(), 0, -1)) {
        state.SkipWithError("row failed");
        return;
      }
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_BareLosslessDecoder)->Unit(benchmark::kMillisecond);

}  // namespace
