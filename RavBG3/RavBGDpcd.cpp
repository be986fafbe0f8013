/*
 * Serves a PhotoCD image, opened by path through the library binding, as 24-bit lines. Opening
 * creates the handle and lists the sizes the image carries, smallest first; from then on a
 * resolution is a position in that list, not a size code. BeginLines tells the library the size
 * and orientation, after which ReadLine fetches one row per call and SeekLine moves the line
 * counter. Reset drops the handle, the size lists and the reading state together, so a failed Open
 * leaves a closed core.
 */
#include "RavBG3/RavBGDpcd.h"

#include <cstring>

#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGStatus;

// The code doubles as a bit number in the mask ParseHeader gets from the library. Rows must stay
// in ascending order, because the size lists are filled in table order.
const RavBPcdSize kRavBPcdSizes[kRavBPcdSizeRows] = {
    {0, 96, 64}, {1, 192, 128}, {2, 384, 256}, {3, 768, 512}, {4, 1536, 1024}, {5, 3072, 2048}, {6, 6144, 4096},
};

RavBGDpcd::RavBGDpcd(const char* path) {
  // Open and Probe just test the binding's loaded flag, so loading has to be asked for here.
  RavBPcdLoadDecoderBinding();
  if (path != nullptr) m_path = path;
  m_info.assign(kRavBPcdInfoBytes, 0);
  Reset();
}

RavBGDpcd::~RavBGDpcd() {
  try {
    Reset();
  } catch (...) {
  }
}

// Callers treat a negative answer as a bad selector. The default falls back to 0 when it lies
// outside the list, as with an empty one.
int32_t RavBGDpcd::Resolve(int32_t selector) const {
  return RavBGPickSize(m_widths, selector, m_defaultPosition < static_cast<int32_t>(m_widths.size()) ? m_defaultPosition : 0);
}

// Needs m_open already set, which is why Open sets it before this call and resets again on
// failure.
int32_t RavBGDpcd::ParseHeader() {
  if (m_open == 0 || m_handle == nullptr) return kNotOpen;
  uint32_t mask = 0;
  int16_t count = 0;
  if (!m_handle->GetCount(&mask, &count)) return kLibraryFailed;
  m_rotation = m_handle->GetRotation();
  m_defaultPosition = 0;
  m_widths.clear();
  m_heights.clear();
  // At most the table's rows; the default is where code 3 was appended.
  const int32_t rows = count < 0 ? 0 : count > kRavBPcdSizeRows ? kRavBPcdSizeRows : count;
  for (int32_t row = 0; row < rows; ++row) {
    const RavBPcdSize& size = kRavBPcdSizes[row];
    // With a count of 5, mask 0x1F lists codes 0 to 4 and puts the default, code 3, at position 3;
    // mask 0x1E lacks code 0, so the default moves to position 2.
    if ((mask & (1u << size.code)) == 0) continue;
    if (size.code == 3) m_defaultPosition = static_cast<int32_t>(m_widths.size());
    m_widths.push_back(size.width);
    m_heights.push_back(size.height);
  }
  m_handle->ReadImageInfo(m_info.data());
  return 0;
}

int32_t RavBGDpcd::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_path.empty() || !RavBPcdDecoderBinding().loaded) return kNoSource;
    try {
      Reset();
      m_handle = std::make_unique<RavBPcdHandle>(RavBPcdDecoderBinding(), false);
      if (!m_handle->Open(m_path.c_str())) {
        Reset();
        return kCannotOpen;
      }
      m_open = 1;
      const int32_t status = ParseHeader();
      if (status != 0) {
        m_handle->Close();
        Reset();
        return status;
      }
      return 0;
    } catch (...) {
      Reset();
      return kException;
    }
  });
}

int32_t RavBGDpcd::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    try {
      if (m_reading != 0) EndLines();
      if (m_open != 0 && m_handle != nullptr && !m_handle->Close()) {
        Reset();
        return kLibraryFailed;
      }
      Reset();
      return 0;
    } catch (...) {
      Reset();
      return kException;
    }
  });
}

// Tries the path on a handle of its own, so an image already open in m_handle is not disturbed.
uint8_t RavBGDpcd::Probe() {
  return static_cast<uint8_t>(RavBGGuard(0, [&]() -> int32_t {
    if (m_path.empty() || !RavBPcdDecoderBinding().loaded) return 0;
    RavBPcdHandle handle(RavBPcdDecoderBinding(), false);
    const bool opened = handle.Open(m_path.c_str());
    handle.Close();
    return opened ? 1 : 0;
  }));
}

void RavBGDpcd::Reset() {
  m_open = 0;
  m_widths.clear();
  m_heights.clear();
  m_defaultPosition = 0;
  m_rotation = 0;
  if (m_handle != nullptr) m_handle->Close();
  m_handle.reset();
  ReleaseBuffers();
}

void RavBGDpcd::ReleaseBuffers() {
  m_reading = 0;
  m_readWidth = m_readHeight = 0;
  m_currentLine = 0;
}

int32_t RavBGDpcd::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (image != 0) return kBadArgument;
  const int32_t position = Resolve(resolution);
  if (position < 0) return kBadArgument;
  const int32_t w = m_widths[static_cast<size_t>(position)];
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, w, m_heights[static_cast<size_t>(position)],
                           RavZDIBStride(w, 24), 24, 0);
}

int32_t RavBGDpcd::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (image != 0 || resolution < -3 || (m_open != 0 && Resolve(resolution) < 0)) return kBadArgument;
  return RavBGAnswerNames(property, out, item, "pcd", "PhotoCD[*.pcd]");
}

int32_t RavBGDpcd::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_reading != 0) return kAlreadyReading;
    if (image != 0) return kBadArgument;
    const int32_t position = Resolve(resolution);
    if (position < 0) return kBadArgument;
    if (!m_handle->SetResolution(position)) return kLibraryFailed;
    // Both branches flip bit 0, and bit 2 ends up clear: rotation 0 gives 1, 2 gives 3, 4 gives 1
    // and 6 gives 3.
    const int32_t transform = ((m_rotation & 4) != 0 ? m_rotation ^ 5 : m_rotation ^ 1) & 7;
    if (!m_handle->SetTransform(transform)) return kLibraryFailed;
    // Set after both library calls succeeded, so a refused size or transform leaves BeginLines
    // free to be called again.
    m_reading = 1;
    m_readWidth = m_widths[static_cast<size_t>(position)];
    m_readHeight = m_heights[static_cast<size_t>(position)];
    m_currentLine = 0;
    return 0;
  });
}

int32_t RavBGDpcd::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine < 0 || m_currentLine >= m_readHeight) return kPastEnd;
    const int32_t top = m_readHeight - m_currentLine - 1;
    if (m_handle->GetBlock(0, top, m_readWidth, top + 1, static_cast<uint8_t*>(destination),
                           RavZDIBStride(m_readWidth, 24)) != 0) {
      return kLibraryFailed;
    }
    // A failed block leaves the counter alone, so the same line can be asked for again.
    ++m_currentLine;
    return 0;
  });
}

// Outside a read this answers 0 and changes nothing. A line equal to the height is accepted, and
// the next ReadLine then answers kPastEnd.
int32_t RavBGDpcd::SeekLine(int32_t line) {
  if (m_open == 0 || m_reading == 0) return 0;
  if (line < 0 || line > m_readHeight) return kBadArgument;
  m_currentLine = line;
  return 0;
}

int32_t RavBGDpcd::GetResolutionCount(int32_t image) {
  return m_open != 0 && image == 0 ? static_cast<int32_t>(m_widths.size()) : 0;
}
