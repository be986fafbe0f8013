// The colour stage of 48-bit lines that applies, in place, a 3 x 3 colour
// matrix in 1/1024 units with a clamp to a limit (only the clamp when the
// matrix is the identity), then an optional shared 3-D colour map.
//
// The limit L is the stage's limit (saturated to 16 bits) when positive,
// else the smallest of the source's first three white levels.  A map is a
// shared object that several stages and the map manager may hold: the stage
// hands its own L to the map for each line and never writes into the map.
//
// Passes: the stage's own lock is held from a successful open to the close.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZVector3.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_3DCM = 3170;

class RavEISFilter3DCM : public RavEImageServerFilter {
 public:
  RavEISFilter3DCM() = default;
  ~RavEISFilter3DCM() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_3DCM; }
  // Four times L.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source changes nothing (0); format 48 only (else -1).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // --- Setters (each 0) --------------------------------------------------------
  // Row k of the matrix is vector k (A, B, C); output channel i weighs input
  // channel j by component i of vector j.  A matrix within 1e-10 (relative)
  // of the identity only clamps.
  int16_t SetMatrix(const RavZMatrix3& matrix);
  int16_t SetLimit(int32_t limit);
  // Shares the argument's map (an empty argument empties the stage's).
  int16_t SetColor3DMapping(RavZObjContainer<RavZColor3DMapping> mapping);

  bool HasMatrix() const { return m_matrixSet; }
  int32_t GetCoefficient(int32_t row, int32_t column) const { return m_k[row][column]; }
  RavZColor3DMapping* GetMapping() const { return m_mapping.GetObject(); }

 private:
  uint16_t Limit();

  RavZRect m_openRect;
  RavZObjContainer<RavZColor3DMapping> m_mapping;
  int32_t m_limit = -1;
  RavZVector3 m_vectors[3];
  bool m_matrixSet = false;
  int32_t m_k[3][3] = {};
  RavEPassLock m_passLock;
};
