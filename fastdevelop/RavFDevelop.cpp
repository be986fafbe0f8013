/*
 * Develops a raw image one line at a time by pulling. A request in GetLine or GetLine16 travels
 * back through static link functions until the caller's source is read, and stages and pixel steps
 * then work on the line on its way out. OpenEx checks the parameters, builds the input tables and
 * has Build open the stages the parameters ask for. The links receive the chain itself as their
 * context and choose the next stage when called, so an optional stage whose pointer is null is
 * passed over. Scratch line buffers belong to the chain and are reused for every line, and m_lines
 * supplies the row parity for the raw views.
 */
#include "fastdevelop/RavFDevelop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZMath.h"

void RavFDevelopInitShared();

namespace {

inline RavFDevelop* Chain(void* c) { return static_cast<RavFDevelop*>(c); }
// A gamma or scale within 1e-10 of 1.0 counts as the identity, so the matching table or stage is
// left out instead of being run without effect.
inline bool ChainDiffersFromOne(double v) { return std::fabs(v - 1.0) > 1e-10; }

// The raw view's site colour: channel 2 at even line and even column,
// channel 0 at odd line and odd column, channel 1 elsewhere.
inline int32_t ChainSiteChannel(int32_t line, int32_t x) {
  constexpr int32_t kChannels[4] = {2, 1, 1, 0};
  return kChannels[((line & 1) << 1) | (x & 1)];
}

// The fixed conversion to luminance and colour differences in the M[k]
// order of the colour step (output j = c0 M[j] + c1 M[3 + j] + c2 M[6 + j]).
RavZMatrix3 ChainYCbCrMatrix() {
  RavZMatrix3 m;
  // Each row belongs to one input channel and each column to one output. The first column (0.114,
  // 0.587, 0.299) sums to 1 and the other two sum to 0, so a grey pixel keeps its value as
  // luminance and gets zero colour differences.
  m.SetRows(RavZVector3(0.114, 0.5, -0.08131), RavZVector3(0.587, -0.33126, -0.41869),
            RavZVector3(0.299, -0.16874, 0.5));
  return m;
}

}  // namespace

RavFDevelop::RavFDevelop() {
  m_tableA.Set(1.8, 1.8, 1.8, 255, 255, 255);
  m_tableB.Set(1.8, 1.8, 1.8, 255, 255, 255);
  m_out8.SetDefault();
}

// A virtual call made in a destructor resolves to this class, so an override of Close in a derived
// class does not run here.
RavFDevelop::~RavFDevelop() { Close(); }

int16_t RavFDevelop::Init(int32_t* info) {
  if (info) {
    info[0] = 1;
    info[1] = static_cast<int32_t>(sizeof(RavFDevelopParam));
  }
  m_block = nullptr;
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelop::GetDefaultParam(void* param) {
  if (!param) return -1;
  *static_cast<RavFDevelopParam*>(param) = RavFDevelopParam();
  return 0;
}

int16_t RavFDevelop::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                          const void* param) {
  return OpenEx(in, out, source, static_cast<const RavFDevelopParam*>(param), nullptr, nullptr);
}

RavFDevelopRefine* RavFDevelop::NewRefine(int32_t /*k*/) { return new (std::nothrow) RavFDevelopRefine; }

// Runs a temporary RS stage of its own, so stages already opened in the chain are not touched. The
// caller's block is written only on success; m_param keeps the copy taken before the two scales
// were found.
int16_t RavFDevelop::Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                             void* param, int32_t reserved) {
  if (!param) return -1;
  auto* block = static_cast<RavFDevelopParam*>(param);
  m_param = *block;
  RavZBuffer<RavFDevelopRS> holder;
  RavFDevelopRS* rs = holder.AllocWithRetry(1, true, -1);
  if (!rs) return RAVZ_ST_ALLOC;
  rs->Init(nullptr);
  _RavFDevelopRSParam scales;
  rs->GetDefaultParam(&scales);
  const int16_t st = rs->Analyze(info, reader, readerContext, &scales, reserved);
  if (st == 0) {
    block->scanResult1 = scales.redScale;
    block->scanResult2 = scales.blueScale;
  }
  return st;
}

// Works on a temporary defect stage that the holder releases on return, and neither reads nor
// changes the opened chain.
int16_t RavFDevelop::Calibrate(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                               _RAVFDEFECTPARAM* block, int32_t mode, const _RAVFDEFECTEXTRA* extra) {
  RavZBuffer<RavFDevelopDefect> holder;
  RavFDevelopDefect* defect = holder.AllocWithRetry(1, true, -1);
  if (!defect) return RAVZ_ST_ALLOC;
  defect->Init(nullptr);
  return defect->Calibrate(info, reader, readerContext, block, mode, extra);
}

std::vector<std::string> RavFDevelop::GetOpenedStages() const { return m_names; }

// Init has to succeed before Open. The null test here also covers a failed nothrow allocation,
// which is why Build can hand over a fresh pointer unchecked and guards only its own
// GetDefaultParam calls.
int16_t RavFDevelop::OpenStage(RavFBase* stage, const _RAVFIMAGEINFO* info, RavFGetLineFunc source,
                               const void* param) {
  if (!stage) return RAVZ_ST_ALLOC;
  if (const int16_t st = stage->Init(nullptr); st != 0) return st;
  return stage->Open(info, nullptr, source, param);
}

