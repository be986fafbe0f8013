// The base of every stage with exactly one upstream source: colour, geometry
// and detail filters, development stages, caches, thread stages, the front
// and back ends.
//
// The filter holds its source alive, serialises passes with its stage lock,
// turns a request rectangle into a source rectangle (the request intersected
// with the source's image rectangle), delivers the source's lines at the
// right horizontal offset and answers the attribute questions by passing
// them to the source, from values cached at open time while a pass runs.  A
// derived filter that changes geometry or format overrides only the answers
// it changes.  Lines and columns of a request outside the source are left
// untouched: filling them is the consumer's decision.
//
// Passes: the stage lock is held by the opening thread from a successful
// open to its close.  The lock is recursive, so an owner may open again;
// the filter counts the opens of its owner, and a close by a thread that has
// no pass open answers -1 and touches nothing.  Locks are taken from the
// chain's end towards its input.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavEImageServerFilter : public RavEImageServer {
 public:
  RavEImageServerFilter() = default;
  ~RavEImageServerFilter() override;

  // --- Operations of the stage base ----------------------------------------
  void GetImageRect(RavZRect* out) override;
  void GetValidRect(RavZRect* out) override;
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetBytesPerPixel() override;
  void GetChannelBlack(RavZChannelInfo* out) override;
  void GetChannelInfo(RavZChannelInfo* out) override;
  int32_t GetBayerPattern() override;
  int32_t GetCfaLayout() override;
  int32_t GetSensorArrangement() override;
  bool IsSequentialOnly() override;
  // Always the source's image information (null without source).
  RavEImageInfo* GetImageInfo() override;
  void GetRegionInfo(RavZZoomMapping* out) override;
  int16_t MapPointForward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool recursive) override;
  int16_t MapPointBackward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool recursive) override;
  // The base behaviour under the stage lock.
  int16_t SetValidRegion(const RavERegion* region) override;
  // The source's dump first, then this stage's line.
  void Dump(RavZString* text) override;
  // The base operation and the source's; -1 (a filter that adds nothing to
  // the key makes the chain uncacheable).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;

  // --- Operations added, in table order ------------------------------------
  virtual int32_t GetCurrentLine() { return m_currentLine; }
  // Clears the source's valid region before the source is opened; -1
  // without source.
  virtual int16_t PrepareRegion(int32_t marginX, int32_t marginY);
  virtual void GetRequestRect(RavZRect* out);
  // Stores the source (not held).  0.
  virtual int16_t SetSourceRaw(RavEImageServer* source);
  // SetSourceRaw with the container's stage; on success the source is held.
  virtual int16_t SetSource(const RavZObjContainer<RavEImageServer>& container);
  virtual RavEImageServer* GetSource() { return m_source; }
  // -1 when out is null or no source is held.
  virtual int16_t GetSourceContainer(RavZObjContainer<RavEImageServer>* out);
  // One point through this stage alone; the base copies it.  Returns out.
  virtual _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point);
  virtual _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point);

  // --- Non-virtual ---------------------------------------------------------
  // The source's cache key (-1 without source); derived filters call it
  // first and then add their own values.
  int16_t GetSourceCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect);
  // The stage as a filter when its class id lies in 3000..5999, else null.
  static RavEImageServerFilter* AsFilterOrScan(RavEImageServer* stage);
  // The nearest stage of class classId below stage, walking the sources
  // while they are filters or scans (AsFilterOrScan); null without one.
  static RavEImageServer* FindUpstream(RavEImageServer* stage, int32_t classId);
  // Values below 1 are stored as 0.
  void SetMargins(int32_t x, int32_t y);
  int32_t GetMarginX() const { return m_marginX; }
  int32_t GetMarginY() const { return m_marginY; }
  // The filter's own pass-through answers (cached while open, else the
  // source's), whatever a derived class answers.
  int32_t GetSourcePixelFormat() { return RavEImageServerFilter::GetPixelFormat(); }
  int32_t GetSourceBitsPerPixel() { return RavEImageServerFilter::GetBitsPerPixel(); }
  int32_t GetSourceBytesPerPixel() { return RavEImageServerFilter::GetBytesPerPixel(); }
  void GetSourceImageRect(RavZRect* out) { RavEImageServerFilter::GetImageRect(out); }
  void GetSourceValidRect(RavZRect* out) { RavEImageServerFilter::GetValidRect(out); }
  void GetSourceChannelBlack(RavZChannelInfo* out) { RavEImageServerFilter::GetChannelBlack(out); }
  void GetSourceChannelInfo(RavZChannelInfo* out) { RavEImageServerFilter::GetChannelInfo(out); }
  int32_t GetSourceBayerPattern() { return RavEImageServerFilter::GetBayerPattern(); }
  RavEImageInfo* GetSourceImageInfo() { return RavEImageServerFilter::GetImageInfo(); }
  void GetSourceRegionInfo(RavZZoomMapping* out) { RavEImageServerFilter::GetRegionInfo(out); }
  // Whether the user cancelled through the progress given to the open pass
  // (false without one).
  bool IsPassCanceled();
  // The progress given to the open pass (null when none).
  RavZProgress* GetProgressParent() const { return m_progressParent; }
  // The source rectangle of the current (or last) pass.
  const RavZRect& GetSourceRect() const { return m_sourceRect; }
  // Whether the calling thread has a pass open on this filter.
  bool IsOpenByCaller() const;

 protected:
  // The lock label the filter base records for its own stage lock.  Derived
  // stages record their own file-local labels, which this name must not hide.
  static constexpr const char* kFilterLockLabel = ".\\RavEImageServer";

  RavZRect m_requestRect;
  RavZRect m_sourceRect;
  RavZObjContainer<RavEImageServer> m_sourceContainer;
  int32_t m_currentLine = 0;
  int32_t m_marginX = 0;
  int32_t m_marginY = 0;
  RavZSemaphoreXSpin m_stageLock;
  RavZProgress* m_progressParent = nullptr;
  // Source answers cached at open.
  int32_t m_cachedSensorArrangement = 0;
  int32_t m_cachedCfaLayout = 1;
  int32_t m_cachedBayerPattern = 0;
  RavZRect m_cachedImageRect;
  RavZRect m_cachedValidRect;
  int32_t m_cachedBitsPerPixel = -1;
  int32_t m_cachedBytesPerPixel = -1;
  int32_t m_cachedPixelFormat = 0;
  RavZChannelInfo m_cachedWhite{};
  RavZChannelInfo m_cachedBlack{};
  uint8_t m_cachedSequentialOnly = 0;
  RavEImageServer* m_source = nullptr;
  uint8_t m_cacheValid = 0;

 private:
  // Opens of the lock's owner still to be closed, and for each (one bit per
  // level, innermost lowest) whether it opened a source pass.
  int32_t m_openDepth = 0;
  uint64_t m_sourceOpenBits = 0;
};
