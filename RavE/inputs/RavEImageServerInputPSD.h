// The front input of Photoshop documents: the composite image of a PSD,
// row by row from its channel planes, as 8-bit blue, green, red, alpha
// (format 32; RGB, greyscale or inverted CMYK inks) or, for 16-bit RGB,
// as 16-bit blue, green, red and the fourth maximum (format 64).  The
// file's IPTC record goes into the input's TIFF/EXIF structure.
//
// Documents whose channels have no conversion here (two channels, or CMYK
// with fewer than four) fail every line with -1 before a row is read.
// Rows come in order only.
#pragma once

#include <cstdint>
#include <memory>

#include "RavE/inputs/RavEImageServerInput.h"

class RavZPSFile;

inline constexpr int32_t RAVE_CLASSID_INPUT_PSD = 1300;

class RavEImageServerInputPSD : public RavEImageServerInputStorage {
 public:
  RavEImageServerInputPSD();
  ~RavEImageServerInputPSD() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_PSD; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
  // Format -2 chooses by the depth (32 for 8 bits, 64 for 16); 32 needs
  // 8-bit channels and 64 16-bit ones.  -1 for another format, an empty
  // image or a file without image resources; the reader's failure as it is.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  // -1 for channels without a conversion, -2 for a 16-bit file that is not
  // three-channel RGB; a channel row's failure as it is.
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Frees the file reader.  0.
  int16_t CloseInternal() override;

 private:
  std::unique_ptr<RavZPSFile> m_file;
};
