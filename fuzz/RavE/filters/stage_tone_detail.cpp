// Fuzz target: the tone, chroma noise-reduction, Gaussian, sharpening,
// colour and final stages (JPEG preview among them) over a memory source.
//
// Head bytes (missing ones read as 0): the stage family, width and height
// (1-64), the source's three white levels (0-65535), a CFA pattern code (a
// signed byte), a switch byte, three doubles taken bit for bit (so NaN,
// infinities and extremes reach the setters) and four 32-bit integers.  The
// rest are the pixel bytes, cycled.  Every line of the family's last stage
// is pulled, and every output byte is read.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilter3DCM.h"
#include "RavE/filters/RavEISFilterFullSize.h"
#include "RavE/filters/RavEISFilterGaussian.h"
#include "RavE/filters/RavEISFilterGaussianPreprocess.h"
#include "RavE/filters/RavEISFilterJPEG.h"
#include "RavE/filters/RavEISFilterLABTransform.h"
#include "RavE/filters/RavEISFilterNop.h"
#include "RavE/filters/RavEISFilterShadowCorrect.h"
#include "RavE/filters/RavEISFilterSmartSharp3.h"
#include "RavE/filters/RavEISFilterSmartSharp3First.h"
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"
#include "RavE/filters/RavEISFilterUCS.h"
#include "RavE/preprocess/RavEISDevelopNonlinear.h"
#include "RavE/preprocess/RavEISFilterCromaNRH.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"
#include "RavE/preprocess/RavEISFilterCromaNRV.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "support/RavTestStageRun.h"

namespace {

// Stands in every SetKernel call of cases 3 and 4 except one: the first pass of case 3 takes a
// head value instead when bit 2 is clear.
constexpr double kE = 2.718281828459045;

// The reads at the top of LLVMFuzzerTestOneInput fix the byte layout, not the member order here. A
// full head is 51 bytes: three single bytes, three 16-bit levels, two single bytes, three doubles
// and four 32-bit integers. Moving a read changes what every saved input means.
struct Head {
  uint8_t family = 0;
  int32_t width = 1, height = 1;
  uint16_t white[3] = {0, 0, 0};
  int32_t code = 0;
  // The bits are reused by each family, and sometimes twice within one: in case 0, bits 6 and 7
  // pick the line format and also steer SetTone's input scale and roll-off.
  uint8_t flags = 0;
  double d[3] = {0, 0, 0};
  int32_t i[4] = {0, 0, 0, 0};
};

bool Flag(const Head& h, int bit) { return (h.flags >> bit) & 1; }

// A finite value within -limit..limit (NaN and infinities become 0 or the limit).
double Tame(double v, double limit) {
  // NaN has to be caught first: both comparisons below are false for it, so it would pass through
  // unchanged.
  if (std::isnan(v)) return 0;
  return v < -limit ? -limit : (v > limit ? limit : v);
}

// Identity with three off-diagonal terms. The first two are raw doubles and may be NaN or
// infinite; the third reads i[0] as 16.16 fixed point, so 65536 gives 1.0 and the range stays
// within -32768 to 32768.
RavZMatrix3 MatrixOf(const Head& h) {
  RavZMatrix3 m;
  m.SetIdentity();
  m.m[0][1] = h.d[0];
  m.m[1][2] = h.d[1];
  m.m[2][0] = h.i[0] / 65536.0;
  return m;
}

// Pulls every line of the stage's valid rectangle as bytes.
struct BytePull {
  // Call it only once the stage is linked into a chain, since the rectangle and the pixel size
  // that set the line buffer come from the stage itself.
  static void Run(RavEImageServer* stage) {
    RavZRect r;
    stage->GetValidRect(&r);
    const int64_t bpp = stage->GetBytesPerPixel();
    // Tested before the buffer is made: a negative size would turn into a huge size_t.
    if (bpp <= 0 || r.IsEmpty()) return;
    std::vector<uint8_t> line(static_cast<size_t>(r.Width() * bpp));
    if (stage->OpenSequentialRead(&r, nullptr) != 0) return;
    // Volatile keeps the compiler from dropping the sum, and with it the reads of the line.
    volatile uint8_t sink = 0;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      // A failing line leaves the loop, not the function, so the close below still pairs with the
      // open.
      if (stage->GetLine(line.data()) != 0) break;
      for (uint8_t b : line) sink = static_cast<uint8_t>(sink + b);
    }
    (void)sink;
    stage->CloseSequentialRead();
  }
};

