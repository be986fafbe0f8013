// Copy and comparison of a whole development parameter with every set
// filled (every record present with its own title, the white-balance gains
// varied): Dup shares the record arrays, so it costs one reference per set;
// Compare of a shared copy takes the shared-array shortcut.  Beside them the same with every set's records
// copied one by one (the arrays made private) and compared record by
// record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "parameters/devparam/RavGDevelopParam.h"

namespace {

// Every record present, with a title of its own.
template <class Set>
void Fill(Set& set, int32_t seed) {
  for (int32_t i = 0; i < Set::kCount; ++i) {
    auto* r = set.GetRecordForWrite(static_cast<uint32_t>(i));
    r->bSet = true;
    RavZString title;
    title.Format("set %d record %d", seed, i);
    r->SetTitle(title);
  }
}

RavGDevelopParam MakeParam() {
  RavGDevelopParam p;
  p.RAW = true;
  Fill(p.Tmc, 1);
  Fill(p.DA, 2);
  Fill(p.DC, 3);
  Fill(p.NL, 4);
  Fill(p.Brightness, 5);
  Fill(p.WB, 6);
  for (int32_t i = 0; i < RavGDPSetWB::kCount; ++i)
    p.WB.GetRecordForWrite(static_cast<uint32_t>(i))->Set(1.2 + 0.03 * i, 2.1 - 0.02 * i, 1.0, 1.0, 0.0, 0.0);
  Fill(p.Sharp, 7);
  Fill(p.Tone, 8);
  Fill(p.CM, 9);
  Fill(p.Sat, 10);
  Fill(p.Shad, 11);
  Fill(p.Dist, 12);
  Fill(p.UserTone, 13);
  Fill(p.CL, 14);
  Fill(p.RB, 15);
  Fill(p.HotPixel, 16);
  Fill(p.RotAffine, 17);
  Fill(p.FCC, 18);
  Fill(p.USM, 19);
  Fill(p.Marine, 20);
  Fill(p.OF, 21);
  return p;
}

template <class... Sets>
void MakePrivate(Sets&... sets) {
  (sets.PrepareWrite(), ...);
}

void DeepCopy(RavGDevelopParam& p) {
  MakePrivate(p.Tmc, p.DA, p.DC, p.NL, p.Brightness, p.WB, p.Sharp, p.Tone, p.CM, p.Sat, p.Shad, p.Dist, p.UserTone,
              p.CL, p.RB, p.HotPixel, p.RotAffine, p.FCC, p.USM, p.Marine, p.OF);
}

void DupCompare(benchmark::State& state) {
  const RavGDevelopParam original = MakeParam();
  int64_t equal = 0;
  for (auto _ : state) {
    std::unique_ptr<RavGDevelopParam> copy(original.Dup());
    equal += copy->Compare(original) == 0 ? 1 : 0;
  }
  if (equal != static_cast<int64_t>(state.iterations())) state.SkipWithError("copies differ");
}

void DeepCopyCompare(benchmark::State& state) {
  const RavGDevelopParam original = MakeParam();
  int64_t equal = 0;
  for (auto _ : state) {
    std::unique_ptr<RavGDevelopParam> copy(original.Dup());
    DeepCopy(*copy);
    equal += copy->Compare(original) == 0 ? 1 : 0;
  }
  if (equal != static_cast<int64_t>(state.iterations())) state.SkipWithError("copies differ");
}

BENCHMARK(DupCompare)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeepCopyCompare)->Unit(benchmark::kMicrosecond);

}  // namespace
