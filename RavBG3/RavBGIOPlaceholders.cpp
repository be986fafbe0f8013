/*
 * Answers the format questions of placeholder classes from a small table of facts: the constructor
 * picks a row by mode, and the enumeration methods turn an index into an item code for
 * GetFormatString.
 */
#include "RavBG3/RavBGIOPlaceholders.h"

#include <cstdio>

#include "RavBG3/RavBGIOFormatCodes.h"

namespace {

using namespace RavBGIOFormatCode;

constexpr int32_t kVersion = 0x301;

// The text buffer must have room for 260 bytes; a longer tag is cut and still terminated.
int16_t WriteTag(const char* tag, char* text) {
  if (text == nullptr) return -7;
  std::snprintf(text, 260, "%s", tag);
  return 0;
}

// A mode outside the table falls back to row 0: with 2 rows, mode 5 gives row 0.
RavBGIOFormatFacts Pick(const RavBGIOFormatFacts* table, int32_t count, int32_t mode) {
  return table[mode >= 0 && mode < count ? mode : 0];
}

const RavBGIOFormatFacts kPictReader[] = {
    {"PICT Images [*.pic]", kVersion, 2, "pic", "PICT Images [*.pic]", 0},
    {"PICT Images [*.pct]", kVersion, 2, "pct", "PICT Images [*.pct]", 0},
};
int16_t AnswerFact(const RavBGIOFormatFacts& facts, uint32_t code, RavBFormatValue* value, bool writer) {
  if (value == nullptr) return -1;
  switch (code) {
    case kExtension:
      return value->SetText(facts.extension, code) == 0 ? 0 : -1;
    case kFilter:
      return value->SetText(facts.filter, code) == 0 ? 0 : -1;
    case kBitDepthMask:
      // Readers have no bit-depth mask, so the code fails for them as an unknown one does.
      if (!writer) return -1;
      return value->SetInt(facts.mask, code) == 0 ? 0 : -1;
    default:
      return -1;
  }
}

}  // namespace

int16_t RavBGIORPlaceholder::GetClassTag(char* text) { return WriteTag(m_facts.tag, text); }

int16_t RavBGIORPlaceholder::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) return GetFormatString(kExtension, value);
  if (index == 1) return GetFormatString(kFilter, value);
  return -1;
}

int16_t RavBGIORPlaceholder::GetFormatString(uint32_t code, RavBFormatValue* value) {
  return AnswerFact(m_facts, code, value, false);
}

int16_t RavBGIOWPlaceholder::GetClassTag(char* text) { return WriteTag(m_facts.tag, text); }

// The limit of 2 goes with the three codes; index 2 is the mask, which readers don't list.
int16_t RavBGIOWPlaceholder::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kBitDepthMask};
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOWPlaceholder::GetFormatString(uint32_t code, RavBFormatValue* value) {
  return AnswerFact(m_facts, code, value, true);
}

RavBGIOR_PCT::RavBGIOR_PCT(int32_t mode) : RavBGIORPlaceholder(Pick(kPictReader, 2, mode)) {}

