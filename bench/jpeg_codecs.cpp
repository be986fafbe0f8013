// The image-file JPEG paths on a 6000 x 4000 4:2:0 quality-90 file, each
// beside the system libjpeg doing the same work directly: the eighth size
// through the older decoder (libjpeg at scale 1/8), full-size rows through
// the glue's decompressor (plain jpeg_read_scanlines into blue-green-red),
// and encoding through the JPEG encoder core (plain jpeg_write_scanlines).
// Each benchmark prints megapixels of the full image per second of thread
// processor time and its time relative to libjpeg's ("x_libjpeg", below 1
// is faster).
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavBG3/JPEGDecoder.h"
#include "RavBG3/RavBGEjpgv6.h"
#include "RavBG3/RavB_JpegDecompress.h"
#include "support/RavTestMemoryFio.h"
#include "support/libjpeg_fixtures.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> file = [] {
    rav_test::LibjpegOptions o;
    o.quality = 90;
    o.smooth = true;
    return rav_test::MakeLibjpegFile(kWidth, kHeight, o);
  }();
  return file;
}

// The file's pixels as blue-green-red rows (the encoders' input).
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> bgr;
    int w = 0, h = 0;
    rav_test::DecodeLibjpegPixels(File(), 1, bgr, w, h);
    return bgr;
  }();
  return pixels;
}

// Processor time of the calling thread: the machine may be busy.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class F>
double Seconds(F&& f) {
  const double start = ThreadSeconds();
  f();
  return ThreadSeconds() - start;
}

void LibjpegDecode(int scale) {
  const std::vector<uint8_t>& file = File();
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  benchmark::DoNotOptimize(row.data());
}

void LibjpegEncode() {
  const std::vector<uint8_t>& pixels = Pixels();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < kHeight; ++y) {
    JSAMPROW p = const_cast<JSAMPROW>(pixels.data() + size_t(y) * kWidth * 3);
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  benchmark::DoNotOptimize(size);
  std::free(buffer);
}

class MemoryDecoder : public JPEGDecoder {
 public:
  explicit MemoryDecoder(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  int32_t Read(void* buffer, int32_t count) override {
    const size_t n = std::min(static_cast<size_t>(count), m_bytes.size() - m_position);
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int64_t GetSourceSize() override { return static_cast<int64_t>(m_bytes.size()); }

 private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_position = 0;
};

class MemoryFIO : public RavB_JpegFIO {
 public:
  explicit MemoryFIO(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  int32_t Open() override {
    m_position = 0;
    return 0;
  }
  int32_t Close() override { return 0; }
  int32_t Read(void* buffer, int32_t count) override {
    const size_t n = std::min(static_cast<size_t>(count), m_bytes.size() - m_position);
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int64_t GetSourceSize() override { return static_cast<int64_t>(m_bytes.size()); }

 private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_position = 0;
};

void EighthThroughOlderDecoder() {
  MemoryDecoder decoder(File());
  JImageDescription d;
  decoder.ReadHeader(&d);
  const int32_t width = d.width / 8;
  const int32_t height = d.height / 8;
  std::vector<uint8_t> pixels(size_t((3 * width + 3) & ~3) * height);
  uint8_t header[40] = {};
  const uint16_t bits = 24;
  std::memcpy(header + 4, &width, 4);
  std::memcpy(header + 8, &height, 4);
  std::memcpy(header + 14, &bits, 2);
  JDIBWriter writer(d, header, pixels.data());
  decoder.Decode(&writer, true);
  benchmark::DoNotOptimize(pixels.data());
}

void RowsThroughGlue() {
  MemoryFIO fio(File());
  RavB_JpegDecompress decompress(&fio);
  decompress.Open();
  decompress.PrepareRows();
  std::vector<uint8_t> row(static_cast<size_t>(decompress.GetRowBytes()));
  while (decompress.ReadRow(row.data()) != nullptr) {
  }
  decompress.Finish();
  decompress.Close();
  benchmark::DoNotOptimize(row.data());
}

void EncodeThroughCore() {
  const std::vector<uint8_t>& pixels = Pixels();
  RavTestMemoryFio file;
  RavBGEjpgv6 core(&file);
  core.Open(1);
  core.SetImage(kWidth, kHeight, 24, 0);
  core.SetQuality(90);
  core.WriteHeader(0);
  // Rows of 6000 pixels need no padding: they are passed where they lie.
  for (int y = 0; y < kHeight; ++y) core.WriteLine(pixels.data() + size_t(y) * kWidth * 3);
  core.Finish();
  core.Close();
  benchmark::DoNotOptimize(file.bytes.data());
}

// Ours and the reference run in turn, each iteration, so that both see the
// same machine.
template <class Ours, class Reference>
void Compare(benchmark::State& state, Ours ours, Reference reference) {
  // The file and its pixels are made before anything is timed.
  File();
  Pixels();
  double seconds = 0;
  double referenceSeconds = 0;
  for (auto _ : state) {
    seconds += Seconds(ours);
    state.PauseTiming();
    referenceSeconds += Seconds(reference);
    state.ResumeTiming();
  }
  state.counters["MP/s"] = kMegapixels * double(state.iterations()) / seconds;
  state.counters["libjpeg_MP/s"] = kMegapixels * double(state.iterations()) / referenceSeconds;
  state.counters["x_libjpeg"] = seconds / referenceSeconds;
}

void BM_EighthSize(benchmark::State& state) {
  Compare(state, EighthThroughOlderDecoder, [] { LibjpegDecode(8); });
}
void BM_FullSizeRows(benchmark::State& state) {
  Compare(state, RowsThroughGlue, [] { LibjpegDecode(1); });
}
void BM_Encode(benchmark::State& state) { Compare(state, EncodeThroughCore, LibjpegEncode); }

BENCHMARK(BM_EighthSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

}  // namespace
