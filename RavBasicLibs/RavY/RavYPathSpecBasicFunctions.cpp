/*
 * Converts path texts between the external form with backslashes and the internal form with
 * slashes, and packs payloads into records that can be read back by length. The path conversions
 * build their result in a local string and assign the output last. MakePersistRecord and
 * ReadPersistHeader are a pair sharing one digit alphabet, so DigitChar and DigitValue must change
 * together.
 */
#include "RavY/RavYPathSpecBasicFunctions.h"

#include <cstring>
#include <string>

#include "RavZ/foundation/RavZMarkedText.h"
#include "RavZ/foundation/RavZTextEncode.h"

int16_t RavYPathSpecBasicFunctions::ToExternalForm(RavZString& out, const char* text) {
  std::string work = text ? text : "";
  if (work == "/") {
    // A lone root keeps its separator: there is no drive to stand for it.
    out = "\\";
    return 0;
  }
  if (!work.empty() && work.back() == '/') work.pop_back();
  for (char& c : work)
    if (c == '/') c = '\\';
  out = work.c_str();
  return 0;
}

int16_t RavYPathSpecBasicFunctions::ToInternalForm(RavZString& out, const char* text, bool textIsMarked) {
  RavZString marked;
  // Unmarked text is converted to marked text for the scan and back afterwards; marked text skips
  // both conversions.
  if (textIsMarked) {
    marked = text ? text : "";
  } else if (RavZTextToMarkedText(marked, text ? text : "", -1) != 0) {
    marked.Empty();
  }
  std::string work = static_cast<const char*>(marked);
  for (size_t i = 0; i < work.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(work[i]);
    // In double-byte code pages a trail byte can have the value of a backslash, and replacing it
    // would corrupt the character.
    if (RavZIsAnsiLeadByte(c)) {
      ++i;  // the trail byte (or the end, ending the scan) stays
    } else if (c == '\\') {
      work[i] = '/';
    }
  }
  if (textIsMarked) {
    out = work.c_str();
  } else if (work.empty()) {
    out.Empty();
  } else if (RavZMarkedTextToText(out, work.c_str(), true, -1) != 0) {
    out.Empty();
  }
  return 0;
}

int32_t RavYPathSpecBasicFunctions::FindExtensionDot(const char* text) {
  if (text == nullptr) return -1;
  // Searches the whole text, so "a.b/c" gives 1; compare with FindLastSlash when only the last
  // name counts.
  const char* dot = std::strrchr(text, '.');
  return dot ? static_cast<int32_t>(dot - text) : -1;
}

int32_t RavYPathSpecBasicFunctions::FindLastSlash(const char* text) {
  if (text == nullptr) return -1;
  const char* slash = std::strrchr(text, '/');
  return slash ? static_cast<int32_t>(slash - text) : -1;
}

uint8_t RavYPathSpecBasicFunctions::DigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(ch - '0');
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(ch - 'A' + 10);
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 10);
  return 255;
}

RavZString RavYPathSpecBasicFunctions::DigitChar(uint32_t value) {
  char ch = ' ';
  if (value < 10) {
    ch = static_cast<char>('0' + value);
  } else if (value < 36) {
    ch = static_cast<char>('A' + (value - 10));
  }
  return RavZString(ch, 1);
}

RavZString RavYPathSpecBasicFunctions::MakePersistRecord(char type, const char* payload) {
  const size_t n = payload ? std::strlen(payload) : 0;
  if (n == 0 || n > static_cast<size_t>(kMaxPersistPayload)) return RavZString();
  const uint32_t len = static_cast<uint32_t>(n);
  RavZString record(type, 1);
  // A length of 300 is written as "12C": 300 / 256 is 1, 18 % 16 is 2, 300 % 16 is 12. The first
  // digit runs up to Z (35), which gives the limit 35 * 256 + 255 = 9215.
  record += DigitChar(len / 256);
  record += DigitChar(len / 16 % 16);
  record += DigitChar(len % 16);
  record += payload;
  return record;
}

bool RavYPathSpecBasicFunctions::ReadPersistHeader(const char* text, int32_t textLength, char* type,
                                                   int32_t* payloadLength) {
  if (text == nullptr || textLength < 4) return false;
  *type = text[0];
  const int32_t length = (DigitValue(text[1]) * 16 + DigitValue(text[2])) * 16 + DigitValue(text[3]);
  *payloadLength = length;
  // Both outputs are already written when this fails, so callers must go by the result.
  return length <= textLength - 4;
}