// Mixes raw head doubles with tamed ones, so some setters can see NaN or infinity and others only
// bounded values. The curves, weights and gamut matrix passed by address are locals that end with
// this call, before the caller pulls any line.
void SetTone(RavEISDevelopNonlinear* t, const Head& h) {
  RavZCurveRGB curves;
  // The middle x may be anywhere in -4..4, so the points need not be in rising order: d[2] = 3
  // gives x values 0, 3, 1.
  const _RAVZVECTOR2 bend[3] = {{0, 0}, {Tame(h.d[2], 4), 0.5}, {1, 1}};
  if (Flag(h, 3)) curves.GetCurve(1).SetPoints(bend, 3, true);
  if (Flag(h, 4))
    t->SetLevelsDeferred(h.d[0], h.d[1] / 4096, h.d[2], 1.0 + (h.i[0] & 3), 1.0, 1.0, Flag(h, 5), &curves);
  else
    t->SetLevels(Tame(h.d[0], 0.9), 0, 0, Tame(h.d[1], 16), Tame(h.d[2], 16), 1.0, Flag(h, 5), &curves);
  t->SetInputScale(Flag(h, 6) ? 2.0 : h.d[2]);
  // The remainder keeps the sign, so the first two arguments lie in -299..299. With i[1] = 1000
  // they are 100 and 1 (1000 >> 9 is 1).
  t->SetHighlightClip(h.i[1] % 300, (h.i[1] >> 9) % 300, h.i[2]);
  // With bit 7 set the first argument runs from 1.0 to 3.55 and comes from the low byte, the
  // second from the bits above it: i[3] = 306 gives 1.5 and 1.
  t->SetRollOff(Flag(h, 7) ? 1.0 + (h.i[3] & 255) / 100.0 : h.d[1], h.i[3] >> 8);
  t->SetReconstructStrength(h.d[0]);
  t->SetLuminanceMatrix(MatrixOf(h));
  const RavZVector3 weights(h.d[0], h.d[1], h.d[2]);
  t->SetHighlightDesaturation(Tame(h.d[1], 8), Tame(h.d[2], 2), Flag(h, 2) ? &weights : nullptr);
  const RavZMatrix3 gamut = MatrixOf(h);
  t->SetGamutMatrix(Flag(h, 1) ? &gamut : nullptr);
}

}  // namespace

