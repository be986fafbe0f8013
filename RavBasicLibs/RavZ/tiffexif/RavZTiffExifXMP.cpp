/*
 * Fills a TIFF/Exif object from an XMP packet and answers property queries on it. A read takes one
 * of two paths: with a ready parser, properties are looked up by namespace and name; otherwise a
 * matcher runs regular expressions over the packet's text. Both paths first make sure the IFDs
 * exist, then turn decimal, rational and date texts into tags through the Store helpers and keep a
 * few other texts in members. The parser hook is consulted when an object is constructed and the
 * matcher hook at each read, so a parser hook set later does not reach existing objects.
 * RavZXMPRegexMatcher implements the matcher interface on POSIX regular expressions.
 */
#include "RavZ/tiffexif/RavZTiffExifXMP.h"

#include <regex.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Both hooks are atomic, so one thread may set a hook while another constructs or reads objects. A
// null parser hook means the constructors create no parser; a null matcher hook makes either kind
// of read return -1.
std::atomic<RavZXMPParserHook> g_parserHook{nullptr};
std::atomic<RavZXMPMatcherHook> g_matcherHook{nullptr};

// Group 1 is the numerator and group 2 the denominator, so " 28 / 10 " gives "28" and "10". The
// signed form accepts a minus sign before the numerator only.
constexpr char kRationalValue[] = "[ \\t\\n\\r]*([0-9]+)[ \\t\\n\\r]*/[ \\t\\n\\r]*([0-9]+)[ \\t\\n\\r]*";
constexpr char kSignedRationalValue[] = "[ \\t\\n\\r]*(-?[0-9]+)[ \\t\\n\\r]*/[ \\t\\n\\r]*([0-9]+)[ \\t\\n\\r]*";

// A decimal text (an optional minus sign, then digits) saturated to
// [low, high]; false for any other text.
bool ParseDecimal(const RavZString& text, int64_t low, int64_t high, int64_t& out) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  // At least one digit must follow the optional sign: "", "-" and " 5" all fail here, with out
  // left untouched.
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Accumulation stops once v reaches 2^40, which is beyond every limit the callers pass, so a
    // digit string of any length cannot overflow v. The loop still walks the remaining digits so
    // that the end-of-text check below sees what follows them.
    if (v < (int64_t{1} << 40)) v = v * 10 + (*p - '0');
  }
  if (*p != 0) return false;
  if (negative) v = -v;
  // With limits 0 and 65535, "70000" becomes 65535 and "-5" becomes 0.
  out = v < low ? low : v > high ? high : v;
  return true;
}

// A tag of Exif IFD 0 from decimal texts; the statuses follow the setters.
int16_t StoreShort(RavZTiffExif& exif, uint16_t number, const RavZString& text) {
  int64_t v = 0;
  if (!ParseDecimal(text, 0, 65535, v)) return -1;
  RavZTiffExifTag tag;
  const int16_t st = tag.SetSHORTValue(number, static_cast<uint16_t>(v));
  // If the setter refuses the value, its status is returned and the object is not touched.
  return st != 0 ? st : exif.SetExifTag(tag, 0);
}

// One SHORT up to 65535, one LONG above.
int16_t StoreDimension(RavZTiffExif& exif, uint16_t number, const RavZString& text) {
  int64_t v = 0;
  if (!ParseDecimal(text, 0, 0xFFFFFFFF, v)) return -1;
  RavZTiffExifTag tag;
  // "4000" is stored as a SHORT and "70000" as a LONG; a value above 0xFFFFFFFF has already been
  // saturated to it.
  const int16_t st = v <= 65535 ? tag.SetSHORTValue(number, static_cast<uint16_t>(v))
                                : tag.SetLONGValue(number, static_cast<uint32_t>(v));
  return st != 0 ? st : exif.SetExifTag(tag, 0);
}

