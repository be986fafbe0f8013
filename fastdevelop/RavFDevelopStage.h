// The frame the fast chain's line stages on Bayer lines and working pixels
// share: open with the descriptor tests, keep the descriptor and the row
// count (the row parity decides the site codes), and run the stage's line
// kernel over a window of 3 or 5 lines with the Bayer edge rows mirrored.
//
// A stage derives from RavFDevelopLineStage<Stage> and provides
//   void Kernel(unsigned char** lines, unsigned char* out, int32_t row);
// which gets the window lines (oldest first, edge rows already mirrored).
#pragma once

#include <cstdint>

#include "fastdevelop/RavFBase.h"
#include "fastdevelop/RavFDevelopPixel.h"

template <class Stage>
class RavFDevelopLineStage : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetLine(void* context, void* line) override {
    unsigned char* lines[5];
    if (const int16_t st = GetSourceLines(context, lines); st != 0) return st;
    RavFMirrorWindowRows(lines, m_window, m_row, m_info.height);
    static_cast<Stage*>(this)->Kernel(lines, static_cast<unsigned char*>(line), m_row);
    ++m_row;
    return 0;
  }
  int16_t End() override { return 0; }

  int32_t GetOutputLineCount() const { return m_row; }

 protected:
  // The shared Open: -30006 for a marked descriptor, the format test, -1 for
  // a stream narrower than the kernel reaches (minWidth), then the window.
  int16_t OpenWindow(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, int32_t window,
                     int32_t minWidth) {
    if (const int16_t st = CheckDescriptor(in); st != 0) return st;
    if (in->width < minWidth) return -1;
    m_info = *in;
    if (out) *out = *in;
    m_row = 0;
    m_window = window;
    return AllocLines(in, source, window);
  }

  _RAVFIMAGEINFO m_info{};
  int32_t m_row = 0;
  int32_t m_window = 3;
};

void RavFDevelopInitShared();

template <class Stage>
int16_t RavFDevelopLineStage<Stage>::Init(int32_t* info) {
  if (info) info[0] = info[1] = 0;
  RavFDevelopInitShared();
  return 0;
}
