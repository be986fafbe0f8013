// Structure of a Photoshop document read from a storage: the header, the
// image resources, and where every row of every channel of the composite
// image lies, so that rows can be read one channel at a time.  Version 1,
// 8 or 16 bits per channel, raw or run-length composite data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZPSImageResource.h"

struct RavZPSFileHeader {
  char signature[4] = {'8', 'B', 'P', 'S'};
  uint16_t version = 1;
  uint16_t channels = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  uint16_t depth = 0;
  uint16_t colorMode = 0;
};

// The colour mode data section: skipped.
class RavZPSColorModeData {
 public:
  virtual ~RavZPSColorModeData() = default;
  // Moves past length bytes; -1 for a negative length, -10605 when the
  // section runs past the end of the storage.
  int16_t Read(RavZStorage* storage, int64_t length);
};

// The layer and mask section: skipped, its first six bytes looked at.
class RavZPSLayerMaskInformation {
 public:
  virtual ~RavZPSLayerMaskInformation() = default;
  int16_t Read(RavZStorage* storage, int64_t length);
};

class RavZPSFile {
 public:
  RavZPSFile();
  virtual ~RavZPSFile();
  RavZPSFile(const RavZPSFile&) = delete;
  RavZPSFile& operator=(const RavZPSFile&) = delete;

  // Reads the structure from the storage's current position (the file's
  // start).  0; -1 for a format failure or a composite image above the
  // decode limits; a storage status unchanged.
  int16_t Open(RavZStorage* storage);
  // The limits Open checks the composite image against (the process default
  // when the object is made).
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }
  int32_t GetWidth() const { return m_header.columns; }
  int32_t GetHeight() const { return m_header.rows; }
  uint16_t GetChannels() const { return m_header.channels; }
  uint16_t GetColorMode() const { return m_header.colorMode; }
  uint16_t GetDepth() const { return m_header.depth; }
  const RavZPSFileHeader& GetHeader() const { return m_header; }
  // The image resources of the file (for the IPTC record and the like).
  const RavZPSImageResource& GetImageResources() const { return m_imageResources; }
  int16_t GetCompression() const { return m_compression; }

  // One row of one channel, columns x depth / 8 bytes as stored (16-bit
  // samples big-endian), in a new buffer the caller owns (delete[]).  On
  // failure rowOut is null.  A run-length row shorter than the row leaves
  // the rest zero.
  int16_t ReadLine(RavZStorage* storage, int32_t channel, int32_t row, uint8_t** rowOut);

 private:
  struct Extent {
    int64_t offset;
    int64_t length;
  };
  int16_t BuildRowTable(RavZStorage* storage);

  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  RavZPSFileHeader m_header;
  RavZPSColorModeData m_colorModeData;
  RavZPSImageResource m_imageResources;
  RavZPSLayerMaskInformation m_layerMaskInformation;
  int16_t m_compression = 0;
  std::vector<Extent> m_rowTable;  // channels x rows, channel 0 first
};