// Stores numerator and denominator as one rational tag. Both texts must parse before anything is
// set. The signed form limits the parts to the int32_t range with a denominator of at least 0, so
// the narrowing casts cannot change a value; a zero denominator is handed on to the setter as it
// is.
int16_t StoreRational(RavZTiffExif& exif, uint16_t number, const RavZString& numerator, const RavZString& denominator,
                      bool isSigned) {
  int64_t n = 0;
  int64_t d = 0;
  RavZTiffExifTag tag;
  int16_t st = 0;
  if (isSigned) {
    if (!ParseDecimal(numerator, INT32_MIN, INT32_MAX, n) || !ParseDecimal(denominator, 0, INT32_MAX, d)) return -1;
    st = tag.SetSRATIONALValue(number, static_cast<int32_t>(n), static_cast<int32_t>(d));
  } else {
    if (!ParseDecimal(numerator, 0, 0xFFFFFFFF, n) || !ParseDecimal(denominator, 0, 0xFFFFFFFF, d)) return -1;
    st = tag.SetRATIONALValue(number, static_cast<uint32_t>(n), static_cast<uint32_t>(d));
  }
  return st != 0 ? st : exif.SetExifTag(tag, 0);
}

int16_t StoreAscii(RavZTiffExif& exif, uint16_t number, const RavZString& text) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetASCIIFromString(number, text);
  return st != 0 ? st : exif.SetExifTag(tag, 0);
}

// Runs one pattern from `start`; the match list on success.
bool Find(RavZXMPMatcher& matcher, const char* pattern, const std::string& text, int32_t start,
          std::vector<RavZString>& out) {
  out.clear();
  if (matcher.SetPattern(pattern) != 0) return false;
  // Search advances the position it is given. Working on a copy keeps the caller's start in place,
  // so successive patterns can all search from the same point, whatever the order of the elements
  // in the text.
  int32_t at = start;
  return matcher.Search(text.c_str(), 1, &at, out);
}

}  // namespace

// --- Hooks ---------------------------------------------------------------------------------------

void RavZSetXMPParserHook(RavZXMPParserHook hook) { g_parserHook.store(hook); }
RavZXMPParserHook RavZGetXMPParserHook() { return g_parserHook.load(); }
void RavZSetXMPMatcherHook(RavZXMPMatcherHook hook) { g_matcherHook.store(hook); }
RavZXMPMatcherHook RavZGetXMPMatcherHook() { return g_matcherHook.load(); }

// --- Regular-expression matcher ------------------------------------------------------------------

RavZXMPRegexMatcher::~RavZXMPRegexMatcher() { Release(); }

// Frees both compiled expressions and resets the pointers, so it can run again at the next
// SetPattern or in the destructor without freeing twice.
void RavZXMPRegexMatcher::Release() {
  if (m_regex != nullptr) {
    regfree(static_cast<regex_t*>(m_regex));
    delete static_cast<regex_t*>(m_regex);
    m_regex = nullptr;
  }
  if (m_exists != nullptr) {
    regfree(static_cast<regex_t*>(m_exists));
    delete static_cast<regex_t*>(m_exists);
    m_exists = nullptr;
  }
  m_groups = 0;
}

int16_t RavZXMPRegexMatcher::SetPattern(const char* pattern) {
  Release();
  // The old pattern is already gone here, so after any failing SetPattern the matcher holds no
  // expression and Search returns false.
  if (pattern == nullptr) return -1;
  // The escapes of the patterns become the characters they stand for.
  // A leading ".*" makes a pattern match its last occurrence; the matcher
  // finds that by stepping through the occurrences of the rest, which keeps
  // a search linear in the text (the regular-expression engine takes far
  // longer over a long text with the leading ".*").
  m_leadingAny = pattern[0] == '.' && pattern[1] == '*';
  if (m_leadingAny) pattern += 2;
  std::string text;
  for (const char* p = pattern; *p != 0; ++p) {
    // A POSIX bracket list takes a backslash literally, so "[ \\t]" would otherwise match a
    // backslash or the letter t instead of a tab. Other escapes, such as "\\.", pass through
    // unchanged for regcomp to interpret.
    if (p[0] == '\\' && (p[1] == 't' || p[1] == 'n' || p[1] == 'r')) {
      text.push_back(p[1] == 't' ? '\t' : p[1] == 'n' ? '\n' : '\r');
      ++p;
    } else {
      text.push_back(*p);
    }
  }
  auto* regex = new (std::nothrow) regex_t;
  if (regex == nullptr) return -1;
  // REG_NEWLINE is left out, so "." and lists such as [^<] also match line breaks and an element
  // can span several lines.
  if (regcomp(regex, text.c_str(), REG_EXTENDED) != 0) {
    delete regex;
    return -1;
  }
  m_regex = regex;
  // re_nsub does not count the whole match, hence the + 1 when Search sizes its array.
  m_groups = regex->re_nsub;
  // With ".*" inside, a search over a text holding many starts of the
  // pattern but no whole match retries every start to the text's end
  // (quadratic); the anchored pass answers that case in one go.
  if (text.find(".*") != std::string::npos) {
    auto* exists = new (std::nothrow) regex_t;
    // This second expression only speeds up Search. If it cannot be allocated or compiled,
    // m_exists stays null and the pattern still works.
    if (exists != nullptr && regcomp(exists, ("^.*(" + text + ")").c_str(), REG_EXTENDED | REG_NOSUB) == 0) {
      m_exists = exists;
    } else {
      delete exists;
    }
  }
  return 0;
}

