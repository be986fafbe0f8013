// A source that costs about 20 microseconds a row, read by a consumer that
// costs as much again: once directly (the costs add up) and once through a
// pipeline thread stage (the source runs on the stage's thread, so the two
// costs overlap and rows/s nearly doubles on two free processors).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "RavE/pipeline/RavEISThread.h"
#include "RavE/pipeline/RavEPixelFormat.h"

namespace {

constexpr int32_t kWidth = 2000;
constexpr int32_t kHeight = 2000;

void Spend(std::chrono::microseconds cost) {
  const auto until = std::chrono::steady_clock::now() + cost;
  while (std::chrono::steady_clock::now() < until) {
  }
}

class SlowSource : public RavEImageServer {
 public:
  int32_t GetClassID() override { return 6010; }
  void GetImageRect(RavZRect* out) override { out->Set(0, 0, kWidth, kHeight); }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_RGB48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  void GetChannelBlack(RavZChannelInfo* out) override { out->SetAll(0); }
  void GetChannelInfo(RavZChannelInfo* out) override { out->SetAll(4095); }
  int16_t OpenSequentialRead(const RavZRect*, RavZProgress*) override { return 0; }
  int16_t GetLine(void* line) override {
    Spend(std::chrono::microseconds(20));
    if (line) static_cast<uint16_t*>(line)[0] = 1;
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }
};

void Consume(benchmark::State& state, bool threaded) {
  RavZObjContainer<RavEImageServer> source(new SlowSource);
  RavEISThread stage;
  stage.SetSource(source);
  RavEImageServer* read = threaded ? static_cast<RavEImageServer*>(&stage) : source.GetObject();
  std::vector<uint16_t> line(static_cast<size_t>(kWidth) * 3);
  const RavZRect all(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    read->OpenSequentialRead(&all, nullptr);
    for (int32_t y = 0; y < kHeight; ++y) {
      read->GetLine(line.data());
      Spend(std::chrono::microseconds(20));
    }
    read->CloseSequentialRead();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kHeight});
}

void BM_RowsDirect(benchmark::State& state) { Consume(state, false); }
void BM_RowsThroughThreadStage(benchmark::State& state) { Consume(state, true); }

}  // namespace

BENCHMARK(BM_RowsDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RowsThroughThreadStage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
