// The two process-wide display conversions of developed images: kind 0
// (the default) and kind 1 (Adobe RGB pictures).  Each is an operation on a
// whole tiled image, run by a stage's MakeTccbImage on the copy it makes
// for the display: the image goes through the colour transform that the
// host's display converter gives for the kind, or stays as it is while the
// host gives none.  The host's converter belongs to a layer above; it is
// reached through the source that layer installs.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavZ/bitmap/RavZcmsTransform.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"

// The host's transform for a kind into out (left empty when there is none):
// 0, or a status.
using RavEDisplayConverterSource = int16_t (*)(int32_t kind, RavZObjContainer<RavZcmsTransform>* out);
// Installs (null: removes) the source of the host's transforms.
void RavESetDisplayConverterSource(RavEDisplayConverterSource source);

class RavEDisplayConversion : public RavZObjContents, public RavETccbProcessor {
 public:
  explicit RavEDisplayConversion(int32_t kind) : m_kind(kind) {}
  int32_t GetKind() const { return m_kind; }
  // The host's transform of this kind (an empty container without one).
  RavZObjContainer<RavZcmsTransform> GetTransform() const;
  // The image's valid rectangle through the transform, in place; 0 and
  // nothing changed without a transform.
  int16_t Process(RavZTccb* tccb, RavZProgress* progress) override;

 private:
  int32_t m_kind;
};

// Shares the process-wide conversion of the kind (1: the Adobe RGB one,
// anything else: the default one) into holder.  0, -1 for a null holder.
int16_t RavESelectDisplayConversion(RavZObjContainer<RavEDisplayConversion>* holder, int32_t kind);
