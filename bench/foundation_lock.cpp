// Lock record costs: an uncontended counted take and release and the
// uncounted scope guard in ns/op, and 2, 4 and 8 threads incrementing one
// counter under a counted guard in ops/s, each beside std::mutex.
#include <benchmark/benchmark.h>

#include <mutex>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

namespace {

RavZSemaphoreXSpin g_record;
std::mutex g_mutex;
int64_t g_counter = 0;

void BM_LockRecordCountedTakeRelease(benchmark::State& state) {
  RavZSemaphoreXSpin record;
  for (auto _ : state) {
    record.Lock(__LINE__, __FILE__);
    benchmark::ClobberMemory();
    record.Unlock();
  }
}
BENCHMARK(BM_LockRecordCountedTakeRelease);

void BM_LockRecordUncountedGuard(benchmark::State& state) {
  RavZSemaphoreXSpin record;
  for (auto _ : state) {
    RavZSemaphoreXSpinLock guard(&record, __LINE__, __FILE__);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LockRecordUncountedGuard);

void BM_StdMutexLockUnlock(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    benchmark::ClobberMemory();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock);

void BM_LockRecordContendedIncrement(benchmark::State& state) {
  for (auto _ : state) {
    RavZSemaphoreXSpinCountedLock guard(&g_record, __LINE__, __FILE__);
    ++g_counter;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockRecordContendedIncrement)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_StdMutexContendedIncrement(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::mutex> guard(g_mutex);
    ++g_counter;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexContendedIncrement)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