int16_t RavFDevelop::OpenEx(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                            const RavFDevelopParam* param, const _RAVFDEFECTPARAM* block,
                            const _RAVFDEFECTEXTRA* extra) {
  if (!in) return -1;
  if (in->unsupportedLayout != 0) return RAVF_ERR_LAYOUT;
  if (in->pixelFormat != 48) return RAVF_ERR_FORMAT;
  // The tests above leave a chain that is already open untouched. From here on the old chain is
  // gone, so a refusal by the later tests leaves the object closed, with m_param already replaced.
  Close();
  if (param)
    m_param = *param;
  else
    m_param = RavFDevelopParam();
  // Counts and sizes come from file metadata: refuse what the tables or the
  // 32-bit line geometry cannot hold before anything is allocated.
  const RavFDevelopParam& p = m_param;
  // Held in 64 bits so that the products below cannot wrap: a factor of 3 with a width of
  // 1000000000 gives 3000000000, which is above INT32_MAX and is refused.
  const int64_t l = p.shrink;
  if (p.levelPointCount < 0 || p.levelPointCount > RavFDevelopParam::kMaxPoints ||
      p.colorMatrixCount > RavFDevelopParam::kMaxMatrices || l < 1 || in->width < 1 || in->height < 1 ||
      l * in->width > INT32_MAX || l * in->height > INT32_MAX)
    return -1;
  // The point form maps each channel's black to 0 and its white to the full
  // scale: a white of 0 (unset) or one at or below the black leaves no
  // range between them, and the tables would turn every sample white or
  // into a broken ramp.  The curve form checks its own points.
  if (!p.inputCurve.IsActive())
    for (int c = 0; c < 3; ++c)
      if (p.whiteLevel[c] < 1 || p.whiteLevel[c] <= p.blackLevel[c]) return -1;
  // The defect block is kept by address and must still exist while Build opens the defect stage.
  // The extra block is copied, so Build passes on the address of the member.
  m_block = block;
  m_haveExtra = extra != nullptr;
  if (extra)
    m_extra = *extra;
  else
    std::memset(&m_extra, 0, sizeof m_extra);
  m_info = *in;
  m_info.pixelFormat = 48;
  m_source = source;
  if (out) *out = m_info;
  // The raw views take the row parity from this counter, so it has to start at 0 together with the
  // source's first line.
  m_lines = 0;
  m_l = static_cast<int32_t>(l);

  // One entry for each possible 16-bit sample, so a raw value can serve as an index without a
  // range test.
  for (auto& t : m_input)
    if (!t.AllocWithRetry(65536, true, -1)) {
      Close();
      return RAVZ_ST_ALLOC;
    }
  BuildInputTables();
  // A flag records whether the table is in use, because the table object always holds some curve:
  // the constructor's or that of an earlier opening.
  m_useA = ChainDiffersFromOne(p.preDemosaicGamma);
  if (m_useA) m_tableA.Set(p.preDemosaicGamma, p.preDemosaicGamma, p.preDemosaicGamma, 255, 255, 255);
  m_useB = ChainDiffersFromOne(p.colorGamma);
  if (m_useB) m_tableB.Set(p.colorGamma, p.colorGamma, p.colorGamma, 255, 255, 255);

  const int16_t st = Build(in);
  if (st != 0) {
    // Build returns at the first failure with earlier stages still open, so they are released here
    // while st keeps the status for the caller.
    End();
    return st;
  }
  return 0;
}

