// The fast development library's stage framework.
//
// A stage turns a stream of image lines, top to bottom, into another stream
// without holding the image: each GetLine produces one output line and pulls
// the source lines it needs through a plain callback.  Stages chain by making
// one stage's GetLine the source of the next.  RavFBase is the common
// interface; RavFBuffer adds the window of up to 63 source lines that most
// line stages read around the current line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStatus.h"

// Status codes of the library (besides 0, -1 and -10003).
constexpr int16_t RAVF_ERR_FORMAT = RAVZ_ST_FD_FORMAT;       // pixel format not supported
constexpr int16_t RAVF_ERR_UNSUPPORTED = RAVZ_ST_FD_UNSUPPORTED;  // operation not supported
constexpr int16_t RAVF_ERR_WINDOW = RAVZ_ST_FD_WINDOW;       // line window outside 1 to 63
constexpr int16_t RAVF_ERR_LAYOUT = RAVZ_ST_FD_LAYOUT;       // descriptor marked unsupported

// The image descriptor of a line stream: a plain record copied whole.
struct _RAVFIMAGEINFO {
  int32_t x;            // column of the first pixel in full-image coordinates
  int32_t y;            // row of the first line in full-image coordinates
  int32_t width;        // pixels per line
  int32_t height;       // number of lines
  int32_t reserved5;    // 0; read by no stage
  int32_t reserved6;    // 0; read by no stage
  int32_t pixelFormat;  // bits per pixel: 8, 24, 32, 48, 64, 112
  int32_t refWidth;     // width of the whole image the stream belongs to
  int32_t refHeight;
  uint8_t channelLayout;      // 64-bit pixels: 0 colour channels, 5 Y/Cb/Cr/Y
  uint8_t unsupportedLayout;  // every Open refuses a non-zero value
  uint8_t reserved[262];      // zero
};
static_assert(sizeof(_RAVFIMAGEINFO) == 300, "image descriptor is 300 bytes");
static_assert(offsetof(_RAVFIMAGEINFO, pixelFormat) == 24, "pixel format at byte 24");
static_assert(offsetof(_RAVFIMAGEINFO, refHeight) == 32, "reference height at byte 32");
static_assert(offsetof(_RAVFIMAGEINFO, channelLayout) == 36, "channel layout at byte 36");
static_assert(offsetof(_RAVFIMAGEINFO, unsupportedLayout) == 37, "layout mark at byte 37");

// Bytes per pixel of a pixel format: (format + 7) / 8.
constexpr int32_t RavFBytesPerPixel(int32_t pixelFormat) { return (pixelFormat + 7) / 8; }

// The source-line callback: writes the next line of its stream into `line`
// and answers 0, or a status that the stage passes on.
using RavFGetLineFunc = int16_t (*)(void* context, void* line);

class RavFBase {
 public:
  RavFBase() = default;
  RavFBase(const RavFBase&) = delete;
  RavFBase& operator=(const RavFBase&) = delete;
  virtual ~RavFBase() = default;

  // info (when given) receives the class constant and the size of the
  // stage's parameter block; makes sure the shared gamma tables exist.
  virtual int16_t Init(int32_t* info) = 0;
  // Pre-scan of a whole image into the parameter block.
  virtual int16_t Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext, void* param,
                          int32_t reserved);
  virtual int16_t GetDefaultParam(void* param) = 0;
  virtual int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) = 0;
  virtual int16_t GetLine(void* context, void* line) = 0;
  virtual int16_t Close() = 0;
  virtual int16_t End() = 0;
  virtual int16_t CheckPixelFormat(int32_t pixelFormat) = 0;
  // Two slots without a caller: 0 and -30002 in every class.
  virtual int16_t Reserved9() { return 0; }
  virtual int16_t Reserved10() { return RAVF_ERR_UNSUPPORTED; }
  // The neighbourhood read around one output pixel, relative to it (right
  // and bottom exclusive); the pixel alone by default.
  virtual void GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO* info, const void* param);

  // The descriptor test every Open makes first: -30006 for a marked layout
  // (before anything else), then the pixel-format test.
  int16_t CheckDescriptor(const _RAVFIMAGEINFO* in);
};

// A line stage with a window of n source lines (1 to 63) around the current
// one.  The window moves by rotating its line pointers; lines are copied only
// to repeat an edge line above the top or below the bottom.
class RavFBuffer : public RavFBase {
 public:
  static constexpr int32_t kMaxLines = 63;

  RavFBuffer() = default;
  ~RavFBuffer() override;

  int16_t Close() override;

  // Releases the current window, then sets up one of n lines of src's width
  // and format over the source callback.  -30005 for n outside 1 to 63; -1
  // when a line cannot be allocated.
  virtual int16_t AllocLines(const _RAVFIMAGEINFO* src, RavFGetLineFunc source, int32_t n);
  // Advances the window by one output line and copies the n line pointers,
  // oldest first, into lines; entry n / 2 is the current line.  A source
  // status is answered at once, with the counters unchanged.
  virtual int16_t GetSourceLines(void* context, unsigned char** lines);

  int32_t GetWindowSize() const { return m_lineCount; }
  int32_t GetLinesDelivered() const { return m_delivered; }
  int32_t GetLinesFetched() const { return m_fetched; }

 protected:
  _RAVFIMAGEINFO m_source{};
  RavFGetLineFunc m_sourceFunc = nullptr;
  int32_t m_lineCount = 0;
  int32_t m_bytesPerPixel = 0;
  unsigned char* m_lines[kMaxLines] = {};
  RavZBufferINT8U m_buffers[kMaxLines];
  int32_t m_delivered = 0;
  int32_t m_fetched = 0;

 private:
  void ReleaseLines();
  size_t m_lineBytes = 0;
};

// Maps a rectangle through a rotation by 0, 90, 180 or 270 degrees about
// centre (image coordinates, y down); any other angle gives (0, 0, 0, 0).
RavZRect RavFRotateRect(RavZRect rect, RavZPoint centre, int32_t angle);
