// The display colour management's line translations on 4000-pixel lines,
// from the saved sRGB reference to a built gamma-1.0 display profile:
// Translate16To16 and TranslateQuads beside cmsDoTransform of lcms2's own
// transform made from the same bytes, intent and flags, and beside memcpy of
// the line (MB/s of input).  The shim should cost a lock and a look-up per
// line.  Then TransformTccb over a 4000 x 3000 tiled buffer, in Mpixel/s.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "host/RavXcmsTransform.h"
#include "support/RavTestTempDir.h"

namespace {

// Compares the engine's colour transform with direct lcms2 calls and plain copies. A single Setup,
// built on first use, holds both profiles as bytes, the engine's transform and two lcms2
// transforms, and the translating benchmarks reach it through Shared. The line benchmarks convert
// the same pseudo-random line over and over and report bytes through Rate; the tiled one builds
// its own pool, section and buffers and reports pixels.
constexpr int32_t kWidth = 4000;

struct Setup {
  std::vector<uint8_t> srgb;
  std::vector<uint8_t> linear;
  // Members are destroyed in reverse order, so the directory object outlives the path and the
  // transform made from the file in it.
  RavTestTempDir dir;
  RavXcmsProfile linearProfile;
  RavYPathSpecA source;
  RavXcmsTransform transform;
  cmsHTRANSFORM direct16 = nullptr;
  cmsHTRANSFORM directQuads = nullptr;

  Setup() {
    RavZcmsProfileSRGB ref;
    ref.Build();
    RavZStorageMemoryWrite sink;
    ref.Save(&sink);
    srgb.resize(static_cast<size_t>(sink.GetSize()));
    LONG n = sink.GetSize();
    // Back to the start, so that Read returns the profile from its first byte.
    sink.Seek(0, RAVZ_SEEK_SET);
    sink.Read(srgb.data(), n);
    // The three vectors add up to about 0.9643, 1.0000 and 0.8251, the D50 white that ICC profiles
    // use; the first component, for example, is (28578 + 25241 + 9376) / 65536.
    const RavZVector3 r(28578 / 65536.0, 14581 / 65536.0, 912 / 65536.0);
    const RavZVector3 g(25241 / 65536.0, 46981 / 65536.0, 6362 / 65536.0);
    const RavZVector3 b(9376 / 65536.0, 3972 / 65536.0, 46799 / 65536.0);
    RavXcmsBuildProfile(linearProfile, "TELMORAN Internal Use", r, g, b, 1.0, 1.0, 1.0, RavZcmsSig("mntr"));
    const RavZcmsProfileData* data = linearProfile.GetData();
    linear.assign(data->GetBytes(), data->GetBytes() + data->GetByteCount());
    // The engine's transform takes its source profile by path, so the bytes that Direct opens from
    // memory are also written to disk.
    source.SetFileName(dir.writeFile("srgb.icc", srgb.data(), srgb.size()).c_str());
    transform.Create(&linearProfile, nullptr, 0, true, &source, 0);
    // Direct reads srgb and linear, so both must be filled by now.
    direct16 = Direct(TYPE_BGR_16, TYPE_BGR_16, 0);
    // lcms2 leaves the fourth channel of the output untouched unless told to copy it.
    directQuads = Direct(TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA);
  }
  ~Setup() {
    cmsDeleteTransform(direct16);
    cmsDeleteTransform(directQuads);
  }
  // Makes an lcms2 transform from srgb to linear, adding extra to the shared flags. The caller
  // owns the result; the destructor deletes the two made here.
  cmsHTRANSFORM Direct(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number extra) {
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(linear.data(), cmsUInt32Number(linear.size()));
    cmsHTRANSFORM t =
        cmsCreateTransform(a, in, b, out, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE | extra);
    // lcms2 lets the profiles be closed once the transform exists.
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return t;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Fills a line byte by byte, so T must be a plain pixel type for which any byte pattern is valid.
// The fixed seed gives benchmarks of the same pixel type identical input.
template <class T>
std::vector<T> Line() {
  std::vector<T> v(kWidth);
  auto* bytes = reinterpret_cast<uint8_t*>(v.data());
  uint64_t s = 12345;
  for (size_t i = 0; i < sizeof(T) * v.size(); ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the top byte, since the low bits of such a generator repeat after short periods.
    bytes[i] = static_cast<uint8_t>(s >> 56);
  }
  return v;
}

// T cannot be deduced from the argument, so callers name the pixel type they passed to Line.
template <class T>
void Rate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * int64_t(sizeof(T)));
}

void BM_Memcpy48(benchmark::State& state) {
  const auto in = Line<_RAVZPIXEL48>();
  auto out = in;
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), sizeof(_RAVZPIXEL48) * kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  Rate<_RAVZPIXEL48>(state);
}