// Opens the stages in pulling order and records their names. The descriptor given to a stage
// states the format of the lines it reads: the direction stages, for example, read 48-bit lines,
// while the demosaic stages behind them read 112-bit records.
int16_t RavFDevelop::Build(const _RAVFIMAGEINFO* in) {
  const RavFDevelopParam& p = m_param;
  _RAVFIMAGEINFO raw = m_info;
  // These products fit 32 bits because OpenEx has already refused larger ones. Only the stages
  // ahead of the reduction see the raw size.
  raw.width = m_info.width * m_l;
  raw.height = m_info.height * m_l;
  _RAVFIMAGEINFO d48 = m_info, d112 = m_info, d64 = m_info, d80 = m_info;
  d112.pixelFormat = kRavFPixelFormatKX1x;
  d64.pixelFormat = 64;
  d80.pixelFormat = 80;
  int16_t st = 0;
  auto add = [this](const char* name) { m_names.emplace_back(name); };

  // 1-2: crosstalk and defects on the raw lines.
  if (p.tmc.strength > 0) {
    m_tmc.reset(new (std::nothrow) RavFDevelopTMC);
    if ((st = OpenStage(m_tmc.get(), &raw, &LinkRaw, &p.tmc)) != 0) return st;
    add("TMC");
  }
  // A calibration block takes precedence over the defect list in the parameters; the list is
  // looked at only when no block was given, so at most one of the two defect stages exists.
  if (m_block) {
    m_defect.reset(new (std::nothrow) RavFDevelopDefect);
    // This stage is opened through its own OpenEx, which takes the extra block, so the null test
    // and the Init that OpenStage would do are done here.
    if (!m_defect) return RAVZ_ST_ALLOC;
    m_defect->Init(nullptr);
    if ((st = m_defect->OpenEx(&raw, nullptr, &LinkAfterTMC, m_block, m_haveExtra ? &m_extra : nullptr)) != 0)
      return st;
    add("Defect");
  } else if (p.defects.GetCount() >= 1) {
    m_defectRAV.reset(new (std::nothrow) RavFDevelopDefectRAV);
    if ((st = OpenStage(m_defectRAV.get(), &raw, &LinkAfterTMC, &p.defects)) != 0) return st;
    add("DefectRAV");
  }
  // 3-5: shading, scales, first sharpening.
  if (p.shading.count[0] > 1 || p.shading.count[1] > 1 || p.shading.count[2] > 1) {
    m_st.reset(new (std::nothrow) RavFDevelopST);
    if ((st = OpenStage(m_st.get(), &d48, &LinkAfterDefect, &p.shading)) != 0) return st;
    add("ST");
  }
  // One scale away from 1.0 is enough to open the stage, and both are then passed on. The
  // remaining fields keep the stage's defaults.
  if (ChainDiffersFromOne(p.scanResult1) || ChainDiffersFromOne(p.scanResult2)) {
    m_rs.reset(new (std::nothrow) RavFDevelopRS);
    _RavFDevelopRSParam rp;
    if (m_rs) m_rs->GetDefaultParam(&rp);
    rp.redScale = p.scanResult1;
    rp.blueScale = p.scanResult2;
    if ((st = OpenStage(m_rs.get(), &d48, &LinkAfterST, &rp)) != 0) return st;
    add("RS");
  }
  if (p.preSharpLevel > 0) {
    m_sharp1.reset(new (std::nothrow) RavFSharp);
    _RavFSharpParam sp;
    if (m_sharp1) m_sharp1->GetDefaultParam(&sp);
    sp.amount = p.preSharpLevel;
    sp.subtract = 1;
    sp.thinMinus = 0;
    sp.fixedN = 3;
    if ((st = OpenStage(m_sharp1.get(), &d48, &LinkAfterRS, &sp)) != 0) return st;
    add("Sharp");
  }
  // 6-7: direction and demosaic.
  const int32_t selector = p.demosaicMethod;
  // Method 3 reads the 48-bit line directly and leaves m_direction null. Method 4 pairs KX0_DIR
  // with KX0. The other values use RD_DIR, followed by RD for 0 and by BL for the rest.
  if (selector == 3) {
    m_demosaic.reset(new (std::nothrow) RavFDevelopNN);
    if ((st = OpenStage(m_demosaic.get(), &d48, &LinkPreDemosaic, nullptr)) != 0) return st;
    add("NN");
  } else if (selector == 4) {
    auto* dir = new (std::nothrow) RavFDevelopKX0_DIR;
    // The owner takes the pointer at once, so an early return below cannot leak it. The raw
    // pointer stays only to reach members the base class type does not offer.
    m_direction.reset(dir);
    _RavFDevelopKX0_DIRParam dp{};
    if (dir) dir->GetDefaultParam(&dp);
    dp.flatThreshold = p.demosaicParam[kRavFDemosaicKX0DirThreshold];
    if ((st = OpenStage(dir, &d48, &LinkPreDemosaic, &dp)) != 0) return st;
    add("KX0_DIR");
    auto* kx0 = new (std::nothrow) RavFDevelopKX0;
    m_demosaic.reset(kx0);
    _RavFDevelopKX0Param kp{};
    if (kx0) kx0->GetDefaultParam(&kp);
    kp.spreadThreshold = p.demosaicParam[kRavFDemosaicThreshold];
    kp.prefilterThreshold = p.demosaicParam[kRavFDemosaicKX0Prefilter];
    if ((st = OpenStage(kx0, &d112, &LinkIntoDemosaic, &kp)) != 0) return st;
    add("KX0");
  } else {
    auto* dir = new (std::nothrow) RavFDevelopRD_DIR;
    m_direction.reset(dir);
    _RavFDevelopRD_DIRParam dp{};
    if (dir) dir->GetDefaultParam(&dp);
    dp.reserved = 0;
    if ((st = OpenStage(dir, &d48, &LinkPreDemosaic, &dp)) != 0) return st;
    add("RD_DIR");
    if (selector == 0) {
      auto* rd = new (std::nothrow) RavFDevelopRD;
      m_demosaic.reset(rd);
      _RavFDevelopRDParam rp{};
      if (rd) rd->GetDefaultParam(&rp);
      rp.spreadThreshold = p.demosaicParam[kRavFDemosaicThreshold];
      rp.ratioMode = static_cast<uint8_t>(p.demosaicParam[kRavFDemosaicRDFlag]);
      if ((st = OpenStage(rd, &d112, &LinkIntoDemosaic, &rp)) != 0) return st;
      add("RD");
    } else {
      m_demosaic.reset(new (std::nothrow) RavFDevelopBL);
      if ((st = OpenStage(m_demosaic.get(), &d112, &LinkIntoDemosaic, nullptr)) != 0) return st;
      add("BL");
    }
  }
  // 8: Refine stages; one that fails takes every Refine stage made with it.
  const int32_t refine = std::clamp(p.demosaicParam[kRavFDemosaicRefineCount], 0, kMaxRefine);
  // All Refine stages receive the same context, the chain, so a shared link could not tell which
  // of them is asking. The position is therefore built into the function, with one instance per
  // stage.
  static constexpr RavFGetLineFunc kRefineLinks[kMaxRefine] = {&LinkRefine<0>, &LinkRefine<1>, &LinkRefine<2>,
                                                                &LinkRefine<3>, &LinkRefine<4>};
  for (int32_t k = 0; k < refine; ++k) {
    m_refine[k].reset(NewRefine(k));
    m_refineCount = k + 1;
    st = OpenStage(m_refine[k].get(), &d112, kRefineLinks[k], nullptr);
    if (st != 0) {
      // Stage k itself is included, since its Init or Open may have got part of the way. The null
      // test covers a NewRefine that returned nothing. The status still goes up to OpenEx, which
      // closes the rest of the chain.
      for (int32_t j = 0; j <= k; ++j) {
        if (m_refine[j]) {
          m_refine[j]->Close();
          m_refine[j]->End();
        }
        m_refine[j].reset();
      }
      m_refineCount = 0;
      return st;
    }
    add("Refine");
  }
  // 9-11: noise stages.
  if (p.demosaicParam[kRavFDemosaicNRMethod] != 0) {
    m_nr.reset(new (std::nothrow) RavFDevelopNR);
    _RavFDevelopNRParam np{};
    if (m_nr) m_nr->GetDefaultParam(&np);
    np.method = p.demosaicParam[kRavFDemosaicNRMethod];
    if ((st = OpenStage(m_nr.get(), &d112, &LinkAfterDemosaic, &np)) != 0) return st;
    add("NR");
  }
  if (p.demosaicParam[kRavFDemosaicOLNoiseCut] != 0) {
    m_ol.reset(new (std::nothrow) RavFDevelopOLNoiseCut);
    if ((st = OpenStage(m_ol.get(), &d64, &LinkTo64, nullptr)) != 0) return st;
    add("OLNoiseCut");
  }
  if (p.detailParam[kRavFDetailNoiseCut] > 0) {
    m_noiseCut.reset(new (std::nothrow) RavFNoiseCut);
    _RavFNoiseCutParam np{};
    if (m_noiseCut) m_noiseCut->GetDefaultParam(&np);
    // The parameter structure is laid over consecutive entries of detailParam, beginning at the
    // noise cut entry, so the copy replaces all the defaults set above. The order of its fields
    // must match the order of those entries.
    std::memcpy(&np, &p.detailParam[kRavFDetailNoiseCut], sizeof np);
    if ((st = OpenStage(m_noiseCut.get(), &d64, &LinkAfterOL, &np)) != 0) return st;
    add("NoiseCut");
  }
  // 12: CC reads colours (48-bit) made from the colour step.
  if (p.ccFlag) {
    m_cc.reset(new (std::nothrow) RavFDevelopCC);
    if ((st = OpenStage(m_cc.get(), &d48, &LinkCCSource, nullptr)) != 0) return st;
    add("CC");
  }
  // 13: second sharpening, on the luminance when the flag asks for it.
  const int32_t amount = p.detailParam[kRavFDetailSharpAmount];
  // Set before the sharpening stage is opened because its descriptor depends on it. The same flag
  // later makes LinkAfterSharpening convert back to colours.
  m_lum = amount != 0 && p.detailParam[kRavFDetailLuminance] != 0;
  if (amount != 0) {
    _RAVFIMAGEINFO ds = d64;
    ds.channelLayout = m_lum ? 5 : 0;
    // The smart stage needs a positive amount and a selector of 0 or more. A negative amount
    // always goes to the plain stage, which then gets the magnitude with subtract off.
    if (amount > 0 && p.detailParam[kRavFDetailSharpSelect] >= 0) {
      auto* smart = new (std::nothrow) RavFSmartSharp;
      m_sharp2.reset(smart);
      _RavFSmartSharpParam sp;
      // The copy below takes nine consecutive entries of detailParam, starting with the amount. A
      // field added to the structure would read beyond them, and this stops the build first.
      static_assert(sizeof sp == 9 * sizeof(int32_t), "nine values");
      std::memcpy(&sp, &p.detailParam[kRavFDetailSharpAmount], sizeof sp);
      if ((st = OpenStage(smart, &ds, &LinkAfterCC, &sp)) != 0) return st;
      add("SmartSharp");
    } else {
      auto* sharp = new (std::nothrow) RavFSharp;
      m_sharp2.reset(sharp);
      _RavFSharpParam sp{};
      if (sharp) sharp->GetDefaultParam(&sp);
      if (amount > 0) {
        sp.amount = amount;
        sp.fixedN = p.detailParam[kRavFDetailSharpWindow];
        sp.subtract = 1;
        sp.thinMinus = 0;
      } else {
        // Negated in 64 bits because INT32_MIN has no positive 32-bit counterpart: -2147483648
        // becomes 2147483648 and is then held to 2147483647. An amount of -40 simply becomes 40.
        sp.amount = static_cast<int32_t>(std::min<int64_t>(-int64_t{amount}, INT32_MAX));
        sp.subtract = 0;
        sp.thinPlus = 0;
        sp.fixedN = 3;
      }
      if ((st = OpenStage(sharp, &ds, &LinkAfterCC, &sp)) != 0) return st;
      add("Sharp");
    }
  }
  // 14-15: lightness control.
  if (p.dgcFlag) {
    m_dgc.reset(new (std::nothrow) RavFDevelopDGC);
    _RavFDevelopDGCParam gp{};
    if (m_dgc) m_dgc->GetDefaultParam(&gp);
    gp.strength = p.dgcStrength;
    if ((st = OpenStage(m_dgc.get(), &d64, &LinkAfterSharpening, &gp)) != 0) return st;
    add("DGC");
    // AVGC is opened only together with DGC, because its link, LinkAfterDGC, has no other stage to
    // fall back on.
    m_avgc.reset(new (std::nothrow) RavFDevelopAVGC);
    if ((st = OpenStage(m_avgc.get(), &d80, &LinkAfterDGC, nullptr)) != 0) return st;
    add("AVGC");
  }
  // With a reduction factor above 1 CC stays open but is not pulled. The colour step must then
  // write the luminance layout itself, and this flag is what tells it so.
  m_ccActive = m_cc != nullptr && m_l == 1;

  // The colour step's integer path: one matrix without table B, 13-bit
  // coefficients (the luminance conversion folded in when it applies).
  m_intPath = p.colorMatrixCount == 1 && !m_useB;
  if (m_intPath) {
    // When CC is active the step has to deliver colours, so the luminance conversion cannot be
    // folded into the matrix and is left until after CC.
    const bool lumInStep = m_lum && !m_ccActive;
    const RavZMatrix3 m = lumInStep ? ChainYCbCrMatrix().Multiply(p.colorMatrix[0]) : p.colorMatrix[0];
    // Scaled by 2 to the power 13: a coefficient of 1.0 becomes 8192, 0.5 becomes 4096 and 0.587
    // becomes 4809.
    for (int k = 0; k < 9; ++k) m_coef[k] = RavZRound(m.m[k / 3][k % 3] * 8192.0);
  }

  // Output tables.
  m_out8.Set(p.gamma[0], p.gamma[1], p.gamma[2], 255, 255, 255);
  for (int c = 0; c < 3; ++c) {
    if ((st = m_curve16[c].Set(1.0 / p.gamma[c], 0.0, 4096.0, 0.0, 65535.0, 4088)) != 0) return st;
    // The table has 4097 entries so that both ends, 0 and 4096, have one. GetLine16 limits its
    // index to 4096 to match.
    uint16_t* t = m_out16[c].AllocWithRetry(4097, true, -1);
    if (!t) return RAVZ_ST_ALLOC;
    for (int32_t v = 0; v <= 4096; ++v) t[v] = RavZRoundU16(m_curve16[c].Evaluate(v));
  }

  // Line buffers, cleared so that no stage ever sees stale bytes.
  const int32_t w = in->width;
  // A 112-bit record takes 14 bytes. The product is formed in 64 bits and widths above 153391689
  // are refused, since the byte count is passed on as a 32-bit number.
  const int64_t recordBytes = int64_t{w} * 14;
  if (recordBytes > INT32_MAX) return RAVZ_ST_ALLOC;
  if (!m_line64.AllocWithRetry(w, true, -1) || !m_line112.AllocWithRetry(static_cast<int32_t>(recordBytes), true, -1) ||
      !m_line48.AllocWithRetry(w, true, -1) || !m_wide.AllocWithRetry(w * m_l, true, -1) ||
      !m_wideB.AllocWithRetry(w * m_l, true, -1) ||
      !m_ccLine.AllocWithRetry(w, true, -1))
    return RAVZ_ST_ALLOC;
  std::memset(m_line112.GetData(), 0, static_cast<size_t>(w) * 14);
  std::memset(static_cast<void*>(m_line48.GetData()), 0, sizeof(_RAVZPIXEL48) * static_cast<size_t>(w));
  std::memset(static_cast<void*>(m_wide.GetData()), 0, sizeof(_RAVZPIXEL48) * static_cast<size_t>(w) * m_l);
  std::memset(static_cast<void*>(m_wideB.GetData()), 0, sizeof(_RAVZPIXEL48) * static_cast<size_t>(w) * m_l);
  return 0;
}

