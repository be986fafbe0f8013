// Code-page conversions over iconv.  Every conversion goes through a vector
// of UTF-32 code points, so that the output is measured before anything is
// written to the caller's buffer.
#include "platform/rav_codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The process-wide page behind the CP_ACP family of aliases. Relaxed order is enough because the
// number stands alone and publishes no other data.
std::atomic<UINT> g_ansiCodePage{CP_UTF8};

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The byte order is named outright because plain "UTF-32" lets iconv write or expect a byte order
// mark, which would appear as an extra code point in the vectors.
constexpr const char* kUtf32 = "UTF-32LE";
#else
constexpr const char* kUtf32 = "UTF-32BE";
#endif

// Four aliases share one setting. Callers resolve before they compare or look up a page, since
// CharsetName does not know the aliases.
UINT Resolve(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_MACCP)
    return g_ansiCodePage.load(std::memory_order_relaxed);
  return codePage;
}

const char* CharsetName(UINT codePage) {
  switch (codePage) {
    case CP_SHIFT_JIS: return "CP932";
    case CP_WINDOWS_1252: return "CP1252";
    case CP_US_ASCII: return "ASCII";
    case CP_UTF8: return "UTF-8";
    // Null marks an unsupported page. Decode and Encode turn it into ERROR_INVALID_PARAMETER, and
    // IsValidCodePage into FALSE.
    default: return nullptr;
  }
}

// Per-thread cache of conversion descriptors (an iconv descriptor carries
// state and must not be shared between threads).
struct IconvCache {
  struct Entry {
    std::string from;
    std::string to;
    iconv_t cd;
  };
  std::vector<Entry> entries;
  ~IconvCache() {
    for (Entry& e : entries) iconv_close(e.cd);
  }
  iconv_t Get(const char* from, const char* to) {
    for (Entry& e : entries) {
      if (e.from == from && e.to == to) {
        // An earlier conversion may have failed halfway and left shift state behind, which would
        // corrupt the next text.
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return e.cd;
      }
    }
    iconv_t cd = iconv_open(to, from);
    // A failed open is not cached, so the destructor only closes real descriptors.
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    entries.push_back({from, to, cd});
    return cd;
  }
};

// Takes source first, then target, the reverse of iconv_open. The descriptor belongs to the
// calling thread's cache and must not be closed by the caller.
iconv_t Descriptor(const char* from, const char* to) {
  thread_local IconvCache cache;
  return cache.Get(from, to);
}

// Surrogates D800 to DFFF are code units of UTF-16, not characters, so they are refused along with
// values above 10FFFF.
bool IsScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

int FailCodepage(DWORD error) {
  SetLastError(error);
  return 0;
}

// Resolves the -1 / explicit length convention.  false: invalid argument.
template <class T>
bool InputLength(const T* in, int count, size_t* length) {
  // Zero length is refused, so that a return of 0 from the public conversions can mean failure.
  // With -1 the terminator is counted and converted too: "AB" has length 3. An explicit count does
  // not stop at zeros.
  if (in == nullptr || count == 0 || count < -1) return false;
  if (count == -1) {
    size_t n = 0;
    while (in[n] != 0) ++n;
    *length = n + 1;
  } else {
    *length = static_cast<size_t>(count);
  }
  return true;
}

// Multi-byte text -> code points.  ERROR_SUCCESS or the failure.
DWORD Decode(UINT codePage, const char* text, size_t bytes, std::vector<char32_t>* out) {
  const char* charset = CharsetName(codePage);
  if (!charset) return ERROR_INVALID_PARAMETER;
  iconv_t cd = Descriptor(charset, kUtf32);
  if (cd == reinterpret_cast<iconv_t>(-1)) return ERROR_INVALID_PARAMETER;
  // Every input byte yields at most one code point.
  out->resize(bytes);
  char* in = const_cast<char*>(text);
  size_t inLeft = bytes;
  char* dst = reinterpret_cast<char*>(out->data());
  size_t dstLeft = bytes * sizeof(char32_t);
  // A malformed sequence, or one cut off at the end of the input, fails the whole conversion;
  // nothing is substituted when decoding.
  if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return ERROR_NO_UNICODE_TRANSLATION;
  // Unused space gives the length. The CP932 bytes 82 A0 reserve 2 points or 8 bytes, 4 remain, so
  // (8 - 4) / 4 = 1 point, U+3042.
  size_t produced = (bytes * sizeof(char32_t) - dstLeft) / sizeof(char32_t);
  out->resize(produced);
  for (char32_t c : *out)
    if (!IsScalar(c)) return ERROR_NO_UNICODE_TRANSLATION;
  return ERROR_SUCCESS;
}

