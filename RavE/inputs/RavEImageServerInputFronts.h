// The per-format front inputs of other cameras' raw files: one small class
// per format over the raw-develop front input.  Each fixes its class id
// (which chooses the quick reader; formats without a quick reader fail to
// open with -1), installs its maker's TIFF/EXIF parser as the stage's
// structure, and may add a crop from its maker note (applied to the reduced
// image, kept only when it lies inside the image) or a maker-specific way
// to find the file's embedded preview when the storage input's own finds
// none.  The development manager makes them by develop type when a raw type
// is developed without a manager.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInputRawDevelop.h"

inline constexpr int32_t RAVE_CLASSID_FRONT_ORF = 1610;
inline constexpr int32_t RAVE_CLASSID_FRONT_KVR = 1620;
inline constexpr int32_t RAVE_CLASSID_FRONT_NEF = 1630;
inline constexpr int32_t RAVE_CLASSID_FRONT_MRW = 1640;
inline constexpr int32_t RAVE_CLASSID_FRONT_RAF = 1650;
inline constexpr int32_t RAVE_CLASSID_FRONT_CRW = 1660;
inline constexpr int32_t RAVE_CLASSID_FRONT_MEF = 1670;
inline constexpr int32_t RAVE_CLASSID_FRONT_CANONRAWTIFF = 1690;
inline constexpr int32_t RAVE_CLASSID_FRONT_CR2 = 1700;
inline constexpr int32_t RAVE_CLASSID_FRONT_PANARAW = 1710;
inline constexpr int32_t RAVE_CLASSID_FRONT_SR2 = 1730;
inline constexpr int32_t RAVE_CLASSID_FRONT_ARW = 1740;

// Olympus: the note's output size centred in the sensor as crop; with a
// shading correction asked for, the file's curves are dropped from the
// image information and its first flag set.
class RavEImageServerInputORF : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputORF();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_ORF; }
  RavEImageServerInput* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) override;
};

// The maker's own files: the note's active area (tags 56 and 57) as crop.
class RavEImageServerInputKVR : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputKVR();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_KVR; }
  RavEImageServerInput* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
};

// Nikon: the IFD 0 image as thumbnail.
class RavEImageServerInputNEF : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputNEF();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_NEF; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
};

class RavEImageServerInputMRW : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputMRW();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_MRW; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
};

// Fuji (no quick reader): the RAF's preview JPEG.
class RavEImageServerInputRAF : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputRAF();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_RAF; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
};

// Canon's CIFF files: the note's thumbnail and preview JPEGs.
class RavEImageServerInputCRW : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputCRW();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_CRW; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
};

// Mamiya: the note's cropped size from the origin as crop.
class RavEImageServerInputMEF : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputMEF();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_MEF; }
  RavEImageServerInput* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
};

// Canon's raw TIFF (no quick reader): the IFD 0 image as thumbnail.
class RavEImageServerInputCanonRawTiff : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputCanonRawTiff();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_CANONRAWTIFF; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
};

// Canon's CR2 (no quick reader): the note's thumbnail and preview.
class RavEImageServerInputCR2 : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputCR2();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_CR2; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
};

class RavEImageServerInputPanaRAW : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputPanaRAW();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_PANARAW; }
  bool IsSequentialOnly() override { return true; }
  RavEImageServerInput* CreateInstance() override;
};

// Sony SR2 (no quick reader): the maker-note crop of the maker's own files,
// which a Sony note never gives.
class RavEImageServerInputSR2 : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputSR2();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_SR2; }
  RavEImageServerInput* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
};

class RavEImageServerInputARW : public RavEImageServerInputRawDevelop {
 public:
  RavEImageServerInputARW();
  int32_t GetClassID() override { return RAVE_CLASSID_FRONT_ARW; }
  RavEImageServerInput* CreateInstance() override;
};

// Helpers of the front inputs (RavEImageServerInputFronts.cpp).
// The crop of the maker's note (tags 56 and 57: origin and size) when exif
// is the maker's parser; false otherwise.
bool RavEFrontInputNoteCrop(RavZTiffExif* exif, RavZRect* sensorCrop);
// The orientation of IFD 0, normalised to 1..8.
int32_t RavEFrontInputOrientation(RavZTiffExif* exif);
// A TIFF reader input over IFD 0 of the file (its own pixel format).
RavEImageServer* RavEFrontInputIFD0Image(RavZStorage* storage, RavZTiffExif* exif, int32_t size);
// The Canon note's JPEG of the flags: its thumbnail for 0xF00F1, its
// preview for 0xF00700; null for another note or when it has none.
RavEImageServer* RavEFrontInputCanonJpeg(RavZStorage* storage, RavZTiffExif* exif, int32_t flags, int32_t size);
