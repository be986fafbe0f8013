// The raw input of a generated test image: it presents a generator stage
// (a colour chart or a chromaticity diagram) to a development chain in the
// place of a camera file.  Opening the input opens the generator, its lines
// are the generator's lines, and its raw description says that the
// pretended camera saw CIE XYZ under a D65 white: the generator is switched
// to the identity colour space, the calibration matrix takes XYZ to sRGB,
// and the white balance as shot brings the D65 white's X and Z to its Y.
// The EXIF Model of the image is "ISGenerator".
//
// A pseudo path names no file, so the input opens on an empty storage of
// its own when it is opened from a path; a caller's storage is read only
// for its TIFF/EXIF structure, which the input then replaces.
//
// Lock order of a pass: the input's lock, the generator's, the storage
// input's; the close releases them in the opposite order.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZStorage.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_BAYERFILTER = 2500;

class RavEISInputBayerFilter : public RavEISInputBayerBase {
 public:
  RavEISInputBayerFilter();
  ~RavEISInputBayerFilter() override;

  // --- Stage ------------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_BAYERFILTER; }
  // The generator's valid rectangle (empty without one).
  void GetValidRect(RavZRect* out) override;
  // The generator's (0 without one).
  int32_t GetBayerPattern() override;
  // The generator's (true without one).
  bool IsSequentialOnly() override;
  // The generator's key; -1 without a generator.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Opens the generator's pass, then the storage input's, under the
  // input's lock; -1 without a generator, else the failing status (the
  // generator's pass is closed again when the second open fails).
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // Closes the generator's pass, then (when that succeeded) the storage
  // input's, and releases the lock; -1 without a generator or when the
  // caller has no pass open.
  int16_t CloseSequentialRead() override;

  // --- Input ------------------------------------------------------------------------
  RavEISInputBayerFilter* CreateInstance() override;
  // The path is not read: the input opens on its own empty storage.
  int16_t OpenStorage(const char* path, int32_t pixelFormat) override;
  // Format -2 or the generator's (48); the generator's geometry and levels,
  // the preset maxima (or the generator's maxima when all four are zero),
  // and the XYZ camera's raw description and EXIF.  -1 without a generator
  // or for another format.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  // The generator's next line; -1 without a generator.
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override { return 0; }
  // There is no embedded picture: the container is emptied.  0.
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  // --- Operations added ------------------------------------------------------------
  // Shares the container's stage as the generator.  0.
  virtual int16_t SetGenerator(const RavZObjContainer<RavEImageServer>& generator);
  // -1 without a generator or container; else the container receives it.
  virtual int16_t GetGenerator(RavZObjContainer<RavEImageServer>* out);
  // The channel maxima to report, or four zeros for null (the generator's
  // then).  0.
  virtual int16_t SetPresetMaxima(const uint16_t* maxima);

  const RavZChannelInfo& GetPresetMaxima() const { return m_presetMaxima; }

 private:
  RavZObjContainer<RavEImageServer> m_generator;
  RavZChannelInfo m_presetMaxima{};
  RavEPassLock m_filterLock;
  uint8_t m_noBytes[1] = {0};
  RavZStorageMemBrowse m_emptyStorage;
};
