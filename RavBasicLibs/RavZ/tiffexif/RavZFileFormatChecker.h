// The format-recognition face of a raw input.  Every Bayer raw input of the
// pipeline carries one as its second base, so that a format-detection pass
// can ask each input class whether a file is its own without building a
// development: first by the file's leading bytes, then, when those match,
// by a deeper probe of the open file.
//
// Deleting an input through this face deletes the whole input (the
// destructor is virtual).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZString.h"

class RavZStorage;

class RavZFileFormatChecker {
 public:
  RavZFileFormatChecker() = default;
  RavZFileFormatChecker(const RavZFileFormatChecker&) = delete;
  RavZFileFormatChecker& operator=(const RavZFileFormatChecker&) = delete;

  // A new object of the implementing class, answered as its checker face;
  // null in the base.
  virtual RavZFileFormatChecker* CreateInstance() { return nullptr; }
  // A short name of the format ("KVR"); empty in the base.
  virtual void GetFormatName(RavZString* out) {
    if (out) *out = "";
  }
  // Leading file bytes CheckHeader needs; 0 in the base.
  virtual int32_t GetHeaderSize() { return 0; }
  // True when the leading bytes (length of them given) belong to the
  // format; false in the base.
  virtual bool CheckHeader(const uint8_t* /*bytes*/, int64_t /*length*/) { return false; }
  // Deeper test on the open storage with a value of the format (the end of
  // the camera data for the maker's raw files); false in the base.
  virtual bool Probe(RavZStorage* /*storage*/, int64_t* /*value*/) { return false; }
  virtual ~RavZFileFormatChecker() = default;
};