// Safe to repeat and to call on a half-built chain, because a stage is shut only if its pointer is
// set and the pointer is cleared afterwards. The parameters, the image description and the line
// count stay readable.
int16_t RavFDevelop::Close() {
  for (auto& t : m_input) t.Free();
  auto shut = [](auto& stage) {
    if (stage) {
      stage->Close();
      stage->End();
      stage.reset();
    }
  };
  shut(m_sharp1);
  shut(m_tmc);
  shut(m_defect);
  shut(m_defectRAV);
  shut(m_st);
  shut(m_rs);
  shut(m_direction);
  shut(m_demosaic);
  for (auto& r : m_refine) shut(r);
  shut(m_nr);
  shut(m_cc);
  shut(m_sharp2);
  shut(m_ol);
  shut(m_noiseCut);
  shut(m_dgc);
  shut(m_avgc);
  m_refineCount = 0;
  m_names.clear();
  // GetLine and GetLine16 test this buffer to tell whether the chain is open, so once it is freed
  // they answer -1.
  m_line64.Free();
  m_line112.Free();
  m_line48.Free();
  m_wide.Free();
  m_wideB.Free();
  m_ccLine.Free();
  for (auto& t : m_out16) t.Free();
  m_ccActive = false;
  m_lum = false;
  return 0;
}

