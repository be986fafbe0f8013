// Decoder core of JPEG files (code 27): 24-bit DIB lines decoded in bands
// of 32 rows through a run-time JPEG library binding with three entry
// points (initialise a properties record, free it, read with a mode).  The
// binding is bound once per process to our own implementation over the
// system libjpeg; no vendor library is loaded.  The core reads from the
// file by name, or from the whole file handed over as bytes when the
// decoding bridge opened it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"

// The properties record of the binding: the roles the core sets and reads,
// and the binding's own decoding state.
struct RavBGIjlProperties {
  const char* jpegFile = nullptr;
  const uint8_t* jpegBytes = nullptr;
  uint32_t jpegByteCount = 0;
  int32_t jpegWidth = 0;
  int32_t jpegHeight = 0;
  uint8_t* dibBytes = nullptr;
  int32_t dibWidth = 0;
  int32_t dibHeight = 0;
  int32_t dibPadBytes = 0;
  int32_t dibChannels = 0;
  int32_t dibColor = 0;
  int32_t roiLeft = 0;
  int32_t roiTop = 0;
  int32_t roiRight = 0;
  int32_t roiBottom = 0;
  void* state = nullptr;
};

// Read modes: 0 and 1 read the parameters (from the file, from the bytes);
// 6 and 7 decode the region of interest into the DIB bytes.
using RavBGIjlInit = int32_t (*)(RavBGIjlProperties*);
using RavBGIjlFree = int32_t (*)(RavBGIjlProperties*);
using RavBGIjlRead = int32_t (*)(RavBGIjlProperties*, int32_t mode);

// Unbinds (true) or binds again (false) the entry points: unbound, every
// call answers -2, so Open answers 1012 and Probe 0.  For tests.
void RavBGDjpgIntelUnbindForTest(bool unbind);

class RavBGDjpgIntel : public RavBGDecodeBase {
 public:
  static constexpr int32_t kBandRows = 32;

  // bytes (not owned) may be null; an empty path is none.
  RavBGDjpgIntel(const void* bytes, uint32_t count, const char* path);
  ~RavBGDjpgIntel() override;

  int32_t Open() override;
  int32_t Close() override;
  uint8_t Probe() override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t EndLines() override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override { return 0; }
  void Reset() override;
  void ReleaseBuffers() override;
  uint8_t UsesFileIO() override { return 0; }
  uint8_t NeedsFileImage() override { return 1; }
  uint8_t SelectableByExtension() override { return 1; }

  // First rows of the bands decoded since BeginLines.
  const std::vector<int32_t>& GetBandTops() const { return m_bandTops; }

 private:
  // Points a record at the core's source; the read mode of the parameters.
  int32_t PointAtSource(RavBGIjlProperties* record) const;

  RavBGIjlProperties m_record;
  bool m_initialised = false;
  std::string m_path;
  const uint8_t* m_bytes = nullptr;
  uint32_t m_count = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_rowBytes = 0;
  std::vector<uint8_t> m_band;
  int32_t m_bandLine = kBandRows;
  std::vector<int32_t> m_bandTops;
};
