// One-source filter: pass-through answers, the pass over the source and the
// open count of the stage lock's owner.
#include "RavE/pipeline/RavEImageServerFilter.h"

#include "RavE/pipeline/RavEImageInfo.h"

namespace {

// Nested opens of one owner a filter keeps track of.
constexpr int32_t kMaxOpenDepth = 64;

}  // namespace

RavEImageServerFilter::~RavEImageServerFilter() = default;

// --- Pass-through answers ------------------------------------------------------------

void RavEImageServerFilter::GetImageRect(RavZRect* out) {
  if (!out) return;
  // During a pass over the source the answer comes from the values recorded at the open; outside
  // it the question goes to the source. The other pass-through answers work the same way.
  if (m_cacheValid) {
    *out = m_cachedImageRect;
  } else if (m_source) {
    m_source->GetImageRect(out);
  } else {
    out->SetEmpty();
  }
}

void RavEImageServerFilter::GetValidRect(RavZRect* out) {
  if (!out) return;
  if (m_cacheValid) {
    *out = m_cachedValidRect;
  } else if (m_source) {
    m_source->GetValidRect(out);
  } else {
    out->SetEmpty();
  }
}

int32_t RavEImageServerFilter::GetPixelFormat() {
  if (m_cacheValid) return m_cachedPixelFormat;
  // Without a source the format is 0, while the two size questions below answer -1, which
  // RenderToTccb rejects as a pixel size.
  return m_source ? m_source->GetPixelFormat() : 0;
}

int32_t RavEImageServerFilter::GetBitsPerPixel() {
  if (m_cacheValid) return m_cachedBitsPerPixel;
  return m_source ? m_source->GetBitsPerPixel() : -1;
}

int32_t RavEImageServerFilter::GetBytesPerPixel() {
  if (m_cacheValid) return m_cachedBytesPerPixel;
  return m_source ? m_source->GetBytesPerPixel() : -1;
}

void RavEImageServerFilter::GetChannelBlack(RavZChannelInfo* out) {
  if (!out) return;
  if (m_cacheValid) {
    *out = m_cachedBlack;
  } else if (m_source) {
    m_source->GetChannelBlack(out);
  } else {
    out->SetAll(0);
  }
}

void RavEImageServerFilter::GetChannelInfo(RavZChannelInfo* out) {
  if (!out) return;
  if (m_cacheValid) {
    *out = m_cachedWhite;
  } else if (m_source) {
    m_source->GetChannelInfo(out);
  } else {
    out->SetAll(0);
  }
}

int32_t RavEImageServerFilter::GetBayerPattern() {
  if (m_cacheValid) return m_cachedBayerPattern;
  return m_source ? m_source->GetBayerPattern() : 0;
}

int32_t RavEImageServerFilter::GetCfaLayout() {
  if (m_cacheValid) return m_cachedCfaLayout;
  // The default without a source is 1, the rectangular layout, as in the base class.
  return m_source ? m_source->GetCfaLayout() : 1;
}

int32_t RavEImageServerFilter::GetSensorArrangement() {
  if (m_cacheValid) return m_cachedSensorArrangement;
  return m_source ? m_source->GetSensorArrangement() : 0;
}

bool RavEImageServerFilter::IsSequentialOnly() {
  if (m_cacheValid) return m_cachedSequentialOnly != 0;
  return m_source ? m_source->IsSequentialOnly() : false;
}

RavEImageInfo* RavEImageServerFilter::GetImageInfo() { return m_source ? m_source->GetImageInfo() : nullptr; }

void RavEImageServerFilter::GetRegionInfo(RavZZoomMapping* out) {
  if (!out) return;
  // A mapping stored on this filter hides the source's. Without either, the base answers from this
  // filter's own reduction.
  if (HasRegionInfo() || !m_source) {
    RavEImageServer::GetRegionInfo(out);
    return;
  }
  m_source->GetRegionInfo(out);
}

// --- Points ----------------------------------------------------------------------------

_RAVZVECTOR2* RavEImageServerFilter::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = point;
  return out;
}

_RAVZVECTOR2* RavEImageServerFilter::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = point;
  return out;
}

int16_t RavEImageServerFilter::MapPointForward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool recursive) {
  if (!out) return -1;
  _RAVZVECTOR2 p = point;
  if (recursive) {
    if (!m_source) return -1;
    // The source maps first and this filter's own step follows. A failure upstream returns before
    // out is written.
    const int16_t st = m_source->MapPointForward(&p, point, true);
    if (st != 0) return st;
  }
  MapPointToOutput(out, p);
  return 0;
}

