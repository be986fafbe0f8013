/*
 * Turns the bytes of one ICC tag into a typed object and back. The factory reads the big-endian
 * type in the first four bytes and builds the matching kind, whose constructor judges the size. A
 * kind that accepts the buffer calls Take and frees it later; one that refuses leaves it to the
 * caller and stays empty or makes zeroed bytes through MakeOwn. Setters write file-form bytes
 * straight into the buffer, so CopyTo and Detach give the tag as it now stands. A kind's Dump
 * renders its own lines first, then FinishDump puts the common header line in front.
 */
#include "RavZ/color/RavZcmsElement.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "RavZ/color/RavZcmsElementLut.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/color/RavZcmsElementTextFormat.h"

using Profile = RavZcmsProfile;

// Formats into a stack buffer first and goes to the heap only when the result does not fit. On a
// formatting error out is left as it was.
void RavZcmsAppendF(std::string& out, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so the second pass needs this copy; each way out of the
  // function must end it.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator, hence the strict comparison: 255 characters fit in the 256 bytes,
  // while 256 characters take the heap path with a 257-byte string.
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    out.append(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

// Writes the high byte first, matching the order in the file: 0x63757276 comes out as "curv".
void RavZcmsAppendSig(std::string& out, uint32_t sig) {
  RavZcmsAppendF(out, "%c%c%c%c", static_cast<char>(sig >> 24), static_cast<char>(sig >> 16),
                 static_cast<char>(sig >> 8), static_cast<char>(sig));
}

// --- Base -------------------------------------------------------------------

Profile::RavZcmsElement::~RavZcmsElement() { ReleaseData(); }

void Profile::RavZcmsElement::ReleaseData() {
  delete[] m_data;
  m_data = nullptr;
  m_size = 0;
}

// Frees the bytes held so far before storing the new pointer, so bytes must not be the buffer the
// element already owns. Null leaves the element empty, whatever size says.
void Profile::RavZcmsElement::Take(uint8_t* bytes, uint32_t size) {
  ReleaseData();
  m_data = bytes;
  m_size = bytes ? size : 0;
}

// Allocates before Take releases anything: when memory runs out the element keeps its old bytes.
// The parentheses in new[] zero the buffer, so fields that are never set read back as 0.
bool Profile::RavZcmsElement::MakeOwn(uint32_t size, uint32_t type) {
  uint8_t* fresh = new (std::nothrow) uint8_t[size]();
  if (!fresh) return false;
  Take(fresh, size);
  SetType(type);
  return true;
}

// v starts at 0 and the result of readAt is not looked at, so a read outside the tag, or on an
// empty element, ends as 0.
uint32_t Profile::RavZcmsElement::U32(uint64_t offset) const {
  uint32_t v = 0;
  View().readAt(offset, RavZByteOrder::Big, v);
  return v;
}

uint32_t Profile::RavZcmsElement::U16(uint64_t offset) const {
  uint16_t v = 0;
  View().readAt(offset, RavZByteOrder::Big, v);
  return v;
}

uint8_t Profile::RavZcmsElement::U8(uint64_t offset) const {
  uint8_t v = 0;
  View().readAt(offset, RavZByteOrder::Big, v);
  return v;
}

double Profile::RavZcmsElement::S15(uint64_t offset) const {
  uint8_t b[4];
  if (!View().copyAt(offset, b, 4)) return 0.0;
  return RavZcmsValueS15Fixed16::Decode(b);
}

double Profile::RavZcmsElement::U16F16(uint64_t offset) const {
  uint8_t b[4];
  if (!View().copyAt(offset, b, 4)) return 0.0;
  return RavZcmsDecodeU16Fixed16(b);
}

void Profile::RavZcmsElement::PutU32(uint64_t offset, uint32_t v) {
  uint8_t b[4];
  RavZWriteU32BE(b, v);
  PutBytes(offset, b, 4);
}

// A write that does not fit completely is dropped without notice, so setters on an empty element
// do nothing. The test of n keeps memcpy from being called for zero bytes, when m_data may be
// null.
void Profile::RavZcmsElement::PutBytes(uint64_t offset, const void* bytes, uint64_t n) {
  if (View().contains(offset, n) && n) std::memcpy(m_data + offset, bytes, n);
}

uint32_t Profile::RavZcmsElement::GetType() { return U32(0); }

uint32_t Profile::RavZcmsElement::GetSize() { return m_size; }

// GetType and GetSize are virtual, so the header line shows what the kind reports, which need not
// be the signature stored in the bytes. The old text is read before it is overwritten.
bool Profile::RavZcmsElement::Dump(RavZString& text) {
  std::string line;
  line += '[';
  RavZcmsAppendSig(line, GetType());
  RavZcmsAppendF(line, "] total:%d bytes\r\n", static_cast<int>(GetSize()));
  line += static_cast<const char*>(text);
  text = line.c_str();
  return false;
}

bool Profile::RavZcmsElement::FinishDump(RavZString& text, const std::string& own) {
  text = own.c_str();
  // The qualified name calls the base version directly; a plain Dump(text) would go back to the
  // kind's override, which calls FinishDump again without end.
  RavZcmsElement::Dump(text);
  return true;
}

bool Profile::RavZcmsElement::DumpTables(RavZString& text) {
  text.Empty();
  return false;
}

// Copies the complete tag or nothing: a buffer larger than the tag is accepted, and a caller can
// size it with GetSize beforehand.
bool Profile::RavZcmsElement::CopyTo(uint8_t* buffer, uint32_t length) {
  const uint32_t size = GetSize();
  if (!buffer || length < size) return false;
  return View().copyAt(0, buffer, size);
}

bool Profile::RavZcmsElement::IsValid() { return true; }

// From here the caller must release the bytes with delete[]. The element's destructor then finds a
// null pointer and frees nothing.
uint8_t* Profile::RavZcmsElement::Detach(uint32_t* size) {
  uint8_t* out = m_data;
  if (size) *size = m_size;
  m_data = nullptr;
  m_size = 0;
  return out;
}

void Profile::RavZcmsElement::SetType(uint32_t signature) { PutU32(0, signature); }

// --- Factory ------------------------------------------------------------------

namespace {

template <class T>
Profile::RavZcmsElement* Make(uint8_t* bytes, uint32_t size) {
  // A failed allocation gives null before the constructor runs, so bytes has not been taken and is
  // still the caller's.
  return new (std::nothrow) T(bytes, size);
}

}  // namespace

// A result that is not null need not have taken bytes: a "sig " tag of 16 bytes yields an element
// with 12 zeroed bytes of its own. The caller must compare GetData() with bytes to know who frees
// them. Fewer than four bytes cannot hold a type and give null.
Profile::RavZcmsElement* RavZcmsCreateElement(uint8_t* bytes, uint32_t size) {
  uint32_t type = 0;
  if (!bytes || size == 0 || !RavZByteView(bytes, size).readAt(0, RavZByteOrder::Big, type)) return nullptr;
  Profile::RavZcmsElement* e = nullptr;
  switch (type) {
    case RavZcmsSig("XYZ "):
    case 0x07C3B10Cu: e = Make<Profile::RavZcmsElementXYZ>(bytes, size); break;
    case RavZcmsSig("curv"): e = Make<Profile::RavZcmsElementCurve>(bytes, size); break;
    case RavZcmsSig("para"): e = Make<Profile::RavZcmsElementParametricCurve>(bytes, size); break;
    case RavZcmsSig("sig "): e = Make<Profile::RavZcmsElementSignature>(bytes, size); break;
    case RavZcmsSig("meas"): e = Make<Profile::RavZcmsElementMeasurement>(bytes, size); break;
    case RavZcmsSig("view"): e = Make<Profile::RavZcmsElementView>(bytes, size); break;
    case RavZcmsSig("dtim"): e = Make<Profile::RavZcmsElementDateTime>(bytes, size); break;
    case RavZcmsSig("ui32"): e = Make<Profile::RavZcmsElementUI32Array>(bytes, size); break;
    case RavZcmsSig("ui08"): e = Make<Profile::RavZcmsElementUI8Array>(bytes, size); break;
    case RavZcmsSig("ui16"): e = Make<Profile::RavZcmsElementUI16Array>(bytes, size); break;
    case RavZcmsSig("uf32"): e = Make<Profile::RavZcmsElementU16Fixed16Array>(bytes, size); break;
    case RavZcmsSig("sf32"): e = Make<Profile::RavZcmsElementS15Fixed16Array>(bytes, size); break;
    case RavZcmsSig("pseq"): e = Make<Profile::RavZcmsElementProfileSequenceDesc>(bytes, size); break;
    case RavZcmsSig("scrn"): e = Make<Profile::RavZcmsElementScreening>(bytes, size); break;
    case RavZcmsSig("ncl2"): e = Make<Profile::RavZcmsElementNamedColor2>(bytes, size); break;
    case RavZcmsSig("crdi"): e = Make<Profile::RavZcmsElementCrdInfo>(bytes, size); break;
    case RavZcmsSig("bfd "): e = Make<Profile::RavZcmsElementUcrBg>(bytes, size); break;
    case RavZcmsSig("text"): e = Make<Profile::RavZcmsElementText>(bytes, size); break;
    case RavZcmsSig("desc"): e = Make<Profile::RavZcmsElementTxtDesc>(bytes, size); break;
    case RavZcmsSig("mluc"): e = Make<Profile::RavZcmsElementMultiUnicode>(bytes, size); break;
    case RavZcmsSig("mft2"): e = Make<Profile::RavZcmsElementLut16>(bytes, size); break;
    case RavZcmsSig("mft1"): e = Make<Profile::RavZcmsElementLut8>(bytes, size); break;
    default: return nullptr;
  }
  if (!e) return nullptr;
  if (!e->IsValid()) {
    // Hand the caller's bytes back untouched; the element's own bytes go
    // with it.
    if (e->GetData() == bytes) e->Detach(nullptr);
    delete e;
    return nullptr;
  }
  return e;
}

// --- XYZ ----------------------------------------------------------------------

Profile::RavZcmsElementXYZ::RavZcmsElementXYZ() { MakeOwn(20, RavZcmsSig("XYZ ")); }

// 20 bytes are the 8-byte header and three 4-byte numbers. With another size the element stays
// empty, its getters answer 0 and its setters have no effect.
Profile::RavZcmsElementXYZ::RavZcmsElementXYZ(uint8_t* bytes, uint32_t size) {
  if (!bytes)
    MakeOwn(20, RavZcmsSig("XYZ "));
  else if (size == 20)
    Take(bytes, size);
}

// Fixed rather than read from the bytes, so a tag that came in under the second type accepted by
// the factory also reports "XYZ ", while its stored signature is unchanged.
uint32_t Profile::RavZcmsElementXYZ::GetType() { return RavZcmsSig("XYZ "); }

bool Profile::RavZcmsElementXYZ::Dump(RavZString& text) {
  std::string s;
  RavZcmsAppendF(s, "X=%f\r\nY=%f\r\nZ=%f", GetX(), GetY(), GetZ());
  return FinishDump(text, s);
}

void Profile::RavZcmsElementXYZ::SetXYZ(const RavZcmsXYZNumber& xyz) { PutBytes(8, xyz.m_bytes, 12); }

void Profile::RavZcmsElementXYZ::SetFromVector(const RavZVector3& v) {
  RavZcmsXYZNumber n;
  n.SetFromVector(v);
  SetXYZ(n);
}

// --- Curve --------------------------------------------------------------------

Profile::RavZcmsElementCurve::RavZcmsElementCurve() { MakeOwn(12, RavZcmsSig("curv")); }

Profile::RavZcmsElementCurve::RavZcmsElementCurve(uint8_t* bytes, uint32_t size) {
  if (!bytes) {
    MakeOwn(12, RavZcmsSig("curv"));
    return;
  }
  uint32_t count = 0;
  // The size must be exactly 2 x count + 12, formed in 64 bits: a count of
  // 2^31 must not wrap to a 12-byte tag.
  if (size > 11 && RavZByteView(bytes, size).readAt(8, RavZByteOrder::Big, count) &&
      uint64_t{size} == 2 * uint64_t{count} + 12) {
    // m_count is set only together with the bytes, so the entries it counts lie inside the tag:
    // 256 entries need exactly 524 bytes.
    Take(bytes, size);
    m_count = count;
  }
}

uint32_t Profile::RavZcmsElementCurve::GetEntry(uint32_t index) const {
  if (index >= m_count) return 0;
  return U16(12 + 2 * uint64_t{index});
}

// Decodes the first entry whatever the count is, so the result is a gamma only when GetCount() is
// 1. An entry of 0x0233 gives 2 + 51/256 = 2.19921875.
double Profile::RavZcmsElementCurve::GetGamma() const {
  if (m_count == 0) return 0.0;
  uint8_t b[2] = {0, 0};
  View().copyAt(12, b, 2);
  return RavZcmsDecodeU8Fixed8(b);
}

// Replaces the tag with a zeroed one, so earlier entries are lost and SetEntry must come
// afterwards. The size is formed in 64 bits and a tag above 0x7FFFFFFF bytes is refused. On
// refusal or failed allocation the old bytes and count both stay.
void Profile::RavZcmsElementCurve::SetCount(uint32_t n) {
  const uint64_t bytes = 2 * uint64_t{n} + 12;
  if (bytes > 0x7FFFFFFFu) return;
  if (!MakeOwn(static_cast<uint32_t>(bytes), RavZcmsSig("curv"))) return;
  m_count = n;
  PutU32(8, n);
}

void Profile::RavZcmsElementCurve::SetEntry(uint32_t index, uint32_t value) {
  if (index >= m_count) return;
  uint8_t b[2];
  RavZWriteU16BE(b, value);
  PutBytes(12 + 2 * uint64_t{index}, b, 2);
}

void Profile::RavZcmsElementCurve::SetGamma(double gamma) {
  // A curve that already has one entry keeps its buffer and just has the entry overwritten; any
  // other count is rebuilt as a 14-byte tag.
  if (m_count != 1) SetCount(1);
  uint8_t b[2];
  RavZcmsEncodeU8Fixed8(gamma, b);
  PutBytes(12, b, 2);
}

bool Profile::RavZcmsElementCurve::Dump(RavZString& text) {
  std::string s;
  RavZcmsAppendF(s, "total:%d", static_cast<int>(m_count));
  if (m_count == 1) {
    RavZcmsAppendF(s, "\r\nGamma=%1.5f\r\n", GetGamma());
  } else {
    for (uint32_t i = 0; i < m_count; ++i) {
      if (i % 5 == 0) RavZcmsAppendF(s, "\r\n[%5d]:", static_cast<int>(i));
      RavZcmsAppendF(s, " %5d", static_cast<int>(GetEntry(i)));
    }
  }
  return FinishDump(text, s);
}

// --- Parametric curve ---------------------------------------------------------

uint32_t Profile::RavZcmsElementParametricCurve::ParameterCount(uint32_t function) {
  static constexpr uint32_t kCounts[5] = {1, 3, 4, 5, 7};
  return function < 5 ? kCounts[function] : 0;
}

// Unlike the "curv" kind, no default tag is made here: a refused tag leaves m_data null, IsValid
// answers false and the factory returns null. Function type 3, for example, has 5 parameters and
// needs at least 12 + 20 = 32 bytes.
Profile::RavZcmsElementParametricCurve::RavZcmsElementParametricCurve(uint8_t* bytes, uint32_t size) {
  uint16_t function = 0;
  if (!bytes || !RavZByteView(bytes, size).readAt(8, RavZByteOrder::Big, function)) return;
  const uint32_t count = ParameterCount(function);
  // The parameters must all lie in the tag; bytes after them (padding) are
  // kept and not read.
  if (count == 0 || uint64_t{size} < 12 + 4 * uint64_t{count}) return;
  Take(bytes, size);
  m_function = function;
}

uint32_t Profile::RavZcmsElementParametricCurve::GetType() { return RavZcmsSig("para"); }

bool Profile::RavZcmsElementParametricCurve::IsValid() { return m_data != nullptr && m_function < 5; }

double Profile::RavZcmsElementParametricCurve::GetParameter(uint32_t index) const {
  if (index >= ParameterCount(m_function)) return 0.0;
  return S15(12 + 4 * uint64_t{index});
}

double Profile::RavZcmsElementParametricCurve::Evaluate(double x) const {
  if (m_function >= 5) return 0.0;
  // NaN is tested first because the comparisons inside clamp would let it through.
  x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  // Parameters beyond those of the function type read as 0, so all seven can be fetched before the
  // switch.
  const double g = GetParameter(0), a = GetParameter(1), b = GetParameter(2), c = GetParameter(3),
               d = GetParameter(4), e = GetParameter(5), f = GetParameter(6);
  // (aX + b)^g, 0 for a base at or below 0.
  auto power = [&](double base) { return base > 0.0 ? std::pow(base, g) : 0.0; };
  double y = 0.0;
  switch (m_function) {
    // x = 0 is handled without pow: g = 0 gives 1, and a negative g gives 0 instead of the
    // infinity pow would return.
    case 0: y = x > 0.0 ? std::pow(x, g) : (g == 0.0 ? 1.0 : 0.0); break;
    // a is tested before the division by it. With g = 2, a = 0.5 and b = -0.1 the break is at x =
    // 0.2, and x = 0.6 gives 0.2 squared, 0.04. With a negative a, the x values past the break
    // make the base 0 or less, and power turns that into 0.
    case 1: y = a != 0.0 && x >= -b / a ? power(a * x + b) : 0.0; break;
    case 2: y = a != 0.0 && x >= -b / a ? power(a * x + b) + c : c; break;
    case 3: y = x >= d ? power(a * x + b) : c * x; break;
    default: y = x >= d ? power(a * x + b) + e : c * x + f; break;
  }
  // A negative g over a small base can give a huge or infinite y, which ends as 1 here.
  return std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0);
}

bool Profile::RavZcmsElementParametricCurve::Dump(RavZString& text) {
  std::string s;
  RavZcmsAppendF(s, "function type %d", static_cast<int>(m_function));
  // The letters must stay in the order in which GetParameter numbers the parameters, and there
  // must be one for each of the up to seven.
  static const char kNames[] = "gabcdef";
  for (uint32_t i = 0; i < ParameterCount(m_function); ++i) RavZcmsAppendF(s, "\r\n%c=%1.6f", kNames[i], GetParameter(i));
  return FinishDump(text, s);
}

// --- Fixed-size kinds -----------------------------------------------------------

Profile::RavZcmsElementSignature::RavZcmsElementSignature(uint8_t* bytes, uint32_t size) {
  if (bytes && size == 12)
    Take(bytes, size);
  else
    MakeOwn(12, RavZcmsSig("sig "));
}

bool Profile::RavZcmsElementSignature::Dump(RavZString& text) {
  std::string s = "Signature=[";
  RavZcmsAppendSig(s, GetSignature());
  s += ']';
  return FinishDump(text, s);
}

Profile::RavZcmsElementMeasurement::RavZcmsElementMeasurement(uint8_t* bytes, uint32_t size) {
  if (bytes && size == 36)
    Take(bytes, size);
  else
    MakeOwn(36, RavZcmsSig("meas"));
}

bool Profile::RavZcmsElementMeasurement::Dump(RavZString& text) {
  std::string s;
  // The backing values are decoded as s15Fixed16, but flare is printed as the raw 32-bit field,
  // the same form SetFlare takes.
  RavZcmsAppendF(s, "StdObserver=%d\r\nBacking :  X=%f Y=%f Z=%f\r\nGeometry=%d\r\nFlare=%d\r\nIlluminant=%d",
                 static_cast<int>(U32(8)), S15(12), S15(16), S15(20), static_cast<int>(U32(24)),
                 static_cast<int>(U32(28)), static_cast<int>(U32(32)));
  return FinishDump(text, s);
}

Profile::RavZcmsElementView::RavZcmsElementView(uint8_t* bytes, uint32_t size) {
  if (bytes && size == 36)
    Take(bytes, size);
  else
    MakeOwn(36, RavZcmsSig("view"));
}

bool Profile::RavZcmsElementView::Dump(RavZString& text) {
  std::string s;
  // The two XYZ triples sit at 8 and 20, 12 bytes each, which puts the illuminant type at 32 and
  // ends the tag at 36.
  RavZcmsAppendF(s, "Iluminant : X=%f Y=%f Z=%f\r\nSurround :  X=%f Y=%f Z=%f\r\nStdIluminant =%d", S15(8), S15(12),
                 S15(16), S15(20), S15(24), S15(28), static_cast<int>(U32(32)));
  return FinishDump(text, s);
}

Profile::RavZcmsElementDateTime::RavZcmsElementDateTime(uint8_t* bytes, uint32_t size) {
  if (bytes && size == 20) {
    Take(bytes, size);
  } else {
    uint8_t* fresh = new (std::nothrow) uint8_t[20]();
    if (fresh) Take(fresh, 20);  // type left 0
  }
}

// --- Arrays -------------------------------------------------------------------

Profile::RavZcmsElementUI32Array::RavZcmsElementUI32Array(uint8_t* bytes, uint32_t size) {
  // At least one complete value is required here (8 + 4 bytes), whereas the other array kinds also
  // take a bare 8-byte header and then count 0 values.
  if (bytes && size > 11) Take(bytes, size);
}

bool Profile::RavZcmsElementUI32Array::Dump(RavZString& text) {
  std::string s;
  const uint32_t n = GetCount();
  RavZcmsAppendF(s, "%d elems", static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    if (i % 4 == 0) s += "\r\n";
    // The cast to unsigned long matches the l in the format on platforms where uint32_t is another
    // type.
    RavZcmsAppendF(s, "%3d:%08lX ", static_cast<int>(i), static_cast<unsigned long>(GetValue(i)));
  }
  return FinishDump(text, s);
}

Profile::RavZcmsElementUI8Array::RavZcmsElementUI8Array(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 7) Take(bytes, size);
}