int16_t RavFDevelop::End() { return Close(); }

// ---------------------------------------------------------------------------
// Links.

int16_t RavFDevelop::LinkRaw(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  // Here the context changes: the links run with the chain as context, while the caller's source
  // must get the context the caller passed to GetLine, kept in m_outerContext.
  return d->m_source ? d->m_source(d->m_outerContext, line) : -1;
}

int16_t RavFDevelop::LinkAfterTMC(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  // TMC is bypassed when lines are reduced, although Build has opened it. The defect stage has no
  // such test and works on the wide raw lines for any factor.
  if (d->m_tmc && d->m_l == 1) return d->m_tmc->GetLine(c, line);
  return LinkRaw(c, line);
}

// The defect stage's lines (raw width), or what it would read.
int16_t RavFDevelop::LinkDefectOut(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  if (d->m_defect) return d->m_defect->GetLine(c, line);
  if (d->m_defectRAV) return d->m_defectRAV->GetLine(c, line);
  return LinkAfterTMC(c, line);
}

int16_t RavFDevelop::LinkAfterDefect(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  if (d->m_l == 1) return LinkDefectOut(c, line);
  // Two wide lines give one line; the rest of the L lines are dropped.
  _RAVZPIXEL48* a = d->m_wide.GetData();
  _RAVZPIXEL48* b = d->m_wideB.GetData();
  if (const int16_t st = LinkDefectOut(c, a); st != 0) return st;
  if (const int16_t st = LinkDefectOut(c, b); st != 0) return st;
  ReduceLines(a, b, static_cast<_RAVZPIXEL48*>(line), d->m_info.width, d->m_l);
  for (int32_t k = 2; k < d->m_l; ++k)
    if (const int16_t st = LinkDefectOut(c, b); st != 0) return st;
  return 0;
}