// Code points -> multi-byte text, replacing what the page cannot hold.
DWORD Encode(UINT codePage, const std::vector<char32_t>& points, const char* defaultChar, bool* usedDefault,
             std::string* out) {
  const char* charset = CharsetName(codePage);
  if (!charset) return ERROR_INVALID_PARAMETER;
  // Checked up front so that EILSEQ in the loop below can be read as a character the page lacks,
  // not as bad input.
  for (char32_t c : points)
    if (!IsScalar(c)) return ERROR_NO_UNICODE_TRANSLATION;
  iconv_t cd = Descriptor(kUtf32, charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return ERROR_INVALID_PARAMETER;
  // Only the first byte of the default text is used; a null or empty one gives '?'.
  char substitute = (defaultChar && *defaultChar) ? *defaultChar : '?';
  out->clear();
  char* in = const_cast<char*>(reinterpret_cast<const char*>(points.data()));
  size_t inLeft = points.size() * sizeof(char32_t);
  char chunk[256];
  while (inLeft > 0) {
    char* dst = chunk;
    size_t dstLeft = sizeof(chunk);
    size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    // Saved at once, because the append below may allocate and change errno.
    int err = errno;
    // Done before the result is tested: even a call that stops early has written valid bytes for
    // the input it consumed.
    out->append(chunk, sizeof(chunk) - dstLeft);
    if (rc != static_cast<size_t>(-1)) break;
    // The chunk is full, but iconv has advanced the input, so the next round carries on with an
    // empty chunk.
    if (err == E2BIG) continue;
    if (err != EILSEQ || inLeft < sizeof(char32_t)) return ERROR_NO_UNICODE_TRANSLATION;
    // A character the page has no bytes for.
    out->push_back(substitute);
    *usedDefault = true;
    in += sizeof(char32_t);
    // Pointer and remainder move together by one code point; otherwise the same character would be
    // refused for ever.
    inLeft -= sizeof(char32_t);
  }
  // Flush any shift state.
  char* dst = chunk;
  size_t dstLeft = sizeof(chunk);
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out->append(chunk, sizeof(chunk) - dstLeft);
  return ERROR_SUCCESS;
}

void ToUtf16(const std::vector<char32_t>& points, std::u16string* out) {
  out->clear();
  out->reserve(points.size());
  for (char32_t c : points) {
    // Code points above FFFF become a surrogate pair: 1F600 - 10000 = F600, whose upper bits 3D
    // give D83D and lower ten bits 200 give DE00. The input must already be valid, as nothing is
    // checked here.
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
}

bool FromUtf16(const char16_t* in, size_t count, std::vector<char32_t>* out) {
  out->clear();
  out->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right behind it inside the count, so a text cut between
      // the two fails. D83D DE00 gives 10000 + F400 + 200 = 1F600.
      if (i + 1 >= count || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    out->push_back(c);
  }
  return true;
}

// Copies a finished result to the caller with the size conventions.
template <class T>
int Deliver(const T* data, size_t count, T* out, int capacity) {
  if (count > static_cast<size_t>(INT32_MAX)) return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  // Capacity 0 asks for the size only, in elements of T, and out may then be null. No terminator
  // is added: it is present only if the input included it.
  if (capacity == 0) return static_cast<int>(count);
  if (out == nullptr || capacity < 0) return FailCodepage(ERROR_INVALID_PARAMETER);
  // Tested before the copy, so a short buffer stays untouched.
  if (static_cast<size_t>(capacity) < count) return FailCodepage(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, data, count * sizeof(T));
  return static_cast<int>(count);
}

int DecodeToPoints(UINT codePage, const char* text, int textBytes, std::vector<char32_t>* points) {
  size_t bytes = 0;
  if (!InputLength(text, textBytes, &bytes)) return FailCodepage(ERROR_INVALID_PARAMETER);
  DWORD err = Decode(Resolve(codePage), text, bytes, points);
  if (err != ERROR_SUCCESS) return FailCodepage(err);
  return 1;
}

int EncodePoints(UINT codePage, const std::vector<char32_t>& points, char* text, int textCapacity,
                 const char* defaultChar, BOOL* usedDefaultChar) {
  UINT cp = Resolve(codePage);
  // Tested after resolving, so CP_ACP is refused as well while it stands for UTF-8. UTF-8 can hold
  // every valid code point and never needs a substitute.
  if (cp == CP_UTF8 && (defaultChar || usedDefaultChar)) return FailCodepage(ERROR_INVALID_PARAMETER);
  bool used = false;
  std::string out;
  DWORD err = Encode(cp, points, defaultChar, &used, &out);
  if (err != ERROR_SUCCESS) return FailCodepage(err);
  // Set before delivery, so a size query reports substitution too.
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  return Deliver(out.data(), out.size(), text, textCapacity);
}

}  // namespace

UINT RavPlatformGetAnsiCodePage() { return g_ansiCodePage.load(std::memory_order_relaxed); }

BOOL RavPlatformSetAnsiCodePage(UINT codePage) {
  // Only these two may become the default; other supported pages have to be passed explicitly. A
  // refused page leaves the setting as it was.
  if (codePage != CP_UTF8 && codePage != CP_SHIFT_JIS) return FALSE;
  g_ansiCodePage.store(codePage, std::memory_order_relaxed);
  return TRUE;
}

UINT GetACP() { return RavPlatformGetAnsiCodePage(); }
UINT GetOEMCP() { return RavPlatformGetAnsiCodePage(); }

BOOL IsValidCodePage(UINT codePage) { return CharsetName(Resolve(codePage)) ? TRUE : FALSE; }

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE value) {
  if (Resolve(codePage) != CP_SHIFT_JIS) return FALSE;
  // The gap from A0 to DF holds single-byte codes: 83 starts a pair, while B1 is a half-width
  // katakana on its own.
  return ((value >= 0x81 && value <= 0x9F) || (value >= 0xE0 && value <= 0xFC)) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE value) { return IsDBCSLeadByteEx(CP_ACP, value); }

