/*
 * Serves each pass from its own clone of an image rendered in the master. Opening renders and
 * clones under the master's render lock, then attaches a line reader to the clone; GetLine touches
 * only that reader and the progress, and closing undoes both. The pass lock spans open to close,
 * so the pass members belong to one pass at a time.
 */
#include "RavE/pipeline/RavEISFilterMultiplexer.h"

#include <new>

#include "RavZ/tccb/RavZTccb.h"

RavEISFilterMultiplexer::RavEISFilterMultiplexer() = default;

RavEISFilterMultiplexer::~RavEISFilterMultiplexer() {
  if (m_passAccess.IsOpen()) m_passAccess.Close(nullptr);
  m_passImage.SetObject(nullptr);
}

int16_t RavEISFilterMultiplexer::CreateClone(RavZObjContainer<RavEImageServer>* out) {
  if (!out) return -1;
  // Forwarding to the master keeps the structure one level deep: no clone ever has another clone
  // as its master.
  if (RavEISFilterMultiplexer* master = m_master.GetObject()) return master->CreateClone(out);
  auto* clone = new (std::nothrow) RavEISFilterMultiplexer();
  if (!clone) return -1;
  // Owns the clone from here on, so the early return below frees it.
  RavZObjContainer<RavEImageServer> holder(clone);
  clone->m_master.SetObject(this);
  RavZObjContainer<RavEImageServer> source;
  int16_t status = GetSourceContainer(&source);
  if (status == 0) status = clone->SetSource(source);
  if (status != 0) return status;  // the holder releases the clone
  *out = holder;
  return 0;
}

int16_t RavEISFilterMultiplexer::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_muxLock.Open(__LINE__, kMuxLockLabel);
  RavZRect R;
  ClipRequestRect(&R, rect, true);
  int16_t status = CreateProgressDivide(progress, R.Height());
  RavEISFilterMultiplexer* master = m_master.GetObject() ? m_master.GetObject() : this;
  if (status == 0) {
    // Held until the image is cloned and released, so passes of other clones cannot render into
    // the master in between.
    RavZSemaphoreXSpinCountedLock render(&master->m_renderLock, __LINE__, kMuxLockLabel);
    status = master->RenderToTccb(&R, GetChildProgress() ? GetChildProgress() : progress, nullptr);
    if (status == 0) {
      RavZTccb* image = master->GetTccb();
      RavZTccb* clone = image ? image->Clone(-1, 0, nullptr) : nullptr;
      if (clone)
        m_passImage.SetObject(clone);
      else
        status = -1;
      // Pairs with the successful render, so it runs even when cloning failed.
      master->ReleaseRenderedTccb();
    }
  }
  if (status == 0) status = m_passAccess.Open(m_passImage.GetObject(), 1, false, &R);
  if (status != 0) {
    // The reader works on the pass image, so it is closed before the image is dropped.
    if (m_passAccess.IsOpen()) m_passAccess.Close(nullptr);
    m_passImage.SetObject(nullptr);
    m_muxLock.Abandon();
    ReleaseProgress();
    return status;
  }
  m_passLines = 0;
  return 0;
}

int16_t RavEISFilterMultiplexer::GetLine(void* line) {
  // The pass may have been opened on another thread: a pipeline-thread
  // stage opens its source on the consumer's thread and pulls the lines on
  // its own (closing stays the opener's).
  if (!m_passImage.GetObject() || !m_muxLock.IsHeld()) return -1;
  const int16_t status = m_passAccess.GetLine(line);
  if (status != 0) return status;
  // Counts from zero: a pass of 10 rows reports 0 to 9.
  return StepProgress(m_passLines++);
}

int16_t RavEISFilterMultiplexer::CloseSequentialRead() {
  if (!m_muxLock.IsOpenByCaller()) return -1;
  int16_t status = -1;
  if (m_passImage.GetObject()) {
    status = m_passAccess.Close(nullptr);
    ReleaseProgress();
    m_passImage.SetObject(nullptr);
  }
  m_muxLock.Close();
  return status;
}
