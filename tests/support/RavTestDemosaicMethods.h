// The pre-stage and main stage of one multi-stage demosaic method behind a
// source, configured the way the chain builder configures them (thread mode
// and count of the main stage first, then the stages' own settings, then the
// source), for the tests, fuzz targets and benchmarks of the methods.
//
// Header-only: the fuzz targets link the engine targets and nothing of the
// test tree.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicKX10.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX10Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX15.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX15Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SR.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SRPreprocess.h"
#include "RavZ/foundation/RavZObjContainer.h"

enum class RavTestMethod { kKX10, kKX15, kKX16, kKX17, kKX18, kKX18SR };

inline constexpr RavTestMethod kRavTestMethods[] = {RavTestMethod::kKX10, RavTestMethod::kKX15,
                                                    RavTestMethod::kKX16, RavTestMethod::kKX17,
                                                    RavTestMethod::kKX18, RavTestMethod::kKX18SR};

inline const char* RavTestMethodName(RavTestMethod m) {
  switch (m) {
    case RavTestMethod::kKX10:
      return "KX10";
    case RavTestMethod::kKX15:
      return "KX15";
    case RavTestMethod::kKX16:
      return "KX16";
    case RavTestMethod::kKX17:
      return "KX17";
    case RavTestMethod::kKX18:
      return "KX18";
    case RavTestMethod::kKX18SR:
      return "KX18SR";
  }
  return "?";
}

// The source format of a method: dual-pixel sites for KX18SR, else Bayer.
inline int32_t RavTestMethodSourceFormat(RavTestMethod m) { return m == RavTestMethod::kKX18SR ? 47 : 17; }
inline int32_t RavTestMethodSourceBytes(RavTestMethod m) { return m == RavTestMethod::kKX18SR ? 6 : 2; }

struct RavTestMethodOptions {
  int32_t preLevel = 150;   // KX15 to KX18SR pre-stages
  int32_t mainLevel = 100;  // the strength of every main stage
  bool kx10Ratio = false;
  int32_t kx15RatioFloor = 256;
  int32_t kx15Denoise = 0;
  int32_t mainMode = 2;
  int32_t mainCount = 1;
};

class RavTestMethodChain {
 public:
  RavTestMethodChain(const RavZObjContainer<RavEImageServer>& source, RavTestMethod method,
                     const RavTestMethodOptions& o = RavTestMethodOptions()) {
    switch (method) {
      case RavTestMethod::kKX10: {
        auto* pre = Pre<RavEISDevelopDemosaicKX10Preprocess>(source);
        auto* main = Main<RavEISDevelopDemosaicKX10>(o);
        Check(main->SetLevel(o.mainLevel, o.kx10Ratio));
        Attach(pre, main);
        break;
      }
      case RavTestMethod::kKX15: {
        auto* pre = Pre<RavEISDevelopDemosaicKX15Preprocess>(source);
        Check(pre->SetLevel(o.preLevel));
        auto* main = Main<RavEISDevelopDemosaicKX15>(o);
        Check(main->SetLevel(o.mainLevel, o.kx15RatioFloor, o.kx15Denoise));
        Attach(pre, main);
        break;
      }
      case RavTestMethod::kKX16:
        Family<RavEISDevelopDemosaicKX16Preprocess, RavEISDevelopDemosaicKX16>(source, o);
        break;
      case RavTestMethod::kKX17:
        Family<RavEISDevelopDemosaicKX17Preprocess, RavEISDevelopDemosaicKX17>(source, o);
        break;
      case RavTestMethod::kKX18:
        Family<RavEISDevelopDemosaicKX18Preprocess, RavEISDevelopDemosaicKX18>(source, o);
        break;
      case RavTestMethod::kKX18SR:
        Family<RavEISDevelopDemosaicKX18SRPreprocess, RavEISDevelopDemosaicKX18SR>(source, o);
        break;
    }
  }

  RavEImageServer* pre = nullptr;
  RavEImageServer* main = nullptr;
  RavZObjContainer<RavEImageServer> preHolder, mainHolder;
  // The first non-zero status of the configuration, else 0.
  int16_t status = 0;

 private:
  void Check(int16_t s) {
    if (status == 0 && s != 0) status = s;
  }
  template <class P>
  P* Pre(const RavZObjContainer<RavEImageServer>& source) {
    auto* p = new P;
    preHolder.SetObject(p);
    Check(p->SetSource(source));
    pre = p;
    return p;
  }
  template <class M>
  M* Main(const RavTestMethodOptions& o) {
    auto* m = new M;
    mainHolder.SetObject(m);
    Check(m->SetMode(o.mainMode));
    Check(m->SetThreadCount(o.mainCount, nullptr));
    main = m;
    return m;
  }
  template <class P, class M>
  void Attach(P*, M* m) {
    Check(m->SetSource(preHolder));
  }
  template <class P, class M>
  void Family(const RavZObjContainer<RavEImageServer>& source, const RavTestMethodOptions& o) {
    auto* p = Pre<P>(source);
    Check(p->SetLevel(o.preLevel));
    auto* m = Main<M>(o);
    Check(m->SetLevel(o.mainLevel, static_cast<int32_t>(int64_t{o.mainLevel} * 100 / 200)));
    Attach(p, m);
  }
};
