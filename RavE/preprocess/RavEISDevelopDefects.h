// Repairs defective sensor pixels before demosaicing.
//
// Two kinds of knowledge meet here.  The list of known defective positions
// (usually the camera's own, from the raw information of the input) names
// samples that are replaced by the mean of their good neighbours, on Bayer
// lines and on three-channel lines.  A detector, on Bayer lines only, then
// looks at every sample that is unusually dark or bright (beyond a fraction
// of the white level) and clamps it into the range of its eight same-colour
// neighbours, widened by a strength: lo and hi are the k-th smallest and
// largest neighbour, k chosen per colour by the mode (11, 12, 22, 23, 33 give
// (red and blue, green) orders (1,1), (1,2), (2,2), (2,3), (3,3)).
//
// Listed samples are replaced first; the detection then examines the output
// line, replaced samples included, against the uncorrected window, so no
// change ever feeds another sample's neighbourhood.  The stage reports its
// source's format, rectangles and channel values.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZPixelDefects.h"

class RavEISDevelopDefects : public RavEImageServerFilterBuffer {
 public:
  RavEISDevelopDefects() = default;
  ~RavEISDevelopDefects() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_DEFECTS; }
  // -1 for a source format other than 17 and 48.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // 0, the window's code, or -1 when the window cannot supply its rows (the
  // line is then as the source delivered it); the current line advances.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then class id, mode, both ratios and the strength;
  // the region grows by 2.  The list is not part of the key.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Stores the source; with the use-source-defects flag set, takes the list
  // of the source's raw information (SetDefects), keeping the flag.
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // --- Operations added, in table order ------------------------------------
  // Copies a list with at least one position, else empties the stage's
  // list; clears the use-source-defects flag.  0.
  virtual int16_t SetDefects(const RavZPixelDefects* defects);
  virtual int16_t SetUseSourceDefects(bool use);
  virtual bool GetUseSourceDefects();
  // Mode (0 off), dark and bright ratios of the white level (negative:
  // none; both negative switch the detection off) and the strength (s =
  // 256 x strength, rounded, limited to 0..32767).  0.
  virtual int16_t SetDetection(int32_t mode, double darkRatio, double brightRatio, double strength);

  // --- Non-virtual -------------------------------------------------------------
  const RavZPixelDefects& GetDefects() const { return m_defects; }
  int32_t GetDetectionMode() const { return m_mode; }
  int32_t GetStrengthFixed() const { return m_s; }
  int32_t GetDarkLimit() const { return m_darkLimit; }
  int32_t GetBrightLimit() const { return m_brightLimit; }

  // The detection on one Bayer line (exposed for tests and benchmarks):
  // `out` holds the line, rows[-2..2] the uncorrected window at its first
  // sample, `code` the CFA code of that sample.
  static void DetectLine(uint16_t* out, const uint16_t* const* rows, int32_t width, int32_t code, int32_t mode,
                         int32_t darkLimit, int32_t brightLimit, int32_t s);

 private:
  RavZPixelDefects m_defects;
  RavZRect m_rect;
  int32_t m_line = 0;
  uint8_t m_useSourceDefects = 1;
  int32_t m_mode = 0;
  double m_darkRatio = -1.0;
  double m_brightRatio = -1.0;
  double m_strength = 0.5;
  int32_t m_s = 128;
  int32_t m_darkLimit = -1;
  int32_t m_brightLimit = -1;
  int32_t m_format = 0;
  RavEPassLock m_passLock;
};
