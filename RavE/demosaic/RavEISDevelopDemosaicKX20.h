// The KX20 demosaic: 16-bit Bayer lines into 48-bit pixels in one stage,
// every run handed to the engine's pattern-driven developer (RavZKX2) over a
// window of seven rows, moved 3 samples left; the developer's fourth
// channel (a confidence value) never reaches the output.
//
// The developer is one process-wide object with one set of per-line work
// buffers, and every KX20 stage of every development shares it.  So all
// stages over one developer run its DevelopLine one at a time under a
// process-wide lock, and its work buffers are freed only when the last open
// stage over it closes.  The stage's own run buffer of 64-bit pixels is
// made once per opening.  The stage keeps the template's thread limits
// (rows computed whole, one at a time, on the caller's thread).
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavEISDevelopDemosaicKX20 : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  ~RavEISDevelopDemosaicKX20() override;

  int32_t GetClassID() override;
  // -1 without a developer; else margins 3 and 3, the run buffer of width
  // pixels (-1 when it cannot be had) and the developer's readiness (-1
  // when its pattern tables are not loaded).
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  // -1 without a developer; else the developer's status (the run is not
  // written on a failure).
  int16_t DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  // Frees the run buffer and, when no other stage over the developer is
  // open, the developer's work buffers.  -1 without a developer.
  int16_t FinishDemosaic() override;

  // The stage shares the developer held by the container.  0.
  virtual int16_t SetKX2(const RavZObjContainer<RavZKX2>& kx2);

  // Stages opened over a developer and not yet closed (tests).
  static int32_t OpenStagesOver(const RavZKX2* kx2);

 private:
  RavZObjContainer<RavZKX2> m_kx2;
  RavZBufferRAVZPIXEL64 m_run;
  // The developer this stage counts as open over, or null.
  RavZKX2* m_openOver = nullptr;
};
