/*
 * Holds the localisable texts in one process-wide table behind a single mutex. The host fills or
 * empties slots, and lookups by number and language read them. Reading and setting check the range
 * first, and reading, setting and clearing take the lock before they touch a slot.
 */
#include "parameters/document/RavGStringTable.h"

#include <mutex>
#include <string>

#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// A slot holds its own copy of the text, so a host may fill the table from
// temporary strings.
struct RavGStringTableSlots {
  std::mutex lock;
  bool filled[RavGStringTable::kLanguageCount][RavGStringTable::kTextCount] = {};
  std::string text[RavGStringTable::kLanguageCount][RavGStringTable::kTextCount];
};

RavGStringTableSlots& RavGStringTableStorage() {
  // Built on first use, so a call made while other statics are still being constructed already
  // finds a complete table.
  static RavGStringTableSlots slots;
  return slots;
}

bool RavGStringTableInRange(int32_t language, int32_t index) {
  return static_cast<uint32_t>(language) < static_cast<uint32_t>(RavGStringTable::kLanguageCount) &&
         static_cast<uint32_t>(index) < static_cast<uint32_t>(RavGStringTable::kTextCount);
}

}  // namespace

RavZString RavGStringTable::GetText(int32_t index, int32_t language) {
  if (!RavGStringTableInRange(language, index)) return RavZString();
  RavGStringTableSlots& slots = RavGStringTableStorage();
  std::lock_guard<std::mutex> guard(slots.lock);
  if (!slots.filled[language][index]) return RavZString();
  // The result is built while the guard is still held, because another thread may replace the
  // slot's string as soon as the lock is released.
  return RavZString(slots.text[language][index].c_str());
}

RavZString RavGStringTable::GetLocalText(int32_t index) { return GetText(index, RavGGetLanguage()); }

int16_t RavGSetStringTableText(int32_t language, int32_t index, const char* text) {
  if (!RavGStringTableInRange(language, index)) return -1;
  RavGStringTableSlots& slots = RavGStringTableStorage();
  std::lock_guard<std::mutex> guard(slots.lock);
  try {
    // The text is assigned before the flag changes, so a failed allocation returns with the flag
    // as it was. Null stores an empty string and then marks the slot unfilled.
    slots.text[language][index] = text ? text : "";
  } catch (...) {
    return RAVZ_ST_ALLOC;
  }
  slots.filled[language][index] = text != nullptr;
  return 0;
}

void RavGClearStringTable() {
  RavGStringTableSlots& slots = RavGStringTableStorage();
  std::lock_guard<std::mutex> guard(slots.lock);
  for (int32_t l = 0; l < RavGStringTable::kLanguageCount; ++l)
    for (int32_t i = 0; i < RavGStringTable::kTextCount; ++i) {
      slots.filled[l][i] = false;
      slots.text[l][i].clear();
    }
}
