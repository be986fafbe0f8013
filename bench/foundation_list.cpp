// Indexed list access: GetAt over 0..n-1 (one link step per call through
// the cursor, so ns/op must not grow with n) and at random indexes (the
// shortest of four walks), n = 1,000 and 100,000, beside std::list walked
// with iterators on the same values.
#include <benchmark/benchmark.h>

#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "RavZ/foundation/RavZList.h"

namespace {

// Measures indexed reads from a list holding 0 to n-1, for the engine's list and std::list. Each
// benchmark fills its list before the timed loop. The sequential pair makes a whole pass per
// iteration and so counts n items for each. The random pair does one read per iteration, at
// positions drawn by a shared fixed-seed helper, so both lists follow the same sequence.
std::vector<int32_t> RandomIndexes(int32_t n) {
  std::mt19937 rng(7);
  std::vector<int32_t> indexes(4096);
  // n is the divisor, so it must be above zero; the unsigned modulo keeps the index within 0 to
  // n-1.
  for (auto& i : indexes) i = static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
  return indexes;
}

void BM_RavZListSequentialGetAt(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  RavZListTemplate<int32_t> list;
  for (int32_t i = 0; i < n; ++i) list.AddTail(i);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) sum += *list.GetAt(i);
  }
  // Handing over the sum keeps the compiler from discarding the reads.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RavZListSequentialGetAt)->Arg(1000)->Arg(100000);

void BM_StdListSequential(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::list<int32_t> list;
  for (int32_t i = 0; i < n; ++i) list.push_back(i);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t v : list) sum += v;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdListSequential)->Arg(1000)->Arg(100000);

void BM_RavZListRandomGetAt(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  RavZListTemplate<int32_t> list;
  for (int32_t i = 0; i < n; ++i) list.AddTail(i);
  const std::vector<int32_t> indexes = RandomIndexes(n);
  size_t k = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += *list.GetAt(indexes[k]);
    // Wraps from 4095 to 0, so drawing random numbers stays out of the timing.
    k = (k + 1) % indexes.size();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RavZListRandomGetAt)->Arg(1000)->Arg(100000);

void BM_StdListRandomFromHead(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::list<int32_t> list;
  for (int32_t i = 0; i < n; ++i) list.push_back(i);
  const std::vector<int32_t> indexes = RandomIndexes(n);
  size_t k = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    // A list iterator moves one link per step, so index 50000 costs 50000 steps from the head.
    sum += *std::next(list.begin(), indexes[k]);
    k = (k + 1) % indexes.size();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdListRandomFromHead)->Arg(1000)->Arg(100000);

}  // namespace
