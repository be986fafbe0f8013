// The generators' pass protocol.
#include "RavE/inputs/RavEISGenerate.h"

namespace {

// Runs a pass in the order open, rows, close, leaving the pixels to the virtual PrepareGenerate,
// GenerateLine and EndGenerate. The clipped rectangle and the next row are the pass's shared
// state, so they are written only after the pass lock is opened. The settings key stands apart
// from this sequence, under its own spin lock, and does not wait for an open pass.
constexpr const char* kRavEISGenerateLockLabel = "RavEISGenerate";
constexpr const char* kRavEISGenerateKeyLabel = "RavEISGenerateKey";
constexpr uint16_t kRavEISGenerateDefaultMax = 4095;

}  // namespace

RavEISGenerate::RavEISGenerate() { m_channelMax.SetAll(kRavEISGenerateDefaultMax); }

RavEISGenerate::~RavEISGenerate() = default;

void RavEISGenerate::GetChannelBlack(RavZChannelInfo* out) {
  if (out) out->SetAll(0);
}

void RavEISGenerate::GetChannelInfo(RavZChannelInfo* out) {
  if (out) *out = m_channelMax;
}

void RavEISGenerate::SetChannelInfo(const RavZChannelInfo* maxima) {
  if (maxima) {
    m_channelMax = *maxima;
  } else {
    m_channelMax.SetAll(kRavEISGenerateDefaultMax);
  }
}

int16_t RavEISGenerate::OpenSequentialRead(const RavZRect* rect, RavZProgress* /*progress*/) {
  m_generatorLock.Open(__LINE__, kRavEISGenerateLockLabel);
  ClipRequestRect(&m_genRect, rect, true);
  if (m_genRect.IsEmpty()) {
    m_genRect.Set(0, 0, 0, 0);
    m_generatorLock.Abandon();
    return -1;
  }
  const int16_t st = PrepareGenerate();
  if (st != 0) {
    m_generatorLock.Abandon();
    return st;
  }
  // Rows are counted in image coordinates: a clipped top of 100 makes the first GetLine compute
  // row 100.
  m_genRow = m_genRect.top;
  return 0;
}

int16_t RavEISGenerate::GetLine(void* line) {
  if (!m_generatorLock.IsHeld()) return -1;
  if (line) {
    const int16_t st = GenerateLine(line, m_genRect.left, m_genRow, m_genRect.Width());
    // Returning before the increment keeps m_genRow on the failed row, so the next call computes
    // that row again.
    if (st != 0) return st;
  }
  ++m_genRow;
  return 0;
}

int16_t RavEISGenerate::CloseSequentialRead() {
  if (!m_generatorLock.IsOpenByCaller()) return -1;
  const int16_t st = EndGenerate();
  // EndGenerate has already run under the lock; its failure does not keep the lock held.
  m_generatorLock.Close();
  return st;
}

int16_t RavEISGenerate::AnswerSettingsKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect,
                                          const std::function<void(RavZCacheManKey&)>& build) {
  {
    RavZSemaphoreXSpinLock guard(&m_keyLock, __LINE__, kRavEISGenerateKeyLabel);
    // Testing and building under one guard lets concurrent first callers share a single build.
    if (!m_settingsKeyBuilt) {
      RavZCacheManKey k;
      build(k);
      m_settingsKey = k;
      m_settingsKeyBuilt = true;
    }
    if (key) *key = m_settingsKey;
  }
  if (key2) *key2 = RavZCacheManKey();
  if (rect) rect->Set(0, 0, 0, 0);
  return 0;
}
