// An input that delivers already developed RGB lines of a camera raw file
// instead of its sensor data: it drives the quick raw readers' host
// (RavBRawReadHost), which picks the maker's quick reader for the class's
// reader code, decodes the file and develops it with the fast development
// chain, and copies the host's lines (four 8-bit channels for format 32,
// four 16-bit channels for format 64) into the pipeline.  It is the base of
// the per-format front inputs (RavEImageServerInputFronts.h).
//
// The host is opened over the whole file when the input opens, and opened
// again for a region when a pass asks for rows above the line the host is
// at, for rows past the opened region, for a request the region does not
// contain, or (for inputs that are not sequential-only) for a request more
// than 128 pixels narrower or shorter than the region: reopening decodes
// the file again, so a region is kept as long as it serves.  A failed
// region opening falls back to the whole file.
//
// The crop rectangle and the raw-read parameters survive closing; the
// parameters are read at every opening of the host.
#pragma once

#include <cstdint>
#include <memory>

#include "RavE/inputs/RavEImageServerInput.h"
#include "parameters/develop/RavBRawReadParam.h"

class RavBRawReadHost;

inline constexpr int32_t RAVE_CLASSID_INPUT_RAWDEVELOP = 1600;

class RavEImageServerInputRawDevelop : public RavEImageServerInputStorage {
 public:
  RavEImageServerInputRawDevelop();
  ~RavEImageServerInputRawDevelop() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_RAWDEVELOP; }
  // The crop rectangle when it is not empty, else the image rectangle.
  void GetImageRect(RavZRect* out) override;
  RavEImageServerInput* CreateInstance() override;
  // Format 32 or 64 (-2 means 32); -1 for another format or a class without
  // a reader code.  Reads the file's TIFF/EXIF structure, opens the host
  // over the whole file and describes its output (factors, colour space
  // with the engine's profile of that space, colour conversion, reduction).
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  // One developed row of the request, reopening the host when its region
  // does not serve (see above).  -1 for a request left of the image or
  // empty, or when the host gives no line.
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Closes the host when it is open; the host's status (0 when it was not
  // open).
  int16_t CloseInternal() override;

  // --- Operations added ------------------------------------------------------------
  // A copy of the parameters the host is opened with.  0.
  virtual int16_t GetRawReadParam(RavBRawReadParam* record);
  // The parameters for the next opening of the host; null restores the
  // defaults.  0.
  virtual int16_t SetRawReadParam(const RavBRawReadParam* record);

  // The quick reader's code of a front input's class id; -1 for a class
  // without one.
  static int32_t ReaderCodeOfClass(int32_t classId);
  // Replaces the host the input drives (the current one is closed first):
  // tools and tests that feed the input lines of their own.
  void AdoptHost(std::unique_ptr<RavBRawReadHost> host);
  RavBRawReadHost* GetHost() const { return m_host.get(); }
  bool IsHostOpen() const { return m_hostOpen != 0; }
  const RavZRect& GetOpenedRect() const { return m_openedRect; }
  int32_t GetCurrentLine() const { return m_currentLine; }

 protected:
  // Opens the host again from the file's start, for the region when one is
  // given (the whole file when that fails or none is given).
  int16_t ReopenHost(RavZStorage* storage, RavZRect* opened, const RavZRect* region);
  // A rectangle of sensor pixels as the input's crop: mapped to the reduced
  // image when the parameters reduce, and kept only when the image
  // rectangle contains it (the crop is left as it was otherwise).
  void SetSensorCrop(const RavZRect& sensor, const RavZRect& image);
  // The reduction factor of the parameters (1 or more).
  int32_t GetShrinkFactor() const;

  RavBRawReadParam m_param;

 private:
  std::unique_ptr<RavBRawReadHost> m_host;
  int32_t m_currentLine = 0;
  LONG m_startPosition = 0;
  uint8_t m_hostOpen = 0;
  RavZRect m_openedRect;
};
