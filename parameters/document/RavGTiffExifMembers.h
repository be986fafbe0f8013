// The member table of the EXIF information table: 105 rows, each a label
// (text row + 16), an item name, a tag number text, a TIFF type text, a
// count text and a kind (item, sub-heading, heading).  Headings group the
// items; the item names are those of the file and tag item texts.
#pragma once

#include <cstdint>

// Row kinds of the member table.
inline constexpr int32_t RAVG_EXIF_ITEM = 0;
inline constexpr int32_t RAVG_EXIF_SUBHEADING = 1;
inline constexpr int32_t RAVG_EXIF_HEADING = 2;

// One row of the member table; its label is text (row + 16).  The cells
// hold exactly these texts (an empty cell is an empty text).
struct RavGTiffExifMember {
  const char* name;
  const char* tag;
  const char* type;
  const char* count;
  int32_t kind;
};
inline constexpr int32_t RAVG_EXIF_MEMBER_COUNT = 105;
inline constexpr int32_t RAVG_EXIF_LABEL_TEXT_BASE = 16;
extern const RavGTiffExifMember RavGTiffExifMembers[RAVG_EXIF_MEMBER_COUNT];

// The row whose name equals the text exactly (with case), in table order;
// -1 for no match or a null text (an empty text finds the first row
// without a name).
int32_t RavGTiffExifItemIndex(const char* text);
