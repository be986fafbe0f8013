// Round trip of an empty job through the thread service (AddCall, then
// WaitFinished) with 1, 2 and twice the processor count of workers, beside
// the same callback called inline; and the cost of a profiler scope with
// profiling off and on.
#include <benchmark/benchmark.h>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"

namespace {

int16_t Empty(void* user, int32_t argument) {
  benchmark::DoNotOptimize(user);
  return static_cast<int16_t>(argument);
}

void BM_InlineCall(benchmark::State& state) {
  int16_t (*volatile call)(void*, int32_t) = &Empty;
  for (auto _ : state) benchmark::DoNotOptimize(call(nullptr, 1));
  state.counters["jobs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InlineCall)->Unit(benchmark::kMicrosecond);

void BM_ServiceRoundTrip(benchmark::State& state) {
  RavYThreadService service;
  if (service.Start(static_cast<int32_t>(state.range(0))) != 0) {
    state.SkipWithError("no workers");
    return;
  }
  for (auto _ : state) {
    RavZThreadServiceJobContainer job;
    service.AddCall(&job, &Empty, nullptr, 1, 0, 0, -1);
    benchmark::DoNotOptimize(job->WaitFinished(-1));
  }
  state.counters["jobs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  service.Stop();
}
BENCHMARK(BM_ServiceRoundTrip)
    ->Arg(1)
    ->Arg(2)
    ->Arg(2 * RavYGetProcessorCount())
    ->ArgName("workers")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

int ProfiledPlace(int x) {
  RAVY_PERFORMANCE_SCOPE("bench : profiled place");
  return x + 1;
}

void BM_ProfilerScopeOff(benchmark::State& state) {
  RavYProfilingOn = 0;
  int x = 0;
  for (auto _ : state) benchmark::DoNotOptimize(x = ProfiledPlace(x));
}
BENCHMARK(BM_ProfilerScopeOff);

void BM_ProfilerScopeOn(benchmark::State& state) {
  RavYProfilingOn = 1;
  int x = 0;
  for (auto _ : state) benchmark::DoNotOptimize(x = ProfiledPlace(x));
  RavYProfilingOn = 0;
}
BENCHMARK(BM_ProfilerScopeOn);

}  // namespace
