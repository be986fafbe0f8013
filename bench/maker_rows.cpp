// The other makers' inputs delivering every row of a 6000 x 4000 file held
// in memory: NEF 12-bit packed rows, ten-in-16 packing and 14-bit lossless
// Huffman rows; ARW kinds 1 (12-bit packed), 2 (blocks through the curve)
// and 3 (16-bit words); a CR2 of two slices decoded whole (each iteration
// drops the decoded image, so the decode is counted); a Panasonic RW2 of
// the block code in rotated chunks; an Olympus ORF of 12-bit rows stored
// in three fields (12 strips, read with the 2 MB read-ahead); a Fuji RAF
// of two 16-bit planes (three samples a pixel).  Mpixel/s, beside a memcpy
// of the same rows and the bare Nikon and lossless decoders on the same
// streams; the X3F format-6 decode of a whole image (three samples a
// pixel, a table lookup per code of up to 16 bits); and the open and first
// pass of a D30-sized CRW that takes its black from the masked border,
// beside the bare Canon decoder on its rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <stdlib.h>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/makerinputs/RavEISInputBayerX3F.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/maker_note_builder.h"
#include "support/maker_note_builder_second.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

constexpr int kW = 6000;
constexpr int kH = 4000;

enum Case { kNef12, kNefPacked16, kNefHuffman14, kArw1, kArw2, kArw3, kCr2Slices, kRw2Chunks, kOrfFields, kRafPlanes,
            kCaseCount };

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
  const int bits = c == kNefHuffman14 || c == kArw3 || c == kCr2Slices || c == kRafPlanes ? 14 : 12;
  if (c == kRw2Chunks) {
    x02::PanaTags tags;
    tags.coding = 4;
    const auto smooth = x02::SmoothImage(kW, kH, 7);
    f.type = 313;
    f.file = x02::PanaFile(kW, kH, x02::RotateChunks(x02::EncodePanaRows(smooth, kW, kH)), nullptr, tags);
    return f;
  }
  const auto img = RavTestNoisyImage(kW, kH, c == kArw2 ? 11 : bits, static_cast<uint32_t>(c + 1));
  if (c == kOrfFields) {
    // Twelve strips: the rows of each field (every third row, 1334 of them)
    // in four strips of 334 rows.
    const int perStrip = (kH + 11) / 12;
    RavTestTiffBuilder b(RavZByteOrder::Little);
    const auto ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "OLYMPUS IMAGING CORP.  ");
    b.setAscii(ifd0, 272, "C-5050Z");
    b.setLongs(ifd0, 256, {static_cast<uint32_t>(kW)});
    b.setLongs(ifd0, 257, {static_cast<uint32_t>(kH)});
    b.setShorts(ifd0, 258, {12});
    b.setShorts(ifd0, 259, {1});
    b.setShorts(ifd0, 262, {32803});
    b.setShorts(ifd0, 277, {1});
    b.setLongs(ifd0, 278, {static_cast<uint32_t>(perStrip)});
    b.setShorts(ifd0, 33421, {2, 2});
    b.setBytes(ifd0, 33422, {0, 1, 1, 2});
    const auto packed = rav_test::PackTwelve(img, kW, kH, true);
    const size_t stripBytes = static_cast<size_t>(kW) * 3 / 2 * perStrip;
    std::vector<std::vector<uint8_t>> strips;
    for (int k = 0; k < 12; ++k) {
      std::vector<uint8_t> strip(stripBytes);
      for (size_t i = 0; i < stripBytes; ++i) strip[i] = packed[(stripBytes * k + i) % packed.size()];
      strips.push_back(std::move(strip));
    }
    b.setStrips(ifd0, strips);
    rav_test::MakerNote note = rav_test::MakerNote::OlympusNew(RavZByteOrder::Little);
    note.ifd.setShorts(0x103F, {3});
    f.type = 222;
    f.file = rav_test::WithMakerNote(b.build(), note);
    return f;
  }
  if (c == kRafPlanes) {
    rav_test::MakerNote note = rav_test::FujiNote();
    note.ifd.setShorts(0x1000, {0});
    rav_test::MakerFile jpeg("FUJIFILM", "FinePix Test");
    jpeg.setNote(note);
    rav_test::RafOptions o;
    o.jpeg = jpeg.buildJpeg();
    o.directory = rav_test::RafDirectory(
        {{0x100, rav_test::Be16s({static_cast<uint16_t>(kH), static_cast<uint16_t>(kW)})},
         {0x110, rav_test::Be16s({0, 0})},
         {0x111, rav_test::Be16s({static_cast<uint16_t>(kH), static_cast<uint16_t>(kW)})},
         {0x130, {0, 1, 2, 1}},
         {0x2ff0, rav_test::Be16s({200, 300, 200, 400})}});
    o.secondDirectory = o.directory;
    for (const uint16_t v : img) {
      o.plane.push_back(static_cast<uint8_t>(v));
      o.plane.push_back(static_cast<uint8_t>(v >> 8));
      o.secondPlane.push_back(static_cast<uint8_t>(v >> 1));
      o.secondPlane.push_back(static_cast<uint8_t>(v >> 9));
    }
    f.type = 252;
    f.file = rav_test::RafFile(o);
    return f;
  }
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
  const int unit = input->GetPixelFormat() == 47 ? 3 : 1;  // two planes: three samples a pixel
  std::vector<uint16_t> line(static_cast<size_t>(image.Width()) * unit);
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

// X3F format 6: a 1024-entry difference table, 1024 code words (length in
// the top five bits, the code right-aligned) and each row's codes packed in
// 32-bit big-endian words.  Symbol s of 0 .. 15 is s ones then a zero (s + 1
// bits), symbol 16 sixteen ones; small differences are the common ones.
constexpr int kX3FW = 2640, kX3FH = 1760;

