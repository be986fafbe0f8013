// The JPEG development input: the JPEG reader in whole-image mode with the
// shared colour conversion and smoothing of the development inputs.
#include "RavE/inputs/RavEISInputJpeg4Develop.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Read-phase marks of a development pass.
constexpr LONG kRavEISInputJpeg4DevelopPhaseFirst = 0x40000;
// The two marks go to SetReadBlockSizes before each line that is read, since the reader's opening
// leaves its own read marks on the storage.
constexpr LONG kRavEISInputJpeg4DevelopPhaseNext = 0x80000;

}  // namespace

// Closed here and not left to the base destructors: CloseStorage ends an open pass through the
// virtual CloseSequentialRead, which reaches this class's version, and so m_develop.EndPass, only
// while this part of the object still exists.
RavEISInputJpeg4Develop::~RavEISInputJpeg4Develop() { CloseStorage(); }

RavEImageServerInput* RavEISInputJpeg4Develop::CreateInstance() { return new (std::nothrow) RavEISInputJpeg4Develop; }

int16_t RavEISInputJpeg4Develop::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                              RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                              RavEImageInfo* info) {
  // The request is only a gate. Even when RGBA32 is accepted, the reader is opened with -2 and the
  // caller is told RGB48, so line buffers must be sized from the returned format.
  if (requestedFormat != -2 && requestedFormat != RAVE_PIXEL_RGBA32 && requestedFormat != RAVE_PIXEL_RGB48) return -1;
  SetDecode16(m_develop.GetDecode16Option() && m_develop.PassToneMode() != RAVE_DEVELOP_TONE_ICC);
  SetRandomAccess(true);
  int32_t type = -1;
  const int16_t st = RavEImageServerInputJpeg::OpenInternal(storage, -2, &type, imageRect, black, maxima, info);
  if (st != 0) return st;
  // Rows are always delivered as 48-bit lines (the reader converts 16-bit
  // YCbCr into them as well).
  if (pixelFormat) *pixelFormat = RAVE_PIXEL_RGB48;
  if (maxima) maxima->SetAll(RAVE_DEVELOP_INPUT_LEVEL);
  return m_develop.Open(storage, info, GetClassID());
}

int16_t RavEISInputJpeg4Develop::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!IsOpened()) return -1;
  m_develop.BeginPass(true);
  // Repeated from the opening because the options may have changed since then; BeginPass comes
  // first so that the tone mode is this pass's.
  SetDecode16(m_develop.GetDecode16Option() && m_develop.PassToneMode() != RAVE_DEVELOP_TONE_ICC);
  RavZRect image;
  GetImageRect(&image);
  m_develop.SetRequest(rect, image);
  // With smoothing the reader covers more rows than the request: rows 100 to 200 of a tall image
  // make it read 93 to 207, while a request starting at row 3 is clipped to start at 0.
  const RavZRect readerRect = m_develop.ReaderRect();
  int16_t st = RavEImageServerInputJpeg::OpenSequentialRead(&readerRect, progress);
  if (st != 0) {
    m_develop.EndPass();
    return st;
  }
  st = m_develop.PreparePass(GetImageInfo());
  if (st != 0) {
    // The reader's pass is already open here, so both are undone, the reader first and the core,
    // with its lock, last.
    RavEImageServerInputJpeg::CloseSequentialRead();
    m_develop.EndPass();
  }
  return st;
}

int16_t RavEISInputJpeg4Develop::GetLine(void* line) {
  if (!IsOpened() || !m_develop.IsPassOpen()) return -1;
  const RavZRect& request = m_develop.GetRequest();
  // The core's output row is compared, not the reader's row, which runs ahead or starts earlier
  // when the reader's rectangle is wider.
  if (m_develop.GetOutputRow() >= request.bottom) return FillOutOfAreaColor(line, RAVE_PIXEL_RGB48, request.Width());
  if (RavZStorage* storage = GetStorage())
    storage->SetReadBlockSizes(0, kRavEISInputJpeg4DevelopPhaseFirst, kRavEISInputJpeg4DevelopPhaseNext);
  // The base class is named in the callback because a plain GetLine would dispatch back to this
  // override and recurse.
  return m_develop.GetLine(static_cast<_RAVZPIXEL48*>(line), IsDecode16(),
                           [this](_RAVZPIXEL48* row) { return RavEImageServerInputJpeg::GetLine(row); });
}

int16_t RavEISInputJpeg4Develop::CloseSequentialRead() {
  if (!m_develop.IsPassOpenByCaller()) return -1;
  const int16_t st = RavEImageServerInputJpeg::CloseSequentialRead();
  // Runs whatever the reader's close returned, so a failing close does not keep the pass lock.
  m_develop.EndPass();
  return st;
}

int16_t RavEISInputJpeg4Develop::GetToneCurve(RavZCurve* curve, int32_t* kind, RavZCurve* second) {
  return m_develop.GetToneCurve(GetImageInfo(), curve, kind, second);
}

int16_t RavEISInputJpeg4Develop::MakeUpRawReadParam(RavBRawReadParam* record) {
  return m_develop.MakeUpRawReadParam(GetImageInfo(), record, true);
}

RavEISInputJpeg4Develop* RavEAsJpeg4Develop(RavEImageServer* stage) {
  if (!stage || stage->GetClassID() != RAVE_CLASSID_INPUT_JPEG4DEVELOP) return nullptr;
  return dynamic_cast<RavEISInputJpeg4Develop*>(stage);
}
