/*
 * Maps channel values from an input range to an output range, optionally through a power table,
 * and chains such maps with a matrix to turn pixels of four 16-bit channels into four bytes. Set
 * works out spans, scales and table once, so that Evaluate only has to look up or multiply. A
 * curve set owns its curves through raw pointers, and the pixel, line and table conversions all go
 * through Apply. Configure the curves before converting, because conversion reads them without a
 * lock.
 */
#include "RavZ/color/RavZTransferCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavZ/color/RavZColorMath.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr int16_t kErrAlloc = RAVZ_ST_ALLOC;
// One entry per 16-bit value, so that over an input range of 0..65535 the index is simply the
// truncated input.
constexpr int32_t kFullTable = 65536;

}  // namespace

// --- RavZTransferCurve -------------------------------------------------------

uint16_t* RavZTransferCurve::AllocTable(int32_t n) {
  if (n <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(n) * sizeof(uint16_t);
  if (RavZBufferAllocShouldFail(bytes)) return nullptr;
  return new (std::nothrow) uint16_t[static_cast<size_t>(n)];
}

// Gamma 1 needs no table, so this construction cannot fail for lack of memory.
RavZTransferCurve::RavZTransferCurve() { Set(1.0, 0, 65535, 0, 65535, kFullTable); }

RavZTransferCurve::RavZTransferCurve(const RavZTransferCurve& other)
    : m_active(other.m_active),
      m_gamma(other.m_gamma),
      m_inLow(other.m_inLow),
      m_inHigh(other.m_inHigh),
      m_outLow(other.m_outLow),
      m_outHigh(other.m_outHigh),
      m_inSpan(other.m_inSpan),
      m_outSpan(other.m_outSpan),
      m_indexScale(other.m_indexScale),
      m_valueScale(other.m_valueScale),
      m_slope(other.m_slope) {
  // When the table copy fails, m_table stays null although the gamma is copied, and Evaluate falls
  // back to the straight line. Clone checks for this case.
  if (other.m_table != nullptr && other.m_tableSize > 0) {
    m_table = AllocTable(other.m_tableSize);
    if (m_table != nullptr) {
      std::memcpy(m_table, other.m_table, static_cast<size_t>(other.m_tableSize) * sizeof(uint16_t));
      m_tableSize = other.m_tableSize;
      m_tableOwned = true;
    }
  }
}

RavZTransferCurve::~RavZTransferCurve() { ReleaseTable(); }

// Leaves m_active, the gamma and the scales alone, so a gamma curve evaluates as a straight line
// afterwards.
void RavZTransferCurve::ReleaseTable() {
  if (m_tableOwned) delete[] m_table;
  m_table = nullptr;
  m_tableOwned = false;
  m_tableSize = 0;
}

int16_t RavZTransferCurve::Set(double gamma, double inLow, double inHigh, double outLow, double outHigh,
                               int32_t tableSize) {
  // The new table is made before anything changes, so that a failure leaves
  // the whole curve as it was.
  uint16_t* table = nullptr;
  if (gamma != 1.0) {
    if (tableSize < 2) return -1;
    table = AllocTable(tableSize);
    if (table == nullptr) return kErrAlloc;
    const double last = static_cast<double>(tableSize - 1);
    for (int32_t i = 0; i < tableSize; ++i) {
      const double v = std::pow(static_cast<double>(i) / last, gamma) * 65535.0;
      // Limits to 16 bits and truncates; the negated test also sends a NaN to 0. With gamma 2 and
      // 65536 entries, entry 32768 works out as 16384.25 and is stored as 16384.
      table[i] = !(v > 0) ? 0 : (v > 65535.0 ? 65535 : static_cast<uint16_t>(v));
    }
  }

  m_inLow = inLow;
  m_inHigh = inHigh;
  m_outLow = outLow;
  m_outHigh = outHigh;
  m_inSpan = inHigh - inLow;
  m_outSpan = outHigh - outLow;
  // An input span of 0 gives a slope that is not finite, but Evaluate then returns one of the
  // output limits before it would read it.
  m_slope = m_outSpan / m_inSpan;
  // With equal ranges the values only need limiting, which Evaluate does without the arithmetic.
  m_active = inLow != outLow || inHigh != outHigh;
  m_gamma = gamma;
  ReleaseTable();
  if (table == nullptr) return 0;

  // A power changes values even when both ranges are equal.
  m_active = true;
  m_table = table;
  m_tableOwned = true;
  m_tableSize = tableSize;
  // The input span is stretched over the indices 0..tableSize - 1, and the entries' 0..65535 over
  // the output span.
  m_indexScale = static_cast<double>(tableSize - 1) / m_inSpan;
  m_valueScale = m_outSpan / 65535.0;
  return 0;
}

// A NaN gives the low output limit on either path. Without a table, 1000..5000 onto 0..65535 has
// the slope 16.38375, so 3000 becomes 2000 * 16.38375 = 32767.5.
double RavZTransferCurve::Evaluate(double x) const {
  if (!m_active) {
    if (!(x >= m_outLow)) return m_outLow;
    if (x > m_outHigh) return m_outHigh;
    return x;
  }
  const double r = x - m_inLow;
  if (!(r > 0)) return m_outLow;
  if (r >= m_inSpan) return m_outHigh;
  if (m_table == nullptr || m_tableSize <= 0) return m_outLow + r * m_slope;
  // Truncated toward zero; the guards keep a rounding or NaN inside the table.
  const double t = r * m_indexScale;
  int32_t i = 0;
  if (t >= static_cast<double>(m_tableSize - 1)) {
    i = m_tableSize - 1;
  } else if (t > 0) {
    i = static_cast<int32_t>(t);
  }
  // The entry is used without interpolation, so a table with fewer entries than input values
  // produces steps.
  return m_outLow + m_table[i] * m_valueScale;
}

RavZTransferCurve* RavZTransferCurve::Clone() const {
  auto* c = new (std::nothrow) RavZTransferCurve(*this);
  if (c == nullptr) return nullptr;
  // The copy constructor cannot report a failed table, so it shows only as a table that the source
  // has and the copy lacks.
  if (m_table != nullptr && m_tableSize > 0 && c->m_table == nullptr) {
    delete c;
    return nullptr;
  }
  return c;
}

// --- RavZTransferCurveSet ----------------------------------------------------

RavZTransferCurveSet::RavZTransferCurveSet() { m_matrix.SetIdentity(); }

RavZTransferCurveSet::RavZTransferCurveSet(const RavZTransferCurveSet& other)
    : m_inputEnabled(other.m_inputEnabled),
      m_inputShared(other.m_inputShared),
      m_outputEnabled(other.m_outputEnabled),
      m_outputShared(other.m_outputShared),
      m_fourthEnabled(other.m_fourthEnabled),
      m_matrixEnabled(other.m_matrixEnabled),
      m_matrix(other.m_matrix) {
  CopyCurves(other);
}

// Every slot is deleted separately, so a curve stored in one must come from new and must not sit
// in a second slot.
RavZTransferCurveSet::~RavZTransferCurveSet() {
  for (RavZTransferCurve*& c : m_input) {
    delete c;
    c = nullptr;
  }
  for (RavZTransferCurve*& c : m_output) {
    delete c;
    c = nullptr;
  }
  delete m_fourth;
  m_fourth = nullptr;
}

// Overwrites the pointers without deleting them, so this set must not hold curves yet. After a
// failure it carries on with the rest, and the copies made so far belong to this set, whose
// destructor frees them.
bool RavZTransferCurveSet::CopyCurves(const RavZTransferCurveSet& other) {
  bool ok = true;
  auto copy = [&ok](const RavZTransferCurve* from) -> RavZTransferCurve* {
    if (from == nullptr) return nullptr;
    RavZTransferCurve* c = from->Clone();
    if (c == nullptr) ok = false;
    return c;
  };
  for (int k = 0; k < 3; ++k) {
    m_input[k] = copy(other.m_input[k]);
    m_output[k] = copy(other.m_output[k]);
  }
  m_fourth = copy(other.m_fourth);
  return ok;
}

// Starts from an empty set instead of using the copy constructor, which drops the answer of
// CopyCurves.
RavZTransferCurveSet* RavZTransferCurveSet::Clone() const {
  auto* s = new (std::nothrow) RavZTransferCurveSet();
  if (s == nullptr) return nullptr;
  s->m_inputEnabled = m_inputEnabled;
  s->m_inputShared = m_inputShared;
  s->m_outputEnabled = m_outputEnabled;
  s->m_outputShared = m_outputShared;
  s->m_fourthEnabled = m_fourthEnabled;
  s->m_matrixEnabled = m_matrixEnabled;
  s->m_matrix = m_matrix;
  if (!s->CopyCurves(*this)) {
    delete s;
    return nullptr;
  }
  return s;
}

// The stage is enabled before the allocation; if no curve can be made, ApplyCurves passes the
// channels. Slots 1 and 2 keep their curves, unread while sharing is on.
int16_t RavZTransferCurveSet::SetInputCurve(double gamma, double inLow, double inHigh, double outLow,
                                            double outHigh) {
  m_inputEnabled = true;
  m_inputShared = true;
  if (m_input[0] == nullptr) {
    m_input[0] = new (std::nothrow) RavZTransferCurve();
    if (m_input[0] == nullptr) return kErrAlloc;
  }
  return m_input[0]->Set(gamma, inLow, inHigh, outLow, outHigh, kFullTable);
}

int16_t RavZTransferCurveSet::SetFourthCurve(double inLow, double inHigh, double outLow, double outHigh) {
  m_fourthEnabled = true;
  if (m_fourth == nullptr) {
    m_fourth = new (std::nothrow) RavZTransferCurve();
    if (m_fourth == nullptr) return kErrAlloc;
  }
  // With gamma 1 the table size is ignored and no table is made.
  return m_fourth->Set(1.0, inLow, inHigh, outLow, outHigh, kFullTable);
}

namespace {

// Channels 0..2 through one shared curve or three curves; a missing curve
// passes its channel.
void ApplyCurves(double c[4], bool shared, RavZTransferCurve* const curves[3]) {
  for (int k = 0; k < 3; ++k) {
    // In shared mode a missing curve 0 passes all three channels, whatever slots 1 and 2 hold.
    const RavZTransferCurve* curve = curves[shared ? 0 : k];
    if (curve != nullptr) c[k] = curve->Evaluate(c[k]);
  }
}

}  // namespace

// Works on a copy and writes the result last, so out and in may be the same array. The matrix
// mixes only channels 0..2, and its results are not limited before the output curves.
double* RavZTransferCurveSet::Apply(double out[4], const double in[4]) const {
  double c[4] = {in[0], in[1], in[2], in[3]};
  if (m_inputEnabled) ApplyCurves(c, m_inputShared, m_input);
  if (m_matrixEnabled) {
    const RavZVector3 v = m_matrix.MultiplyVector(RavZVector3(c[0], c[1], c[2]));
    c[0] = v.x;
    c[1] = v.y;
    c[2] = v.z;
  }
  if (m_outputEnabled) ApplyCurves(c, m_outputShared, m_output);
  if (m_fourthEnabled && m_fourth != nullptr) c[3] = m_fourth->Evaluate(in[3]);
  for (int k = 0; k < 4; ++k) out[k] = c[k];
  return out;
}

// Nothing here scales 16 bits down to 8: the enabled stages must bring the values into 0..255,
// otherwise 1000 just ends up as 255.
uint8_t* RavZTransferCurveSet::ConvertPixel(uint8_t out[4], const _RAVZPIXEL64& pixel) const {
  const double in[4] = {static_cast<double>(pixel.ch[0]), static_cast<double>(pixel.ch[1]),
                        static_cast<double>(pixel.ch[2]), static_cast<double>(pixel.ch[3])};
  double v[4];
  Apply(v, in);
  for (int k = 0; k < 4; ++k) out[k] = RavZClampToByte(v[k]);
  return out;
}

int16_t RavZTransferCurveSet::ConvertLine(void* out, const _RAVZPIXEL64* pixels, int32_t count) const {
  auto* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0; i < count; ++i) ConvertPixel(o + static_cast<size_t>(i) * 4, pixels[i]);
  return 0;
}

// The caller provides 4 * 65536 bytes. The byte for value 10 in channel 2 lies at 2 * 65536 + 10 =
// 131082. The tables are a snapshot and must be rebuilt after a curve or flag changes.
bool RavZTransferCurveSet::MakeChannelTables(uint8_t* tables) const {
  if (m_matrixEnabled || tables == nullptr) return false;
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 and never end the loop.
  for (uint32_t v = 0; v < 65536; ++v) {
    const auto c = static_cast<uint16_t>(v);
    uint8_t out[4];
    ConvertPixel(out, _RAVZPIXEL64(c, c, c, c));
    for (uint32_t k = 0; k < 4; ++k) tables[k * 65536 + v] = out[k];
  }
  return true;
}

_RAVZPIXEL64* RavZPixel64Set(_RAVZPIXEL64* pixel, int32_t c0, int32_t c1, int32_t c2, int32_t c3) {
  // Limits before narrowing: 70000 becomes 65535, where a plain cast would wrap to 4464.
  const auto sat = [](int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535)); };
  pixel->Set(sat(c0), sat(c1), sat(c2), sat(c3));
  return pixel;
}
