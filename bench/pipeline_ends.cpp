// Depth conversions of the chain's ends on 6000-pixel lines, beside a memcpy
// of the output bytes: 48 to 64 bits, 64 to 64, 48 to 32 through the table
// (whites 4095) and through direct arithmetic (whites 65535), and 24 to 48.
// The source hands out one prepared line, so the figures are the ends' own
// cost per line (pass bookkeeping included).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageServerFilterEnds.h"
#include "RavE/pipeline/RavEPixelFormat.h"

namespace {

// Times line conversion one call at a time. Run links a LineSource to either the front end or the
// back end, opens a single pass and pulls one line per benchmark iteration, so opening and closing
// stay outside the timed loop. The BM_ functions choose just the end, the pixel formats and the
// white levels.
constexpr int32_t kWidth = 6000;
// Run opens the source once and takes a line per iteration, so one pass must outlast the whole
// run: the image claims 2^30 lines while a single one is stored.
constexpr int32_t kLines = 1 << 30;

class LineSource : public RavEImageServer {
 public:
  LineSource(int32_t format, uint16_t white) : m_format(format) {
    m_white.SetAll(white);
    const int32_t bytes = RavEPixelFormatBytes(format);
    m_line.resize(static_cast<size_t>(kWidth) * bytes);
    // The i >> 7 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 256 *
    // 37 + 2, which the cast turns into 2.
    for (size_t i = 0; i < m_line.size(); ++i) m_line[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    if (bytes % 2 == 0) {
      // 16-bit samples within the white level.
      uint16_t* w = reinterpret_cast<uint16_t*>(m_line.data());
      // The modulus is white + 1, so a white of 4095 gives samples from 0 to 4095 and 65535 gives
      // the full 16-bit range.
      for (size_t i = 0; i < m_line.size() / 2; ++i) w[i] = static_cast<uint16_t>((i * 2654435761u) % (white + 1u));
    }
  }
  int32_t GetClassID() override { return 6010; }
  void GetImageRect(RavZRect* out) override { out->Set(0, 0, kWidth, kLines); }
  int32_t GetPixelFormat() override { return m_format; }
  int32_t GetBitsPerPixel() override { return RavEPixelFormatBytes(m_format) * 8; }
  int32_t GetBytesPerPixel() override { return RavEPixelFormatBytes(m_format); }
  void GetChannelBlack(RavZChannelInfo* out) override { out->SetAll(0); }
  void GetChannelInfo(RavZChannelInfo* out) override { *out = m_white; }
  int16_t OpenSequentialRead(const RavZRect*, RavZProgress*) override { return 0; }
  int16_t GetLine(void* line) override {
    if (line) std::memcpy(line, m_line.data(), m_line.size());
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }

  int32_t m_format;
  RavZChannelInfo m_white{};
  std::vector<uint8_t> m_line;
};

void Run(benchmark::State& state, bool backEnd, int32_t inFormat, uint16_t sourceWhite, int32_t depth,
         uint16_t outputWhite) {
  RavZObjContainer<RavEImageServer> holder;
  holder.SetObject(new LineSource(inFormat, sourceWhite));
  RavEImageServerFilterFrontEnd front;
  RavEImageServerFilterBackEnd back;
  // Both ends are constructed, but only the chosen one is linked and opened; the back end is
  // driven through a front-end reference.
  RavEImageServerFilterFrontEnd& end = backEnd ? back : front;
  end.SetFollowSource(false);
  end.SetSource(holder);
  end.SetOutputDepth(depth);
  end.SetChannelBits(outputWhite, outputWhite, outputWhite, outputWhite);
  // Eight bytes a pixel fits the widest output requested below, 64 bits.
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * 8);
  if (end.OpenSequentialRead(nullptr, nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    if (end.GetLine(out.data()) != 0) {
      state.SkipWithError("line failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  end.CloseSequentialRead();
  // The rate counts output bytes, and the depth doubles as the pixel format code for the lookup.
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * RavEPixelFormatBytes(depth));
}

void BM_Back48To64(benchmark::State& s) { Run(s, true, 48, 4095, 64, 65535); }
void BM_Back64To64(benchmark::State& s) { Run(s, true, 64, 4095, 64, 65535); }
void BM_Back48To32Table(benchmark::State& s) { Run(s, true, 48, 4095, 32, 255); }
void BM_Back48To32Direct(benchmark::State& s) { Run(s, true, 48, 65535, 32, 255); }
void BM_Front24To48(benchmark::State& s) { Run(s, false, 24, 255, 48, 65535); }

// The reference: copying the same output bytes.
void BM_MemcpyOutputLine(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kWidth) * static_cast<size_t>(state.range(0));
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_Back48To64);
BENCHMARK(BM_Back64To64);
BENCHMARK(BM_Back48To32Table);
BENCHMARK(BM_Back48To32Direct);
BENCHMARK(BM_Front24To48);
// The arguments are the bytes per pixel of the 32-, 48- and 64-bit outputs, giving lines of 24000,
// 36000 and 48000 bytes.
BENCHMARK(BM_MemcpyOutputLine)->Arg(4)->Arg(6)->Arg(8);
