// Colour transforms of the display colour management over the platform
// (platform/rav_icm.h): from a logical colour space (sRGB, or an RGB space
// named by an ICC profile file) to a destination profile, optionally
// proofed against a target profile.  Line translations are serialised by
// the transform's line lock; bitmap translations run without it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "RavZ/bitmap/RavZcmsTransform.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "host/RavXcmsProfile.h"
#include "platform/rav_icm.h"

class RavXcmsTransform : public RavZcmsTransform {
 public:
  RavXcmsTransform() = default;
  ~RavXcmsTransform() override;

  // Deletes the transform held, then builds one from the colour space
  // (calibrated: the source path's profile, required; otherwise the source
  // path's profile when given, else sRGB) to clones of destination and
  // target.  flags 0 means BEST_MODE; a non-zero intent replaces
  // LCS_GM_IMAGES.  False when the space cannot be described (a source
  // path that does not fit the record), a profile clone does not open or
  // the platform refuses.
  bool Create(RavZcmsProfile* destination, RavZcmsProfile* target, uint32_t flags, bool calibrated,
              const RavYPathSpecA* sourcePath, int32_t intent) override;
  bool IsValid() override { return m_transform != nullptr; }
  // The platform's answer of deleting the transform (true when none was
  // held); the profile clones are closed and released.
  bool Delete() override;
  // COLOR_RGB lists; the output is resized to the input's count first.
  bool TranslateColors(RavZcmsColorArray* output, RavZcmsColorArray* input) override;
  // The bitmap's rows replaced by their translation: 16 bits with 5-6-5 or
  // 5-5-5 masks, 24 bits, 32 bits (compression 8: KYMC quads in, quads
  // out), each row at the bitmap's stride.
  bool TransformDIB(RavZDIB* dib) override;
  bool Translate16To16(const _RAVZPIXEL48* input, _RAVZPIXEL48* output, int32_t count) override;
  bool Translate16To32(const _RAVZPIXEL48* input, _RAVZPIXEL32* output, int32_t count) override;
  bool TranslateQuads(const _RAVZPIXEL32* input, _RAVZPIXEL32* output, int32_t count) override;
  // Asked before each row of a translation; 0 stops it.
  virtual int32_t Progress(uint32_t maximum, uint32_t current);

  HTRANSFORM GetHandle() const { return m_transform; }

 private:
  bool TranslateLine(const void* input, BMFORMAT inFormat, void* output, BMFORMAT outFormat, int32_t count);
  void ReleaseClones();

  HTRANSFORM m_transform = nullptr;
  std::unique_ptr<RavZcmsProfile> m_destination;
  std::unique_ptr<RavZcmsProfile> m_target;
  std::mutex m_lineLock;
};

// The platform's progress callback: the transform's Progress, 0 without one.
BOOL RavXcmsProgressCallback(ULONG maximum, ULONG current, uintptr_t transform);

// A transform from the source profile file (as a calibrated space) to the
// destination profile file into container: 0 made; -1 without a container
// or when the destination file cannot be read (container untouched); -2
// when the transform cannot be made (container emptied).
int16_t RavXcmsCreateTransform(const RavYPathSpecA* sourcePath, const RavYPathSpecA* destinationPath,
                               RavZObjContainer<RavXcmsTransform>* container, int32_t intent);

// Logical colour space records.  The file-name forms answer false, leaving
// the name empty, for a name that does not fit the record's 260 bytes.
void RavXcmsInitColorSpaceSRGB(LOGCOLORSPACEA* space);
bool RavXcmsInitColorSpaceSRGBFile(LOGCOLORSPACEA* space, const char* fileName);
bool RavXcmsInitColorSpaceCalibrated(LOGCOLORSPACEA* space, const char* fileName);
