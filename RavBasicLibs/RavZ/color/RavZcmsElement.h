// Typed views of ICC tag bytes: the element base, the factory that picks the
// kind by the tag's type signature, and the kinds whose content is numbers.
// Text kinds are in RavZcmsElementText.h, lookup tables in
// RavZcmsElementLut.h.
//
// An element keeps the complete tag bytes in file form (type signature, 4
// reserved bytes, content), so it can be added to another profile
// unchanged.  Its content is read only through the bounds-checked byte
// reader over those bytes: a getter outside them answers 0.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/color/RavZcmsValue.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZcmsProfile::RavZcmsElement : public RavZObjContents {
 public:
  RavZcmsElement() = default;
  RavZcmsElement(const RavZcmsElement&) = delete;
  RavZcmsElement& operator=(const RavZcmsElement&) = delete;
  ~RavZcmsElement() override;

  // Big-endian bytes 0..3; 0 without data.
  virtual uint32_t GetType();
  virtual uint32_t GetSize();
  // Puts "[type] total:N bytes\r\n" in front of the text; false.  Kinds with
  // their own rendering replace the text first and answer true.
  virtual bool Dump(RavZString& text);
  // Empties the text; false.
  virtual bool DumpTables(RavZString& text);
  // GetSize bytes into buffer; false when length is short.
  virtual bool CopyTo(uint8_t* buffer, uint32_t length);
  virtual bool IsValid();

  // Hands out the bytes (and their size) and leaves the element empty.
  uint8_t* Detach(uint32_t* size);
  void SetType(uint32_t signature);
  const uint8_t* GetData() const { return m_data; }

 protected:
  // Takes bytes (allocated with new[]) as the element's own.
  void Take(uint8_t* bytes, uint32_t size);
  // Own zero-filled bytes of size with the type written; false when they
  // cannot be allocated.
  bool MakeOwn(uint32_t size, uint32_t type);
  void ReleaseData();
  RavZByteView View() const { return RavZByteView(m_data, m_size); }
  uint32_t U32(uint64_t offset) const;
  uint32_t U16(uint64_t offset) const;
  uint8_t U8(uint64_t offset) const;
  double S15(uint64_t offset) const;
  double U16F16(uint64_t offset) const;
  void PutU32(uint64_t offset, uint32_t v);
  void PutBytes(uint64_t offset, const void* bytes, uint64_t n);
  // The base header line put in front of own lines; answers true.
  bool FinishDump(RavZString& text, const std::string& own);

  uint32_t m_size = 0;
  uint8_t* m_data = nullptr;
};

// The element for bytes (their first four are the type signature), or null
// for an unknown type or bytes the kind refuses.  The element owns bytes
// exactly when its GetData() is bytes; otherwise they stay the caller's.
RavZcmsProfile::RavZcmsElement* RavZcmsCreateElement(uint8_t* bytes, uint32_t size);

// "XYZ " (also type 0x07C3B10C): one XYZ number at 8; 20 bytes.
class RavZcmsProfile::RavZcmsElementXYZ : public RavZcmsElement {
 public:
  RavZcmsElementXYZ();
  RavZcmsElementXYZ(uint8_t* bytes, uint32_t size);
  uint32_t GetType() override;
  bool Dump(RavZString& text) override;
  void SetXYZ(const RavZcmsXYZNumber& xyz);
  void SetFromVector(const RavZVector3& v);
  double GetX() const { return S15(8); }
  double GetY() const { return S15(12); }
  double GetZ() const { return S15(16); }
};

// "curv": count at 8, count 16-bit entries from 12; one entry is a gamma
// in u8Fixed8.
class RavZcmsProfile::RavZcmsElementCurve : public RavZcmsElement {
 public:
  RavZcmsElementCurve();
  RavZcmsElementCurve(uint8_t* bytes, uint32_t size);
  bool Dump(RavZString& text) override;
  uint32_t GetCount() const { return m_count; }
  uint32_t GetEntry(uint32_t index) const;
  double GetGamma() const;
  void SetCount(uint32_t n);
  void SetEntry(uint32_t index, uint32_t value);
  void SetGamma(double gamma);

 private:
  uint32_t m_count = 0;
};

// "para": a parametric curve, function type (16 bits) at 8 and its 1, 3,
// 4, 5 or 7 parameters (s15Fixed16) from 12, for function types 0 to 4:
//   0  Y = X^g
//   1  Y = (aX + b)^g            for X >= -b/a, else 0
//   2  Y = (aX + b)^g + c        for X >= -b/a, else c
//   3  Y = (aX + b)^g            for X >= d, else cX
//   4  Y = (aX + b)^g + e        for X >= d, else cX + f
// over X in 0..1, the result kept to 0..1 (a power of a negative base
// counts as 0; with a = 0 types 1 and 2 take their lower branch).  A tag
// of another function type, or shorter than its parameters, makes no
// element: a curve that cannot be read is never replaced by another.
class RavZcmsProfile::RavZcmsElementParametricCurve : public RavZcmsElement {
 public:
  RavZcmsElementParametricCurve(uint8_t* bytes, uint32_t size);
  uint32_t GetType() override;
  bool Dump(RavZString& text) override;
  bool IsValid() override;
  // 0 to 4 (0xFFFF without a readable tag).
  uint32_t GetFunctionType() const { return m_function; }
  // Parameter i in the order g, a, b, c, d, e, f (0 past the type's).
  double GetParameter(uint32_t index) const;
  // The curve at x (taken into 0..1), in 0..1.
  double Evaluate(double x) const;