// On success, out[0] is the whole match, out[i] is group i, and *start moves to the end of the
// match. On failure, *start is unchanged and out is empty. For ".*<a>([^<]*)</a>" over
// "<a>1</a><a>2</a>" from 0, the loop finds matches at 0 and 8, keeps the second, returns "2" as
// group 1 and sets *start to 16.
bool RavZXMPRegexMatcher::Search(const char* text, int32_t /*flag*/, int32_t* start, std::vector<RavZString>& out) {
  out.clear();
  if (m_regex == nullptr || text == nullptr || start == nullptr || *start < 0) return false;
  // strnlen looks at no more than kMaxText + 1 characters, just enough to tell that a text is over
  // the limit and must be refused.
  const size_t length = strnlen(text, kMaxText + 1);
  if (length > kMaxText || static_cast<size_t>(*start) > length) return false;
  std::vector<regmatch_t> matches(m_groups + 1);
  std::vector<regmatch_t> found;
  const char* base = text + *start;
  size_t at = 0;  // offset from base of the next search
  size_t foundAt = 0;
  while (at <= length - static_cast<size_t>(*start)) {
    // Later rounds begin in the middle of the text, where "^" must not match as if it were the
    // beginning.
    const int flags = at > 0 ? REG_NOTBOL : 0;
    // The anchored pass ignores REG_NOTBOL, so it never misses a match.
    if (m_exists != nullptr && regexec(static_cast<regex_t*>(m_exists), base + at, 0, nullptr, 0) != 0) break;
    if (regexec(static_cast<regex_t*>(m_regex), base + at, matches.size(), matches.data(), flags) != 0) break;
    // The offsets in found are relative to base + at, so foundAt has to be saved with them. When a
    // later round fails, these two still describe the last occurrence.
    found = matches;
    foundAt = at;
    if (!m_leadingAny) break;
    // An empty match at the current position would leave at unchanged and loop forever, so it
    // moves on by one character.
    at += matches[0].rm_eo > 0 ? static_cast<size_t>(matches[0].rm_eo) : 1;
  }
  if (found.empty()) return false;
  const char* from = base + foundAt;
  for (size_t i = 0; i < found.size(); ++i) {
    const regmatch_t& m = found[i];
    if (i == 0 && m_leadingAny) {
      // The whole match runs from where the search began.
      out.emplace_back(std::string(base, foundAt + static_cast<size_t>(m.rm_eo)).c_str());
    } else if (m.rm_so < 0) {
      // A group that took no part in the match still gets an entry, which keeps the index in out
      // equal to the group number.
      out.emplace_back("");
    } else {
      out.emplace_back(std::string(from + m.rm_so, static_cast<size_t>(m.rm_eo - m.rm_so)).c_str());
    }
  }
  *start += static_cast<int32_t>(foundAt + static_cast<size_t>(found[0].rm_eo));
  return true;
}

// Returns null when memory runs out. Both read methods take ownership of the matcher they get from
// the hook through a unique_ptr.
RavZXMPMatcher* RavZXMPRegexMatcher::Create(RavZStorage* /*storage*/) { return new (std::nothrow) RavZXMPRegexMatcher; }

