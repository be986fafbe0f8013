// Blend objects of the layer code: per-channel 256 x 256 tables indexed by
// the value below and the value above, the alpha weight table, weight and
// map tables, colour keys and a rectangle; and the per-surface blend setting
// (opacity, alpha handling, blend object on demand) with its stored record.
// They live in the foundation so that the tiled-buffer pixel operations can
// composite lines through them.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZLookUpTable.h"
#include "RavZ/foundation/RavZRect.h"

class RavZFileFormat;

// Mode word: group in bits 12..15, colour family bit, blend code in 0..7,
// rectangle bit for the mark and crop groups.
constexpr int32_t RAVZ_BLEND_GROUP_MASK = 0xF000;
constexpr int32_t RAVZ_BLEND_NORMAL = 0x1000;
constexpr int32_t RAVZ_BLEND_PRESCALED = 0x2000;
constexpr int32_t RAVZ_BLEND_INVERTED = 0x3000;
constexpr int32_t RAVZ_BLEND_FADED = 0x4000;
constexpr int32_t RAVZ_BLEND_DISSOLVE = 0x5000;
constexpr int32_t RAVZ_BLEND_THRESHOLD = 0x6000;
constexpr int32_t RAVZ_BLEND_KEYS = 0x7000;
constexpr int32_t RAVZ_BLEND_MARKS = 0x8000;
constexpr int32_t RAVZ_BLEND_CROP = 0x9000;
constexpr int32_t RAVZ_BLEND_COLOUR_FAMILY = 0x800;
constexpr int32_t RAVZ_BLEND_RECT = 0x10000;
constexpr int32_t RAVZ_BLEND_OPAQUE = 0x1001;
constexpr int32_t RAVZ_BLEND_OPACITY = 0x1002;
// Full weight of the alpha table (255 x 32897), in units of 1/2^23.
constexpr int32_t RAVZ_BLEND_FULL_WEIGHT = 0x80007F;
constexpr int32_t RAVZ_BLEND_RECORD_SIZE = 280;

// Fills a 65536-byte table [below * 256 + above] for the mode's code,
// weighted per row by second (255 without).  Does nothing for the colour
// family.  first is carried for the stored form and not read.
void RavZBlendTableBuild(uint8_t* table, int32_t mode, const uint8_t* first, const uint8_t* second);

class RavZBlend {
 public:
  RavZBlend();
  RavZBlend(const RavZBlend&) = delete;
  RavZBlend& operator=(const RavZBlend&) = delete;
  virtual ~RavZBlend() = default;

  int32_t SetMode(int32_t mode);
  bool SetModeAndWeights(int32_t mode, const uint8_t* u0, const uint8_t* u1, const uint8_t* u2,
                         const uint8_t* v0, const uint8_t* v1, const uint8_t* v2);
  void BuildAlphaTable(int32_t alphaMode, uint8_t threshold, uint8_t opacity);
  void BuildProportionalAlpha(uint8_t opacity);
  void ShareEqualTables();
  void CopyFrom(const RavZBlend& other);
  // T0..T2 for 0..2, the alpha table for 3; null otherwise.
  RavZLookUpTable* GetTable(int32_t index);
  const RavZLookUpTable* GetTable(int32_t index) const;
  // The older stored form: mode and 256-byte weight tables per channel.
  int16_t ReadV1(RavZFileFormat* file);
  bool IsLineMode() const;

  int32_t GetMode() const { return m_mode; }
  const int32_t* GetAlphaWeights() const;
  uint8_t* GetKeyColour() { return m_keyColour; }
  uint8_t* GetReplacement1() { return m_replacement1; }
  uint8_t* GetReplacement2() { return m_replacement2; }
  uint8_t* GetRangeLow() { return m_rangeLow; }
  uint8_t* GetRangeHigh() { return m_rangeHigh; }
  uint8_t* GetReplacement3() { return m_replacement3; }

  RavZLookUpTable m_channel[3];
  RavZLookUpTable m_alpha;
  RavZLookUpTable m_first[3];
  RavZLookUpTable m_second[3];
  int32_t m_mode = RAVZ_BLEND_OPAQUE;
  RavZLookUpTable m_map;
  int32_t m_curveState = static_cast<int32_t>(0x80000000u);
  int32_t m_curve1[256] = {};
  int32_t m_curve2[256] = {};
  uint8_t m_keyColour[3] = {255, 255, 255};
  uint8_t m_replacement1[4] = {255, 255, 255, 255};
  uint8_t m_replacement2[4] = {255, 255, 255, 255};
  uint8_t m_threshold = 0;
  uint8_t m_markFlag = 0;
  uint8_t m_spareFlag = 1;
  // Upper-key enable, lower-key enable, upper-key any-channel, lower-key
  // any-channel, range enable.
  uint8_t m_keyFlags[5] = {1, 1, 1, 1, 0};
  uint8_t m_rangeLow[3] = {255, 255, 255};
  uint8_t m_rangeHigh[3] = {255, 255, 255};
  uint8_t m_replacement3[4] = {255, 255, 255, 255};
  RavZRect m_rect;
  int32_t m_reserved = static_cast<int32_t>(0x80808080u);
  int32_t m_extra[2] = {0, 0};
};

// Builds a tone curve of 256 entries (knee, strength, offset).
void RavZBlendBuildCurve(int32_t* curve, int32_t knee, int32_t strength, int32_t offset);

class RavZBlendSetting {
 public:
  RavZBlendSetting() = default;
  RavZBlendSetting(const RavZBlendSetting&) = delete;
  RavZBlendSetting& operator=(const RavZBlendSetting&) = delete;
  virtual ~RavZBlendSetting();

  // The blend object, created with mode 0x1002 on first use (null when
  // memory runs out).
  RavZBlend* GetBlend();
  RavZBlend* PeekBlend() const { return m_blend; }
  int32_t SetOpacity(uint8_t opacity);
  int32_t SetMode(int32_t mode, bool keep);
  int32_t SetAlphaMode(uint8_t threshold, int32_t alphaMode);
  void CopyFrom(const RavZBlendSetting& other);
  int16_t Write(RavZFileFormat* file) const;
  int16_t Read(RavZFileFormat* file);

  int32_t GetCurrentMode() const { return m_blend ? m_blend->m_mode : RAVZ_BLEND_OPAQUE; }
  uint8_t GetOpacity() const { return m_opacity; }
  uint8_t GetThreshold() const { return m_threshold; }
  int32_t GetAlphaMode() const { return m_alphaMode; }

 private:
  void DeleteBlend();

  RavZBlend* m_blend = nullptr;
  uint8_t m_opacity = 255;
  uint8_t m_threshold = 0;
  int32_t m_alphaMode = 0;
};
