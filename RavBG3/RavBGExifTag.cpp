/*
 * Sets the maker and software texts over the header's defaults and copies records by their base
 * part.
 */
#include "RavBG3/RavBGExifTag.h"

#include <cstdio>

RavBGExifTag::RavBGExifTag() {
  std::snprintf(makerText, sizeof makerText, "%s", kMakerText);
  std::snprintf(softwareText, sizeof softwareText, "%s", kSoftwareText);
}

void RavBGExifTag::Copy(const RavBGExifTag& other) {
  static_cast<RavBGExifFields&>(*this) = static_cast<const RavBGExifFields&>(other);
}
