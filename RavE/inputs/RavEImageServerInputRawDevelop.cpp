// The raw-develop front input over the quick readers' host.
#include "RavE/inputs/RavEImageServerInputRawDevelop.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/inputs/RavEImageServerInputFronts.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "rawread/RavBRawReadHost.h"

namespace {

// A request this much narrower or shorter than the opened region is
// served by a new, smaller region.
constexpr int32_t kRavERawDevelopRegionMargin = 128;

// One row ties a front input's class id to the code that makes the host choose its quick reader; a
// front input without a row cannot be opened.
struct RavERawDevelopReaderRow {
  int32_t classId;
  int32_t readerCode;
};
constexpr RavERawDevelopReaderRow kRavERawDevelopReaders[] = {
    {RAVE_CLASSID_FRONT_ORF, kRavBRawReadOlympusORFCode}, {RAVE_CLASSID_FRONT_KVR, kRavBRawReadKorvelKVRCode},
    {RAVE_CLASSID_FRONT_NEF, kRavBRawReadNikonNEFCode},   {RAVE_CLASSID_FRONT_MRW, kRavBRawReadMinoltaMRWCode},
    {RAVE_CLASSID_FRONT_CRW, kRavBRawReadCanonCRWCode},   {RAVE_CLASSID_FRONT_MEF, kRavBRawReadMamiya2Code},
};

// The mapping of a reduction by factor: a sensor coordinate a lands on a / s.
RavZZoomMapping RawDevelopReductionMapping(int32_t factor) {
  // Factors below 1 count as 1, which also keeps the division away from zero. Factor 2 gives scale
  // 0.5, so coordinate 100 lands on 50.
  return RavZZoomMapping(1.0 / std::max(1, factor), 0, 0);
}

}  // namespace

// The allocation may leave m_host null; opening, line reading and closing each test for that
// instead of the constructor reporting it.
RavEImageServerInputRawDevelop::RavEImageServerInputRawDevelop() : m_host(new (std::nothrow) RavBRawReadHost) {}

RavEImageServerInputRawDevelop::~RavEImageServerInputRawDevelop() {
  // Close while the host still exists.
  CloseStorage();
}

RavEImageServerInput* RavEImageServerInputRawDevelop::CreateInstance() {
  return new (std::nothrow) RavEImageServerInputRawDevelop;
}

// Callers pass the virtual GetClassID(), so a derived front input gets its reader through its id
// alone. OpenInternal turns the -1 into a failure before it touches the file.
int32_t RavEImageServerInputRawDevelop::ReaderCodeOfClass(int32_t classId) {
  for (const RavERawDevelopReaderRow& row : kRavERawDevelopReaders)
    if (row.classId == classId) return row.readerCode;
  return -1;
}

void RavEImageServerInputRawDevelop::AdoptHost(std::unique_ptr<RavBRawReadHost> host) {
  // The old host is closed before the assignment destroys it. The flag is cleared whatever Close
  // returned, because it described the old host; with it at 0 the next GetLineInternal opens the
  // new one.
  if (m_host && m_hostOpen) m_host->Close();
  m_hostOpen = 0;
  m_host = std::move(host);
}

void RavEImageServerInputRawDevelop::GetImageRect(RavZRect* out) {
  if (!out) return;
  if (m_cropRect.Width() > 0 && m_cropRect.Height() > 0) {
    *out = m_cropRect;
  } else {
    *out = m_imageRect;
  }
}

int16_t RavEImageServerInputRawDevelop::GetRawReadParam(RavBRawReadParam* record) {
  if (record) *record = m_param;
  return 0;
}

int16_t RavEImageServerInputRawDevelop::SetRawReadParam(const RavBRawReadParam* record) {
  if (record) {
    m_param = *record;
  } else {
    m_param = RavBRawReadParam();
  }
  return 0;
}

// A stored shrink of 0 or less counts as 1, so the value can be used as a divisor.
int32_t RavEImageServerInputRawDevelop::GetShrinkFactor() const { return std::max(1, m_param.GetShrink()); }