// The unnamed flags argument has no effect. Allocation failure becomes an error code here, as in
// the other conversions.
int MultiByteToWideChar(UINT codePage, DWORD, const char* text, int textBytes, wchar_t* wide, int wideCapacity) {
  try {
    std::vector<char32_t> points;
    if (!DecodeToPoints(codePage, text, textBytes, &points)) return 0;
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t holds one code point");
    return Deliver(reinterpret_cast<const wchar_t*>(points.data()), points.size(), wide, wideCapacity);
  } catch (const std::bad_alloc&) {
    return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int WideCharToMultiByte(UINT codePage, DWORD, const wchar_t* wide, int wideCount, char* text, int textCapacity,
                        const char* defaultChar, BOOL* usedDefaultChar) {
  try {
    size_t count = 0;
    if (!InputLength(wide, wideCount, &count)) return FailCodepage(ERROR_INVALID_PARAMETER);
    // Copied unchecked, as Encode rejects invalid code points itself.
    std::vector<char32_t> points(wide, wide + count);
    return EncodePoints(codePage, points, text, textCapacity, defaultChar, usedDefaultChar);
  } catch (const std::bad_alloc&) {
    return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int RavPlatformMultiByteToUtf16(UINT codePage, DWORD, const char* text, int textBytes, char16_t* out,
                                int outCapacity) {
  try {
    std::vector<char32_t> points;
    if (!DecodeToPoints(codePage, text, textBytes, &points)) return 0;
    std::u16string units;
    ToUtf16(points, &units);
    return Deliver(units.data(), units.size(), out, outCapacity);
  } catch (const std::bad_alloc&) {
    return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int RavPlatformUtf16ToMultiByte(UINT codePage, DWORD, const char16_t* in, int inCount, char* text, int textCapacity,
                                const char* defaultChar, BOOL* usedDefaultChar) {
  try {
    size_t count = 0;
    if (!InputLength(in, inCount, &count)) return FailCodepage(ERROR_INVALID_PARAMETER);
    std::vector<char32_t> points;
    if (!FromUtf16(in, count, &points)) return FailCodepage(ERROR_NO_UNICODE_TRANSLATION);
    return EncodePoints(codePage, points, text, textCapacity, defaultChar, usedDefaultChar);
  } catch (const std::bad_alloc&) {
    return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Sizes differ between the two sides: a surrogate pair takes two units in but one wchar_t out.
int RavPlatformUtf16ToWide(const char16_t* in, int inCount, wchar_t* out, int outCapacity) {
  try {
    size_t count = 0;
    if (!InputLength(in, inCount, &count)) return FailCodepage(ERROR_INVALID_PARAMETER);
    std::vector<char32_t> points;
    if (!FromUtf16(in, count, &points)) return FailCodepage(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(reinterpret_cast<const wchar_t*>(points.data()), points.size(), out, outCapacity);
  } catch (const std::bad_alloc&) {
    return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int RavPlatformWideToUtf16(const wchar_t* in, int inCount, char16_t* out, int outCapacity) {
  try {
    size_t count = 0;
    if (!InputLength(in, inCount, &count)) return FailCodepage(ERROR_INVALID_PARAMETER);
    std::vector<char32_t> points(in, in + count);
    // ToUtf16 does not validate, so surrogates and values above 10FFFF must be stopped here.
    for (char32_t c : points)
      if (!IsScalar(c)) return FailCodepage(ERROR_NO_UNICODE_TRANSLATION);
    std::u16string units;
    ToUtf16(points, &units);
    return Deliver(units.data(), units.size(), out, outCapacity);
  } catch (const std::bad_alloc&) {
    return FailCodepage(ERROR_NOT_ENOUGH_MEMORY);
  }
}