void BM_Translate16To16(benchmark::State& state) {
  const auto in = Line<_RAVZPIXEL48>();
  // The copy only gives the output its size; in stays unchanged, so each iteration converts the
  // same pixels.
  auto out = in;
  for (auto _ : state) benchmark::DoNotOptimize(Shared().transform.Translate16To16(in.data(), out.data(), kWidth));
  Rate<_RAVZPIXEL48>(state);
}

void BM_Lcms2Line16(benchmark::State& state) {
  const auto in = Line<_RAVZPIXEL48>();
  auto out = in;
  for (auto _ : state) {
    cmsDoTransform(Shared().direct16, in.data(), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  Rate<_RAVZPIXEL48>(state);
}

void BM_Memcpy32(benchmark::State& state) {
  const auto in = Line<_RAVZPIXEL32>();
  auto out = in;
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), sizeof(_RAVZPIXEL32) * kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  Rate<_RAVZPIXEL32>(state);
}

void BM_TranslateQuads(benchmark::State& state) {
  const auto in = Line<_RAVZPIXEL32>();
  auto out = in;
  for (auto _ : state) benchmark::DoNotOptimize(Shared().transform.TranslateQuads(in.data(), out.data(), kWidth));
  Rate<_RAVZPIXEL32>(state);
}

void BM_Lcms2Quads(benchmark::State& state) {
  const auto in = Line<_RAVZPIXEL32>();
  auto out = in;
  for (auto _ : state) {
    cmsDoTransform(Shared().directQuads, in.data(), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  Rate<_RAVZPIXEL32>(state);
}

// TransformTccb over 4000 x 3000 pixels of 4 bytes.
void BM_TransformTccb(benchmark::State& state) {
  constexpr int32_t kBlock = 65536;
  // Declared before the manager and so destroyed after it, as the section is given this path.
  RavTestTempDir dir;
  RavZTccbManager manager;
  if (manager.InitPool(int64_t{1024} * kBlock, nullptr, 0, kBlock) != 0) {
    state.SkipWithError("no tile pool");
    // SkipWithError only marks the run as failed, so the function has to return by itself.
    return;
  }
  RavZTccbSection* section =
      manager.CreateSection(int64_t{2048} * kBlock, "Bench", dir.path().c_str(), nullptr, int64_t{4096} * kBlock);
  const uint8_t fill[4] = {200, 120, 40, 255};
  // A null section leaves both pointers null, so the one check below covers all three failures.
  RavZTccb* source = section ? section->CreateTccb(4, fill, 4, -1, 1, nullptr, -1) : nullptr;
  RavZTccb* destination = section ? section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1) : nullptr;
  if (!source || !destination) {
    state.SkipWithError("no tiled buffers");
    return;
  }
  const RavZRect rect(0, 0, kWidth, 3000);
  for (auto _ : state) benchmark::DoNotOptimize(Shared().transform.TransformTccb(destination, source, &rect, nullptr));
  // Each iteration counts as 12 megapixels; kIsRate divides the total by the elapsed time.
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kWidth) * 3000 / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  // Both buffers are released while their section and manager still exist.
  source->Free();
  destination->Free();
}

BENCHMARK(BM_Memcpy48);
BENCHMARK(BM_Translate16To16);
BENCHMARK(BM_Lcms2Line16);
BENCHMARK(BM_Memcpy32);
BENCHMARK(BM_TranslateQuads);
BENCHMARK(BM_Lcms2Quads);
BENCHMARK(BM_TransformTccb)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
