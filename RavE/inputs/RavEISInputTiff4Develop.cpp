// The TIFF development input: the TIFF reader's IFD 0 with the shared
// colour conversion and smoothing of the development inputs.
#include "RavE/inputs/RavEISInputTiff4Develop.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Read-phase mark of a development pass.
constexpr LONG kRavEISInputTiff4DevelopPhase = 0x200000;

}  // namespace

// CloseStorage has to run while this class's part exists, so that a pass still open ends through
// the override below and releases the core's lock.
RavEISInputTiff4Develop::~RavEISInputTiff4Develop() { CloseStorage(); }

RavEImageServerInput* RavEISInputTiff4Develop::CreateInstance() { return new (std::nothrow) RavEISInputTiff4Develop; }

int16_t RavEISInputTiff4Develop::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                              RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                              RavEImageInfo* info) {
  // Narrower than the JPEG development input: RGBA32 is refused here, and only -2 or the format
  // really delivered is accepted.
  if (requestedFormat != -2 && requestedFormat != RAVE_PIXEL_RGB48) return -1;
  int32_t type = -1;
  const int16_t st = RavEImageServerInputTiff::OpenInternal(storage, -2, &type, imageRect, black, maxima, info);
  if (st != 0) return st;
  // Whatever the reader chose: 48-bit lines (data it cannot give so fail
  // their lines).
  if (pixelFormat) *pixelFormat = RAVE_PIXEL_RGB48;
  // Replaces the maxima the reader reported, because the lines handed out are on the development
  // scale and not on the file's own.
  if (maxima) maxima->SetAll(RAVE_DEVELOP_INPUT_LEVEL);
  return m_develop.Open(storage, info, GetClassID());
}

int16_t RavEISInputTiff4Develop::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!IsOpened()) return -1;
  RavEImageInfo* info = GetImageInfo();
  // The argument tells the core whether this source may be smoothed at all. Without image info, or
  // with any source other than 8-bit RGB, it is false, whatever the smoothing option says.
  m_develop.BeginPass(info && info->GetSourceFormat() == RAVE_TIFF_RGB24);
  RavZRect image;
  GetImageRect(&image);
  m_develop.SetRequest(rect, image);
  const RavZRect readerRect = m_develop.ReaderRect();
  // Opened on the core's rectangle, which can exceed the request by the filter's margin; GetLine
  // below therefore counts rows through the core.
  int16_t st = RavEImageServerInputTiff::OpenSequentialRead(&readerRect, progress);
  if (st != 0) {
    m_develop.EndPass();
    return st;
  }
  st = m_develop.PreparePass(info);
  if (st != 0) {
    // Undoes the two openings in reverse order; the caller must not close a pass whose opening
    // failed.
    RavEImageServerInputTiff::CloseSequentialRead();
    m_develop.EndPass();
  }
  return st;
}

int16_t RavEISInputTiff4Develop::GetLine(void* line) {
  if (!IsOpened() || !m_develop.IsPassOpen()) return -1;
  const RavZRect& request = m_develop.GetRequest();
  if (m_develop.GetOutputRow() >= request.bottom) return FillOutOfAreaColor(line, RAVE_PIXEL_RGB48, request.Width());
  if (RavZStorage* storage = GetStorage())
    storage->SetReadBlockSizes(0, kRavEISInputTiff4DevelopPhase, kRavEISInputTiff4DevelopPhase);
  // The second argument is fixed to false, as this input has no 16-bit decoding option. The
  // callback names the base class so that it does not call this override again.
  return m_develop.GetLine(static_cast<_RAVZPIXEL48*>(line), false,
                           [this](_RAVZPIXEL48* row) { return RavEImageServerInputTiff::GetLine(row); });
}

int16_t RavEISInputTiff4Develop::CloseSequentialRead() {
  // Refuses a thread that does not hold the pass, before the reader or the core is touched.
  if (!m_develop.IsPassOpenByCaller()) return -1;
  const int16_t st = RavEImageServerInputTiff::CloseSequentialRead();
  m_develop.EndPass();
  return st;
}

int16_t RavEISInputTiff4Develop::GetToneCurve(RavZCurve* curve, int32_t* kind, RavZCurve* second) {
  return m_develop.GetToneCurve(GetImageInfo(), curve, kind, second);
}

int16_t RavEISInputTiff4Develop::MakeUpRawReadParam(RavBRawReadParam* record) {
  // The false is what differs from the JPEG input, which passes true to have the file's Software
  // text considered.
  return m_develop.MakeUpRawReadParam(GetImageInfo(), record, false);
}

RavEISInputTiff4Develop* RavEAsTiff4Develop(RavEImageServer* stage) {
  // The class id is tested first, so a stage of another id gives null without the cast being
  // tried.
  if (!stage || stage->GetClassID() != RAVE_CLASSID_INPUT_TIFF4DEVELOP) return nullptr;
  return dynamic_cast<RavEISInputTiff4Develop*>(stage);
}
