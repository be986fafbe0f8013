// A table of defined names and their values, 256 buckets chosen by the name
// hash.  Names match byte for byte (with regard to case); a later definition
// replaces the value of an earlier one.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZStringEx2.h"

class RavZStringReplaceElement : public RavZListElement {
 public:
  RavZStringReplaceElement() = default;
  ~RavZStringReplaceElement() override = default;

  // A null name or value gives an empty text.
  int16_t Set(const char* name, uint32_t hash, const char* value);
  void SetValue(const char* value) { m_value = value ? value : ""; }
  const char* GetName() const { return m_name.GetText(); }
  const char* GetValue() const { return m_value.GetText(); }

  RavZStringEx2 m_name;
  RavZStringEx2 m_value;
  uint32_t m_hash = 0;
};

class RavZStringReplace {
 public:
  RavZStringReplace() = default;
  RavZStringReplace(const RavZStringReplace&) = delete;
  RavZStringReplace& operator=(const RavZStringReplace&) = delete;
  virtual ~RavZStringReplace();

  // The element of the name (null when absent or the name is null); stores
  // the hash and the index within the bucket when asked.
  RavZStringReplaceElement* Find(const char* name, uint32_t* hashOut = nullptr, int32_t* indexOut = nullptr);
  // With a value: defines or replaces (0).  With a null value: removes the
  // name (0), or -1 when it is not defined.  -1 for a null name.
  int Define(const char* name, const char* value);
  int Undefine(const char* name) { return Define(name, nullptr); }
  // Replaces a text that equals a defined name as a whole by the name's
  // value: 0, or 1 when nothing was replaced.
  int Replace(RavZStringEx2* text);

 private:
  RavZList m_buckets[256];
};
