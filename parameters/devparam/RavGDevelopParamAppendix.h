// The two small companions of a development parameter that describe the
// image rather than its development:
//
// RavGDevelopParamAppendix: the camera and shooting conditions the parameter
// was made for (camera name, ISO, exposure time, F number, focal length, and
// whether it was made for a TIFF or JPEG image).  Each of the four numbers is
// positive or 0 ("none"); setters and the text reader store 0 for anything
// else.  Text section "APPENDIX".
//
// RavGTiffExifEditInfo: the EXIF items the user edited, an ini section that
// is always named "ExifEditInfo"; each item is an EXIF item name and its
// text.  A value beginning with "!!!DELETETHISDATA!!!" asks that the item be
// removed from the image's EXIF data (the rest is the value it had).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDPBase.h"

class RavZIniFileIO;

class RavGDevelopParamAppendix : public RavZObjContents, public RavGDPTypeDefine, public RavGDPStringTable {
 public:
  RavGDevelopParamAppendix() = default;
  RavGDevelopParamAppendix(const RavGDevelopParamAppendix& other) = default;
  RavGDevelopParamAppendix& operator=(const RavGDevelopParamAppendix& other) = default;
  ~RavGDevelopParamAppendix() override = default;

  // Camera names equal as exact texts, the numbers within a relative 1e-10,
  // the flags equal.
  bool IsEqual(const RavGDevelopParamAppendix& other) const;

  // -1 when the name is empty (or out is null); else the name, 0.
  int16_t GetCameraName(RavZString* out) const;
  // A null text empties the name.
  int16_t SetCameraName(const char* text);
  const RavZString& CameraName() const { return m_cameraName; }

  // -1 when the value is not positive or out is null; else the value, 0.
  int16_t GetISO(double* out) const { return GetPositive(m_iso, out); }
  int16_t GetExposureTime(double* out) const { return GetPositive(m_exposureTime, out); }
  int16_t GetFNumber(double* out) const { return GetPositive(m_fNumber, out); }
  int16_t GetFocalLength(double* out) const { return GetPositive(m_focalLength, out); }
  // A value that is not positive (NaN included) stores 0.
  int16_t SetISO(double x);
  int16_t SetExposureTime(double x);
  int16_t SetFNumber(double x);
  int16_t SetFocalLength(double x);

  bool GetTiffJpegDevelop() const { return m_tiffJpeg; }
  void SetTiffJpegDevelop(bool b) { m_tiffJpeg = b; }

  // Section "APPENDIX": without it everything is cleared (0).
  int16_t ImportText(RavZIniFileIO* ini);
  // Writes section "APPENDIX" (replacing one of that name).
  int16_t ExportText(RavZIniFileIO* ini) const;

 private:
  static int16_t GetPositive(double v, double* out);

  RavZString m_cameraName;
  double m_iso = 0.0;
  double m_exposureTime = 0.0;
  double m_fNumber = 0.0;
  double m_focalLength = 0.0;
  bool m_tiffJpeg = false;
};

class RavGTiffExifEditInfo : public RavZIniFileIOSection {
 public:
  static constexpr const char* kSectionName = "ExifEditInfo";
  static constexpr const char* kDeleteMarker = "!!!DELETETHISDATA!!!";
  // The eight items the parameter operations treat specially, in order.
  static constexpr int32_t kFixedItemCount = 8;
  static const char* const kFixedItems[kFixedItemCount];

  RavGTiffExifEditInfo() { SetName(kSectionName); }
  RavGTiffExifEditInfo(const RavGTiffExifEditInfo& other) : RavZIniFileIOSection(other) { SetName(kSectionName); }
  RavGTiffExifEditInfo& operator=(const RavGTiffExifEditInfo& other) {
    if (this != &other) {
      RavZIniFileIOSection::operator=(other);
      SetName(kSectionName);
    }
    return *this;
  }
  ~RavGTiffExifEditInfo() override = default;

  // Removes every item, then takes every item of the section.
  int16_t LoadFrom(const RavZIniFileIOSection* section);
  // Puts every item into the section (replacing same-named ones).
  int16_t SaveTo(RavZIniFileIOSection* section) const;
  // The item's text.  Absent: the lookup's status (deleteFlag, when given,
  // true).  Present: deleteFlag false, or with the marker true and the
  // marker removed; a marked item without a deleteFlag out answers -1.
  int16_t GetMarkedValue(const char* name, RavZString* out, bool* deleteFlag) const;
  // Sets the item, prefixed with the marker when deleteFlag is set.
  int16_t SetMarkedValue(const char* name, const char* text, bool deleteFlag);
  // Removes the item of that name; the lookup's status when there is none.
  int16_t RemoveItem(const char* name);
  using RavZIniFileIOSection::RemoveItem;
  // Removes the eight fixed items.
  void RemoveFixedItems();
  // The same number of items and every item of this one in the other with
  // an exactly equal value.
  bool IsEqual(const RavZIniFileIOSection& other) const;
};
