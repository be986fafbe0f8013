/*
 * Scales a rectangle of one tiled image into another by pulling lines through a zoom: the writer's
 * loop asks the zoom for a line, and the zoom calls back into RavFTccbZoomContext for source lines
 * from a sequential reader. StretchTransferEx either hands the work to the plain scaling, runs
 * TransferBand once, or splits the rectangle into bands shared between the thread service and the
 * calling thread. Worker bands write into cloned destinations, and the calling thread copies them
 * into place after waiting. Writers must be closed before a result counts, since closing can still
 * write and fail. The test trace is one process-wide object that workers also touch.
 */
#include "fastdevelop/RavFTccbZoom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbCopyRect.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZTccbTransfer.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr int16_t kErrLine = RAVZ_ST_TCCB_SEQUENTIAL;
constexpr int16_t kErrMemory = RAVZ_ST_ALLOC;

std::atomic<RavFPlainStretchFunc> g_plainStretch{nullptr};

// A null pointer stands for the default, so resetting the seam needs no knowledge of the default
// function.
RavFPlainStretchFunc PlainStretch() {
  RavFPlainStretchFunc f = g_plainStretch.load(std::memory_order_acquire);
  return f ? f : &RavZTccbStretchTransfer;
}

// Zoom mode for an interpolation type (point sampling only when scaling one
// rectangle onto another).
int32_t ZoomMode(int32_t type, bool rects) {
  // Type 0 without rects falls through to the alpha mode; StretchTransferEx sends that type to the
  // plain scaling before it gets here.
  if (type == 2) return RAVF_ZOOM_MODE_ALPHA_BILINEAR;
  if (type == 4) return RAVF_ZOOM_MODE_KEEP4TH;
  if (rects && type == 0) return RAVF_ZOOM_MODE_POINT;
  return RAVF_ZOOM_MODE_ALPHA;
}

// Converting a double that is NaN or out of range to int32_t is undefined behaviour, so OpenMapped
// calls this before its casts.
bool FitsRect(double l, double t, double r, double b) {
  auto ok = [](double v) { return std::isfinite(v) && v >= INT32_MIN && v <= INT32_MAX; };
  return ok(l) && ok(t) && ok(r) && ok(b);
}

}  // namespace

RavFTccbZoomTrace& RavFTccbZoomTraceForTest() {
  // The mode fields are atomic because bands on several threads store them; the band count and
  // heights are written by the thread that splits the transfer.
  static RavFTccbZoomTrace trace;
  return trace;
}

