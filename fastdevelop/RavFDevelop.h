// The fast development chain: a raw mosaic developed line by line into
// 8-bit or 16-bit pixels without holding the image.
//
// RavFDevelop is a stage whose OpenEx builds a private chain of fast stages
// from one RavFDevelopParam and whose GetLine pulls one developed line
// through it.  The input is the sensor image as 48-bit lines in which each
// site carries its raw value in all three channels (red at even lines and
// even columns, blue at odd lines and odd columns); the output is 32-bit
// pixels (blue, green, red, 255) or, through GetLine16, 64-bit pixels.
//
// Pulling order, from the raw source to the output (every stage but the
// demosaic is optional, and a stage left out costs nothing because the
// links skip it):
//
//   raw -> TMC -> defect -> [reduction for L > 1] -> ST -> input tables
//   -> RS -> first sharpening -> table A -> direction -> demosaic
//   -> Refine x n -> NR -> to 64-bit -> OLNoiseCut -> NoiseCut
//   -> colour step -> CC -> second sharpening -> back to colours
//   -> DGC -> AVGC -> highlight and tone -> output tables
//
// Each link is a static callback that takes the chain as its context and
// asks the first stage present before it for a line, then applies the
// chain's own pixel step at that point.  With a reduction factor L above 1
// the chain reads L x width raw pixels per line and reduces two of every L
// raw lines into one already demosaiced line right after the defect stage;
// the stages between it and the colour step are then opened but never
// pulled.
//
// The colour-difference smoother CC works on colours: the colour step then
// writes colours, CC gets three channels, and the luminance layout that the
// second sharpening reads (luminance and colour differences) is made after
// CC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "fastdevelop/RavFBase.h"
#include "fastdevelop/RavFDevelopCC.h"
#include "fastdevelop/RavFDevelopDGC.h"
#include "fastdevelop/RavFDevelopDefect.h"
#include "fastdevelop/RavFDevelopKX0.h"
#include "fastdevelop/RavFDevelopNN.h"
#include "fastdevelop/RavFDevelopNR.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "fastdevelop/RavFDevelopRD.h"
#include "fastdevelop/RavFGammaLUT.h"
#include "fastdevelop/RavFNoiseCut.h"
#include "fastdevelop/RavFSharp.h"
#include "fastdevelop/RavFSmartSharp.h"

// The highlight forms of the output (S: full scale, 4087 in the chain).
// Compression halves what lies above S and then moves the clipped channels'
// excess into the others so that the sum stays; with all three channels
// above S the pixel becomes (S, S, S).  The fourth channel is held to S.
void RavFHighlightCompress(_RAVZPIXEL64* pixel, int32_t s);
// Blend: the channels above S keep b / 256 of their excess in the sum and
// k / 256 in their own value before the same redistribution; the two
// computed channels stay at or below S.
void RavFHighlightBlend(_RAVZPIXEL64* pixel, int32_t s, int32_t b, int32_t k);

class RavFDevelop : public RavFBase {
 public:
  static constexpr int32_t kMaxRefine = 5;
  static constexpr int32_t kFullScale = 4087;

  RavFDevelop();
  ~RavFDevelop() override;

