// Copy and comparison of parameter sets: the colour-mode set (53 records)
// and the white-balance set (48 records).  A copy shares its record array,
// so copying and comparing a shared copy costs one reference and a pointer
// test; beside it the same with the copy forced private (PrepareWrite: every
// record copied) and compared record by record, and the cost of the first
// write to a shared copy.  The records hold varied values (not the
// defaults), so the record comparisons run their full length.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSetWB.h"

namespace {

RavGDPSetCM MakeCMSet() {
  RavGDPSetCM set;
  for (int32_t i = 0; i < RavGDPSetCM::kCount; ++i) {
    RavGDPCM* r = set.GetRecordForWrite(static_cast<uint32_t>(i));
    r->bSet = i % 3 != 1;
    r->Gamma = 1.8 + 0.01 * i;
    RavZMatrix3 m;
    m.SetIdentity();
    m.m[0][1] = 0.01 * i;
    m.m[2][0] = -0.002 * i;
    r->SetMatrix(&m, i % 7);
    const RavZVector2 gains[2] = {{1.5 + 0.01 * i, 1.2}, {2.0, 1.1 + 0.01 * i}};
    const RavZMatrix3 matrices[2] = {m, m};
    r->SetReferences(2, matrices, gains, nullptr);
  }
  return set;
}

RavGDPSetWB MakeWBSet() {
  RavGDPSetWB set;
  for (int32_t i = 0; i < RavGDPSetWB::kCount; ++i) {
    RavGDPWB* r = set.GetRecordForWrite(static_cast<uint32_t>(i));
    r->bSet = true;
    r->Set(1.2 + 0.03 * i, 2.1 - 0.02 * i, 1.0, 1.0 + 0.001 * i, 0.0, 0.0);
  }
  return set;
}

template <class Set>
void CopyCompare(benchmark::State& state, const Set& original, bool makePrivate) {
  int64_t equal = 0;
  for (auto _ : state) {
    Set copy(original);
    if (makePrivate) copy.PrepareWrite();
    equal += copy.IsEqual(&original) ? 1 : 0;
    benchmark::DoNotOptimize(copy);
  }
  if (equal != static_cast<int64_t>(state.iterations())) state.SkipWithError("copies differ");
}

template <class Set>
void FirstWrite(benchmark::State& state, const Set& original) {
  for (auto _ : state) {
    Set copy(original);
    copy.GetRecordForWrite(5)->bSet = true;
    benchmark::DoNotOptimize(copy);
  }
}

void BM_CMSetCopyCompareShared(benchmark::State& state) { CopyCompare(state, MakeCMSet(), false); }
void BM_CMSetCopyComparePrivate(benchmark::State& state) { CopyCompare(state, MakeCMSet(), true); }
void BM_CMSetFirstWrite(benchmark::State& state) { FirstWrite(state, MakeCMSet()); }
void BM_WBSetCopyCompareShared(benchmark::State& state) { CopyCompare(state, MakeWBSet(), false); }
void BM_WBSetCopyComparePrivate(benchmark::State& state) { CopyCompare(state, MakeWBSet(), true); }
void BM_WBSetFirstWrite(benchmark::State& state) { FirstWrite(state, MakeWBSet()); }

BENCHMARK(BM_CMSetCopyCompareShared);
BENCHMARK(BM_CMSetCopyComparePrivate);
BENCHMARK(BM_CMSetFirstWrite);
BENCHMARK(BM_WBSetCopyCompareShared);
BENCHMARK(BM_WBSetCopyComparePrivate);
BENCHMARK(BM_WBSetFirstWrite);

}  // namespace