bool Profile::RavZcmsElementUI8Array::Dump(RavZString& text) {
  std::string s;
  const uint32_t n = GetCount();
  RavZcmsAppendF(s, "%d elems", static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    // The row label is the index of the value in hex, not its offset in the tag; value 0 lies at
    // byte 8.
    if (i % 16 == 0) RavZcmsAppendF(s, "\r\n%08lX :", static_cast<unsigned long>(i));
    RavZcmsAppendF(s, " %02X", U8(8 + uint64_t{i}));
  }
  return FinishDump(text, s);
}

Profile::RavZcmsElementUI16Array::RavZcmsElementUI16Array(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 7) Take(bytes, size);
}

bool Profile::RavZcmsElementUI16Array::Dump(RavZString& text) {
  std::string s;
  // The count rounds down, so a trailing odd byte is kept in the tag but not shown: 13 bytes give
  // 2 values.
  const uint32_t n = GetCount();
  RavZcmsAppendF(s, "%d elems", static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    if (i % 4 == 0) s += "\r\n";
    RavZcmsAppendF(s, "%3d:%04X ", static_cast<int>(i), U16(8 + 2 * uint64_t{i}));
  }
  return FinishDump(text, s);
}

Profile::RavZcmsElementFixed16Array::RavZcmsElementFixed16Array(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 7) Take(bytes, size);
}

