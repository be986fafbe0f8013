// Cost of the tick and performance-counter calls the engine's timers use.
#include <benchmark/benchmark.h>

#include "platform/rav_thread.h"

static void BM_GetTickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(BM_GetTickCount);

static void BM_QueryPerformanceCounter(benchmark::State& state) {
  LARGE_INTEGER li;
  for (auto _ : state) {
    QueryPerformanceCounter(&li);
    benchmark::DoNotOptimize(li.QuadPart);
  }
}
BENCHMARK(BM_QueryPerformanceCounter);