// --- The XMP object ----------------------------------------------------------------------------------

RavZTiffExifXMP::RavZTiffExifXMP() {
  if (RavZXMPParserHook hook = RavZGetXMPParserHook()) m_parser = hook();
}

// The copy asks the hook for a parser of its own. Sharing other.m_parser would have both
// destructors delete the same object.
RavZTiffExifXMP::RavZTiffExifXMP(const RavZTiffExifXMP& other)
    : RavZTiffExifWithMakerNote(other),
      m_creatorTool(other.m_creatorTool),
      m_createDate(other.m_createDate),
      m_vendorFlags(other.m_vendorFlags) {
  if (RavZXMPParserHook hook = RavZGetXMPParserHook()) m_parser = hook();
}

RavZTiffExifXMP::~RavZTiffExifXMP() { delete m_parser; }

// The caller owns the result; an exception during copying is turned into null.
RavZTiffExif* RavZTiffExifXMP::Dup() const {
  try {
    return new RavZTiffExifXMP(*this);
  } catch (...) {
    return nullptr;
  }
}

// The base part is copied first, and if that fails its status is returned with the three texts
// here unchanged.
int16_t RavZTiffExifXMP::CopyFrom(const RavZTiffExifXMP& other) {
  const int16_t st = Copy(other);
  if (st != 0) return st;
  m_creatorTool = other.m_creatorTool;
  m_createDate = other.m_createDate;
  m_vendorFlags = other.m_vendorFlags;
  return 0;
}

int16_t RavZTiffExifXMP::ReadFromBuffer(const RavZBufferINT8U& packet) {
  RavZStorageMemBrowse storage(packet.GetAt(0), packet.GetValidCount());
  return Read(&storage);
}

int16_t RavZTiffExifXMP::Read(RavZStorage* storage) {
  return ParserReady() ? ReadByParser(storage) : ReadByPatterns(storage);
}

// Reads the whole storage from its beginning, whatever its current position. A null or empty
// storage, a failed seek or a failed allocation gives an empty text.
std::string RavZTiffExifXMP::TakeText(RavZStorage* storage) {
  std::string text;
  if (storage == nullptr) return text;
  const LONG size = storage->GetSize();
  if (size <= 0 || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return text;
  try {
    text.resize(static_cast<size_t>(size));
  } catch (...) {
    return std::string();
  }
  LONG got = size;
  // A read that reports an error but also a positive count is not discarded: the text is cut to
  // that count and used.
  if (storage->Read(text.data(), got) != 0 && got <= 0) got = 0;
  text.resize(static_cast<size_t>(got < 0 ? 0 : got));
  // The matcher sees the text as a C string, so cutting at the first zero byte makes the string's
  // size agree with what gets searched.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// The setters and Store helpers address index 0, so a fresh object needs these IFDs before any
// value is stored. Existing ones are kept, along with their tags.
void RavZTiffExifXMP::EnsureIFDs() {
  if (GetIFDCount() == 0) InsertIFD(RavZTiffExifIFD(), -1);
  if (GetExifIFDCount() == 0) InsertExifIFD(RavZTiffExifIFD(), -1);
}

// Turns an ISO 8601 style date into the 19-character Exif layout, with spaces for missing parts.
// "2021-05" becomes "2021:05:     :  :  ", and "2021-05-06T07:08:09+02:00" becomes "2021:05:06
// 07:08:09": the zone is dropped and the time is not shifted. The call replaces the matcher's
// pattern, and out is written only on success.
bool RavZTiffExifXMP::ConvertDate(RavZXMPMatcher& matcher, const char* text, RavZString& out) {
  struct Form {
    const char* pattern;
    // The patterns are not anchored, so the year pattern alone would match inside any longer date.
    // The exact lengths 4, 7 and 10 keep the short forms to texts that hold nothing else.
    size_t length;  // 0: any
    // The expected size of the match list, which is the number of groups plus one for the whole
    // match.
    size_t texts;
    const char* format;
  };
  static const Form kForms[] = {
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9]):([0-9][0-9])Z", 0, 7,
       "%s:%s:%s %s:%s:%s"},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9]):([0-9][0-9])[+-][0-9][0-9]:[0-9]"
       "[0-9]",
       0, 7, "%s:%s:%s %s:%s:%s"},
      {"([0-9][0-9][0-9][0-9])", 4, 2, "%s:  :     :  :  "},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])", 7, 3, "%s:%s:     :  :  "},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])", 10, 4, "%s:%s:%s   :  :  "},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9])Z", 0, 6, "%s:%s:%s %s:%s:  "},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9])[+-][0-9][0-9]:[0-9][0-9]", 0, 6,
       "%s:%s:%s %s:%s:  "},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9]):([0-9][0-9]).[0-9]+Z", 0, 7,
       "%s:%s:%s %s:%s:%s"},
      {"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9]):([0-9][0-9])\\.[0-9]+[+-][0-9]"
       "[0-9]:[0-9][0-9]",
       0, 7, "%s:%s:%s %s:%s:%s"},
  };
  if (text == nullptr) return false;
  const std::string value(text);
  std::vector<RavZString> groups;
  for (const Form& form : kForms) {
    if (form.length != 0 && value.size() != form.length) continue;
    if (!Find(matcher, form.pattern, value, 0, groups) || groups.size() != form.texts) continue;
    const char* g[6] = {"", "", "", "", "", ""};
    // These pointers refer to the strings in groups, which must stay unchanged until Format has
    // run. Slots without a group remain "", and the shorter formats do not use them.
    for (size_t i = 1; i < groups.size() && i <= 6; ++i) g[i - 1] = groups[i];
    RavZString result;
    result.Format(form.format, g[0], g[1], g[2], g[3], g[4], g[5]);
    out = result;
    return true;
  }
  return false;
}