void RavEImageServerInputRawDevelop::SetSensorCrop(const RavZRect& sensor, const RavZRect& image) {
  RavZRect crop = sensor;
  // Emptiness and containment are tested after the scaling, because the image rectangle is in
  // reduced pixels and a thin crop can collapse. With factor 2, sensor columns 100 to 4100 become
  // 50 to 2050.
  if (GetShrinkFactor() > 1) RawDevelopReductionMapping(GetShrinkFactor()).MapRect(&crop, sensor);
  if (crop.left < crop.right && crop.top < crop.bottom && image.Contains(crop)) SetCropRect(&crop);
}

int16_t RavEImageServerInputRawDevelop::ReopenHost(RavZStorage* storage, RavZRect* opened, const RavZRect* region) {
  if (!m_host || !storage) return -1;
  // Clearing the flag before the new opening means that, if that opening fails, the next line
  // request tries again instead of reading from a closed host.
  if (m_hostOpen && m_host->Close() == 0) m_hostOpen = 0;
  const int32_t code = ReaderCodeOfClass(GetClassID());
  // Reading the EXIF structure or an earlier decode has moved the storage, so each opening first
  // goes back to the position OpenInternal recorded.
  int16_t st = RavZStorage::SeekTo(storage, m_startPosition, RAVZ_SEEK_SET);
  if (st != 0) return st;
  int32_t w = 0, h = 0;
  bool done = false;
  if (region) {
    int32_t x0 = 0, y0 = 0;
    if (m_host->OpenWithParam(storage, false, &m_param, code, &w, &h, nullptr, false, false, nullptr, nullptr, region,
                              &x0, &y0) == 0) {
      // The host reports where its region really starts, which need not be the requested corner;
      // x0 = 96 and w = 400 give columns 96 to 496. GetLineInternal therefore checks containment
      // again.
      opened->Set(x0, y0, x0 + w, y0 + h);
      done = true;
    } else {
      // The whole file from its start again.
      st = RavZStorage::SeekTo(storage, m_startPosition, RAVZ_SEEK_SET);
      if (st != 0) return st;
    }
  }
  if (!done) {
    st = m_host->OpenWithParam(storage, false, &m_param, code, &w, &h, nullptr, false, false, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
    if (st != 0) return st;
    opened->Set(0, 0, w, h);
  }
  m_hostOpen = 1;
  // m_currentLine is the image row that the host's next line call delivers, so a fresh opening
  // starts at the top of the opened rectangle, not at 0.
  m_currentLine = opened->top;
  return 0;
}

int16_t RavEImageServerInputRawDevelop::OpenInternal(RavZStorage* storage, int32_t requestedFormat,
                                                     int32_t* pixelFormat, RavZRect* imageRect, RavZChannelInfo* black,
                                                     RavZChannelInfo* maxima, RavEImageInfo* info) {
  const int32_t format = requestedFormat == -2 ? RAVE_PIXEL_RGBA32 : requestedFormat;
  if (format != RAVE_PIXEL_RGBA32 && format != RAVE_PIXEL_RGBA64) return -1;
  if (!storage || !info || !m_host) return -1;
  const uint16_t top = format == RAVE_PIXEL_RGBA32 ? 0xFF : 0xFFFF;
  if (pixelFormat) *pixelFormat = format;
  if (black) black->SetAll(0);
  if (maxima) maxima->SetAll(top);
  if (ReaderCodeOfClass(GetClassID()) < 0) return -1;
  // Must be taken before exif->Read moves the position, since every ReopenHost seeks back to it.
  m_startPosition = storage->GetPosition();

  RavZTiffExif* exif = GetTiffExif();
  if (!exif) return -1;
  exif->SetThumbnailFlag(true);
  int16_t st = exif->Read(storage);
  if (st != 0) return st;
  st = info->SetTiffExif(exif);
  if (st != 0) return st;

  st = ReopenHost(storage, &m_openedRect, nullptr);
  if (st != 0) return st;
  if (imageRect) *imageRect = m_openedRect;

  // The gains, exposure, profile slot and colour match are results of opening the host, so they
  // are read after ReopenHost has succeeded.
  info->SetFactors(m_host->lastWbGainR, m_host->lastWbGainB);
  info->SetFactor(m_host->lastExposure);
  RavZTiffExif* held = info->GetTiffExif();
  const int32_t space = m_host->profileSlot;
  if (space >= 0 && space < kRavEICCProfileSlotCount) {
    info->SetColorSpace(space);
    if (held) held->SetICCProfile(RavEGetICCProfileSlot(space));
  } else {
    info->SetColorSpace(RAVE_COLORSPACE_UNKNOWN);
  }
  if (held) {
    RavZColorMatch* match = held->GetColorMatch();
    *match = m_host->colorMatch;
    // Set after the assignment above, which would otherwise overwrite it with the host's own
    // value; 255 for 8-bit lines, 65535 for 16-bit ones.
    match->SetToneValue(top);
  }
  SetRegionInfo(RawDevelopReductionMapping(GetShrinkFactor()));
  return 0;
}

int16_t RavEImageServerInputRawDevelop::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                                        const RavZRect& imageRect, const RavZRect& requestRect,
                                                        const RavZChannelInfo& /*black*/,
                                                        const RavZChannelInfo& /*maxima*/, int32_t row) {
  if (requestRect.left < imageRect.left || requestRect.Width() <= 0 || !m_host) return -1;
  if (pixelFormat != RAVE_PIXEL_RGBA32 && pixelFormat != RAVE_PIXEL_RGBA64) return -1;
  // The host's preview lines are 8-bit whatever was asked.
  if (pixelFormat == RAVE_PIXEL_RGBA64 && m_host->IsScreenNailMode()) return -1;
  // The host runs forward only, so a row behind m_currentLine needs a new opening. With a region
  // 4000 wide, a request 3872 wide (128 less) keeps it and one 3871 wide reopens. The 64-bit
  // differences cannot overflow.
  const bool reopen =
      !m_hostOpen || row < m_currentLine || row >= m_openedRect.bottom || !m_openedRect.Contains(requestRect) ||
      (!IsSequentialOnly() && (int64_t{m_openedRect.Width()} - requestRect.Width() > kRavERawDevelopRegionMargin ||
                               int64_t{m_openedRect.Height()} - requestRect.Height() > kRavERawDevelopRegionMargin));
  if (reopen) {
    const int16_t st = ReopenHost(storage, &m_openedRect, &requestRect);
    if (st != 0) return st;
    // A region that still misses the row or the request cannot serve it.
    if (row < m_currentLine || row >= m_openedRect.bottom || !m_openedRect.Contains(requestRect)) return -1;
  }
  const bool eight = pixelFormat == RAVE_PIXEL_RGBA32;
  auto next = [&]() { return eight ? m_host->GetLine8() : m_host->GetLine(); };
  // Skipped rows still have to be pulled from the host one by one; counting each as it is
  // delivered keeps m_currentLine right when a later one fails.
  for (; m_currentLine < row; ++m_currentLine)
    if (!next()) return -1;
  const uint8_t* source = next();
  if (!source) return -1;
  const int64_t size = eight ? 4 : 8;
  // A null line still consumes the row, so the caller can step over rows without a buffer.
  if (line) {
    // Host lines begin at the region's left edge, not at the request's. Request column 150 in a
    // region starting at 100 is 50 pixels in, byte 200 at four bytes per pixel.
    std::memcpy(line, source + (int64_t{requestRect.left} - m_openedRect.left) * size,
                static_cast<size_t>(requestRect.Width() * size));
  }
  ++m_currentLine;
  return 0;
}

int16_t RavEImageServerInputRawDevelop::CloseInternal() {
  if (!m_hostOpen || !m_host) return 0;
  const int16_t st = m_host->Close();
  // After a failed Close the flag stays set, so a later call tries to close again.
  if (st == 0) m_hostOpen = 0;
  return st;
}