void RavFTccbZoom::SetPlainStretchForTest(RavFPlainStretchFunc function) {
  g_plainStretch.store(function, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The transfer context.

bool RavFTccbZoomContext::OpenWindow(RavZTccb* source, const RavZRect& window, int32_t bitsPerPixel) {
  m_info = _RAVFIMAGEINFO{};
  m_info.width = m_info.refWidth = window.Width();
  m_info.height = m_info.refHeight = window.Height();
  m_info.pixelFormat = bitsPerPixel;
  m_reader = source->OpenSequential(window, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
  if (!m_reader) return false;
  RavFTccbZoomTraceForTest().zoomMode.store(m_param.mode, std::memory_order_relaxed);
  // When the zoom does not open, the reader has to be closed right here: m_source is still unset,
  // and Close() gives a reader back only when both pointers are set.
  if (m_zoom.Open(&m_info, nullptr, &RavFTccbZoomContext::ReadSourceLine, &m_param) != 0) {
    source->CloseSequential(m_reader);
    m_reader = nullptr;
    return false;
  }
  m_source = source;
  m_open = true;
  m_lineBytes = bitsPerPixel / 8 * window.Width();
  return true;
}

bool RavFTccbZoomContext::OpenMapped(RavZTccb* source, const RavZRect& destination, const RavZZoomMapping* mapping,
                                     int32_t type, int32_t composition) {
  // Refuses a second open on the same context, and a scale of zero or less, because the step below
  // is its reciprocal.
  if (m_open || m_reader || !source || !mapping || mapping->GetScale() <= 0.0) return false;
  m_composition = composition;
  const int32_t bits = source->GetBytesPerPixel() * 8;
  const double step = 1.0 / mapping->GetScale();
  const RavZRectW src = mapping->UnmapRectW(RavZRectW(destination));
  const double margin = (type == 2 || type == 4) ? 1.0 : 3.0;
  // The window is rounded outwards to whole pixels before the margin is added, which gives the
  // filter neighbours beyond the mapped edge.
  const double l = std::floor(src.left) - margin, t = std::floor(src.top) - margin;
  const double r = std::ceil(src.right) + margin, b = std::ceil(src.bottom) + margin;
  // The edges can each fit 32 bits while their distance does not, so width and height are tested
  // as well.
  if (!FitsRect(l, t, r, b) || r - l > INT32_MAX || b - t > INT32_MAX) return false;
  const RavZRect window(static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                        static_cast<int32_t>(b));
  // The size reported by Init must equal this code's _RAVFAREAPARAM, since GetDefaultParam next
  // fills that struct through an untyped pointer.
  if (m_zoom.Init(m_initInfo) != 0 || m_initInfo[0] != 0 ||
      m_initInfo[1] != static_cast<int32_t>(sizeof(_RAVFAREAPARAM))) {
    return false;
  }
  m_zoom.GetDefaultParam(&m_param);
  m_param.outWidth = destination.Width();
  m_param.outHeight = destination.Height();
  m_param.outFormat = bits;
  // The start is the mapped left edge relative to the window. With a margin of 3 and src.left =
  // 10.25 the window begins at 7 and xStart is 3.25; a scale of 0.5 gives a step of 2 source
  // pixels per output pixel.
  m_param.xStart = margin + (src.left - std::floor(src.left));
  m_param.yStart = margin + (src.top - std::floor(src.top));
  m_param.xStep = m_param.yStep = step;
  m_param.mode = ZoomMode(type, false);
  // The zoom keeps a pointer to this context, so the object must stay where it is while open;
  // copying is deleted for it.
  m_param.context = this;
  return OpenWindow(source, window, bits);
}

bool RavFTccbZoomContext::OpenRects(RavZTccb* source, const RavZRect& sourceRect, const RavZRect& destination,
                                    int32_t type) {
  if (m_open || m_reader || !source) return false;
  const int32_t bits = source->GetBytesPerPixel() * 8;
  if (m_zoom.Init(m_initInfo) != 0 || m_initInfo[0] != 0 ||
      m_initInfo[1] != static_cast<int32_t>(sizeof(_RAVFAREAPARAM))) {
    return false;
  }
  m_zoom.GetDefaultParam(&m_param);
  m_param.outWidth = destination.Width();
  m_param.outHeight = destination.Height();
  m_param.outFormat = bits;
  // No start or step is set here, and the source rectangle is used as given, without a margin.
  m_param.mode = ZoomMode(type, true);
  m_param.context = this;
  return OpenWindow(source, sourceRect, bits);
}

void RavFTccbZoomContext::Close() {
  // Can be called repeatedly: the pointers and the flag are cleared, so the destructor's call
  // after an explicit Close does nothing more.
  if (m_reader && m_source) m_source->CloseSequential(m_reader);
  m_reader = nullptr;
  if (m_open) {
    m_zoom.Close();
    m_zoom.End();
    m_open = false;
  }
  m_source = nullptr;
}

int16_t RavFTccbZoomContext::ReadSourceLine(void* context, void* line) {
  auto* self = static_cast<RavFTccbZoomContext*>(context);
  if (!self || !self->m_reader) return kErrLine;
  const unsigned char* p = self->m_reader->GetLinePointer();
  if (!p) return kErrLine;
  // Copies exactly one window line, the pixel size times the window width, which OpenWindow worked
  // out.
  std::memcpy(line, p, static_cast<size_t>(self->m_lineBytes));
  return 0;
}

// ---------------------------------------------------------------------------
// Transfers.

int32_t RavFTccbZoom::WriteMode(int32_t composition, const void* blendObject) {
  // A blend object decides before the composition code does, except that code 0 stays a plain copy
  // even with one.
  if (blendObject) return composition == 0 ? RAVZ_TCCB_OP_COPY : RAVZ_TCCB_OP_BLEND_OBJECT;
  switch (composition) {
    case 1:
      return 2;
    case 2:
      return RAVZ_TCCB_OP_BLEND_OVER;
    case 3:
      return RAVZ_TCCB_OP_MUL_ALPHA;
    default:
      return RAVZ_TCCB_OP_COPY;
  }
}

int16_t RavFTccbZoom::TransferBand(RavZTccb* source, RavZTccb* destination, const RavZRect& rect,
                                   const RavZZoomMapping* mapping, int32_t composition, int32_t type,
                                   void* blendObject, RavZProgress* progress) {
  RavFTccbZoomTrace& trace = RavFTccbZoomTraceForTest();
  // Runs ahead of the argument checks and of any opening, so a failing hook leaves nothing to
  // close. In a banded transfer it is called on worker threads too.
  if (auto hook = trace.bandHook) {
    if (int16_t st = hook(rect); st != 0) return st;
  }
  if (!source || !destination) return -1;
  RavFTccbZoomContext context;
  int16_t status = context.OpenMapped(source, rect, mapping, type, composition) ? 0 : kErrLine;
  RavZTccbSequential* writer = nullptr;
  if (status == 0) {
    const int32_t mode = WriteMode(composition, blendObject);
    trace.writeMode.store(mode, std::memory_order_relaxed);
    // The writer is opened only after the zoom, so a source that cannot be opened leaves the
    // destination without a writer.
    writer = destination->OpenSequential(rect, true, 1, false, mode, nullptr, blendObject);
    if (!writer) status = kErrLine;
  }
  if (status == 0) {
    const int32_t height = rect.Height();
    if (progress) progress->Begin(height);
    RavZBufferINT8U line;
    // Computed in 64 bits because the width times the pixel size can pass the 32-bit count the
    // buffer takes.
    const int64_t bytes = int64_t{rect.Width()} * source->GetBytesPerPixel();
    if (bytes > INT32_MAX || !line.AllocWithRetry(static_cast<int32_t>(bytes), true, -1)) status = kErrMemory;
    for (int32_t y = 0; status == 0 && y < height; ++y) {
      if (progress) {
        progress->SetPos(1, true);
        // Cancelling is noticed between lines and gives status 1. Lines already put stay with the
        // writer, which is still closed below.
        if (progress->IsCanceled()) {
          status = 1;
          break;
        }
      }
      if (context.GetZoom().GetLine(&context, line.GetData()) != 0) {
        status = kErrLine;
        break;
      }
      status = writer->PutLine(line.GetData());
    }
    if (progress) progress->End();
  }
  if (writer) {
    // A writer keeps its last band until it is closed: that write counts too.
    const int16_t closed = destination->CloseSequential(writer);
    // The first failure wins; the close status counts only when everything before it went well.
    if (status == 0) status = closed;
  }
  context.Close();
  return status;
}

RavFTccbZoom::RavFTccbZoomThreadJob::~RavFTccbZoomThreadJob() {
  // Waiting must come first: a running band still uses this job's fields and both copies, which
  // are released just below through the sections that own them.
  Wait();
  m_job.SetObject(nullptr);
  if (m_source) {
    if (RavZTccbSection* s = m_source->GetSection()) s->ReleaseTccb(m_source);
  }
  if (m_target) {
    if (RavZTccbSection* s = m_target->GetSection()) s->ReleaseTccb(m_target);
  }
}

bool RavFTccbZoom::RavFTccbZoomThreadJob::Setup(RavZTccb* source, RavZTccb* destination, const RavZRect& band,
                                                const RavZZoomMapping* mapping, int32_t composition, int32_t type,
                                                void* blendObject, RavZProgress* progress) {
  // When only one of the two clones can be made, the other stays in its member and the destructor
  // releases it.
  m_band = band;
  m_mapping = mapping;
  m_composition = composition;
  m_type = type;
  m_blendObject = blendObject;
  m_progress = progress;
  // The worker writes a copy of the destination (its tiles shared until
  // written), so that compositing sees the destination's pixels and the
  // band copied back equals what the single pass writes.
  m_source = source->Clone(-1, 0, nullptr);
  m_target = destination->Clone(-1, 0, nullptr);
  return m_source && m_target;
}

int16_t RavFTccbZoom::RavFTccbZoomThreadJob::Run(void* job, int32_t /*argument*/) {
  auto* self = static_cast<RavFTccbZoomThreadJob*>(job);
  // Passes no progress, so workers neither report nor see a cancel; the calling thread handles
  // both. The returned status is what Wait later fetches as the job's result.
  return TransferBand(self->m_source, self->m_target, self->m_band, self->m_mapping, self->m_composition,
                      self->m_type, self->m_blendObject, nullptr);
}

int16_t RavFTccbZoom::RavFTccbZoomThreadJob::Wait() {
  RavZThreadServiceJob* job = m_job.GetObject();
  if (!job) return 0;
  int16_t result = 0;
  // A job taken back from the queue never ran: it finished without a result.
  if (job->WaitFinished(-1) != 0) return 0;
  job->GetResult(&result);
  return result;
}

int16_t RavFTccbZoom::StretchTransferEx(RavZTccb* source, RavZTccb* destination, const RavZRect& rect,
                                        const RavZZoomMapping* mapping, int32_t composition, int32_t type,
                                        void* blendObject, RavZProgress* progress, uint8_t threaded) {
  // An empty rectangle succeeds before any pointer is looked at.
  if (rect.Width() <= 0 || rect.Height() <= 0) return 0;
  // Type 4 is zoomed only for scales below 0.99: 0.5 goes on, 1.2 goes to the plain scaling. A
  // null mapping leaves here too, so the code below may use it unchecked. The pixel size rule
  // further down applies only to transfers that get past this test.
  if (!mapping || mapping->GetFixedScale() == 65536 || type == 0 || type == 1 ||
      (type == 4 && mapping->GetScale() >= 0.99)) {
    return PlainStretch()(source, destination, rect, mapping, composition, type, blendObject, progress);
  }
  if (!source || !destination) return -1;
  if (source->GetBytesPerPixel() != 4 || destination->GetBytesPerPixel() != 4) return RAVZ_TCCB_ERR_PIXEL_SIZE;
  const int32_t height = rect.Height();
  // Begun after the early returns, so each path from here reaches the matching End.
  if (progress) progress->Begin(height);
  RavFTccbZoomTrace& trace = RavFTccbZoomTraceForTest();

  bool banded = false;
  int32_t processors = 0;
  if (threaded && mapping->GetScale() < 1.0 && rect.Width() >= 50 && height >= 50) {
    RavZObjContainer<RavZThreadService> service;
    service = RavZThreadServiceGlobal();
    processors = RavYGetProcessorCount();
    banded = service.GetObject() != nullptr && processors >= 2;
  }
  int16_t status = 0;
  if (!banded) {
    trace.bandCount = 0;
    status = TransferBand(source, destination, rect, mapping, composition, type, blendObject, progress);
  } else {
    // Ten lines per band or more, and no more bands than processors. For a height of 95 and 8
    // processors n is 8 and h is 102 / 8 = 12: seven bands of 12 lines and a last one of 11, cut
    // at rect.bottom.
    const int32_t n = std::min(height / 10, processors);
    const int32_t h = (height + n - 1) / n;
    trace.bandCount = n;
    // Queued calls hold the address of their element, so this buffer must not be resized or moved
    // once the first band is queued.
    RavZBuffer<RavFTccbZoomThreadJob> jobs;
    if (!jobs.AllocWithRetry(n, true, -1)) {
      status = kErrMemory;
    }
    for (int32_t i = 0; status == 0 && i < n; ++i) {
      const int32_t top = rect.top + i * h;
      const RavZRect band(rect.left, top, rect.right, std::min(top + h, rect.bottom));
      // The trace has room for 64 heights; bandCount can be larger.
      if (i < 64) trace.bandHeights[i] = band.Height();
      RavFTccbZoomThreadJob& job = jobs[i];
      if (!job.Setup(source, destination, band, mapping, composition, type, blendObject, nullptr)) {
        status = kErrMemory;
        break;
      }
      // A band the service does not take is run below on this thread.
      if (i > 0) RavYThreadServiceAddCall(&job.m_job, &RavFTccbZoomThreadJob::Run, &job, i, 0, 0, -1);
    }
    if (status == kErrMemory) {
      // Nothing is copied: bands still queued are taken back unrun.
      for (int32_t i = 1; jobs.GetData() && i < n; ++i) {
        if (jobs[i].m_job.GetObject()) RavYThreadServiceCancelJob(jobs[i].m_job);
      }
    }
    // Bands no worker has started are taken back and run here, straight
    // into the destination.
    for (int32_t i = 0; status != kErrMemory && i < n; ++i) {
      RavFTccbZoomThreadJob& job = jobs[i];
      // A non-zero answer means that the band could not be taken back: it belongs to a worker and
      // is left for the waiting loop.
      if (job.m_job.GetObject() && RavYThreadServiceCancelJob(job.m_job) != 0) continue;
      // An empty job container marks the band as done on this thread. Without it the loop below
      // would wait for the band and copy its unwritten clone over the result.
      job.m_job.SetObject(nullptr);
      // All clones were made before this first write to the destination, so worker bands composite
      // over its earlier pixels. A failed band does not stop the others unless the failure is the
      // memory status; the first non-zero status is kept.
      const int16_t st = TransferBand(job.m_source, destination, job.m_band, mapping, composition, type, blendObject,
                                      progress);
      if (status == 0) status = st;
    }
    // Worker bands: wait for each, take its status, copy it into place.
    for (int32_t i = 1; i < n && status == 0 && !(progress && progress->IsCanceled()); ++i) {
      RavFTccbZoomThreadJob& job = jobs[i];
      if (!job.m_job.GetObject()) continue;
      status = job.Wait();
      if (status == 0) {
        // A plain copy is enough, because the worker has already composited the band over its
        // clone of the destination.
        status = RavZTccbCopyRect(job.m_target, job.m_band, RavZPoint(job.m_band.left, job.m_band.top), destination,
                                  progress);
      }
    }
    // The waiting loop can end early on a cancel with status still 0; without this line the
    // skipped bands would pass as a success.
    if (status == 0 && progress && progress->IsCanceled()) status = 1;
    // Destroying the jobs waits for any band still running.
  }
  if (progress) progress->End();
  // The valid area grows only after the whole rectangle has been written.
  if (status == 0) destination->ExpandValidRect(rect);
  return status;
}

bool RavFTccbZoom::StretchTransfer(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                                   const RavZRect& destRect, int32_t type, void* user, RavFBandFunc band,
                                   int16_t* status) {
  int16_t st = 0;
  // Each return goes through here, so the status and the boolean result always agree.
  auto done = [&](int16_t s) {
    if (status) *status = s;
    return s == 0;
  };
  if (!source || !destination || source->GetBytesPerPixel() != destination->GetBytesPerPixel()) return done(-1);
  RavFTccbZoomContext context;
  if (!context.OpenRects(source, sourceRect, destRect, type)) return done(-1);
  RavZTccbSequential* writer =
      destination->OpenSequential(destRect, true, 1, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
  RavFTccbZoomTraceForTest().writeMode.store(RAVZ_TCCB_OP_COPY, std::memory_order_relaxed);
  if (!writer) st = kErrLine;
  RavZBufferINT8U line;
  if (st == 0) {
    const int64_t bytes = int64_t{destRect.Width()} * source->GetBytesPerPixel();
    if (bytes > INT32_MAX || !line.AllocWithRetry(static_cast<int32_t>(bytes), true, -1)) st = kErrMemory;
  }
  int32_t bandTop = destRect.top;
  for (int32_t i = 0; st == 0 && i < destRect.Height(); ++i) {
    if (context.GetZoom().GetLine(&context, line.GetData()) != 0) {
      st = kErrLine;
      break;
    }
    st = writer->PutLine(line.GetData());
    if (st != 0) break;
    // The first call comes at i = 65 and reports rows 0 to 31, and each later one follows 32 lines
    // after. For 200 lines the calls fall at i = 65, 97, 129, 161 and 193, which covers rows 0 to
    // 159; the last 40 rows are not reported, so the caller has to handle them after the return.
    if (band && int64_t{destRect.top} + i - bandTop > 64) {
      // A non-zero answer from the callback ends the loop and becomes the status of the transfer.
      st = band(user, RavZRect(destRect.left, bandTop, destRect.right, bandTop + 32), destRect);
      bandTop += 32;
    }
  }
  if (writer) {
    const int16_t closed = destination->CloseSequential(writer);
    if (st == 0) st = closed;
  }
  context.Close();
  return done(st);
}