// No input is too short: an empty one becomes family 0 on a 1x1 source with all flags clear, which
// is the first format of case 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavZByteReader r(data, size);
  Head h;
  h.family = r.u8();
  h.width = 1 + r.u8() % 64;
  h.height = 1 + r.u8() % 64;
  for (uint16_t& w : h.white) w = r.u16le();
  h.code = r.i8();
  h.flags = r.u8();
  for (double& d : h.d) d = r.f64le();
  for (int32_t& v : h.i) v = r.i32le();
  const size_t head = static_cast<size_t>(r.position());
  // 14 bytes is the widest pixel any chain below uses, so one buffer fits every format and
  // narrower ones use only its start. It is declared outside the switch and so outlives each
  // chain.
  std::vector<uint8_t> pixels(static_cast<size_t>(h.width) * h.height * 14);
  // The size test also guards the remainder, which would divide by zero when nothing follows the
  // head.
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = size > head ? data[head + k % (size - head)] : 0;

  // Every stage is held here from its creation, so that one a failed link
  // leaves out of the chain is released too.
  std::vector<RavZObjContainer<RavEImageServer>> held;
  // Returns the pointer with its own type, so callers can still reach the setters of the concrete
  // stage while the container holds it as a RavEImageServer.
  auto keep = [&](auto* stage) {
    held.emplace_back(stage);
    return stage;
  };
  // The caller owns the chain and deletes it at the end of its case, while the stages in `held`
  // are let go later, when the function returns. The fourth white level repeats the first.
  auto chainOf = [&](int32_t format, int32_t bpp) {
    RavTestChain* chain = new RavTestChain(format, bpp, pixels.data(), h.width, h.height);
    chain->Source()->SetWhite(h.white[0], h.white[1], h.white[2], h.white[0]);
    chain->Source()->SetBayer(h.code);
    return chain;
  };

  // Remainders 8 and 9 have no case of their own and go to the default: byte 19 lands there, byte
  // 21 gives 10, the JPEG case.
  switch (h.family % 11) {
    case 0: {  // tone on sensor, three-channel and demosaic lines
      static const int32_t kFormats[4][2] = {{17, 2}, {47, 6}, {48, 6}, {4010, 14}};
      const auto& f = kFormats[(h.flags >> 6) & 3];
      RavTestChain* chain = chainOf(f[0], f[1]);
      auto* tone = keep(new RavEISDevelopNonlinear);
      SetTone(tone, h);
      if (chain->Add(tone) == 0) BytePull::Run(tone);
      delete chain;
      break;
    }
    case 1: {  // tone on UCS lines
      RavTestChain* chain = chainOf(560, 6);
      auto* tone = keep(new RavEISDevelopNonlinear);
      // Here x stays in order and only the middle y varies, within -4..4.
      const _RAVZVECTOR2 curve[3] = {{0, 0}, {0.5, Tame(h.d[0], 4)}, {1, 1}};
      RavZCurve lightness;
      lightness.SetPoints(curve, 3, true);
      tone->SetLightnessCurve(&lightness);
      tone->SetInputScale(h.d[1]);
      if (chain->Add(tone) == 0) BytePull::Run(tone);
      delete chain;
      break;
    }
    case 2: {  // chroma noise reduction
      RavTestChain* chain = Flag(h, 0) ? chainOf(4010, 14) : chainOf(48, 6);
      auto* pre = keep(new RavEISFilterCromaNRPreprocess);
      auto* hp = keep(new RavEISFilterCromaNRH);
      auto* vp = keep(new RavEISFilterCromaNRV);
      const int32_t level = h.i[0] % 300;
      const bool wide = Flag(h, 1), foveon = Flag(h, 2), twoD = Flag(h, 3), weighted = Flag(h, 4);
      // i[1] is shared out: its low two bits give -1..2 here and the rest gives the radius below.
      // 45 yields 0 here and a radius of 11; a negative i[1] can give a radius down to -39.
      pre->SetParam(level, (h.i[1] & 3) - 1, h.i[2] % 300, wide, foveon, twoD, weighted);
      const int32_t radius = (h.i[1] >> 2) % 40;
      hp->SetParam(level, radius, 0, wide, foveon, twoD, weighted);
      vp->SetParam(level, radius, 0, wide, foveon, twoD, weighted);
      for (RavEISFilterCromaNR* s : {static_cast<RavEISFilterCromaNR*>(pre), static_cast<RavEISFilterCromaNR*>(hp),
                                     static_cast<RavEISFilterCromaNR*>(vp)}) {
        s->SetYCCMatrix(h.d[0], h.d[1]);
        s->SetSampledMode(Flag(h, 5));
      }
      // The first failed Add stops the linking and skips the pull.
      if (chain->Add(pre) == 0 && chain->Add(hp) == 0 && chain->Add(vp) == 0) BytePull::Run(vp);
      delete chain;
      break;
    }
    case 3: {  // Gaussian pre-passes and the unsharp mask
      RavTestChain* chain = Flag(h, 0) ? chainOf(560, 6) : chainOf(48, 6);
      auto* hp = keep(new RavEISFilterGaussianPreprocess);
      auto* vp = keep(new RavEISFilterGaussianPreprocess);
      // Tame would turn NaN into 0 and infinity into 4, so non-finite values go round it to reach
      // the kernel setters.
      const double sigma = std::isfinite(h.d[0]) ? Tame(h.d[0], 4) : h.d[0];
      if (Flag(h, 1)) {
        hp->SetKernelHalfStep(sigma, 0, Tame(h.d[1], 1));
        vp->SetKernelHalfStep(sigma, 1, Tame(h.d[1], 1));
      } else {
        hp->SetKernel(sigma, 0, (h.i[0] & 15) - 1, Tame(h.d[1], 1), Flag(h, 2) ? kE : Tame(h.d[2], 16), Flag(h, 3));
        vp->SetKernel(sigma, 1, (h.i[0] & 15) - 1, Tame(h.d[1], 1), kE, Flag(h, 3));
      }
      hp->SetEdgeLimit(h.i[1], h.i[2]);
      vp->SetEdgeLimit(h.i[1], h.i[2]);
      auto* close = keep(new RavEISFilterGaussian);
      if (Flag(h, 4)) close->SetAmount(h.i[3], h.i[2]);
      if (chain->Add(hp) == 0 && chain->Add(vp) == 0 && chain->Add(close) == 0) BytePull::Run(close);
      delete chain;
      break;
    }
    case 4: {  // smart sharpening, plain or behind the deconvolution front
      RavTestChain* chain = chainOf(48, 6);
      // Stays true when there is no front, so the sharpening stages are then linked straight to
      // the source.
      bool linked = true;
      if (Flag(h, 0)) {
        auto* hp = keep(new RavEISFilterGaussianPreprocess);
        auto* vp = keep(new RavEISFilterGaussianPreprocess);
        // Bit 1 gives both passes the same second argument, 1, instead of 0 followed by 1.
        hp->SetKernel(0.7, Flag(h, 1) ? 1 : 0, -1, 0.005, kE, true);
        vp->SetKernel(0.7, 1, -1, 0.005, kE, true);
        linked = chain->Add(hp) == 0 && chain->Add(vp) == 0;
      }
      auto* first = keep(new RavEISFilterSmartSharp3First);
      auto* second = keep(new RavEISFilterSmartSharp3Second);
      auto* last = keep(new RavEISFilterSmartSharp3);
      first->SetSmoothMode(Flag(h, 2));
      second->SetLimit(h.d[0], h.i[0]);
      last->SetParam(h.i[0], h.d[1], h.i[1], h.i[2], h.i[3], Flag(h, 3) ? -1 : h.i[2] >> 4, h.i[3] >> 8);
      if (linked && chain->Add(first) == 0 && chain->Add(second) == 0 && chain->Add(last) == 0) BytePull::Run(last);
      delete chain;
      break;
    }
    case 5: {  // the UCS pair around the LAB transform
      RavTestChain* chain = chainOf(48, 6);
      auto* to = keep(new RavEISFilterUCS);
      auto* lt = keep(new RavEISFilterLABTransform);
      auto* from = keep(new RavEISFilterUCS);
      const _RAVZVECTOR3 src[2] = {{h.d[0], h.d[1], 50}, {-40, h.d[2], 60}};
      const _RAVZVECTOR3 dst[2] = {{h.d[1], h.d[0], 55}, {-30, 10, h.d[2]}};
      // The order matters: each setter runs only after its own stage has been added, and any
      // non-zero status ends the sequence. The point count is 0 when the low two bits of i[0] are
      // clear (i[0] = 4) and 2 otherwise (i[0] = 5).
      if (chain->Add(to) == 0 && to->SetRGBMertics(MatrixOf(h)) == 0 && chain->Add(lt) == 0 &&
          lt->SetPoints(src, dst, h.i[0] & 3 ? 2 : 0) == 0 && chain->Add(from) == 0 &&
          from->SetMaxValues(h.white[1], h.white[1], h.white[1], 65535) == 0 &&
          from->SetRGBMertics(MatrixOf(h)) == 0)
        BytePull::Run(from);
      delete chain;
      break;
    }
    case 6: {  // matrix, limit and 3-D map
      RavTestChain* chain = chainOf(48, 6);
      auto* map = keep(new RavEISFilter3DCM);
      map->SetMatrix(MatrixOf(h));
      map->SetLimit(h.i[1]);
      if (Flag(h, 0)) map->SetColor3DMapping(RavZObjContainer<RavZColor3DMapping>(new RavZColor3DMapping(4095)));
      if (chain->Add(map) == 0) BytePull::Run(map);
      delete chain;
      break;
    }
    case 7: {  // shadow correction
      // One flag picks both format and pixel size, which must change together.
      RavTestChain* chain = chainOf(Flag(h, 0) ? 64 : 48, Flag(h, 0) ? 8 : 6);
      auto* shadow = keep(new RavEISFilterShadowCorrect);
      if (Flag(h, 1)) {
        RavZBufferINT8U table(4096, true);
        // The remainder is needed because a 1x1 source leaves only 14 bytes to fill 4096 entries.
        for (int32_t k = 0; k < 4096; ++k) table.GetData()[k] = pixels[k % pixels.size()];
        shadow->SetTable(table, h.d[0]);
      } else {
        shadow->SetMode(Flag(h, 2) ? -2 : -1, h.d[0]);
      }
      if (chain->Add(shadow) == 0) BytePull::Run(shadow);
      delete chain;
      break;
    }
    case 10: {  // the JPEG round trip on 32-bit pixels: any mode, quality, chroma method and origin
      RavTestChain* chain = chainOf(32, 4);
      auto* jpeg = keep(new RavEISFilterJPEG);
      // The first argument covers 26 to 33: i[0] = 9 gives 27.
      jpeg->SetParams(26 + (h.i[0] & 7), h.i[1], h.i[2]);
      // Both coordinates come from i[3]: 1000 gives the point (1000, 3).
      jpeg->SetOrigin(RavZPoint(h.i[3], h.i[3] >> 8));
      if (chain->Add(jpeg) == 0) BytePull::Run(jpeg);
      delete chain;
      break;
    }
    default: {  // full size and the final stage with a fill pixel
      RavTestChain* chain = chainOf(Flag(h, 0) ? 64 : 48, Flag(h, 0) ? 8 : 6);
      auto* full = keep(new RavEISFilterFullSize);
      auto* nop = keep(new RavEISFilterNop);
      if (chain->Add(full) == 0 && chain->Add(nop) == 0) {
        if (Flag(h, 1)) nop->SetFillPixel(pixels.data());
        BytePull::Run(nop);
        // A second pass asks for up to 3 columns or rows beyond the source on each side, so at
        // most 70 by 70. It starts after BytePull has closed the first one, and 8 bytes per pixel
        // is enough for both formats of this case.
        const RavZRect wider(-(h.i[0] & 3), -(h.i[1] & 3), h.width + (h.i[2] & 3), h.height + (h.i[3] & 3));
        std::vector<uint8_t> line(static_cast<size_t>(wider.Width()) * 8);
        if (nop->OpenSequentialRead(&wider, nullptr) == 0) {
          for (int32_t y = wider.top; y < wider.bottom; ++y)
            if (nop->GetLine(line.data()) != 0) break;
          nop->CloseSequentialRead();
        }
      }
      delete chain;
      break;
    }
  }
  return 0;
}