int16_t RavEImageServerFilter::MapPointBackward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool recursive) {
  if (!out) return -1;
  _RAVZVECTOR2 p = point;
  // The reverse order of MapPointForward: this filter's step is undone first, then the source
  // continues from its result.
  MapPointToSource(&p, point);
  if (recursive) {
    if (!m_source) return -1;
    return m_source->MapPointBackward(out, p, true);
  }
  *out = p;
  return 0;
}

// --- Region, dump, cache key ------------------------------------------------------------

int16_t RavEImageServerFilter::SetValidRegion(const RavERegion* region) {
  // An open pass holds the same lock, so another thread waits here until that pass is closed and
  // the region cannot change under it.
  RavZSemaphoreXSpinCountedLock guard(&m_stageLock, __LINE__, kFilterLockLabel);
  return RavEImageServer::SetValidRegion(region);
}

void RavEImageServerFilter::Dump(RavZString* text) {
  // The source writes first, so the dump runs from the input of the chain down to this stage.
  if (m_source) m_source->Dump(text);
  RavEImageServer::Dump(text);
}

int16_t RavEImageServerFilter::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  RavEImageServer::GetCacheManKey(key, key2, rect);
  if (m_source) m_source->GetCacheManKey(key, key2, rect);
  return -1;
}

int16_t RavEImageServerFilter::GetSourceCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  return m_source ? m_source->GetCacheManKey(key, key2, rect) : -1;
}

RavEImageServerFilter* RavEImageServerFilter::AsFilterOrScan(RavEImageServer* stage) {
  if (!stage) return nullptr;
  const int32_t id = stage->GetClassID();
  // The id range is tested first; the cast then still gives null for a stage in that range that is
  // not built on this class.
  if (id < RAVE_CLASSID_FILTER_FIRST || id > RAVE_CLASSID_SCAN_LAST) return nullptr;
  return dynamic_cast<RavEImageServerFilter*>(stage);
}

RavEImageServer* RavEImageServerFilter::FindUpstream(RavEImageServer* stage, int32_t classId) {
  RavEImageServerFilter* filter = AsFilterOrScan(stage);
  // The guard ends a walk round a chain that loops.
  for (int32_t guard = 0; filter && guard < 100000; ++guard) {
    RavEImageServer* source = filter->GetSource();
    if (!source) return nullptr;
    // The starting stage itself is not compared, and the nearest match wins. The walk ends with
    // null at the first stage that is neither filter nor scan.
    if (source->GetClassID() == classId) return source;
    filter = AsFilterOrScan(source);
  }
  return nullptr;
}

void RavEImageServerFilter::SetMargins(int32_t x, int32_t y) {
  m_marginX = x < 1 ? 0 : x;
  m_marginY = y < 1 ? 0 : y;
}

// --- Source ------------------------------------------------------------------------------

int16_t RavEImageServerFilter::PrepareRegion(int32_t /*marginX*/, int32_t /*marginY*/) {
  // The base ignores the margins and clears the source's valid region. OpenSequentialRead calls
  // this before it opens the source.
  return m_source ? m_source->SetValidRegion(nullptr) : -1;
}

void RavEImageServerFilter::GetRequestRect(RavZRect* out) {
  if (out) *out = m_requestRect;
}

int16_t RavEImageServerFilter::SetSourceRaw(RavEImageServer* source) {
  m_source = source;
  return 0;
}

int16_t RavEImageServerFilter::SetSource(const RavZObjContainer<RavEImageServer>& container) {
  // The local copy holds the source while SetSourceRaw runs; the member container changes only
  // when the source was accepted.
  RavZObjContainer<RavEImageServer> held(container);
  const int16_t st = SetSourceRaw(held.GetObject());
  if (st == 0) m_sourceContainer = held;
  return st;
}

int16_t RavEImageServerFilter::GetSourceContainer(RavZObjContainer<RavEImageServer>* out) {
  // A source set through SetSourceRaw alone has no container to hand out, so the answer is -1.
  if (!out || !m_source || !m_sourceContainer) return -1;
  *out = m_sourceContainer;
  return 0;
}

bool RavEImageServerFilter::IsPassCanceled() { return m_progressParent && m_progressParent->IsCanceled(); }

bool RavEImageServerFilter::IsOpenByCaller() const {
  // The depth test matters because SetValidRegion also takes this lock without opening a pass.
  return m_stageLock.IsHeld() && m_stageLock.GetOwner() == RavZSemaphoreXThreadId() && m_openDepth > 0;
}

// --- Pass ----------------------------------------------------------------------------------

