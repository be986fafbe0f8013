/*
 * Reads FlashPix images through the process-wide toolkit, which the first decoder constructed
 * tries to set up under a shared lock. Open obtains the storage and image handles and the full
 * size, then ParseHeader derives the smaller sizes from it. BeginLines picks one size and decides
 * whether ReadLine asks the toolkit for each line or copies from a buffer filled in advance. Reset
 * drops handles, sizes and buffers together, so a failed Open leaves nothing behind.
 */
#include "RavBG3/RavBGDfpx.h"

#include <cstring>
#include <mutex>

#include "RavBG3/RavBGImageLimits.h"

using namespace RavBGStatus;

namespace {

constexpr int32_t kToolkitMemory = 8000000;

// Shared by every decoder and guarded by lock. attemptedByDecoder is set once and never cleared,
// so later decoders do not repeat the set-up, even after it failed.
struct FlashPixState {
  std::mutex lock;
  bool initialised = false;
  bool attemptedByDecoder = false;
};

// The function-local static is built on first use, so callers do not depend on the initialisation
// order of other globals.
FlashPixState& State() {
  static FlashPixState state;
  return state;
}

}  // namespace

int32_t RavBGFlashPixInit(int32_t memoryBytes) {
  return RavBGGuard(kException, [&]() -> int32_t {
    std::lock_guard<std::mutex> hold(State().lock);
    if (State().initialised) return 0;
    if (RavBFpxGetToolkit().Initialise(memoryBytes) != 0) return kLibraryFailed;
    // Set only after success, so a later explicit call tries again after a refusal.
    State().initialised = true;
    return 0;
  });
}

int32_t RavBGFlashPixTerm() {
  return RavBGGuard(kException, [&]() -> int32_t {
    std::lock_guard<std::mutex> hold(State().lock);
    if (State().initialised) RavBFpxGetToolkit().Terminate();
    State().initialised = false;
    return 0;
  });
}

RavBGDfpx::RavBGDfpx(const char* path) {
  bool attempt = false;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    attempt = !State().attemptedByDecoder;
    State().attemptedByDecoder = true;
  }
  // Runs after the block above has released the lock: RavBGFlashPixInit takes the same
  // non-recursive mutex and would deadlock otherwise.
  if (attempt) RavBGFlashPixInit(kToolkitMemory);
  if (path != nullptr) m_path = path;
  Reset();
}

RavBGDfpx::~RavBGDfpx() {
  // An exception must not leave a destructor, since that would end the process.
  try {
    if (m_open != 0) Close();
    Reset();
  } catch (...) {
  }
}

// m_widths is filled only by ParseHeader, so callers check m_open before relying on the answer.
int32_t RavBGDfpx::Resolve(int32_t selector) const {
  return RavBGPickSize(m_widths, selector, m_defaultPosition);
}

int32_t RavBGDfpx::ParseHeader() {
  int32_t levels = 0;
  if (RavBFpxGetToolkit().GetResolutionInfo(m_image, &levels) != 0) return kLibraryFailed;
  // Halving stops once a side reaches 0: more levels than that are dropped.
  int32_t count = levels < 1 ? 1 : levels;
  // The level count is held to 1 to 32, so entry 0, the full size, always exists.
  if (count > 32) count = 32;
  m_widths.assign(static_cast<size_t>(count), 0);
  m_heights.assign(static_cast<size_t>(count), 0);
  m_widths[0] = m_fullWidth;
  m_heights[0] = m_fullHeight;
  // Each level is half the one before, rounded down: 1000 x 600 gives 500 x 300, then 250 x 150,
  // and a width of 125 gives 62.
  for (size_t i = 1; i < m_widths.size(); ++i) {
    m_widths[i] = m_widths[i - 1] / 2;
    m_heights[i] = m_heights[i - 1] / 2;
  }
  m_defaultPosition = 0;
  m_readWidth = m_fullWidth;
  m_readHeight = m_fullHeight;
  return 0;
}

int32_t RavBGDfpx::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    {
      std::lock_guard<std::mutex> hold(State().lock);
      if (m_path.empty() || !State().attemptedByDecoder) return kNoSource;
    }
    if (m_open != 0) return kAlreadyOpen;
    Reset();
    try {
      RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
      if (toolkit.OpenImage(m_path.c_str(), &m_storage, &m_image) != 0) {
        Reset();
        return -1;
      }
      if (toolkit.GetImageSize(m_image, &m_fullWidth, &m_fullHeight) != 0 || m_fullWidth < 1 || m_fullHeight < 1) {
        Reset();
        return kCannotOpen;
      }
      const int32_t status = ParseHeader();
      if (status != 0) {
        Reset();
        return status;
      }
    } catch (...) {
      Reset();
      return kException;
    }
    // Set last, so the core counts as open only once the handles and sizes are all in place.
    m_open = 1;
    return 0;
  });
}

