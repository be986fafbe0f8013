// Localisable texts of the document layer.  The documents, the environment
// and the EXIF information views look texts up by number and language
// through the mix-in RavGStringTable; the texts live in one process-wide
// table of 5 languages x 348 slots that starts empty.  The engine fills no
// slot: the host program supplies its texts with RavGSetStringTableText, and
// every unfilled slot reads as the empty text.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZString.h"

// Type definitions of the document layer (no data).
class RavGTypeDefine {};

class RavGStringTable {
 public:
  static constexpr int32_t kLanguageCount = 5;
  static constexpr int32_t kTextCount = 348;

  // The element of the environment's text lists.
  struct RavGStringElm {
    RavZString m_Text;
  };

  // The text of slot index in a language; the empty text for an index
  // above 347, a language above 4 (both compared as unsigned, so negative
  // values are out of range too) and an unfilled slot.
  static RavZString GetText(int32_t index, int32_t language);
  // The same in the language of the parameter layer (RavGGetLanguage).
  static RavZString GetLocalText(int32_t index);
};

// Fills (or, with null, empties) one slot with a copy of the text; -1 for a
// language or index outside the table.  Safe from any thread.
int16_t RavGSetStringTableText(int32_t language, int32_t index, const char* text);
// Empties every slot.
void RavGClearStringTable();
