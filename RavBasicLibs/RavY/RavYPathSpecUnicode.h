// The text-encoding mode word that every path object carries.  Every object
// takes the process-wide default (-1); copies and assignments copy it.
#pragma once

#include <cstdint>

class RavZUnicodeTypeDefine {};
class RavZStringTypeDefine {};

constexpr int32_t RAVY_PATHSPEC_DEFAULT_MODE = -1;

class RavYPathSpecUnicode : public RavZUnicodeTypeDefine, public RavZStringTypeDefine {
 public:
  RavYPathSpecUnicode() = default;
  RavYPathSpecUnicode(const RavYPathSpecUnicode&) = default;
  RavYPathSpecUnicode& operator=(const RavYPathSpecUnicode&) = default;
  virtual ~RavYPathSpecUnicode() = default;

  virtual void CopyEncodingMode(const RavYPathSpecUnicode& other) { m_mode = other.m_mode; }
  int32_t GetEncodingMode() const { return m_mode; }

 protected:
  int32_t m_mode = RAVY_PATHSPEC_DEFAULT_MODE;
};
