// XMP packets turned into EXIF tags and a few named texts.
//
// Reading needs components the engine does not contain: an XMP parser and a
// pattern matcher, each made through a process-wide creation hook that a host
// may set (the engine sets none).  Without a ready parser the packet is read
// by patterns; without a matcher nothing is read (-1).  RavZXMPRegexMatcher
// is a matcher a host (or a test) may install.
//
// Packets are untrusted: the matcher searches no text above 1 MiB, and
// decimal values saturate at the range of the tag they go into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

// Namespace URIs the XMP packet format defines.
constexpr char RAVZ_XMP_NS_BASIC[] = "http://ns.adobe.com/xap/1.0/";
constexpr char RAVZ_XMP_NS_TIFF[] = "http://ns.adobe.com/tiff/1.0/";
constexpr char RAVZ_XMP_NS_EXIF[] = "http://ns.adobe.com/exif/1.0/";
constexpr char RAVZ_XMP_NS_EXIF_AUX[] = "http://ns.adobe.com/exif/1.0/aux/";
// The camera vendor's namespace of its "Flags" property.
constexpr char RAVZ_XMP_NS_LEAF[] = "http://www.creo.com/Leaf/";

// An XMP parser (outside component).  Each operation answers 0 on success.
class RavZXMPParser {
 public:
  virtual ~RavZXMPParser() = default;
  virtual bool IsReady() const = 0;
  virtual int16_t GetProperty(const char* ns, const char* name, RavZString& out, uint32_t* options) = 0;
  // Index 1 is the first item.
  virtual int16_t GetArrayItem(const char* ns, const char* array, int32_t index, RavZString& out,
                               uint32_t* options) = 0;
  virtual int16_t CatenateArrayItems(const char* ns, const char* array, const char* separator, const char* quotes,
                                     uint32_t options, RavZString& out) = 0;
  virtual int16_t GetStructField(const char* ns, const char* structName, const char* fieldNs, const char* field,
                                 RavZString& out, uint32_t* options) = 0;
  virtual int16_t GetLocalizedText(const char* ns, const char* name, const char* genericLanguage,
                                   const char* specificLanguage, RavZString* actualLanguage, RavZString& out,
                                   uint32_t* options) = 0;
  virtual int16_t ParseFromBuffer(const char* text, int32_t length, uint32_t options) = 0;
};

// A pattern matcher (outside component).
class RavZXMPMatcher {
 public:
  virtual ~RavZXMPMatcher() = default;
  virtual int16_t SetPattern(const char* pattern) = 0;
  // Searches text from *start; on a match the list holds the whole match and
  // one text per group, *start moves behind the match, and true is answered.
  virtual bool Search(const char* text, int32_t flag, int32_t* start, std::vector<RavZString>& out) = 0;
};

using RavZXMPParserHook = RavZXMPParser* (*)();
using RavZXMPMatcherHook = RavZXMPMatcher* (*)(RavZStorage* storage);

// Process-wide creation hooks; null until a host sets them.
void RavZSetXMPParserHook(RavZXMPParserHook hook);
RavZXMPParserHook RavZGetXMPParserHook();
void RavZSetXMPMatcherHook(RavZXMPMatcherHook hook);
RavZXMPMatcherHook RavZGetXMPMatcherHook();

// A matcher over POSIX extended regular expressions.  The two-character
// escapes backslash-t, -n and -r of a pattern stand for tab, line feed and
// carriage return; a text above 1 MiB is never searched.
class RavZXMPRegexMatcher : public RavZXMPMatcher {
 public:
  static constexpr size_t kMaxText = 1u << 20;
  RavZXMPRegexMatcher() = default;
  ~RavZXMPRegexMatcher() override;
  RavZXMPRegexMatcher(const RavZXMPRegexMatcher&) = delete;
  RavZXMPRegexMatcher& operator=(const RavZXMPRegexMatcher&) = delete;
  int16_t SetPattern(const char* pattern) override;
  bool Search(const char* text, int32_t flag, int32_t* start, std::vector<RavZString>& out) override;
  // A matcher hook that makes this matcher.
  static RavZXMPMatcher* Create(RavZStorage* storage);

 private:
  void Release();
  void* m_regex = nullptr;
  // For a pattern with ".*" inside: "^.*(pattern)" without groups, whose
  // one anchored pass tells whether the text holds a match at all.
  void* m_exists = nullptr;
  size_t m_groups = 0;
  bool m_leadingAny = false;
};

class RavZTiffExifXMP : public RavZTiffExifWithMakerNote {
 public:
  RavZTiffExifXMP();
  RavZTiffExifXMP(const RavZTiffExifXMP& other);
  ~RavZTiffExifXMP() override;

  RavZTiffExif* Dup() const override;
  // The packet is the storage's text: the parser reader with a ready
  // parser, else the pattern reader.
  int16_t Read(RavZStorage* storage) override;
  // An XMP object has no maker-note header.
  int32_t CheckMakerNoteHeader(const uint8_t*, int32_t) override { return 0; }
  int32_t GetMakerNoteHeaderSize() const override { return 0; }
  int16_t MakeMakerNoteHeader(uint8_t*) override { return 0; }
  virtual int16_t CopyFrom(const RavZTiffExifXMP& other);

  int16_t ReadFromBuffer(const RavZBufferINT8U& packet);
  // With a ready parser its answer; otherwise the texts read by patterns:
  // creator tool, create date, vendor flags and lens.
  int16_t GetProperty(const char* ns, const char* name, RavZString& out);
  int16_t GetArrayItem(const char* ns, const char* array, int32_t index, RavZString& out);
  int16_t CatenateArrayItems(const char* ns, const char* array, const char* separator, const char* quotes,
                             uint32_t options, RavZString& out);
  int16_t GetStructField(const char* ns, const char* structName, const char* fieldNs, const char* field,
                         RavZString& out);
  int16_t GetLocalizedText(const char* ns, const char* name, const char* genericLanguage,
                           const char* specificLanguage, RavZString* actualLanguage, RavZString& out);

  // XMP date text to the EXIF form (19 characters, blanks for missing
  // fields); false, out untouched, when it has no date form.
  static bool ConvertDate(RavZXMPMatcher& matcher, const char* text, RavZString& out);

 private:
  bool ParserReady() const { return m_parser != nullptr && m_parser->IsReady(); }
  int16_t ReadByPatterns(RavZStorage* storage);
  int16_t ReadByParser(RavZStorage* storage);
  // The storage's bytes as text (up to its first zero byte).
  static std::string TakeText(RavZStorage* storage);
  void EnsureIFDs();

  RavZString m_creatorTool;
  RavZString m_createDate;
  RavZString m_vendorFlags;
  RavZString m_lens;
  RavZXMPParser* m_parser = nullptr;
};
