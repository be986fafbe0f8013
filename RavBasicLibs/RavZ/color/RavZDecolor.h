// Palette colour reducer: reduces a true-colour image, read through a pixel
// getter, to a palette of at most 256 colours and hands every pixel's index to
// a setter, by nearest colour or with error diffusion.  All work is in a
// per-channel gamma domain 0..N-1 (N 256..4096); distances are Manhattan.
//
// Calling order: SetGamma/SetParam, SetFunc or SetFunc2, SetPalette for
// presets, PreScan, ScanHist, Scan, GetPalette, Decolor.  One object reduces
// one image.  Statuses: 0, -10801 no callback, -10802 getter failed, -10803
// bad index, -10804 bad kind (or an entry a cell list holds), -10805 setter
// failed, -10003 no line buffer, or a cancelling progress's negative value.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZPixel32.h"

// Marks a class exported from a shared module under its own name.
#ifndef RAVZ_EXPORT
#define RAVZ_EXPORT __attribute__((visibility("default")))
#endif

class RAVZ_EXPORT RavZDecolor {
 public:
  // Returns the weight (0x7FFF skip, < 0 failure) and the 8-bit channels.
  using Getter = int32_t (*)(int32_t x, int32_t y, int32_t* red, int32_t* green, int32_t* blue);
  using Setter = int32_t (*)(int32_t x, int32_t y, int32_t index);
  using Progress = void (*)(int32_t stage, int32_t percent);
  using CancelProgress = int32_t (*)(int32_t stage, int32_t percent);

  static constexpr int32_t kSkip = 0x7FFF;
  enum Kind : uint8_t { kFree = 0, kSeed = 1, kHeld = 2, kCluster = 3, kAbsorbed = 4, kReserved = 5 };

  RavZDecolor();
  ~RavZDecolor();

  int16_t SetGamma(double gammaRed, double gammaGreen, double gammaBlue, int32_t sizeRed, int32_t sizeGreen,
                   int32_t sizeBlue);
  int16_t SetParam(int32_t strength, int32_t tolerance, int32_t depthMode, int32_t kernel);
  int16_t SetFunc(Getter getter, Setter setter, Progress progress);
  int16_t SetFunc2(Getter getter, Setter setter, CancelProgress progress);
  int16_t PreScan();
  int16_t ScanHist(int32_t width, int32_t height);
  int16_t Scan(int32_t width, int32_t height);
  int16_t SetPalette(int32_t index, const RavZPixel32* colour, uint8_t kind);
  int32_t GetPalette(RavZPixel32* palette);
  int32_t GetNearest(int32_t red, int32_t green, int32_t blue);
  int16_t Decolor(int32_t width, int32_t height);

  // Read access for tests and callers that inspect the state.
  const int32_t* GetForward(int channel) const { return m_forward[channel]; }
  const int32_t* GetInverse(int channel) const { return m_inverse[channel]; }
  int32_t GetStrength() const { return m_strength; }
  int32_t GetTolerance() const { return m_tolerance; }
  int32_t GetDepthMode() const { return m_depthMode; }
  int32_t GetKernel() const { return m_kernel; }
  int32_t GetSize(int channel) const { return m_size[channel]; }

  struct Entry {
    uint8_t kind;
    int32_t c[3];  // red, green, blue in the gamma domain
    int32_t weight;
    int32_t next;
    uint8_t given[3];  // the colour SetPalette was given (red, green, blue)
  };
  struct Cell {
    uint32_t count;
    int32_t slots;
    int32_t used;
    int32_t mergeDistance;
    int32_t head;
  };
  const Entry& GetEntry(int32_t i) const { return m_palette[i]; }

 private:
  int32_t CellOf(const int32_t* c) const;
  int32_t Distance(const int32_t* a, const int32_t* b) const;
  void Absorb(Entry& e, const int32_t* c, int32_t w);
  int32_t Report(int32_t stage, int32_t percent);
  void Allot();
  void SelectionPass(bool onlyEmpty, int32_t* allotted, int32_t free);
  bool InCellList(int32_t index) const;
  void ReadPixel(int32_t r, int32_t g, int32_t b, int32_t* out) const;
  int16_t DecolorNearest(int32_t width, int32_t height);
  int16_t DecolorDiffuse(int32_t width, int32_t height);

  int32_t m_allotted = 0;
  uint32_t m_total = 0;
  int32_t m_free = 0;
  int32_t m_reserved = -1;
  Entry m_palette[256];
  Cell m_cells[512];
  int32_t m_forward[3][256];
  int32_t m_inverse[3][4096];
  int32_t m_size[3];
  int32_t m_depthMode = 0;
  int32_t m_kernel = 2;
  int32_t m_strength = 90;
  int32_t m_tolerance = 0;
  Getter m_getter = nullptr;
  Setter m_setter = nullptr;
  Progress m_progress = nullptr;
  CancelProgress m_cancel = nullptr;
};