int16_t RavFDevelop::LinkAfterST(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  const int16_t st = d->m_st && d->m_l == 1 ? d->m_st->GetLine(c, line) : LinkAfterDefect(c, line);
  if (st != 0) return st;
  // The input tables are applied whether or not ST ran, so whatever follows this point can count
  // on converted values instead of raw ones.
  d->ApplyInputTables(static_cast<_RAVZPIXEL48*>(line), d->m_info.width);
  return 0;
}

int16_t RavFDevelop::LinkAfterRS(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  return d->m_rs ? d->m_rs->GetLine(c, line) : LinkAfterST(c, line);
}

int16_t RavFDevelop::LinkPreDemosaic(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  const int16_t st = d->m_sharp1 ? d->m_sharp1->GetLine(c, line) : LinkAfterRS(c, line);
  if (st != 0 || !d->m_useA) return st;
  auto* px = static_cast<_RAVZPIXEL48*>(line);
  const uint16_t* a[3] = {d->m_tableA.Channel(0), d->m_tableA.Channel(1), d->m_tableA.Channel(2)};
  // A sample above 4087 is set to 4087 directly and does not index the table, while 4087 itself
  // still goes through it.
  for (int32_t i = 0; i < d->m_info.width; ++i)
    for (int ch = 0; ch < 3; ++ch) px[i].ch[ch] = px[i].ch[ch] > kFullScale ? kFullScale : a[ch][px[i].ch[ch]];
  return 0;
}

int16_t RavFDevelop::LinkIntoDemosaic(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  return d->m_direction ? d->m_direction->GetLine(c, line) : LinkPreDemosaic(c, line);
}

template <int K>
int16_t RavFDevelop::LinkRefine(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  // Refine stages are chained from the highest index down to 0. With three of them, stage 0 reads
  // stage 1, stage 1 reads stage 2 and stage 2 reads the demosaic. For K = 4 the first test is
  // always false, so the entry beyond the array is not touched.
  if (K + 1 < d->m_refineCount && d->m_refine[K + 1]) return d->m_refine[K + 1]->GetLine(c, line);
  return d->m_demosaic ? d->m_demosaic->GetLine(c, line) : -1;
}

int16_t RavFDevelop::LinkAfterDemosaic(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  if (d->m_refineCount > 0 && d->m_refine[0]) return d->m_refine[0]->GetLine(c, line);
  return d->m_demosaic ? d->m_demosaic->GetLine(c, line) : -1;
}

int16_t RavFDevelop::LinkTo64(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  uint8_t* rec = d->m_line112.GetData();
  const int16_t st = d->m_nr ? d->m_nr->GetLine(c, rec) : LinkAfterDemosaic(c, rec);
  if (st != 0) return st;
  const auto* in = reinterpret_cast<const _RAVEKX1xPIXEL*>(rec);
  auto* out = static_cast<_RAVZPIXEL64*>(line);
  // Only the three colour values go on. The rest of the record serves the stages before this
  // point, and the fourth channel starts at 0.
  for (int32_t i = 0; i < d->m_info.width; ++i) out[i].Set(in[i].c0, in[i].c1, in[i].c2, 0);
  return 0;
}

int16_t RavFDevelop::LinkAfterOL(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  return d->m_ol ? d->m_ol->GetLine(c, line) : LinkTo64(c, line);
}