// Finds each value by its element name in the packet's text. An element that is absent leaves the
// corresponding member or tag as it was. Returns -1 without a matcher or without the opening
// x:xmpmeta and rdf:RDF tags.
int16_t RavZTiffExifXMP::ReadByPatterns(RavZStorage* storage) {
  const RavZXMPMatcherHook hook = RavZGetXMPMatcherHook();
  std::unique_ptr<RavZXMPMatcher> matcher(hook != nullptr ? hook(storage) : nullptr);
  if (!matcher) return -1;
  const std::string text = TakeText(storage);
  EnsureIFDs();
  std::vector<RavZString> g;
  int32_t start = 0;
  // This search moves start past the rdf:RDF opening tag, and each row below begins there. It must
  // therefore come before the first row call.
  if (matcher->SetPattern(".*<x:xmpmeta [^<>]*>.*<rdf:RDF [^<>]*>") != 0 ||
      !matcher->Search(text.c_str(), 1, &start, g))
    return -1;
  // Every row overwrites g, so its groups have to be used before the next row runs. ConvertDate
  // keeps a match list of its own and can be given g[1].
  auto row = [&](const char* pattern) { return Find(*matcher, pattern, text, start, g) && g.size() >= 2; };

  if (row(".*<xmp:CreatorTool>([^<]*)</xmp:CreatorTool>")) m_creatorTool = g[1];
  if (row(".*<xmp:CreateDate>([^<]*)</xmp:CreateDate>")) m_createDate = g[1];
  if (row(".*<tiff:Make>([^<]*)</tiff:Make>")) {
    // A failure to store the make or model ends the read at once, with the values set so far kept.
    const int16_t st = SetMake(g[1], 0);
    if (st != 0) return st;
  }
  if (row(".*<tiff:Model>([^<]*)</tiff:Model>")) {
    const int16_t st = SetModel(g[1], 0);
    if (st != 0) return st;
  }
  if (row(".*<exif:ISOSpeedRatings>.*<rdf:Seq>.*<rdf:li>([0-9]+)</rdf:li>.*</rdf:Seq></exif:ISOSpeedRatings>"))
    StoreShort(*this, 34855, g[1]);
  if (row(".*<exif:DateTimeOriginal>([^<]*)</exif:DateTimeOriginal>")) {
    RavZString date;
    // A text without a date form leaves the stored date as it was.
    if (ConvertDate(*matcher, g[1], date)) StoreAscii(*this, 36867, date);
  }
  if (row(".*<exif:PixelXDimension>[ \\t\\n\\r]*([0-9]+)[ \\t\\n\\r]*</exif:PixelXDimension>"))
    StoreDimension(*this, 40962, g[1]);
  if (row(".*<exif:PixelYDimension>[ \\t\\n\\r]*([0-9]+)[ \\t\\n\\r]*</exif:PixelYDimension>"))
    StoreDimension(*this, 40963, g[1]);
  struct RationalRow {
    const char* element;
    uint16_t tag;
    bool isSigned;
  };
  static const RationalRow kRationals[] = {
      {"ApertureValue", 37378, false}, {"ShutterSpeedValue", 37377, true}, {"FocalLength", 37386, false},
      {"ExposureBiasValue", 37380, true},
  };
  // Wraps the value pattern in the opening and closing tags of one element. The groups keep their
  // numbers, because the element name adds none.
  auto rationalPattern = [](const char* element, bool isSigned) {
    std::string p = std::string(".*<exif:") + element + ">" + (isSigned ? kSignedRationalValue : kRationalValue) +
                    "</exif:" + element + ">";
    return p;
  };
  for (const RationalRow& r : kRationals) {
    if (row(rationalPattern(r.element, r.isSigned).c_str()) && g.size() >= 3)
      StoreRational(*this, r.tag, g[1], g[2], r.isSigned);
  }
  if (row(".*<exif:ExposureMode>[ \\t\\n\\r]*([0-9]+)[ \\t\\n\\r]*</exif:ExposureMode>")) StoreShort(*this, 41986, g[1]);
  if (row(rationalPattern("ExposureTime", false).c_str()) && g.size() >= 3)
    StoreRational(*this, 33434, g[1], g[2], false);
  int16_t result = 0;
  if (row(rationalPattern("FNumber", false).c_str()) && g.size() >= 3)
    result = StoreRational(*this, 33437, g[1], g[2], false);
  if (row(".*<leaf:Flags>([^<]*)</leaf:Flags>")) m_vendorFlags = g[1];
  if (row(".*<aux:Lens>([^<]*)</aux:Lens>") && g.size() == 2) m_lens = g[1];
  // The lens may also be written as an attribute, as in aux:Lens="50mm". This row runs last, so
  // the attribute wins when both spellings are present.
  if (row(".*aux:Lens[ \t\n]*=[ \t\n]*\"([^<\"]*)\"") && g.size() == 2) m_lens = g[1];
  return result;
}