bool Profile::RavZcmsElementFixed16Array::Dump(RavZString& text) {
  std::string s;
  const uint32_t n = GetCount();
  RavZcmsAppendF(s, "count:%d", static_cast<int>(n));
  // GetValue is virtual and picks the signed or unsigned decoding, which lets both fixed-point
  // kinds share this rendering.
  for (uint32_t i = 0; i < n; ++i) RavZcmsAppendF(s, "\r\n%3d:%f", static_cast<int>(i), GetValue(i));
  return FinishDump(text, s);
}

double Profile::RavZcmsElementU16Fixed16Array::GetValue(uint32_t index) {
  if (index >= GetCount()) return 0.0;
  return U16F16(8 + 4 * uint64_t{index});
}

// The sign is what separates this from the unsigned kind: the bytes FF FF 80 00 are -0.5 here and
// 65535.5 there.
double Profile::RavZcmsElementS15Fixed16Array::GetValue(uint32_t index) {
  if (index >= GetCount()) return 0.0;
  return S15(8 + 4 * uint64_t{index});
}

// --- Kinds that keep their bytes ------------------------------------------------

Profile::RavZcmsElementProfileSequenceDesc::RavZcmsElementProfileSequenceDesc(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 16) Take(bytes, size);
}
Profile::RavZcmsElementScreening::RavZcmsElementScreening(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 28) Take(bytes, size);
}
Profile::RavZcmsElementNamedColor2::RavZcmsElementNamedColor2(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 88) Take(bytes, size);
}
Profile::RavZcmsElementCrdInfo::RavZcmsElementCrdInfo(uint8_t* bytes, uint32_t size) {
  // The bound is inclusive: a 28-byte tag is taken here, while the screening kind above needs at
  // least 29.
  if (bytes && size >= 28) Take(bytes, size);
}
Profile::RavZcmsElementUcrBg::RavZcmsElementUcrBg(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 16) Take(bytes, size);
}
