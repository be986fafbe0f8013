// Reader inputs of JPEG streams: pictures embedded in raw files (thumbnails
// and previews), ordinary JPEG files, and the base of the JPEG development
// input.
//
// RavEImageServerInputJpegBase decodes the stream at the storage position it
// was opened at with the engine's JPEG decoder, row by row.  Sequential
// passes re-open the decoder at the stream's start and decode forwards
// (rows may be skipped, never revisited).  In random-access mode the whole
// image is decoded once into a tiled image that later passes and other
// reader stages (CompareSource) share, so rows can be served in any order.
// Rows come as 8-bit blue, green, red (pixel format 32 with a fourth byte,
// or scaled to 48), or, with 16-bit decoding, as 16-bit YCbCr turned into
// blue, green, red on the caller's output levels.
//
// RavEImageServerInputJpeg reads the file's EXIF structure first and keeps
// it in the image information.
//
// The decoder is reached through RavEJpegRowSource, one small interface of
// opening, rewinding, the frame header and the next row into a sink.
#pragma once

#include <cstdint>
#include <memory>

#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJImageWriter.h"
#include "RavE/inputs/RavEImageServerInput.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

// Colour-space kinds of a frame header.
inline constexpr int32_t RAVE_JPEG_YCBCR = 1;
inline constexpr int32_t RAVE_JPEG_GREY = 2;
inline constexpr int32_t RAVE_JPEG_RGB = 3;

// Pixel-format and format codes of the JPEG readers.
inline constexpr int32_t RAVE_PIXEL_YCBCR16 = 50;
inline constexpr int32_t RAVE_FORMAT_JPEG = 29;

// One JPEG decoder as the readers use it.
class RavEJpegRowSource {
 public:
  virtual ~RavEJpegRowSource() = default;
  // Opens the stream at the storage's position for a reduction of 1, 2, 4
  // or 8.
  virtual bool Open(RavZStorage* storage, int32_t reduction) = 0;
  // Back to the stream's start, headers parsed again.
  virtual bool Rewind() = 0;
  // The frame with its output size (after reduction) and colour code.
  virtual bool ReadHeader(RavBHJFrameHeader& header) = 0;
  // The sink rows go to (made for the header; not owned).
  virtual bool AttachSink(RavBHJImageWriter* sink) = 0;
  // The next row into destination (dropped when null).
  virtual bool ReadNextRow(void* destination) = 0;
  virtual void Close() = 0;
};

// The engine's decoder behind the interface.
std::unique_ptr<RavEJpegRowSource> RavENewJpegRowSource();

class RavEImageServerInputJpegBase : public RavEImageServerInputStorage {
 public:
  RavEImageServerInputJpegBase();
  ~RavEImageServerInputJpegBase() override;

  // --- Stage ----------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_JPEGBASE; }
  // 1, 2, 4, 8.
  const int32_t* GetReductionTable() override;
  // True unless in random-access mode.
  bool IsSequentialOnly() override { return !m_randomAccess; }
  // Random-access mode: true once a decoded image is held.
  bool IsRandomAccess() override;
  // Adopts the decoded image of another reader stage (random-access mode
  // only); with tryLock a pass lock held by another thread gives -1.
  int16_t CompareSource(RavEImageServer* other, int32_t tryLock) override;
  // Takes the pass lock (released at the close or when the open fails).
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  // --- Input ------------------------------------------------------------------------
  RavEImageServerInput* CreateInstance() override;
  // Requested type -2 or 32; the stream starts at the storage's position.
  // Answers type 32 (50 with 16-bit decoding), the frame's rectangle, black
  // 0, levels 255.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  // -2 for a row before the current one or outside the image, -3 for a row
  // that cannot be read or 16-bit data asked as a type other than 48 or
  // 50, 1 on a cancel while rows are skipped.
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  // --- Added ---------------------------------------------------------------------------
  // Without it only three-component YCbCr streams are accepted.  0.
  int16_t SetAcceptAnyColorSpace(bool accept);
  void SetDecode16(bool on) { m_decode16 = on; }
  void SetRandomAccess(bool on) { m_randomAccess = on; }
  bool IsDecode16() const { return m_decode16; }
  bool HoldsDecodedImage() const { return static_cast<bool>(m_decoded); }
  int32_t GetJpegStart() const { return m_jpegStart; }

 protected:
  // The decoder the stage uses (tests give a fake).
  virtual std::unique_ptr<RavEJpegRowSource> CreateRowSource();
  // Opens the decoder afresh at the current storage position.  0 or -1.
  int16_t OpenDecoder(RavZStorage* storage);
  void CloseDecoder();
  // Decodes the whole image into m_decoded (random-access mode).
  int16_t DecodeWholeImage(RavZStorage* storage, RavZProgress* progress);
  void DropImages();
  // The JPEG base's parts of the pass operations, for derived readers.
  int16_t OpenJpegPass(const RavZRect* rect, RavZProgress* progress);
  int16_t CloseJpegPass();

  std::unique_ptr<RavEJpegRowSource> m_decoder;
  std::unique_ptr<RavBHJImageWriter> m_sink;
  RavBHJFrameHeader m_header;
  RavZBufferINT8U m_line;
  uint8_t m_jpegOpened = 0;
  int32_t m_jpegRow = -1;
  uint8_t m_acceptAnyColorSpace = 0;
  uint8_t m_decoderOpen = 0;
  int32_t m_jpegStart = 0;
  bool m_decode16 = false;
  bool m_randomAccess = false;
  RavZObjContainer<RavZTccb> m_decoded;
  RavZTccbLineAccess m_decodedReader;
  RavZObjContainer<RavZTccb> m_keepCopy;
  RavZSemaphoreXSpin m_passLock;
  // Opens of the pass lock by its owner still to be closed.
  int32_t m_passDepth = 0;
};

class RavEImageServerInputJpeg : public RavEImageServerInputJpegBase {
 public:
  ~RavEImageServerInputJpeg() override;
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_JPEG; }
  RavEImageServerInput* CreateInstance() override;
  // Reads the file's EXIF structure into the information, then the JPEG
  // base's opening at the same position.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
};

// The stage as one of the six reader classes (1100, 1110, 1200, 1210, 2310,
// 2320), else null.
RavEImageServerInputJpegBase* RavEAsJpegReader(RavEImageServer* stage);
