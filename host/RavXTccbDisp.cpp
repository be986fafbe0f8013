#include "host/RavXTccbDisp.h"

#include <algorithm>

#include "RavZ/tccb/RavZTccb.h"

namespace {

// A requested band size rounded up to whole tiles (a negative request rounds
// toward zero), kept within 0..512.
int32_t BandSize(int32_t requested, int32_t tile) {
  if (tile <= 0) return 0;
  const int64_t t = tile;
  int64_t q = requested / t;
  if (requested > 0 && requested % t != 0) ++q;
  return static_cast<int32_t>(std::clamp<int64_t>(q * t, 0, RavXTccbDisp::kBatchSize));
}

}  // namespace

RavXTccbDisp::~RavXTccbDisp() { Release(); }

int16_t RavXTccbDisp::Init(HDC dc, const RavZTccb* sample, uint32_t depthRequest, int32_t width, int32_t height,
                           bool workBuffer) {
  if (sample == nullptr) return -1;
  const int32_t tileWidth = sample->GetTileWidth();
  const int32_t tileHeight = sample->GetTileHeight();
  if ((GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT) == 0) return -1;

  ReleaseBuffers();

  uint32_t depth = depthRequest;
  if ((depthRequest & 0x7FFF) == 0) {
    switch (GetDeviceCaps(dc, BITSPIXEL)) {
      case 8:
        depth = 8 | (depthRequest & 0x8000);
        break;
      case 15:
      case 16:
        // Telling a 15-bit from a 16-bit device needs a pixel written to it;
        // the headless screen has none, so 16 serves.
        depth = 16 | (depthRequest & 0x8000);
        break;
      case 32:
        depth = 32;
        break;
      default:
        depth = 24;
        break;
    }
  }
  m_depthWord = depth;
  m_bufferWidth = BandSize(width, tileWidth);
  m_bufferHeight = BandSize(height, tileHeight);
  m_workBuffer = workBuffer;
  InitConverters_stub(m_depthWord);
  m_initialized = true;
  return 0;
}

void RavXTccbDisp::InitConverters_stub(uint32_t /*depthWord*/) {}

void RavXTccbDisp::ReleaseBuffers() { m_initialized = false; }

int16_t RavXTccbDisp::Release() {
  ReleaseBuffers();
  return 0;
}

void RavXTccbDisp::GetBufferSize(int32_t* width, int32_t* height) const {
  if (width != nullptr) *width = m_bufferWidth;
  if (height != nullptr) *height = m_bufferHeight;
}

void RavXTccbDisp::GetBatchSize(int32_t* width, int32_t* height) const {
  if (width != nullptr) *width = kBatchSize;
  if (height != nullptr) *height = kBatchSize;
}

RavXTccbDisp& RavXTccbDispGlobal() {
  static RavXTccbDisp instance;
  return instance;
}