uint8_t RavBGDfpx::Probe() {
  return static_cast<uint8_t>(RavBGGuard(0, [&]() -> int32_t {
    if (m_path.empty()) return 0;
    // Local handles keep the probe apart from an image this core may already have open. Whatever
    // handle was returned is closed, even when the open was refused.
    RavBFpxHandle storage = 0;
    RavBFpxHandle image = 0;
    RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
    const bool accepted = toolkit.OpenImage(m_path.c_str(), &storage, &image) == 0;
    if (image != 0) toolkit.CloseImage(image);
    if (storage != 0) toolkit.CloseStorage(storage);
    return accepted ? 1 : 0;
  }));
}

// Closes the image before the storage it was opened with. Zeroed handles make a repeated call
// harmless, as when the destructor runs it after Close.
void RavBGDfpx::Reset() {
  RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
  if (m_image != 0) toolkit.CloseImage(m_image);
  if (m_storage != 0) toolkit.CloseStorage(m_storage);
  m_image = m_storage = 0;
  m_widths.clear();
  m_heights.clear();
  m_fullWidth = m_fullHeight = 0;
  ReleaseBuffers();
  m_open = 0;
}

void RavBGDfpx::ReleaseBuffers() {
  std::vector<uint8_t>().swap(m_whole);
  m_reading = 0;
  m_direct = 0;
  m_readWidth = m_readHeight = 0;
  m_currentLine = 0;
}

int32_t RavBGDfpx::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (image != 0) return kBadArgument;
  const int32_t position = Resolve(resolution);
  if (position < 0) return kBadArgument;
  const int32_t w = m_widths[static_cast<size_t>(position)];
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, w, m_heights[static_cast<size_t>(position)], 4 * w,
                           32, 3);
}

int32_t RavBGDfpx::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  // A closed core has no sizes to resolve against, so only selectors below -3 are refused then and
  // the other questions can still be answered.
  if (image != 0 || resolution < -3 || (m_open != 0 && Resolve(resolution) < 0)) return kBadArgument;
  if (property == 1) {
    if (out == nullptr) return kBadArgument;
    // Red, green and blue masks; out must have room for 12 bytes.
    const uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::memcpy(out, masks, sizeof masks);
    return 0;
  }
  return RavBGAnswerNames(property, out, item, "fpx", "FlashPix[*.fpx]");
}

int32_t RavBGDfpx::BeginLines(int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (m_reading != 0) return kAlreadyReading;
  if (image != 0) return kBadArgument;
  const int32_t position = Resolve(resolution);
  if (position < 0) return kBadArgument;
  try {
    // Must come before the sizes are set, because it zeroes m_readWidth and m_readHeight.
    ReleaseBuffers();
    m_readWidth = m_widths[static_cast<size_t>(position)];
    m_readHeight = m_heights[static_cast<size_t>(position)];
    // Any size but the default is read whole here. Level 1 of a 1000 x 600 image takes 4 * 500 *
    // 300 = 600000 bytes, and the limit is checked before that allocation.
    if (position != m_defaultPosition) {
      if (!RavBGImageAllowed(m_readWidth, m_readHeight, 4)) {
        ReleaseBuffers();
        return -1;
      }
      m_whole.assign(4 * static_cast<size_t>(m_readWidth) * static_cast<size_t>(m_readHeight), 0);
      if (RavBFpxGetToolkit().ReadImage(m_image, m_readWidth, m_readHeight, m_whole.data(), 4 * m_readWidth) != 0) {
        ReleaseBuffers();
        return kLibraryFailed;
      }
    } else {
      // The default position is the full size, which ReadLine fetches one line at a time without a
      // whole-image buffer.
      m_direct = 1;
    }
    m_currentLine = 0;
    m_reading = 1;
    return 0;
  } catch (...) {
    ReleaseBuffers();
    return kException;
  }
}

int32_t RavBGDfpx::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine < 0 || m_currentLine >= m_readHeight) return kPastEnd;
    const size_t bytes = 4 * static_cast<size_t>(m_readWidth);
    if (m_direct != 0) {
      if (RavBFpxGetToolkit().ReadLine(m_image, m_currentLine, static_cast<uint8_t*>(destination),
                                       static_cast<int32_t>(bytes)) != 0) {
        return kLibraryFailed;
      }
    } else {
      std::memcpy(destination, m_whole.data() + bytes * static_cast<size_t>(m_currentLine), bytes);
    }
    // Advances only after success, so a failed toolkit read leaves the same line current.
    ++m_currentLine;
    return 0;
  });
}

int32_t RavBGDfpx::SeekLine(int32_t line) { return SeekWithin(line, m_readHeight); }

int32_t RavBGDfpx::GetResolutionCount(int32_t image) {
  if (m_open == 0) return kNotOpen;
  if (image != 0) return kBadArgument;
  return static_cast<int32_t>(m_widths.size());
}
