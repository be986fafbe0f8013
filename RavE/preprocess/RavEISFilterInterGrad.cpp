/*
 * Pushes this stage's option values into a JPEG or TIFF development input when a pass opens and
 * keeps them locked until the matching close. Opening takes the stage lock, then the option lock,
 * then opens the source; closing undoes this in reverse. Each nesting depth of the stage lock has
 * its own slot, so a close unlocks exactly the input that its own open locked.
 */
#include "RavE/preprocess/RavEISFilterInterGrad.h"

#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"

namespace {

constexpr const char* kInterGradLockLabel = ".\\RavEISFilterInterGrad.cpp";

}  // namespace

RavEISFilterInterGrad::~RavEISFilterInterGrad() = default;

int16_t RavEISFilterInterGrad::SetSourceRaw(RavEImageServer* source) {
  if (source && !RavEAsJpeg4Develop(source) && !RavEAsTiff4Develop(source)) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterInterGrad::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_INTERGRAD);
  local.AddFlag(m_firstFlag != 0);
  local.AddInt32(static_cast<uint32_t>(m_option));
  local.AddFlag(m_secondFlag != 0);
  RavEPreAddStageKey(key, key2, rect, local, 0);
  return 0;
}

int16_t RavEISFilterInterGrad::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_gradLock.Open(__LINE__, kInterGradLockLabel);
  const int32_t depth = m_gradLock.GetDepth();
  // The depth already counts this open, so with four slots a fifth nested open is refused before
  // an option is touched.
  if (depth > kMaxDepth) {
    m_gradLock.Abandon();
    return -1;
  }
  Held held;
  RavEImageServer* source = GetSource();
  held.jpeg = RavEAsJpeg4Develop(source);
  held.tiff = held.jpeg ? nullptr : RavEAsTiff4Develop(source);
  if (held.jpeg) {
    held.jpeg->LockOptions();
    held.jpeg->SetSmoothing(m_firstFlag != 0);
    held.jpeg->SetDecode16Option(m_secondFlag != 0);
    held.jpeg->SetOption(m_option);
  } else if (held.tiff) {
    held.tiff->LockOptions();
    held.tiff->SetSmoothing(m_firstFlag != 0);
    held.tiff->SetOption(m_option);
  }
  const int16_t status = RavEImageServerFilter::OpenSequentialRead(rect, progress);
  if (status != 0) {
    if (held.jpeg) held.jpeg->UnlockOptions();
    if (held.tiff) held.tiff->UnlockOptions();
    m_gradLock.Abandon();
    return status;
  }
  // Stored only after success; a failed open has released its locks through the local copy.
  m_held[depth - 1] = held;
  return 0;
}

int16_t RavEISFilterInterGrad::CloseSequentialRead() {
  if (!m_gradLock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilter::CloseSequentialRead();
  // The slot belongs to the depth of the still open pass, so it is used and cleared before the
  // stage lock closes.
  Held& held = m_held[m_gradLock.GetDepth() - 1];
  if (held.jpeg) held.jpeg->UnlockOptions();
  if (held.tiff) held.tiff->UnlockOptions();
  held = Held();
  m_gradLock.Close();
  return status;
}
