// Zoom and transfer between tiled images: a rectangle of one tiled image is
// scaled into another by driving the line-stream zoom over a sequential
// reader of the source and a sequential writer of the destination.
//
// StretchTransferEx scales through a zoom mapping (one scale, an offset) into
// a destination rectangle and composites with a write mode chosen from the
// composition code; reductions of 32-bit images may run in horizontal bands
// on the thread service, each band on its own copy of the source and of the
// destination, so that only the calling thread writes the destination and
// the result equals the single pass.  StretchTransfer scales one rectangle
// onto another of any size between two images of the same pixel size.
// Mappings and interpolation types the zoom does not handle go to the plain
// tiled-image scaling.
#pragma once

#include <atomic>
#include <cstdint>

#include "fastdevelop/RavFZoom.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZThreadService.h"

class RavZTccb;
class RavZTccbSequential;
class RavZZoomMapping;
class RavZProgress;

// One transfer: the source, its sequential reader and the zoom over it.
class RavFTccbZoomContext {
 public:
  RavFTccbZoomContext() = default;
  RavFTccbZoomContext(const RavFTccbZoomContext&) = delete;
  RavFTccbZoomContext& operator=(const RavFTccbZoomContext&) = delete;
  ~RavFTccbZoomContext() { Close(); }

  // Opens the zoom for the destination rectangle through the mapping: the
  // source window is the unmapped rectangle widened by a margin (1 for types
  // 2 and 4, else 3).  False when open already or anything fails.
  bool OpenMapped(RavZTccb* source, const RavZRect& destination, const RavZZoomMapping* mapping, int32_t type,
                  int32_t composition);
  // Opens the zoom from a source rectangle to a destination rectangle; the
  // zoom takes its factors from the two sizes.
  bool OpenRects(RavZTccb* source, const RavZRect& sourceRect, const RavZRect& destination, int32_t type);
  void Close();
  // The zoom's source: the reader's next line, or -10409 when it has none.
  static int16_t ReadSourceLine(void* context, void* line);

  bool IsOpen() const { return m_open; }
  RavFZoom& GetZoom() { return m_zoom; }
  const _RAVFAREAPARAM& GetParam() const { return m_param; }
  int32_t GetComposition() const { return m_composition; }

 private:
  bool OpenWindow(RavZTccb* source, const RavZRect& window, int32_t bitsPerPixel);

  RavZTccb* m_source = nullptr;
  RavZTccbSequential* m_reader = nullptr;
  RavFZoom m_zoom;
  bool m_open = false;
  int32_t m_initInfo[2] = {0, 0};
  _RAVFIMAGEINFO m_info{};
  _RAVFAREAPARAM m_param{};
  int32_t m_lineBytes = 0;
  int32_t m_composition = 2;
};

// The plain tiled-image scaling that takes every transfer the zoom does not
// handle (same arguments as RavZTccbStretchTransfer).
using RavFPlainStretchFunc = int16_t (*)(RavZTccb* source, RavZTccb* destination, const RavZRect& destinationRect,
                                         const RavZZoomMapping* mapping, int32_t composition, int32_t type,
                                         void* blendObject, RavZProgress* progress);
// Band callback of StretchTransfer: (user value, band, whole destination).
using RavFBandFunc = int16_t (*)(void* user, const RavZRect& band, const RavZRect& destination);

class RavFTccbZoom {
 public:
  // One band of a threaded transfer, with its own copies of the source and
  // of the destination.
  class RavFTccbZoomThreadJob {
   public:
    RavFTccbZoomThreadJob() = default;
    RavFTccbZoomThreadJob(const RavFTccbZoomThreadJob&) = delete;
    RavFTccbZoomThreadJob& operator=(const RavFTccbZoomThreadJob&) = delete;
    // Waits for a band still running, then releases both copies.
    ~RavFTccbZoomThreadJob();

    // Makes the copies; false when either cannot be made.
    bool Setup(RavZTccb* source, RavZTccb* destination, const RavZRect& band, const RavZZoomMapping* mapping,
               int32_t composition, int32_t type, void* blendObject, RavZProgress* progress);
    // The band on a worker: into the job's own destination copy.
    static int16_t Run(void* job, int32_t argument);
    // Waits until a queued band has run or was taken back; its status, 0 for
    // a band that never ran on a worker.
    int16_t Wait();

    RavZThreadServiceJobContainer m_job;
    RavZTccb* m_source = nullptr;
    RavZTccb* m_target = nullptr;
    RavZRect m_band;
    const RavZZoomMapping* m_mapping = nullptr;
    int32_t m_composition = 0;
    int32_t m_type = 2;
    void* m_blendObject = nullptr;
    RavZProgress* m_progress = nullptr;
  };

  // Scales through the mapping into rect of the destination, compositing by
  // the composition code; 0, 1 (cancelled), -10402 (not 32-bit pixels),
  // -10409, -10003 (a line or the bands cannot be allocated) or a status of
  // the tiled images.  With threaded set and a thread service running,
  // reductions of at least 50 x 50 run in bands.
  static int16_t StretchTransferEx(RavZTccb* source, RavZTccb* destination, const RavZRect& rect,
                                   const RavZZoomMapping* mapping, int32_t composition, int32_t type, void* blendObject,
                                   RavZProgress* progress, uint8_t threaded);
  // Scales sourceRect onto destRect (same pixel size in both images); the
  // band callback hears of every 32 lines once the writer is 64 lines past
  // them.  True on success; the status through status when given.
  static bool StretchTransfer(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                              const RavZRect& destRect, int32_t type, void* user, RavFBandFunc band, int16_t* status);
  // One rectangle in one pass.
  static int16_t TransferBand(RavZTccb* source, RavZTccb* destination, const RavZRect& rect,
                              const RavZZoomMapping* mapping, int32_t composition, int32_t type, void* blendObject,
                              RavZProgress* progress);
  // The writer's mode for a composition code and blend object.
  static int32_t WriteMode(int32_t composition, const void* blendObject);

  // Test seam: replaces the plain scaling (null restores
  // RavZTccbStretchTransfer).
  static void SetPlainStretchForTest(RavFPlainStretchFunc function);
};

// What the transfers did, for tests: the zoom mode and write mode last used,
// the bands of the last banded transfer (0: single pass) and a hook called at
// the start of every band with its rectangle, whose non-zero answer fails it.
struct RavFTccbZoomTrace {
  std::atomic<int32_t> zoomMode{-1};
  std::atomic<int32_t> writeMode{-1};
  int32_t bandCount = 0;
  int32_t bandHeights[64] = {};
  int16_t (*bandHook)(const RavZRect& band) = nullptr;
};
RavFTccbZoomTrace& RavFTccbZoomTraceForTest();