int16_t RavFDevelop::LinkColourStep(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  auto* px = static_cast<_RAVZPIXEL64*>(line);
  const int32_t w = d->m_info.width;
  // Without reduction the line comes through the demosaic and noise stages. With reduction it is
  // already demosaiced, so it is fetched right after the input tables and widened to four channels
  // here.
  if (d->m_l == 1) {
    const int16_t st = d->m_noiseCut ? d->m_noiseCut->GetLine(c, line) : LinkAfterOL(c, line);
    if (st != 0) return st;
  } else {
    _RAVZPIXEL48* reduced = d->m_line48.GetData();
    if (const int16_t st = LinkAfterST(c, reduced); st != 0) return st;
    for (int32_t i = 0; i < w; ++i) px[i].Set(reduced[i].ch[0], reduced[i].ch[1], reduced[i].ch[2], 0);
  }
  // With CC active this step writes colours even if luminance sharpening is wanted, since CC
  // smooths colours; LinkAfterCC finishes the pixels afterwards.
  d->ColourStep(px, w, d->m_lum && !d->m_ccActive);
  return 0;
}

int16_t RavFDevelop::LinkCCSource(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  // The colour step works in place on four-channel pixels while CC asks for three-channel lines,
  // so the step needs a buffer of its own before the copy.
  _RAVZPIXEL64* colours = d->m_ccLine.GetData();
  if (const int16_t st = LinkColourStep(c, colours); st != 0) return st;
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  for (int32_t i = 0; i < d->m_info.width; ++i) {
    out[i].ch[0] = colours[i].ch[0];
    out[i].ch[1] = colours[i].ch[1];
    out[i].ch[2] = colours[i].ch[2];
  }
  return 0;
}

int16_t RavFDevelop::LinkAfterCC(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  if (!d->m_ccActive) return LinkColourStep(c, line);
  // LinkColourStep uses this same buffer, but only with a reduction factor above 1, when CC is
  // never active, so the two uses cannot meet within one line.
  _RAVZPIXEL48* smoothed = d->m_line48.GetData();
  if (const int16_t st = d->m_cc->GetLine(c, smoothed); st != 0) return st;
  auto* px = static_cast<_RAVZPIXEL64*>(line);
  const int32_t w = d->m_info.width;
  for (int32_t i = 0; i < w; ++i) px[i].Set(smoothed[i].ch[0], smoothed[i].ch[1], smoothed[i].ch[2], 0);
  d->ChannelsAfterColour(px, w);
  return 0;
}

int16_t RavFDevelop::LinkAfterSharpening(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  const int16_t st = d->m_sharp2 && d->m_l == 1 ? d->m_sharp2->GetLine(c, line) : LinkAfterCC(c, line);
  if (st != 0) return st;
  // Depends on m_lum alone, not on whether the sharpening ran. With a reduction factor above 1 the
  // stage is bypassed, yet the colour step has still written the luminance layout and it must be
  // undone.
  if (d->m_lum) FromLuminance(static_cast<_RAVZPIXEL64*>(line), d->m_info.width);
  return 0;
}

int16_t RavFDevelop::LinkAfterDGC(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  return d->m_dgc && d->m_l == 1 ? d->m_dgc->GetLine(c, line) : -1;
}

int16_t RavFDevelop::LinkLast(void* c, void* line) {
  RavFDevelop* d = Chain(c);
  // AVGC pulls DGC through LinkAfterDGC, so asking for the last stage runs both. With reduction
  // both are bypassed.
  return d->m_avgc && d->m_l == 1 ? d->m_avgc->GetLine(c, line) : LinkAfterSharpening(c, line);
}

// ---------------------------------------------------------------------------
// Output.

int16_t RavFDevelop::RawView8(void* context, uint8_t* out) {
  // An outer line holds L x width pixels: only L = 1 fits the line.
  if (m_l != 1) return -1;
  // Reads the source straight into the chain's buffer, past all stages, and shows at each site
  // only the channel that belongs there. With a clip level of 4000, a sample of 2000 gives 2000 *
  // 255 / 4000 = 127.
  _RAVZPIXEL48* px = m_line48.GetData();
  if (const int16_t st = m_source ? m_source(context, px) : -1; st != 0) return st;
  const int64_t sat = m_param.clipLevel[0] > 0 ? m_param.clipLevel[0] : kFullScale;
  for (int32_t i = 0; i < m_info.width; ++i) {
    const int32_t own = ChainSiteChannel(m_lines, i);
    for (int ch = 0; ch < 3; ++ch)
      out[4 * i + ch] = ch == own ? static_cast<uint8_t>(std::min<int64_t>(px[i].ch[ch] * 255 / sat, 255)) : 0;
    out[4 * i + 3] = 255;
  }
  return 0;
}

int16_t RavFDevelop::RawView16(void* context, uint16_t* out) {
  if (m_l != 1) return -1;
  _RAVZPIXEL48* px = m_line48.GetData();
  if (const int16_t st = m_source ? m_source(context, px) : -1; st != 0) return st;
  for (int32_t i = 0; i < m_info.width; ++i) {
    const int32_t own = ChainSiteChannel(m_lines, i);
    for (int ch = 0; ch < 3; ++ch)
      out[4 * i + ch] =
          ch == own ? static_cast<uint16_t>(std::min<int64_t>(int64_t{px[i].ch[ch]} * 65535 / kFullScale, 65535)) : 0;
    out[4 * i + 3] = 65535;
  }
  return 0;
}