const std::vector<uint8_t>& X3FFormat6Stream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> out;
    auto le32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const int kSymbols = 17;
    int diffs[kSymbols];
    for (int s = 0; s < kSymbols; ++s) diffs[s] = (s % 2 == 0 ? 1 : -1) * ((s + 1) / 2) * 5;
    for (int i = 0; i < 1024; ++i) {
      const uint16_t v = static_cast<uint16_t>(i < kSymbols ? diffs[i] : 0);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    for (int i = 0; i < 1024; ++i) {
      uint32_t word = 0xFFFFFFFFu;
      if (i < kSymbols - 1) word = static_cast<uint32_t>(i + 1) << 27 | (((1u << i) - 1) << 1);
      if (i == kSymbols - 1) word = 16u << 27 | 0xFFFFu;
      le32(word);
    }
    uint32_t seed = 12345;
    for (int y = 0; y < kX3FH; ++y) {
      uint64_t acc = 0;
      int count = 0;
      std::vector<uint32_t> words;
      auto push = [&](uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
          acc = acc << 1 | ((bits >> i) & 1);
          if (++count == 32) {
            words.push_back(static_cast<uint32_t>(acc));
            acc = 0;
            count = 0;
          }
        }
      };
      int pred[3] = {2000, 2000, 2000};
      for (int x = 0; x < kX3FW; ++x)
        for (int c = 0; c < 3; ++c) {
          seed = seed * 1103515245u + 12345u;
          int s = static_cast<int>(__builtin_ctz((seed >> 8) | 0x10000u));  // geometric: 0 half the time
          if (s > kSymbols - 1) s = kSymbols - 1;
          // Keep the prediction inside the sample range.
          if (pred[c] + diffs[s] < 100 || pred[c] + diffs[s] > 4000) s = 0;
          if (s < kSymbols - 1) push(((1u << s) - 1) << 1, s + 1);
          else push(0xFFFFu, 16);
          pred[c] += diffs[s];
        }
      if (count > 0) words.push_back(static_cast<uint32_t>(acc << (32 - count)));
      for (uint32_t word : words)
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i) out.push_back(0);
    return out;
  }();
  return stream;
}

void BM_X3FFormat6Decode(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no host");
    return;
  }
  const std::vector<uint8_t>& stream = X3FFormat6Stream();
  for (auto _ : state) {
    RavZStorageMemBrowse storage(stream.data(), static_cast<LONG>(stream.size()));
    RavEISInputBayerX3F input;
    input.SetLayoutForDecoding(6, kX3FW, kX3FH, 0);
    if (input.DecodeWholeImage(&storage) != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(input.GetWholeImage().GetData());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kX3FW} * kX3FH);
}
BENCHMARK(BM_X3FFormat6Decode)->Unit(benchmark::kMillisecond);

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

// A CRW of the D30's size whose records give no black level: the open
// takes the black from the masked columns left of the active area (its
// rows, nearly the whole image, decoded at the open) and the pass that
// follows serves those rows and decodes the rest, so an open and a pass
// cost one decode; beside it the Canon decoder alone on the same rows.
constexpr int kCrwW = 2224, kCrwH = 1456;

const std::vector<uint8_t>& CrwStream() {
  static const std::vector<uint8_t> stream =
      rav_test::EncodeCanon(RavTestNoisyImage(kCrwW, kCrwH, 12, 51), kCrwW, kCrwH, 1, true, 514);
  return stream;
}

void BM_CrwMaskedBlackOpenAndPass(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no host");
    return;
  }
  rav_test::CanonValues v;
  v.modelId = 0x1140000;
  v.shotInfo = std::vector<uint16_t>(8, 0);
  v.ciffSensorBorders = std::vector<uint16_t>{48, 6, 2223, 1445, 0, 0, 0, 0};
  static const std::vector<uint8_t> file = RavTestCanonHeapFile(CrwStream(), 1, kCrwW, kCrwH, "Canon EOS D30", &v);
  std::vector<uint16_t> line(kCrwW);
  for (auto _ : state) {
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(202));
    if (!input || input->OpenInternalProfiled(&storage, -2) != 0 || input->OpenSequentialRead(nullptr, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int y = 0; y < kCrwH; ++y) {
      if (input->GetLine(line.data()) != 0) {
        state.SkipWithError("row failed");
        break;
      }
      benchmark::DoNotOptimize(line.data());
    }
    input->CloseSequentialRead();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kCrwW} * kCrwH);
}
BENCHMARK(BM_CrwMaskedBlackOpenAndPass)->Unit(benchmark::kMillisecond);

void BM_BareCanonDecoder(benchmark::State& state) {
  const std::vector<uint8_t>& stream = CrwStream();
  RavZStorageMemBrowse storage(stream.data(), static_cast<LONG>(stream.size()));
  const int32_t record[3] = {1, 0, 514};
  std::vector<uint16_t> row(kCrwW);
  for (auto _ : state) {
    storage.Seek(0, RAVZ_SEEK_SET);
    RavZDecompressorCanon d;
    d.ModelId = 0x1140000;
    if (d.Open(&storage, record, sizeof record, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int y = 0; y < kCrwH; ++y) {
      if (d.DecodeRows(row.data(), kCrwW, kCrwH) != 0) {
        state.SkipWithError("row failed");
        return;
      }
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kCrwW} * kCrwH);
}
BENCHMARK(BM_BareCanonDecoder)->Unit(benchmark::kMillisecond);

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
