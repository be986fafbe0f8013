/*
 * Converts pixels from one Tccb into another, either as a plain copy or from 8 to 4 bytes through
 * a curve set the converter owns. NewTarget supplies a Tccb of the right pixel size, which Convert
 * then fills one rectangle at a time. A RavZTccbConvertHolder keeps its own clone of a converter,
 * and the holder's count decides when that clone is deleted.
 */
#include "RavZ/tccb/RavZTccbConvert.h"

#include <cstring>
#include <new>

#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbTransfer.h"

// --- identity ------------------------------------------------------------------

RavZTccb* RavZTccbConvertBase::NewTarget(RavZTccb* source) {
  return source != nullptr ? source->CreateLike(-1, 0, nullptr) : nullptr;
}

int16_t RavZTccbConvertBase::Convert(RavZTccb* source, RavZTccb* target, const RavZRect& rect, RavZRect* out) {
  const int16_t st = RavZTccbTransferCopy(source, rect, target, RavZPoint(rect.left, rect.top), nullptr);
  if (out != nullptr) *out = st == 0 ? rect : RavZRect(0, 0, 0, 0);
  return st;
}

RavZTccbConvertBase* RavZTccbConvertBase::Clone() const { return new (std::nothrow) RavZTccbConvertBase(*this); }

// --- 8-byte to 4-byte pixels ---------------------------------------------------------

RavZTccbConvert64to32::RavZTccbConvert64to32(const RavZTccbConvert64to32& other)
    : RavZTccbConvertBase(other), m_curves(other.m_curves != nullptr ? other.m_curves->Clone() : nullptr) {}

RavZTccbConvert64to32::~RavZTccbConvert64to32() { delete m_curves; }

// The old set is deleted before the new one is cloned, so a failed clone leaves no set and Convert
// then answers -1.
int16_t RavZTccbConvert64to32::SetCurveSet(const RavZTransferCurveSet* curves) {
  delete m_curves;
  m_curves = nullptr;
  if (curves == nullptr) return 0;
  m_curves = curves->Clone();
  return m_curves != nullptr ? 0 : RAVZ_TCCB_ERR_ALLOC;
}

RavZTccb* RavZTccbConvert64to32::NewTarget(RavZTccb* source) {
  if (source == nullptr) return nullptr;
  RavZTccbPixelBlock fill;
  if (source->LockBlockRead(&fill, RAVZ_TCCB_FILL_TILE, RAVZ_TCCB_FILL_TILE) != 0) return nullptr;
  uint8_t pixel[4] = {0, 0, 0, 255};
  if (m_curves != nullptr) {
    _RAVZPIXEL64 first;
    // Copying bytes asks for no particular alignment of m_address.
    std::memcpy(first.ch, fill.m_address, sizeof first.ch);
    m_curves->ConvertPixel(pixel, first);
  }
  RavZTccb* target = source->CreateTccb(4, pixel, 4, -1, 0, nullptr);
  // The tile was only read, so nothing is committed; the unlock runs even when CreateTccb gave
  // null.
  source->UnlockBlock(&fill, false);
  return target;
}

int16_t RavZTccbConvert64to32::Convert(RavZTccb* source, RavZTccb* target, const RavZRect& rect, RavZRect* out) {
  if (m_curves == nullptr) return -1;
  return RavZTccbConvertRect64to32(target, source, rect, m_curves, out);
}

RavZTccbConvertBase* RavZTccbConvert64to32::Clone() const {
  auto* c = new (std::nothrow) RavZTccbConvert64to32(*this);
  // The copy constructor cannot report a failed curve clone. It shows here as a set in this object
  // and none in the copy, and such a copy is dropped.
  if (c != nullptr && m_curves != nullptr && c->m_curves == nullptr) {
    delete c;
    return nullptr;
  }
  return c;
}

// --- holder ---------------------------------------------------------------------

RavZTccbConvertHolder* RavZTccbConvertHolder::Create(const RavZTccbConvertBase* converter) {
  auto* h = new (std::nothrow) RavZTccbConvertHolder();
  if (h == nullptr) return nullptr;
  h->Init(converter);
  h->m_onHeap = true;
  return h;
}

void RavZTccbConvertHolder::Init(const RavZTccbConvertBase* converter) {
  m_refCount = 1;
  m_converter = converter != nullptr ? converter->Clone() : nullptr;
}

RavZTccbConvertHolder* RavZTccbConvertHolder::AddRef() {
  ++m_refCount;
  return this;
}

int16_t RavZTccbConvertHolder::Release() {
  if (m_refCount <= 0) return -1;
  if (--m_refCount > 0) return 0;
  delete m_converter;
  m_converter = nullptr;
  // Must come last, since no member may be touched after the holder deletes itself.
  if (m_onHeap) delete this;
  return 0;
}