  // info {1, the size of RavFDevelopParam}.
  int16_t Init(int32_t* info) override;
  // Estimates the red and blue scales (RS) of a whole image read through
  // reader into the block's scanResult1 and scanResult2; -1 for a null
  // block, -10003 when the stage cannot be made.
  int16_t Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext, void* param,
                  int32_t reserved) override;
  int16_t GetDefaultParam(void* param) override;
  // OpenEx without a calibration block or extra block.
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  // One line of 32-bit pixels by the block's output mode.
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

  // Builds the chain (param null: the defaults).  The descriptor describes
  // the output lines; with a reduction factor L the source delivers
  // L x width pixels per line and L x height lines.  -30006, -30001, -1 for
  // a point count outside 0..32, more than 16 matrices, L < 1 or L x width
  // or L x height beyond 32 bits, -10003 out of memory, or the status of the
  // stage that failed (everything built so far closed).
  virtual int16_t OpenEx(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                         const RavFDevelopParam* param, const _RAVFDEFECTPARAM* block,
                         const _RAVFDEFECTEXTRA* extra);
  // The defect stage's calibration with a stage of its own.
  virtual int16_t Calibrate(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                            _RAVFDEFECTPARAM* block, int32_t mode, const _RAVFDEFECTEXTRA* extra);
  // One line of 64-bit pixels (output modes 0 and 1).
  virtual int16_t GetLine16(void* context, void* line);

  // The stages opened, in pulling order ("TMC", "Defect", "DefectRAV",
  // "ST", "RS", "Sharp", "RD_DIR", "KX0_DIR", "RD", "BL", "NN", "KX0",
  // "Refine", "NR", "OLNoiseCut", "NoiseCut", "CC", "Sharp", "SmartSharp",
  // "DGC", "AVGC").
  std::vector<std::string> GetOpenedStages() const;
  const RavFSharp* GetFirstSharpening() const { return m_sharp1.get(); }
  const RavFDevelopParam& GetParam() const { return m_param; }
  int32_t GetOutputLineCount() const { return m_lines; }

  // The chain's pixel steps, on n pixels (public for their tests).
  // Input tables: raw values to the 12-bit scale.
  void BuildInputTables();
  const uint16_t* GetInputTable(int32_t c) const { return m_input[c].GetData(); }
  void ApplyInputTables(_RAVZPIXEL48* px, int32_t n) const;
  // Two wide raw lines a, b (L x n pixels) to one demosaiced line.
  static void ReduceLines(const _RAVZPIXEL48* a, const _RAVZPIXEL48* b, _RAVZPIXEL48* out, int32_t n, int32_t l);
  // The colour step; lum: write the luminance layout.
  void ColourStep(_RAVZPIXEL64* px, int32_t n, bool lum) const;
  // Colours to the luminance layout (the output rule's conversion) and back.
  static void ToLuminance(_RAVZPIXEL64* px, int32_t n);
  static void FromLuminance(_RAVZPIXEL64* px, int32_t n);
  // Highlight and tone steps of the output.
  void HighlightAndTone(_RAVZPIXEL64* px, int32_t n) const;

 protected:
  // Makes the k-th Refine stage (a seam for tests); null when out of memory.
  virtual RavFDevelopRefine* NewRefine(int32_t k);

 private:
  int16_t Build(const _RAVFIMAGEINFO* in);
  int16_t OpenStage(RavFBase* stage, const _RAVFIMAGEINFO* info, RavFGetLineFunc source, const void* param);
  void ChannelsAfterColour(_RAVZPIXEL64* px, int32_t n) const;
  int16_t RawView8(void* context, uint8_t* out);
  int16_t RawView16(void* context, uint16_t* out);
  bool NeedsAVGCLuma() const { return m_avgc != nullptr; }

  // The links, each with the chain as its context.
  static int16_t LinkRaw(void* chain, void* line);
  static int16_t LinkAfterTMC(void* chain, void* line);
  static int16_t LinkDefectOut(void* chain, void* line);
  static int16_t LinkAfterDefect(void* chain, void* line);
  static int16_t LinkAfterST(void* chain, void* line);
  static int16_t LinkAfterRS(void* chain, void* line);
  static int16_t LinkPreDemosaic(void* chain, void* line);
  static int16_t LinkIntoDemosaic(void* chain, void* line);
  template <int K>
  static int16_t LinkRefine(void* chain, void* line);
  static int16_t LinkAfterDemosaic(void* chain, void* line);
  static int16_t LinkTo64(void* chain, void* line);
  static int16_t LinkAfterOL(void* chain, void* line);
  static int16_t LinkColourStep(void* chain, void* line);
  static int16_t LinkCCSource(void* chain, void* line);
  static int16_t LinkAfterCC(void* chain, void* line);
  static int16_t LinkAfterSharpening(void* chain, void* line);
  static int16_t LinkAfterDGC(void* chain, void* line);
  static int16_t LinkLast(void* chain, void* line);

  RavFDevelopParam m_param;
  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_source = nullptr;
  void* m_outerContext = nullptr;
  int32_t m_l = 1;

  std::unique_ptr<RavFDevelopTMC> m_tmc;
  std::unique_ptr<RavFDevelopDefect> m_defect;
  std::unique_ptr<RavFDevelopDefectRAV> m_defectRAV;
  std::unique_ptr<RavFDevelopST> m_st;
  std::unique_ptr<RavFDevelopRS> m_rs;
  std::unique_ptr<RavFSharp> m_sharp1;
  std::unique_ptr<RavFBase> m_direction;
  std::unique_ptr<RavFBase> m_demosaic;
  std::unique_ptr<RavFDevelopRefine> m_refine[kMaxRefine];
  int32_t m_refineCount = 0;
  std::unique_ptr<RavFDevelopNR> m_nr;
  std::unique_ptr<RavFDevelopCC> m_cc;
  std::unique_ptr<RavFBase> m_sharp2;
  std::unique_ptr<RavFDevelopOLNoiseCut> m_ol;
  std::unique_ptr<RavFNoiseCut> m_noiseCut;
  std::unique_ptr<RavFDevelopDGC> m_dgc;
  std::unique_ptr<RavFDevelopAVGC> m_avgc;
  std::vector<std::string> m_names;  // the opened stages, for GetOpenedStages

  const _RAVFDEFECTPARAM* m_block = nullptr;
  _RAVFDEFECTEXTRA m_extra{};
  bool m_haveExtra = false;

  RavZBufferINT16U m_input[3];  // 65536 entries each
  RavFGammaEncodeLUT12 m_tableA{};
  RavFGammaEncodeLUT12 m_tableB{};
  bool m_useA = false;
  bool m_useB = false;
  RavFGammaEncodeLUT m_out8{};
  RavZTransferCurve m_curve16[3];
  RavZBufferINT16U m_out16[3];  // the 16-bit curves at 0..4096

  // The colour step's integer path: one matrix, no table B.
  bool m_intPath = false;
  int32_t m_coef[9] = {};

  bool m_lum = false;       // the luminance layout around the second sharpening
  bool m_ccActive = false;  // CC is pulled (present and L = 1)

  RavZBufferRAVZPIXEL64 m_line64;
  RavZBufferINT8U m_line112;
  RavZBufferRAVZPIXEL48 m_line48;
  RavZBufferRAVZPIXEL48 m_wide;   // the two raw lines a reduction reads
  RavZBufferRAVZPIXEL48 m_wideB;
  RavZBufferRAVZPIXEL64 m_ccLine;  // the colour step's colours for CC
  int32_t m_lines = 0;
};