// Hands the whole text to the parser and then asks for each property by name; one that is not
// found leaves its member or tag as it was. The matcher is still required, as it splits the date
// and rational texts.
int16_t RavZTiffExifXMP::ReadByParser(RavZStorage* storage) {
  const RavZXMPMatcherHook hook = RavZGetXMPMatcherHook();
  std::unique_ptr<RavZXMPMatcher> matcher(hook != nullptr ? hook(nullptr) : nullptr);
  if (!matcher) return -1;
  const std::string text = TakeText(storage);
  EnsureIFDs();
  m_parser->ParseFromBuffer(text.c_str(), static_cast<int32_t>(text.size()), 0);
  RavZString value;
  // All lookups share value, so each result must be used before the next get.
  auto get = [&](const char* ns, const char* name) { return m_parser->GetProperty(ns, name, value, nullptr) == 0; };
  if (get(RAVZ_XMP_NS_BASIC, "CreatorTool")) m_creatorTool = value;
  if (get(RAVZ_XMP_NS_BASIC, "CreateDate")) {
    RavZString date;
    if (ConvertDate(*matcher, value, date)) m_createDate = date;
  }
  if (get(RAVZ_XMP_NS_TIFF, "Make")) SetMake(value, 0);
  if (get(RAVZ_XMP_NS_TIFF, "Model")) SetModel(value, 0);
  if (m_parser->GetArrayItem(RAVZ_XMP_NS_EXIF, "ISOSpeedRatings", 1, value, nullptr) == 0)
    StoreShort(*this, 34855, value);
  if (get(RAVZ_XMP_NS_EXIF, "DateTimeOriginal")) {
    RavZString date;
    if (ConvertDate(*matcher, value, date)) StoreAscii(*this, 36867, date);
  }
  if (get(RAVZ_XMP_NS_EXIF, "PixelXDimension")) StoreDimension(*this, 40962, value);
  if (get(RAVZ_XMP_NS_EXIF, "PixelYDimension")) StoreDimension(*this, 40963, value);
  struct RationalRow {
    const char* name;
    uint16_t tag;
    bool isSigned;
  };
  static const RationalRow kRationals[] = {
      {"ApertureValue", 37378, false},     {"ShutterSpeedValue", 37377, true}, {"FocalLength", 37386, false},
      {"ExposureBiasValue", 37380, true},  {"ExposureTime", 33434, false},     {"FNumber", 33437, false},
  };
  std::vector<RavZString> g;
  for (const RationalRow& r : kRationals) {
    // ExposureMode is stored just before ExposureTime, the same order as in ReadByPatterns. It has
    // to come ahead of the get below, because both write to value.
    if (r.tag == 33434 && get(RAVZ_XMP_NS_EXIF, "ExposureMode")) StoreShort(*this, 41986, value);
    if (!get(RAVZ_XMP_NS_EXIF, r.name)) continue;
    const std::string v(static_cast<const char*>(value));
    if (Find(*matcher, r.isSigned ? kSignedRationalValue : kRationalValue, v, 0, g) && g.size() >= 3)
      StoreRational(*this, r.tag, g[1], g[2], r.isSigned);
  }
  if (get(RAVZ_XMP_NS_EXIF_AUX, "Lens")) m_lens = value;
  return 0;
}

