// Pixel-size converters: objects that turn a rectangle of one Tccb into a
// target Tccb of the wanted pixel size.  The base class is the identity (a
// target of the same pixel size and a plain copy); RavZTccbConvert64to32
// turns 8-byte pixels (four 16-bit channels) into 4-byte pixels through a
// transfer-curve set.  Layered bitmaps share one converter among copies
// through a reference-counted holder.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZTransferCurveSet;

class RavZTccbConvertBase {
 public:
  RavZTccbConvertBase() = default;
  RavZTccbConvertBase(const RavZTccbConvertBase&) = default;
  RavZTccbConvertBase& operator=(const RavZTccbConvertBase&) = delete;
  virtual ~RavZTccbConvertBase() = default;

  // A new Tccb for the converted pixels, in the source's section; null on
  // failure.  The identity: same pixel size, tile shape and fill.
  virtual RavZTccb* NewTarget(RavZTccb* source);
  // Converts rect of source into the same place of target; out receives the
  // rectangle written (all zero on failure).  The identity copies byte for
  // byte (both Tccbs must have the same pixel size, else -10402).
  virtual int16_t Convert(RavZTccb* source, RavZTccb* target, const RavZRect& rect, RavZRect* out);
  virtual RavZTccbConvertBase* Clone() const;
  virtual int16_t Reserved1() { return -1; }
  virtual int16_t Reserved2() { return -1; }
};

class RavZTccbConvert64to32 : public RavZTccbConvertBase {
 public:
  RavZTccbConvert64to32() = default;
  // Copies the other converter's curve set (none when it cannot be copied).
  RavZTccbConvert64to32(const RavZTccbConvert64to32& other);
  ~RavZTccbConvert64to32() override;

  // A 4-byte Tccb in the source's section whose fill is the source's first
  // fill pixel converted by the curves, or (0, 0, 0, 255) without curves.
  RavZTccb* NewTarget(RavZTccb* source) override;
  // -1 without a curve set; else RavZTccbConvertRect64to32 with out as its
  // in/out rectangle.
  int16_t Convert(RavZTccb* source, RavZTccb* target, const RavZRect& rect, RavZRect* out) override;
  RavZTccbConvertBase* Clone() const override;

  // Holds a copy of the given set (none for null); 0, or -10003 when the
  // copy cannot be made (no set is held then).
  int16_t SetCurveSet(const RavZTransferCurveSet* curves);
  const RavZTransferCurveSet* GetCurveSet() const noexcept { return m_curves; }

 private:
  RavZTransferCurveSet* m_curves = nullptr;
};

// A reference-counted owner of one converter, shared by copies of a bitmap.
// The last Release deletes the converter, and the holder itself when it was
// made by Create; a holder living elsewhere (a member, the stack) stays as an
// empty record whose further Releases answer -1.
struct RavZTccbConvertHolder {
  // A new holder on the heap after Init, or null when memory runs out.
  static RavZTccbConvertHolder* Create(const RavZTccbConvertBase* converter);
  // Count 1 and a clone of the given converter (null when there is none or
  // it cannot be cloned).
  void Init(const RavZTccbConvertBase* converter);
  RavZTccbConvertHolder* AddRef();
  // One owner less: 0; the last one deletes the converter (and a holder
  // made by Create).  -1 when no owner is left.
  int16_t Release();

  int32_t m_refCount = 0;
  RavZTccbConvertBase* m_converter = nullptr;
  bool m_onHeap = false;
};
