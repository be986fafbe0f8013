// The byte reader's 16-bit big-endian read loop against memcpy of the same
// bytes, both as MB/s of input consumed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"

namespace {

// Must stay even: the output vectors hold kBytes / 2 = 524288 values, and the loops read exactly
// that many.
constexpr size_t kBytes = 1 << 20;  // one megabyte of 16-bit samples

std::vector<uint8_t> MakeInput() {
  std::vector<uint8_t> bytes(kBytes);
  // Since 131 is odd, each run of 256 bytes holds every byte value once: 7, 138, 13 and so on,
  // with no randomness between runs.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

void SetThroughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_ByteReaderU16BE(benchmark::State& state) {
  const std::vector<uint8_t> input = MakeInput();
  std::vector<uint16_t> out(kBytes / 2);
  for (auto _ : state) {
    // Reading moves the reader forward, so each iteration needs a new one to start again at the
    // first byte.
    RavZByteReader r(input.data(), input.size(), RavZByteOrder::Big);
    uint16_t* dst = out.data();
    for (size_t i = 0; i < out.size(); ++i) dst[i] = r.u16be();
    // Failure is asked for once after all the reads, which keeps a check per value out of the
    // measured loop.
    if (r.failed()) state.SkipWithError("reader failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetThroughput(state);
}
BENCHMARK(BM_ByteReaderU16BE);

void BM_ByteReaderU16BEArray(benchmark::State& state) {
  const std::vector<uint8_t> input = MakeInput();
  std::vector<uint16_t> out(kBytes / 2);
  for (auto _ : state) {
    RavZByteReader r(input.data(), input.size(), RavZByteOrder::Big);
    // Same input and output as the loop above, but the whole array is read in one call, which
    // shows the cost of reading value by value.
    if (!r.readArray(out.data(), out.size())) state.SkipWithError("reader failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetThroughput(state);
}
BENCHMARK(BM_ByteReaderU16BEArray);

// Reference: a plain copy of the same bytes, without byte swapping.
void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> input = MakeInput();
  std::vector<uint16_t> out(kBytes / 2);
  for (auto _ : state) {
    std::memcpy(out.data(), input.data(), kBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetThroughput(state);
}
BENCHMARK(BM_Memcpy);

}  // namespace

// The console table, followed by each run's bytes_per_second in MB/s.
class MegabyteReporter : public benchmark::ConsoleReporter {
 public:
  // The base class prints its usual table first. Runs without a bytes_per_second counter, which
  // SetBytesProcessed supplies, get no extra line. MB here means 1e6 bytes, so 2.5e9 bytes per
  // second prints as 2500 MB/s.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      GetOutputStream() << "  " << std::left << std::setw(28) << run.benchmark_name() << std::right
                        << std::fixed << std::setprecision(0) << std::setw(10) << it->second.value / 1e6
                        << " MB/s\n";
    }
  }
};

// Written out instead of using the library's ready-made main because the custom reporter has to be
// passed to the run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MegabyteReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