  // The parameters each function type takes.
  static uint32_t ParameterCount(uint32_t function);

 private:
  uint32_t m_function = 0xFFFF;
};

// "sig ": a signature at 8; 12 bytes.
class RavZcmsProfile::RavZcmsElementSignature : public RavZcmsElement {
 public:
  RavZcmsElementSignature(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  void SetSignature(uint32_t v) { PutU32(8, v); }
  uint32_t GetSignature() const { return U32(8); }
};

// "meas": observer, backing XYZ, geometry, flare, illuminant; 36 bytes.
class RavZcmsProfile::RavZcmsElementMeasurement : public RavZcmsElement {
 public:
  RavZcmsElementMeasurement(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  void SetObserver(uint32_t v) { PutU32(8, v); }
  void SetFlare(uint32_t raw) { PutU32(28, raw); }
  void SetIlluminantType(uint32_t v) { PutU32(32, v); }
};

// "view": illuminant and surround XYZ, illuminant type; 36 bytes.
class RavZcmsProfile::RavZcmsElementView : public RavZcmsElement {
 public:
  RavZcmsElementView(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  void SetIlluminant(const RavZcmsXYZNumber& xyz) { PutBytes(8, xyz.m_bytes, 12); }
  void SetSurround(const RavZcmsXYZNumber& xyz) { PutBytes(20, xyz.m_bytes, 12); }
  void SetIlluminantType(uint32_t v) { PutU32(32, v); }
};

// "dtim": 20 bytes.
class RavZcmsProfile::RavZcmsElementDateTime : public RavZcmsElement {
 public:
  RavZcmsElementDateTime(uint8_t* bytes = nullptr, uint32_t size = 0);
};

class RavZcmsProfile::RavZcmsElementUI32Array : public RavZcmsElement, public RavZEndianBig {
 public:
  RavZcmsElementUI32Array(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  uint32_t GetCount() const { return m_size > 8 ? (m_size - 8) / 4 : 0; }
  uint32_t GetValue(uint32_t i) const { return U32(8 + uint64_t{i} * 4); }
};

class RavZcmsProfile::RavZcmsElementUI8Array : public RavZcmsElement, public RavZEndianBig {
 public:
  RavZcmsElementUI8Array(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  uint32_t GetCount() const { return m_size > 8 ? m_size - 8 : 0; }
};

class RavZcmsProfile::RavZcmsElementUI16Array : public RavZcmsElement {
 public:
  RavZcmsElementUI16Array(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  uint32_t GetCount() const { return m_size > 8 ? (m_size - 8) / 2 : 0; }
};

class RavZcmsProfile::RavZcmsElementFixed16Array : public RavZcmsElement {
 public:
  bool Dump(RavZString& text) override;
  virtual uint32_t GetCount() { return m_size > 8 ? (m_size - 8) / 4 : 0; }
  virtual double GetValue(uint32_t index) = 0;

 protected:
  RavZcmsElementFixed16Array(uint8_t* bytes, uint32_t size);
};

class RavZcmsProfile::RavZcmsElementU16Fixed16Array : public RavZcmsElementFixed16Array {
 public:
  RavZcmsElementU16Fixed16Array(uint8_t* bytes = nullptr, uint32_t size = 0) : RavZcmsElementFixed16Array(bytes, size) {}
  double GetValue(uint32_t index) override;
};

class RavZcmsProfile::RavZcmsElementS15Fixed16Array : public RavZcmsElementFixed16Array {
 public:
  RavZcmsElementS15Fixed16Array(uint8_t* bytes = nullptr, uint32_t size = 0) : RavZcmsElementFixed16Array(bytes, size) {}
  double GetValue(uint32_t index) override;
};

// Kinds that only keep their bytes.
class RavZcmsProfile::RavZcmsElementProfileSequenceDesc : public RavZcmsElement, public RavZEndianBig {
 public:
  RavZcmsElementProfileSequenceDesc(uint8_t* bytes = nullptr, uint32_t size = 0);
};
class RavZcmsProfile::RavZcmsElementScreening : public RavZcmsElement {
 public:
  RavZcmsElementScreening(uint8_t* bytes = nullptr, uint32_t size = 0);
};
class RavZcmsProfile::RavZcmsElementNamedColor2 : public RavZcmsElement {
 public:
  RavZcmsElementNamedColor2(uint8_t* bytes = nullptr, uint32_t size = 0);
};
class RavZcmsProfile::RavZcmsElementCrdInfo : public RavZcmsElement {
 public:
  RavZcmsElementCrdInfo(uint8_t* bytes = nullptr, uint32_t size = 0);
};
class RavZcmsProfile::RavZcmsElementUcrBg : public RavZcmsElement {
 public:
  RavZcmsElementUcrBg(uint8_t* bytes = nullptr, uint32_t size = 0);
};