// With a ready parser, any property can be asked for. Otherwise just the four texts kept in
// members are known, and other names return -1. A known name returns 0 even if no read has filled
// its text.
int16_t RavZTiffExifXMP::GetProperty(const char* ns, const char* name, RavZString& out) {
  if (ParserReady()) return m_parser->GetProperty(ns, name, out, nullptr);
  if (ns == nullptr || name == nullptr) return -1;
  const RavZString* text = nullptr;
  if (std::strcmp(ns, RAVZ_XMP_NS_BASIC) == 0) {
    if (std::strcmp(name, "CreatorTool") == 0) text = &m_creatorTool;
    if (std::strcmp(name, "CreateDate") == 0) text = &m_createDate;
  } else if (std::strcmp(ns, RAVZ_XMP_NS_LEAF) == 0 && std::strcmp(name, "Flags") == 0) {
    text = &m_vendorFlags;
  } else if (std::strcmp(ns, RAVZ_XMP_NS_EXIF_AUX) == 0 && std::strcmp(name, "Lens") == 0) {
    text = &m_lens;
  }
  if (text == nullptr) return -1;
  out = *text;
  return 0;
}

// Arrays, structures and localized texts are available through the parser alone; the pattern path
// keeps none of them, so this method and the three below return -1 without a ready parser.
int16_t RavZTiffExifXMP::GetArrayItem(const char* ns, const char* array, int32_t index, RavZString& out) {
  return ParserReady() ? m_parser->GetArrayItem(ns, array, index, out, nullptr) : int16_t{-1};
}

int16_t RavZTiffExifXMP::CatenateArrayItems(const char* ns, const char* array, const char* separator,
                                            const char* quotes, uint32_t options, RavZString& out) {
  return ParserReady() ? m_parser->CatenateArrayItems(ns, array, separator, quotes, options, out) : int16_t{-1};
}

int16_t RavZTiffExifXMP::GetStructField(const char* ns, const char* structName, const char* fieldNs,
                                        const char* field, RavZString& out) {
  return ParserReady() ? m_parser->GetStructField(ns, structName, fieldNs, field, out, nullptr) : int16_t{-1};
}

int16_t RavZTiffExifXMP::GetLocalizedText(const char* ns, const char* name, const char* genericLanguage,
                                          const char* specificLanguage, RavZString* actualLanguage,
                                          RavZString& out) {
  return ParserReady() ? m_parser->GetLocalizedText(ns, name, genericLanguage, specificLanguage, actualLanguage,
                                                    out, nullptr)
                       : int16_t{-1};
}