// Writes four bytes per pixel in the form chosen by qualityMode, tapping the chain at a different
// depth for each mode. m_lines advances only after success, so a failed line does not shift the
// parity of the raw view.
int16_t RavFDevelop::GetLine(void* context, void* line) {
  if (!line || !m_line64.GetData()) return -1;
  // Stored on every call because the source is reached many links deeper, where only the chain
  // pointer is at hand.
  m_outerContext = context;
  auto* out = static_cast<uint8_t*>(line);
  const int32_t w = m_info.width;
  int16_t st = 0;
  switch (m_param.qualityMode) {
    case 0: {
      _RAVZPIXEL64* px = m_line64.GetData();
      if ((st = LinkLast(this, px)) != 0) return st;
      HighlightAndTone(px, w);
      m_out8.EncodeLine32(out, px, w);
      // Comes after the encoding so that the fourth byte is 255 whatever the encoder left there.
      for (int32_t i = 0; i < w; ++i) out[4 * i + 3] = 255;
      break;
    }
    case 1:
      if ((st = RawView8(context, out)) != 0) return st;
      break;
    case 2: {
      uint8_t* rec = m_line112.GetData();
      if (!m_demosaic) return -1;
      // Pulled from the demosaic stage directly, so Refine and the noise stages do not run in this
      // mode. Three bytes of the 14-byte record are shown unscaled.
      if ((st = m_demosaic->GetLine(this, rec)) != 0) return st;
      for (int32_t i = 0; i < w; ++i) {
        const uint8_t* p = rec + 14 * static_cast<size_t>(i);
        out[4 * i] = p[8];
        out[4 * i + 1] = p[7];
        out[4 * i + 2] = p[9];
        out[4 * i + 3] = 255;
      }
      break;
    }
    case 3: {
      uint8_t* rec = m_line112.GetData();
      if (!m_nr) return -1;
      if ((st = m_nr->GetLine(this, rec)) != 0) return st;
      for (int32_t i = 0; i < w; ++i) {
        const uint8_t* p = rec + 14 * static_cast<size_t>(i);
        uint8_t* o = out + 4 * static_cast<size_t>(i);
        o[0] = o[1] = o[2] = 0;
        // The marks can combine: with bytes 10 and 11 both set, red and blue are both 255. Bytes
        // 12 and 13 share the green channel, and 13 is tested last, so 64 wins when both are set.
        if (p[10]) o[2] = 255;
        if (p[11]) o[0] = 255;
        if (p[12]) o[1] = 128;
        if (p[13]) o[1] = 64;
        o[3] = 255;
      }
      break;
    }
    case 5: {
      if (!m_param.dgcFlag) return -1;
      _RAVZPIXEL64* px = m_line64.GetData();
      if ((st = LinkLast(this, px)) != 0) return st;
      for (int32_t i = 0; i < w; ++i) {
        // Shows the fourth channel as a grey level through the output table, without the highlight
        // and tone step of mode 0.
        const uint8_t g = m_out8.EncodeValue(px[i].ch[3]);
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = g;
        out[4 * i + 3] = 255;
      }
      break;
    }
    case 6: {
      _RAVZPIXEL48* px = m_line48.GetData();
      if ((st = LinkAfterDefect(this, px)) != 0) return st;
      for (int32_t i = 0; i < w; ++i) {
        // Brings 12 bits down to 8: 1600 gives 100 and 4095 gives 255. From 4096 on the quotient
        // would no longer fit a byte and would wrap to 0, hence the limit.
        for (int ch = 0; ch < 3; ++ch) out[4 * i + ch] = px[i].ch[ch] < 4096 ? static_cast<uint8_t>(px[i].ch[ch] / 16) : 255;
        out[4 * i + 3] = 255;
      }
      break;
    }
    default:
      return -1;
  }
  ++m_lines;
  return 0;
}

int16_t RavFDevelop::GetLine16(void* context, void* line) {
  const int32_t lineNo = m_lines++;
  if (!line || !m_line64.GetData()) return -1;
  m_outerContext = context;
  auto* out = static_cast<uint16_t*>(line);
  const int32_t w = m_info.width;
  if (m_param.qualityMode == 1) {
    m_lines = lineNo;  // the raw view reads the parity of this line
    const int16_t st = RawView16(context, out);
    m_lines = lineNo + 1;
    return st;
  }
  if (m_param.qualityMode != 0) return -1;
  // A 64-bit output pixel has the size of the chain's working pixel, so the caller's line itself
  // serves as the working buffer and no copy is needed. It must have room for eight bytes per
  // pixel.
  auto* px = static_cast<_RAVZPIXEL64*>(line);
  if (const int16_t st = LinkLast(this, px); st != 0) return st;
  HighlightAndTone(px, w);
  const uint16_t* t[3] = {m_out16[0].GetData(), m_out16[1].GetData(), m_out16[2].GetData()};
  for (int32_t i = 0; i < w; ++i) {
    // Converts in place: each channel is read as a linear value and overwritten with its curve
    // value. The limit of 4096 keeps the index inside the table.
    for (int ch = 0; ch < 3; ++ch) out[4 * i + ch] = t[ch][std::min<int32_t>(out[4 * i + ch], 4096)];
    out[4 * i + 3] = 65535;
  }
  return 0;
}