int16_t RavEImageServerFilter::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!m_source) return -1;
  // Blocks while another thread has a pass open. On success the lock stays held until the matching
  // CloseSequentialRead; every failure below must unlock it.
  m_stageLock.Lock(__LINE__, kFilterLockLabel);
  // Each nested open takes one bit of m_sourceOpenBits, so the depth has to be bounded.
  if (m_openDepth >= kMaxOpenDepth) {
    m_stageLock.Unlock();
    return -1;
  }
  m_progressParent = progress;
  PrepareRegion(m_marginX, m_marginY);
  ClipRequestRect(&m_requestRect, rect, false);
  RavZRect sourceImage;
  m_source->GetImageRect(&sourceImage);
  // The request itself stays unclipped; only the part on the source is read. GetLine uses the
  // difference between the two rectangles to place the pixels.
  m_sourceRect = m_requestRect & sourceImage;
  if (m_sourceRect.IsEmpty()) {
    // Nothing of the request lies on the source: no source pass.
    m_sourceRect.SetEmpty();
    m_currentLine = m_requestRect.top;
    // A 0 bit records that this level opened no source pass. The open still succeeds, and GetLine
    // then counts lines without touching the buffer.
    m_sourceOpenBits <<= 1;
    ++m_openDepth;
    return 0;
  }
  const int16_t st = m_source->OpenSequentialRead(&m_sourceRect, progress);
  if (st != 0) {
    if (m_openDepth == 0) m_progressParent = nullptr;
    m_stageLock.Unlock();
    return st;
  }
  // Cleared first, or a nested open would copy the old recorded values back onto themselves
  // instead of asking the source.
  m_cacheValid = 0;
  // The qualified calls bypass overrides, so the recorded values describe the source and not what
  // a derived filter turns them into.
  m_cachedSensorArrangement = RavEImageServerFilter::GetSensorArrangement();
  m_cachedCfaLayout = RavEImageServerFilter::GetCfaLayout();
  m_cachedBayerPattern = RavEImageServerFilter::GetBayerPattern();
  RavEImageServerFilter::GetImageRect(&m_cachedImageRect);
  RavEImageServerFilter::GetValidRect(&m_cachedValidRect);
  m_cachedBitsPerPixel = RavEImageServerFilter::GetBitsPerPixel();
  m_cachedBytesPerPixel = RavEImageServerFilter::GetBytesPerPixel();
  m_cachedPixelFormat = RavEImageServerFilter::GetPixelFormat();
  RavEImageServerFilter::GetChannelInfo(&m_cachedWhite);
  RavEImageServerFilter::GetChannelBlack(&m_cachedBlack);
  m_cachedSequentialOnly = RavEImageServerFilter::IsSequentialOnly() ? 1 : 0;
  m_currentLine = m_requestRect.top;
  m_cacheValid = 1;
  // An outer pass on the source followed by a nested one beside it gives binary 10: the nested
  // close reads 0, the outer one then reads 1.
  m_sourceOpenBits = (m_sourceOpenBits << 1) | 1;
  ++m_openDepth;
  return 0;
}

int16_t RavEImageServerFilter::GetLine(void* line) {
  if (!m_source) return -1;
  // Lines above or below the source are counted and leave the buffer as it was. With a request
  // from line -5 and a source from 0, the first five calls end here.
  if (m_currentLine < m_sourceRect.top || m_currentLine >= m_sourceRect.bottom) {
    ++m_currentLine;
    return 0;
  }
  int16_t st = 0;
  if (line) {
    // With the request starting at -10, the source at 0 and 3 bytes per pixel, the source writes
    // from byte 30 on; the bytes before that are not filled.
    const int64_t offset = static_cast<int64_t>(m_cachedBytesPerPixel) * (m_sourceRect.left - m_requestRect.left);
    st = m_source->GetLine(static_cast<uint8_t*>(line) + offset);
  } else {
    // The source must skip the line as well, or its position would fall behind this filter's.
    st = m_source->GetLine(nullptr);
  }
  if (st == 0) ++m_currentLine;
  return st;
}

int16_t RavEImageServerFilter::CloseSequentialRead() {
  if (!m_source) return -1;
  // Only the thread that opened a pass closes it.
  if (!IsOpenByCaller()) return -1;
  int16_t st = 0;
  // The source is closed only when this level opened it. Its failure is returned, but this
  // filter's own state is unwound all the same.
  if (m_sourceOpenBits & 1) st = m_source->CloseSequentialRead();
  m_sourceOpenBits >>= 1;
  // The recorded answers and the progress last until the outermost pass closes.
  if (--m_openDepth == 0) {
    m_progressParent = nullptr;
    m_cacheValid = 0;
  }
  // Released last, after the pass state is updated, once for each successful open.
  m_stageLock.Unlock();
  return st;
}
