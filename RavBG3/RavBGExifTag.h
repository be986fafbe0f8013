// EXIF values a writer carries for the file it produces: texts in fixed
// 256-byte buffers, rationals as numerator and denominator, version codes as
// four characters and a presence flag per optional group.  The fields follow
// the record's fixed order; nothing reads them back into a file, so they
// carry no byte offsets.  The GIF writer embeds one with its defaults.
#pragma once

#include <cstdint>

struct RavBGExifRational {
  uint32_t numerator = 0;
  uint32_t denominator = 1;
};

// The record's fields in order, with their defaults.
struct RavBGExifFields {
  char firstText[256] = {};
  char makerText[256] = {};
  char softwareText[256] = {};
  char fourthText[256] = {};
  int32_t integers1[5] = {};
  char texts2[3][256] = {};
  int16_t short1 = 0;
  char text3[256] = {};
  RavBGExifRational rational1;
  int16_t short2 = 0;
  char texts4[4][256] = {};
  char flashPixVersion[4] = {'0', '1', '0', '0'};
  int32_t integers2[3] = {};
  int16_t short3 = 0;
  RavBGExifRational rationals1[3];
  int16_t short4 = 2;
  int16_t short5 = 0;
  int32_t integer3 = 0;
  RavBGExifRational rational2;
  int16_t short6 = 0;
  uint8_t bytes1[2] = {3, 1};
  RavBGExifRational rationals2[3];
  char text5[256] = {};
  int16_t shorts7[2] = {};
  RavBGExifRational gpsAltitude;
  int32_t gpsSpeedRef = 'K';  // kilometres
  RavBGExifRational gpsSpeed;
  int32_t gpsTrackRef = 'T';  // true direction
  RavBGExifRational gpsTrack;
  int32_t gpsImageDirectionRef = 'T';
  RavBGExifRational gpsImageDirection;
  char gpsMapDatum[256] = {};
  int32_t gpsLatitudeRef = 'N';
  RavBGExifRational gpsLatitude[3];
  int32_t gpsLongitudeRef = 0;
  RavBGExifRational gpsLongitude[3];
  int32_t gpsDestBearingRef = 'T';
  RavBGExifRational gpsDestBearing;
  int32_t gpsDestDistanceRef = 'K';
  RavBGExifRational gpsDestDistance;
  // Date and time not given: 19 blanks.
  char dateTimeOriginal[20] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                               ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
  char dateTimeDigitized[20] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
  int32_t integer4 = 0;
  int32_t integer5 = 0;
  RavBGExifRational rationals3[3];
  int32_t integer6 = 0;
  RavBGExifRational rationals4[3];
  int32_t integer7 = 0;
  RavBGExifRational rational5;
  int32_t integer8 = 1;
  RavBGExifRational xResolution{72, 1};
  RavBGExifRational yResolution{72, 1};
  int32_t resolutionUnit = 2;  // inch
  RavBGExifRational rationals6[2];
  uint8_t block[512] = {};
  int32_t present1 = 1;
  char exifVersion[4] = {'0', '2', '1', '0'};
  RavBGExifRational rationals7[6];
  int32_t integer9 = 0;
  int32_t integer10 = 0;
  RavBGExifRational rational8;
  int32_t present2 = 1;
  // One flag per optional group: the maker and software texts, both date
  // texts, both resolutions and the unit, and groups 19 and 29.
  int32_t groupPresent[30] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                              1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  char text6[256] = {};
  int32_t integers11[48] = {4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
};

class RavBGExifTag : public RavBGExifFields {
 public:
  // The engine maker's firm name, written without blanks.
  static constexpr const char* kMakerText = "RavenImagingWorksLtdCo";
  static constexpr const char* kSoftwareText = "RAV Codec Library";

  RavBGExifTag();
  RavBGExifTag(const RavBGExifTag&) = default;
  RavBGExifTag& operator=(const RavBGExifTag&) = default;
  virtual ~RavBGExifTag() = default;

  // Copies every field of other into this record.
  virtual void Copy(const RavBGExifTag& other);
};
