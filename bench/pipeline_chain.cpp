// The per-line cost of a chain's bookkeeping (stage locks, progress steps and
// throttles): a generated 6000 x 4000 48-bit source rendered into a tiled
// image by RenderFrom, once directly and once through three pass-through
// filters and a back end to 64 bits.  The difference per line is what the
// four stages add; the source writes the same prepared line every time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerFilterEnds.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavZ/foundation/RavZProgress.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

struct Host {
  Host() { started = RavXTccbHost::Begin(0x3200000, 64 << 20, dir.path().c_str(), true, true, 0x30000000, 65536, -1) == 0; }
  ~Host() { RavXTccbHost::End(); }
  RavTestTempDir dir;
  bool started = false;
};

class Generated48 : public RavEImageServer {
 public:
  Generated48() : m_line(static_cast<size_t>(kWidth) * 3) {
    for (size_t i = 0; i < m_line.size(); ++i) m_line[i] = static_cast<uint16_t>((i * 7919) % 4096);
    RavEImageInfo info;
    SetImageInfo(&info);
  }
  int32_t GetClassID() override { return 6010; }
  // The reported size is fixed at the full frame; a narrower request only changes the line count
  // used for progress.
  void GetImageRect(RavZRect* out) override { out->Set(0, 0, kWidth, kHeight); }
  int32_t GetPixelFormat() override { return 48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  void GetChannelBlack(RavZChannelInfo* out) override { out->SetAll(0); }
  // The first three maxima match the generated samples, which the modulo keeps at 4095 or below.
  void GetChannelInfo(RavZChannelInfo* out) override { out->Set(4095, 4095, 4095, 65535); }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override {
    RavZRect r;
    ClipRequestRect(&r, rect, false);
    // Restarts the line count, because the same source object is opened again for every render.
    // The clipped height tells the progress how many lines will follow.
    m_y = 0;
    return SetProgressDivide(progress, r.Height());
  }
  int16_t GetLine(void* line) override {
    // Copies all 36,000 bytes whatever rectangle was opened, so the caller's buffer must take a
    // full-width line.
    if (line) std::memcpy(line, m_line.data(), m_line.size() * 2);
    // Passes the index before the increment, 0 for the first line, and hands the step's result
    // back as the line's own status.
    return StepLineProgress(m_y++);
  }
  int16_t CloseSequentialRead() override {
    ReleaseProgressDivide();
    return 0;
  }
  std::vector<uint16_t> m_line;
  int32_t m_y = 0;
};

// Overrides nothing but the class ID, so what it adds to a render is the inherited filter handling
// alone.
class Pass : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return 3615; }
};

void Render(benchmark::State& state, bool chain) {
  static Host host;
  if (!host.started) {
    state.SkipWithError("host did not start");
    return;
  }
  RavZObjContainer<RavEImageServer> source;
  source.SetObject(new Generated48);
  // Marks the current end of the chain; without the chain it stays the source itself.
  RavZObjContainer<RavEImageServer> last = source;
  if (chain) {
    for (int i = 0; i < 3; ++i) {
      Pass* p = new Pass;
      // The filter must take its source before last is replaced, or it would be given itself.
      // Afterwards this function reaches the earlier stage only through the new one.
      p->SetSource(last);
      last.SetObject(p);
    }
    RavEImageServerFilterBackEnd* back = new RavEImageServerFilterBackEnd;
    back->SetFollowSource(false);
    back->SetSource(last);
    // Output is set explicitly to 64 bits with 65535 in all four channels, where the source
    // reports 48 bits and 4095 for its first three.
    back->SetOutputDepth(64);
    back->SetChannelBits(65535, 65535, 65535, 65535);
    last.SetObject(back);
  }
  for (auto _ : state) {
    // Image and progress are created anew in each iteration, so their setup and release are timed
    // in both variants and cancel out in the difference.
    RavEImageServerTccb result;
    RavZProgress progress;
    if (result.RenderFrom(last.GetObject(), nullptr, true, &progress, false, 1, true) != 0) {
      state.SkipWithError("render failed");
      break;
    }
  }
  // An item is one line, 4000 per render, so the difference between the two benchmarks' times per
  // item is the cost the four stages add to a line.
  state.SetItemsProcessed(state.iterations() * kHeight);
  // Both variants count 8 bytes per pixel, 192,000,000 per render, which keeps their byte rates in
  // proportion to their times.
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 8);
}

void BM_RenderSourceDirectly(benchmark::State& s) { Render(s, false); }
void BM_RenderThroughChain(benchmark::State& s) { Render(s, true); }

}  // namespace

BENCHMARK(BM_RenderSourceDirectly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderThroughChain)->Unit(benchmark::kMillisecond)->Iterations(3);
