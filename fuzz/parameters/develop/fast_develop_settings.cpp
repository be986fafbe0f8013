// The fast development chain's settings from a hostile raw-read record and
// hostile reader data.  The bytes drive the record's setters (method codes
// of every group the translation reads, gains and factors as raw double
// bits, the tone-table code with tables, shading curves of up to 100
// points, non-linear curves, quick-reader options); the record is
// translated onto a default block; then the quick readers' family defaults
// run with a code, brightness, gains and reader data (black and white
// levels, camera matrices with an index, tone tables with an index) from
// the bytes, and the record is translated again over them.  Nothing may
// fault, and the block must keep every count and table entry inside the
// chain's limits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBQuickReaderDefaults.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

struct FdsBytes {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t U8() { return pos < size ? data[pos++] : 0; }
  template <class T>
  T Get() {
    T v;
    auto* d = reinterpret_cast<uint8_t*>(&v);
    for (size_t i = 0; i < sizeof v; ++i) d[i] = U8();
    return v;
  }
  int32_t Code() {
    // Mostly the codes the groups know, sometimes anything.
    const uint8_t k = U8();
    return k < 200 ? static_cast<int32_t>(k) : Get<int32_t>();
  }
};

RavZCurve FdsCurve(FdsBytes& in, int32_t maxPoints) {
  const int32_t n = in.U8() % (maxPoints + 1);
  std::vector<_RAVZVECTOR2> points(static_cast<size_t>(n));
  for (auto& p : points) {
    p.x = in.U8() & 1 ? in.Get<double>() : in.U8() / 255.0;
    p.y = in.U8() & 1 ? in.Get<double>() : in.U8() / 128.0;
  }
  RavZCurve c;
  if (n > 0) c.SetPoints(points.data(), n, false);
  return c;
}

