// Spatial gain: every pixel is multiplied by a per-channel gain read from a
// coarse grid of gain factors spread over the image and interpolated
// bilinearly (weights in 1/256, gains in 1/4096).
//
// The grid is a weighted blend of up to four grid sets, each three matrices
// (index 0 for red, 1 for green, 2 for blue); the weights say how much each
// set contributes and are normalised to sum 1.  Grid column 0 lies on the
// stage's valid rectangle's left edge and the last column on its right edge,
// rows likewise; a request inside the image uses the same placement.
//
// Formats: 48-bit BGR (limited to the channel maxima), the 14-byte records
// of format 4010 (the first three values; the other bytes stay) and three
// 32-bit values (format 96, unlimited).  Gains are interpolated along a grid
// row once per row and request into two row buffers; a line blends the two.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZMatrixN.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_SPATIALGAIN = 3665;

class RavEISFilterSpatialGain : public RavEImageServerFilter {
 public:
  static constexpr int32_t kSets = 4;

  RavEISFilterSpatialGain() = default;
  ~RavEISFilterSpatialGain() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_SPATIALGAIN; }
  // -1 for a source of another format than 48, 96 or 4010.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // -1 (the line not changed) without a grid.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id and the four weights (the grids
  // are not part of it).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Sources of format 48, 96 or 4010 only (-1 otherwise).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // Four grid sets of three matrices each.  Every one of the twelve must
  // have the rows and row length of the first set's first matrix (every row
  // of the same length), else -1 and nothing changes.
  int16_t SetGainGrid(const RavZMatrixN sets[kSets][3]);
  // The blend weights, normalised by their sum; -1 (nothing changes) for a
  // sum within 1e-10 of 0 or a weight that is not finite.
  int16_t SetGridWeights(double w0, double w1, double w2, double w3);

  double GetWeight(int32_t i) const { return m_weights[i]; }
  // The blended grid of index k (empty until an open built it).
  const RavZMatrixN& GetCombined(int32_t k) const { return m_combined[k]; }

 private:
  struct RowKey {
    int32_t start = -1;
    int32_t row = -1;
    bool operator==(const RowKey& o) const { return start == o.start && row == o.row; }
  };
  void Combine();
  void InterpolateRow(int32_t row, uint16_t* out);
  int16_t ApplyLine(void* line);

  RavZMatrixN m_grids[kSets][3];
  double m_weights[kSets] = {1.0, 0.0, 0.0, 0.0};
  RavZMatrixN m_combined[3];
  RavZRect m_frame;
  RavZRect m_open;
  int32_t m_line = 0;
  int32_t m_format = -1;
  uint16_t m_maxima[3] = {0, 0, 0};
  RavZBufferINT16U m_rowA;
  RavZBufferINT16U m_rowB;
  RowKey m_keyA;
  RowKey m_keyB;
  // Grid column of every request pixel and its weight in 1/256.
  RavZBufferINT32S m_columns;
  RavZCacheManKey m_key;
  RavZSemaphoreXSpin m_keyLock;
  RavEPassLock m_passLock;
};
