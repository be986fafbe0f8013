// The Photoshop document front input.
#include "RavE/inputs/RavEImageServerInputPSD.h"

#include <algorithm>
#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/tiffexif/RavZPSFile.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Turns the separate channel planes of a Photoshop document into interleaved blue, green, red and
// a constant fourth value. OpenInternal creates the file reader, settles the pixel format from the
// channel depth and passes the IPTC record on through the EXIF structure. GetLineInternal then
// fetches one row per channel from that same reader and weaves the requested columns together, so
// it fails with -1 before an opening or after CloseInternal has dropped the reader.
constexpr uint16_t kRavEPsdModeRGB = 3;
constexpr uint16_t kRavEPsdModeCMYK = 4;
// The source format code of a Photoshop document.
constexpr int32_t kRavEPsdSourceFormat = 25;
// Channel rows read for one 8-bit line at most.
constexpr int32_t kRavEPsdMaxRows = 5;

// One channel row read from the file, freed with the object.
struct RavEPsdRow {
  // ReadLine hands its array back through bytes, and freeing it here covers the early returns in
  // the middle of a line as well.
  ~RavEPsdRow() { delete[] bytes; }
  uint8_t* bytes = nullptr;
  RavZByteView view;
};

// Takes a wider integer because the ink sums run from -255 to 255 and would wrap in 8 bits before
// the clamp.
uint8_t RavEPsdInk(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

RavEImageServerInputPSD::RavEImageServerInputPSD() = default;

RavEImageServerInputPSD::~RavEImageServerInputPSD() {
  // Close while the reader still exists.
  CloseStorage();
}

RavEImageServerInput* RavEImageServerInputPSD::CreateInstance() { return new (std::nothrow) RavEImageServerInputPSD; }

int16_t RavEImageServerInputPSD::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                              RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                              RavEImageInfo* info) {
  if (!storage || !info) return -1;
  if (!m_file) m_file.reset(new (std::nothrow) RavZPSFile);
  if (!m_file) return -1;
  const int16_t st = m_file->Open(storage);
  if (st != 0) return st;
  const uint16_t depth = m_file->GetDepth();
  const int32_t format = requestedFormat == -2 ? (depth == 8 ? RAVE_PIXEL_RGBA32 : RAVE_PIXEL_RGBA64) : requestedFormat;
  // An explicit request is checked against the depth too, since no conversion between 8 and 16
  // bits is done; a depth other than these two ends here.
  if (!(format == RAVE_PIXEL_RGBA32 && depth == 8) && !(format == RAVE_PIXEL_RGBA64 && depth == 16)) return -1;
  const int32_t width = m_file->GetWidth();
  const int32_t height = m_file->GetHeight();
  if (width <= 0 || height <= 0) return -1;
  if (pixelFormat) *pixelFormat = format;
  if (imageRect) imageRect->Set(0, 0, width, height);
  if (black) black->SetAll(0);
  if (maxima) maxima->SetAll(depth == 8 ? 0xFF : 0xFFFF);

  const RavZPSImageResource& resources = m_file->GetImageResources();
  // The output arguments are already filled at this point, so a caller must go by the return value
  // and not by them.
  if (resources.GetCount() < 1) return -1;
  // The IPTC record needs a structure to live in, also when the engine has
  // no prototype one.
  if (!GetTiffExif()) {
    const RavZTiffExif plain;
    SetTiffExif(&plain);
  }
  RavZTiffExif* exif = GetTiffExif();
  if (exif) {
    // GetIptcRecord gives a record that is owned here and freed at the end of this block; a
    // document without one leaves the structure's record untouched.
    std::unique_ptr<RavZIptcRecord> iptc(resources.GetIptcRecord());
    if (iptc) exif->SetIptcRecord(iptc.get());
  }
  info->SetTiffExif(exif);
  info->SetSourceFormat(kRavEPsdSourceFormat);
  return 0;
}

