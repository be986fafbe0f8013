// Ini-style configuration text: named sections of key and value items, read
// from and written to any storage.
//
// Text format (reader and writer agree on every text the writer produces):
// lines end in CR, LF, CR LF or LF CR; ";" starts a comment; blanks and tabs
// at both ends of a line, a key and a value are dropped; "[name]" starts a
// section (the rest of the line when "]" is missing); "key=value" inside a
// section is an item; lines before the first header are ignored; a header
// "END_OF_INIFILE_AREA" (any case) ends the ini area, so other data may follow
// in the same storage.  Lines have no length limit, and numbers are written
// and parsed without the C locale, so a host's locale never changes a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZString.h"

class RavZStorageReadBuffer;

// Types shared by the ini classes and their callers.
class RavZInitFileIOTypeDefine {
 public:
  // One entry of a keyword table; a table ends with a null name.
  struct _KEYWORD {
    const char* name;
    int32_t value;
  };
};

using RavZKeywordTable = RavZInitFileIOTypeDefine::_KEYWORD;

// Looks a name up in a keyword table (ASCII case ignored): 0 and the value of
// the first match, -1 at the end entry.
int16_t RavZKeywordToValue(const char* name, const RavZKeywordTable* table, int32_t* value);
int16_t RavZKeywordToValue(const char* name, const RavZKeywordTable* table, uint8_t* value);

// {"FALSE", 0}, {"TRUE", 1}.
extern const RavZKeywordTable RavZBoolKeywords[3];

class RavZIniFileIOSection : public RavZStorageTools, public RavZObjContents, public RavZInitFileIOTypeDefine {
 public:
  struct _ITEM {
    RavZString key;
    uint8_t keyHash = 0;
    RavZString value;
  };

  RavZIniFileIOSection() = default;
  RavZIniFileIOSection(const RavZIniFileIOSection& other);
  RavZIniFileIOSection& operator=(const RavZIniFileIOSection& other);
  ~RavZIniFileIOSection() override = default;

  void Copy(const RavZIniFileIOSection& other);

  int16_t SetName(const char* name);
  const RavZString& GetName() const { return m_name; }
  uint8_t GetNameHash() const { return m_nameHash; }
  bool IsName(const char* text, bool prefix, bool ignoreCase) const;

  int32_t GetItemCount() const { return static_cast<int32_t>(m_items.size()); }
  int16_t GetItem(RavZString* key, RavZString* value, int32_t index) const;
  int16_t GetString(const char* key, RavZString* value = nullptr, int32_t* index = nullptr) const;
  int16_t SetString(const char* key, const char* value, int32_t index = -1, bool create = true);
  int16_t RemoveItem(int32_t index);
  int16_t RemoveAll();
  int16_t CopyItems(const RavZIniFileIOSection* other, bool create);

  int16_t Read(RavZStorageReadBuffer& reader);
  int16_t Write(RavZStorage* storage) const;

  // Typed values.
  int32_t GetInt(const char* key, int32_t* values, int32_t n) const;
  int32_t GetHex(const char* key, uint32_t* values, int32_t n) const;
  int32_t GetDouble(const char* key, double* values, int32_t n) const;
  // Places a comma-separated list holds (one at the start and one after
  // each comma, as the getters count them); 0 for an absent key.  Callers
  // check a count read from the text against it before they allocate.
  int64_t GetValueCount(const char* key) const;
  // Up to n records of two doubles (x then y, 2 * n doubles in `pairs`);
  // answers the complete records read.
  int32_t GetDoubleBuffer(const char* key, double* pairs, int32_t n) const;
  int32_t GetKeyword(const char* key, int32_t* values, const RavZKeywordTable* table, int32_t n) const;
  int32_t GetKeyword(const char* key, uint8_t* values, const RavZKeywordTable* table, int32_t n) const;
  int32_t GetBool(const char* key, uint8_t* values, int32_t n) const;

  int16_t SetInt(const char* key, const int32_t* values, int32_t n, int32_t index = -1);
  int16_t SetInt(const char* key, int32_t value, int32_t index = -1);
  int16_t SetHex(const char* key, const uint32_t* values, int32_t n, int32_t index = -1);
  int16_t SetHex(const char* key, uint32_t value, int32_t index = -1);
  int16_t SetDouble(const char* key, const double* values, int32_t n, int32_t index = -1);
  int16_t SetDouble(const char* key, double value, int32_t index = -1);
  int16_t SetKeyword(const char* key, const uint8_t* values, int32_t n, const RavZKeywordTable* table,
                     int32_t index = -1);
  // The same for 32-bit codes: each value is written as the name of the
  // first table entry carrying it, joined by commas; -1 (nothing written)
  // for n <= 0 or a value without a name.
  int16_t SetKeyword(const char* key, const int32_t* values, int32_t n, const RavZKeywordTable* table,
                     int32_t index = -1);
  int16_t SetBool(const char* key, uint8_t value, int32_t index = -1);

 private:
  int32_t FindItem(const char* key) const;
  template <class T>
  int32_t GetKeywordT(const char* key, T* values, const RavZKeywordTable* table, int32_t n) const;
  template <class T>
  int16_t SetKeywordT(const char* key, const T* values, int32_t n, const RavZKeywordTable* table, int32_t index);

  RavZString m_name;
  uint8_t m_nameHash = 0;
  std::vector<_ITEM> m_items;
};

class RavZIniFileIO : public RavZStorageTools, public RavZObjContents, public RavZInitFileIOTypeDefine {
 public:
  RavZIniFileIO() = default;
  ~RavZIniFileIO() override = default;
  RavZIniFileIO(const RavZIniFileIO&) = delete;
  RavZIniFileIO& operator=(const RavZIniFileIO&) = delete;

  RavZIniFileIOSection* FindSection(const char* name, int32_t* index = nullptr, bool prefix = false,
                                    bool ignoreCase = false);
  int16_t RemoveSection(const char* name);
  int16_t AddSection(const RavZIniFileIOSection* section, int32_t index = -1, bool create = true);
  int16_t RemoveAll();

  int32_t GetSectionCount() const { return static_cast<int32_t>(m_sections.size()); }
  RavZIniFileIOSection* GetSection(int32_t index);

  int16_t Read(RavZStorage* storage);
  int16_t Write(RavZStorage* storage, bool endMarker);

 private:
  std::vector<std::unique_ptr<RavZIniFileIOSection>> m_sections;
};
