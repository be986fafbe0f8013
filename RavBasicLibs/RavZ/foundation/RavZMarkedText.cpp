#include "RavZ/foundation/RavZMarkedText.h"

#include <climits>
#include <cstring>
#include <string>


namespace {

int CompareNoCaseAscii(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a);
    int cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Body-only marked form of a text of the code page; false on failure.
bool TextToMarkedBytes(std::string& out, const char* text, int codePage) {
  RavZWideTextBuffer wide;
  if (wide.SetFromText(text, codePage) != 0) return false;
  out.clear();
  RavZWideToMarkedBytes(out, wide.GetText());
  return true;
}

}  // namespace

int16_t RavZStringFromWide(RavZString& string, const unsigned short* units, bool strict, int codePage) {
  if (units == nullptr || units[0] == 0) {
    string.Empty();
    return 0;
  }
  std::string bytes;
  if (!RavZWideToBytes(bytes, units, strict, codePage)) return -1;
  string = bytes.c_str();
  return 0;
}

int16_t RavZWideToMarkedBody(RavZString& string, const unsigned short* units) {
  std::string body;
  RavZWideToMarkedBytes(body, units);
  string = body.c_str();
  return 0;
}

int16_t RavZWideToMarkedText(RavZString& string, const unsigned short* units) {
  std::string text(1, RAVZ_LEAD_MARK);
  RavZWideToMarkedBytes(text, units);
  string = text.c_str();
  return 0;
}

int16_t RavZTextToMarkedText(RavZString& string, const char* text, int codePage) {
  std::string body;
  if (!TextToMarkedBytes(body, text, codePage)) return -1;
  string = body.c_str();
  return 0;
}

int16_t RavZMarkedTextToText(RavZString& string, const char* body, bool strict, int codePage) {
  RavZWideTextBuffer wide;
  if (wide.RavZMarkedTextToWide(body) != 0) return -1;
  return RavZStringFromWide(string, wide.GetText(), strict, codePage);
}

int RavZCompareConvertedTexts(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return INT_MAX;
  std::string ma, mb;
  // A text that does not convert is compared as it is.
  if (!TextToMarkedBytes(ma, a, -1)) ma = a;
  if (!TextToMarkedBytes(mb, b, -1)) mb = b;
  return CompareNoCaseAscii(ma.c_str(), mb.c_str());
}

RavZString RavZAppendFolderSeparator(const char* text) {
  if (text == nullptr) return RavZString();
  const bool marked = RavZTextHasLeadMark(text);
  std::string body;
  if (marked) {
    body = text + 1;
  } else if (!TextToMarkedBytes(body, text, -1)) {
    return RavZString(text);  // not convertible: left alone
  }
  // In the marked form no trail byte can pass for a backslash or "/".
  const bool append = body.size() >= 2 && body.back() != '/' && body.back() != '\\';
  if (!append) return RavZString(text);
  body += '\\';
  if (marked) return RavZString((std::string(1, RAVZ_LEAD_MARK) + body).c_str());
  RavZString out;
  if (RavZMarkedTextToText(out, body.c_str(), true, -1) != 0) return RavZString(text);
  return out;
}