int16_t RavEImageServerInputPSD::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                                 const RavZRect& imageRect, const RavZRect& requestRect,
                                                 const RavZChannelInfo& /*black*/, const RavZChannelInfo& maxima,
                                                 int32_t row) {
  if (!m_file) return -1;
  const int32_t channels = m_file->GetChannels();
  const uint16_t mode = m_file->GetColorMode();
  // The request is in image coordinates, while the channel rows count from column 0. With an image
  // left of 0, a request from 100 to 300 reads columns 100 to 299.
  const int64_t x0 = int64_t{requestRect.left} - imageRect.left;
  const int64_t count = requestRect.Width();
  if (x0 < 0 || count < 0 || x0 + count > m_file->GetWidth()) return -1;

  if (pixelFormat == RAVE_PIXEL_RGBA64) {
    if (mode != kRavEPsdModeRGB || channels != 3 || m_file->GetDepth() != 16) return -2;
    if (!line) return 0;
    RavEPsdRow rows[3];
    for (int32_t c = 0; c < 3; ++c) {
      const int16_t st = m_file->ReadLine(storage, c, row, &rows[c].bytes);
      if (st != 0) return st;
      rows[c].view = RavZByteView(rows[c].bytes, uint64_t(m_file->GetWidth()) * 2);
    }
    auto* out = static_cast<uint16_t*>(line);
    for (int64_t i = 0; i < count; ++i) {
      uint16_t red = 0, green = 0, blue = 0;
      // Samples are two bytes, high byte first, so column 10 starts at byte 20 of its row.
      const uint64_t at = uint64_t(x0 + i) * 2;
      if (!rows[0].view.readAt(at, RavZByteOrder::Big, red) || !rows[1].view.readAt(at, RavZByteOrder::Big, green) ||
          !rows[2].view.readAt(at, RavZByteOrder::Big, blue))
        return -1;
      out[4 * i] = blue;
      out[4 * i + 1] = green;
      out[4 * i + 2] = red;
      out[4 * i + 3] = maxima.ch[3];
    }
    return 0;
  }
  if (pixelFormat != RAVE_PIXEL_RGBA32 || m_file->GetDepth() != 8) return -1;
  // Two channels, or CMYK without its four inks, have no conversion.
  const bool cmyk = mode == kRavEPsdModeCMYK;
  if (channels < 1 || channels == 2 || (cmyk && channels < 4)) return -1;
  if (!line) return 0;
  // Only CMYK is chosen by mode; otherwise one channel is taken as grey and three or more as red,
  // green and blue.
  const int32_t used = cmyk ? 4 : (channels == 1 ? 1 : 3);
  // Rows beyond the used ones are read but not converted, so with a fourth channel beside RGB a
  // failure to read it still fails the line.
  const int32_t n = std::min(channels, kRavEPsdMaxRows);
  RavEPsdRow rows[kRavEPsdMaxRows];
  for (int32_t c = 0; c < n; ++c) {
    const int16_t st = m_file->ReadLine(storage, c, row, &rows[c].bytes);
    if (st != 0) return st;
    rows[c].view = RavZByteView(rows[c].bytes, uint64_t(m_file->GetWidth()));
  }
  // The fourth maximum can be a 16-bit level, and a plain cast would keep just its low byte; 256
  // would become 0 instead of 255.
  const uint8_t alpha = static_cast<uint8_t>(std::min<uint16_t>(maxima.ch[3], 255));
  auto* out = static_cast<uint8_t*>(line);
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t(x0 + i);
    uint8_t s[4] = {0, 0, 0, 0};
    for (int32_t c = 0; c < used; ++c)
      if (!rows[c].view.readAt(at, RavZByteOrder::Big, s[c])) return -1;
    uint8_t* p = out + 4 * i;
    if (cmyk) {
      // Inks are stored inverted (255: none), so K = 255 leaves C, M, Y.
      p[2] = RavEPsdInk(s[0] + s[3] - 255);
      p[1] = RavEPsdInk(s[1] + s[3] - 255);
      p[0] = RavEPsdInk(s[2] + s[3] - 255);
    } else if (channels == 1) {
      p[0] = p[1] = p[2] = s[0];
    } else {
      p[2] = s[0];
      p[1] = s[1];
      p[0] = s[2];
    }
    p[3] = alpha;
  }
  return 0;
}

int16_t RavEImageServerInputPSD::CloseInternal() {
  m_file.reset();
  return 0;
}