// toneMax: the largest tone-table entry the block may hold: 4087 for what
// the translation writes; a reader's own tables are copied as they are
// (the chain takes entries above its scale as white), and this input's
// reader tables hold at most 4095.
void FdsCheck(const RavFDevelopParam& f, uint16_t toneMax) {
  for (int32_t k = 0; k < 3; ++k) {
    if (f.shading.count[k] < 0 || f.shading.count[k] > 64) std::abort();
    if (f.toneTableValid)
      for (const uint16_t e : f.toneTable[k])
        if (e > toneMax) std::abort();
  }
  if (f.levelPointCount < 0 || f.levelPointCount > RavFDevelopParam::kMaxPoints) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  FdsBytes in{data, size};
  RavBRawReadParam r;

  const int32_t tmcMode = in.Get<int32_t>(), grb = in.Get<int16_t>(), gbr = in.Get<int16_t>();
  r.SetTmc(in.Code(), &tmcMode, &grb, &gbr);
  const double shadFactor = in.U8() & 1 ? in.Get<double>() : in.U8() / 64.0;
  const RavZCurve sb = FdsCurve(in, 100), sg = FdsCurve(in, 100), sr = FdsCurve(in, 100);
  r.SetShad(in.Code(), &shadFactor, &sb, &sg, &sr, nullptr, nullptr, nullptr);
  const int32_t l1 = in.Get<int16_t>(), l2 = in.Get<int16_t>();
  const bool flag = in.U8() & 1;
  const int32_t da = in.U8() & 1 ? in.Code() : 100 + in.U8() % 208;
  r.SetDA(da, &l1, &flag, &l2, in.Get<int16_t>(), 0, 0, 128, false, 0, false);
  r.SetDC(in.Code());
  const double g1 = in.Get<double>(), g2 = in.Get<double>();
  r.SetWB(in.Code(), &g1, &g2, nullptr, nullptr);
  const double bright = in.Get<double>();
  r.SetBrightness(in.Code(), &bright, nullptr, 0);
  RavZMatrix3 m;
  for (auto& row : m.m)
    for (double& v : row) v = in.U8() & 1 ? in.Get<double>() : (in.U8() - 128) / 64.0;
  const int32_t satMethod = in.Code();
  const int32_t satLevel = in.Get<int16_t>();
  r.SetSat(satMethod, satLevel, &m, 0);
  const double cmGamma = in.Get<double>();
  r.SetCM(in.U8() & 1 ? in.Code() : 100 + in.U8() % 100, &m, &cmGamma, nullptr, nullptr, nullptr);
  const int32_t a = in.Get<int32_t>(), b = in.Get<int32_t>();
  const double radius = in.Get<double>();
  r.SetSharp2(in.Code(), &a, &b, &radius, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Tone tables: 4088 entries or sample points per channel, from the bytes.
  {
    const int32_t count = in.U8() & 1 ? 4087 : in.U8() % 40;
    const size_t n = count == 4087 ? 4088 : static_cast<size_t>(count);
    std::vector<uint16_t> t(n);
    for (uint16_t& e : t) e = in.Get<uint16_t>();
    const int32_t codes[] = {10000, 10500, 11000, 11999, 20000, 20001, 20002, 999};
    const int32_t code = in.U8() & 1 ? in.Code() : codes[in.U8() % 8];
    r.SetToneCurveTable(code, t, t, t, in.Get<uint16_t>(), count);
  }
  if (in.U8() & 1) {
    const RavZCurve c0 = FdsCurve(in, 8), c1 = FdsCurve(in, 8), c2 = FdsCurve(in, 8);
    RavZCurveRGB curves;
    curves.Set(&c0, &c1, &c2);
    r.SetNonLinear(&curves);
  }
  r.SetShrink(in.Get<int8_t>());
  const int32_t fastMode = in.U8() % 4;
  r.SetQuickReaderOptions(fastMode, 0, 0, in.U8() % 5);

  auto f = std::make_unique<RavFDevelopParam>();
  f->colorMatrixCount = in.U8() & 1 ? in.Get<int32_t>() : in.U8() % 17;
  for (double& g : f->gamma) g = in.U8() & 1 ? in.Get<double>() : 1.0 + in.U8() / 64.0;
  if (r.MakeUpFastDevelopParam(f.get()) != 0) std::abort();
  FdsCheck(*f, 4087);

  // The family defaults with reader data, then the record again.
  RavBQuickReaderData d;
  for (uint16_t& v : d.blackLevels) v = in.Get<uint16_t>();
  d.blackValid = in.U8() & 1;
  d.whiteLevel = in.Get<int32_t>();
  RavZMatrix3 matrices[3];
  for (RavZMatrix3& x : matrices)
    for (auto& row : x.m)
      for (double& v : row) v = (in.U8() - 128) / 32.0;
  d.matrixValid = in.U8() & 1;
  d.matrices = matrices;
  d.matrixCount = in.U8() % 4;
  d.matrixIndex = in.Get<int8_t>();
  uint8_t pattern[64];
  for (uint8_t& v : pattern) v = in.U8();
  std::vector<uint16_t> tables(2 * kRavBQuickReaderToneEntries);
  for (size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<uint16_t>(pattern[i % 64] * 16 + i % 16);
  d.toneValid = in.U8() & 1;
  d.toneTables = tables.data();
  d.toneTableCount = in.U8() % 3;
  d.toneIndex = in.Get<int8_t>();
  const int32_t codes[] = {21, 30, 40, 41, 42, 50, 51, 52, 53, 60, 61, 70, 72, 73, 74, 80, 100, 101, 200};
  const int32_t code = in.U8() & 1 ? in.Code() : codes[in.U8() % 19];
  auto value = [&in]() { return in.U8() & 1 ? in.Get<double>() : in.U8() / 32.0; };
  const double ba = value(), bb = value(), bc = value();
  auto g = std::make_unique<RavFDevelopParam>();
  RavBQuickReaderDefaults(g.get(), code, ba, bb, bc, in.U8() & 1 ? &d : nullptr);
  FdsCheck(*g, 4095);
  if (r.MakeUpFastDevelopParam(g.get()) != 0) std::abort();
  FdsCheck(*g, 4095);
  return 0;
}
