// Text forms of engine paths and their persist records.
//
// Internal form: "/" separators, directory texts end in "/"; a text that
// starts with 0x01 is a marked UTF-16 text and stays marked.  External form:
// "\\" separators, no trailing separator on directories (C:/work/ is
// C:\work); a lone root "/" stays as "\\".
//
// Persist record: type character ("0" a path text, "1" the hexadecimal text
// of an item list), three length digits (length / 256 as 0-9A-Z, then two
// hexadecimal digits), then the payload of 1 to 9215 bytes.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZString.h"

// Named constants of the path family (none needed beyond the functions).
class RavYPathSpecTypeDefine {};
class RavZPathSpecTypeDefine {};

class RavYPathSpecBasicFunctions : public RavYPathSpecTypeDefine, public RavZPathSpecTypeDefine {
 public:
  static constexpr int32_t kMaxPersistPayload = 9215;

  // Internal to external form; status 0.
  static int16_t ToExternalForm(RavZString& out, const char* text);
  // Any text to internal form ("\\" to "/", double-byte characters of the
  // ANSI code page passed over); a text the code pages cannot carry gives an
  // empty output.  Status 0.
  static int16_t ToInternalForm(RavZString& out, const char* text, bool textIsMarked);
  // Index of the last "." / "/", -1 when there is none (or no text).
  static int32_t FindExtensionDot(const char* text);
  static int32_t FindLastSlash(const char* text);
  // "0"-"9" 0-9, "A"-"Z" and "a"-"z" 10-35, anything else 255.
  static uint8_t DigitValue(char ch);
  // 0-35 as "0"-"9", "A"-"Z"; larger values a blank.
  static RavZString DigitChar(uint32_t value);
  // The persist record of the payload; empty for an empty payload or one
  // longer than 9215 bytes.
  static RavZString MakePersistRecord(char type, const char* payload);
  // Reads the record header at text[0..3] of a text of textLength bytes:
  // the type and the payload length.  False when fewer than 4 bytes remain
  // or the payload would run past the end of the text.
  static bool ReadPersistHeader(const char* text, int32_t textLength, char* type, int32_t* payloadLength);
};
