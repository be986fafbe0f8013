// The extension of a file path and the kind code it stands for.
//
// The name is the extension exactly as set, leading dot included (".tif");
// GetKind maps it through the extension table (0 for no extension, -1 for
// one outside the table).  The separate code is a slot owned by callers
// (the refined development type); every change of the name resets it to -1,
// the case changes keep it.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecBasicFunctions.h"
#include "RavY/RavYPathSpecUnicode.h"
#include "RavZ/foundation/RavZString.h"

class RavYPathSpecFileKind : public RavYPathSpecBasicFunctions, public RavYPathSpecUnicode {
 public:
  RavYPathSpecFileKind() = default;
  RavYPathSpecFileKind(const RavYPathSpecFileKind& other);
  explicit RavYPathSpecFileKind(const char* text);
  RavYPathSpecFileKind& operator=(const RavYPathSpecFileKind& other);
  ~RavYPathSpecFileKind() override = default;

  // Name and code of the other kind.
  virtual void Assign(const RavYPathSpecFileKind& other);
  // Names equal without regard to ASCII case; the code is not compared.
  virtual bool IsEqual(const RavYPathSpecFileKind& other) const;
  virtual bool IsNotEqual(const RavYPathSpecFileKind& other) const { return !IsEqual(other); }
  // External form of the name, cut to maxLength characters when it is 0 or
  // more.
  virtual RavZString GetText(int32_t maxLength) const;
  virtual int16_t SetText(const char* text) { return SetName(text); }
  virtual int16_t GetNameTo(RavZString& out) const;
  // The name unchanged (null empties); the code becomes -1.
  virtual int16_t SetName(const char* text);
  virtual RavZString GetName() const;
  virtual int16_t Clear() { return SetName(nullptr); }
  virtual void MakeUpper() { m_name.MakeUpper(); }
  virtual void MakeLower() { m_name.MakeLower(); }
  virtual int32_t GetKind() const;
  virtual int16_t SetKindCode(int32_t code) {
    m_code = code;
    return 0;
  }
  virtual int32_t GetKindCode() const { return m_code; }

 private:
  RavZString m_name;
  int32_t m_code = -1;
};

// Group code of a kind code (refined development types fold onto their base
// kinds); -1 for codes outside the map.
int32_t RavYFileKindGroup(int32_t code);
