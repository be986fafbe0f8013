/*
 * Reads the matrix and tables of 8-bit and 16-bit ICC lookup-table tags and renders them as text.
 * A derived constructor takes the bytes and then calls Setup, which works out how many input-table
 * and CLUT entries precede the output tables. The accessors turn those totals into one running
 * entry index, and the derived Value methods map that index to a byte position, so entry width is
 * left to them. IsValid compares the space the tables need with the tag's size, and both dump
 * methods print through the same range-checked accessors.
 */
#include "RavZ/color/RavZcmsElementLut.h"

#include <string>

#include "RavZ/color/RavZcmsElementTextFormat.h"

using Profile = RavZcmsProfile;

// Forms outputs * grid^inputs by repeated checked multiplication: 3 outputs, 33 grid points and 3
// inputs give 3 * 33 * 33 * 33 = 107811 entries. It calls readers that are pure virtual in this
// class, so it has to run from a derived constructor's body, after Take.
void Profile::RavZcmsElementLut::Setup() {
  m_inputTotal = uint64_t{ReadInputEntries()} * ReadInputChannels();
  uint64_t count = ReadOutputChannels();
  const uint64_t grid = U8(10);
  const uint32_t inputs = ReadInputChannels();
  m_overflow = false;
  for (uint32_t i = 0; i < inputs && count != 0; ++i) {
    if (!RavZCheckedMul(count, grid, count)) {
      m_overflow = true;
      count = 0;
      break;
    }
  }
  m_clutCount = count;
}

bool Profile::RavZcmsElementLut::IsValid() {
  if (!m_data) return true;
  uint64_t bytes = 0;
  // An overflowed CLUT count is stored as 0, which would make the needed size look small, so the
  // flag is tested first.
  return !m_overflow && NeededBytes(bytes) && bytes <= m_size;
}

double Profile::RavZcmsElementLut::GetMatrix(uint32_t row, uint32_t column) {
  if (!m_data || row >= 3 || column >= 3) return 0.0;
  // Nine 4-byte values in row order: row 2, column 1 is at 12 + 4 * 7 = 40, and the last value
  // ends at 48.
  return S15(12 + 4 * (3 * uint64_t{row} + column));
}

uint32_t Profile::RavZcmsElementLut::GetInputTable(uint32_t channel, uint32_t entry) {
  if (!m_data || channel >= GetInputChannels() || entry >= GetInputEntries()) return 0;
  return Value(uint64_t{channel} * GetInputEntries() + entry);
}

uint64_t Profile::RavZcmsElementLut::GetClutIndex(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t output) {
  // The first index varies slowest. With 33 grid points and 3 outputs, node (1, 2, 3) and output 1
  // give ((1 * 33 + 2) * 33 + 3) * 3 + 1 = 3475 entries past the input tables. The caller must
  // check the ranges.
  const uint64_t grid = GetGridPoints();
  return m_inputTotal + ((uint64_t{i0} * grid + i1) * grid + i2) * GetOutputChannels() + output;
}

uint32_t Profile::RavZcmsElementLut::GetClut(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t output) {
  const uint32_t grid = GetGridPoints();
  if (!m_data || i0 >= grid || i1 >= grid || i2 >= grid || output >= GetOutputChannels()) return 0;
  const uint64_t k = GetClutIndex(i0, i1, i2, output);
  // With fewer than three inputs the 3-D index runs past the CLUT.
  if (k - m_inputTotal >= m_clutCount) return 0;
  return Value(k);
}

uint32_t Profile::RavZcmsElementLut::GetOutputTable(uint32_t channel, uint32_t entry) {
  if (!m_data || channel >= GetOutputChannels() || entry >= GetOutputEntries()) return 0;
  return Value(m_inputTotal + m_clutCount + uint64_t{channel} * GetOutputEntries() + entry);
}

bool Profile::RavZcmsElementLut::Dump(RavZString& text) {
  std::string s;
  RavZcmsAppendF(s, "channels:i=%d o=%d\r\nentries :i=%d o=%d c=%d\r\n--- matrix ---\r\n",
                 static_cast<int>(GetInputChannels()), static_cast<int>(GetOutputChannels()),
                 static_cast<int>(GetInputEntries()), static_cast<int>(GetOutputEntries()),
                 static_cast<int>(GetGridPoints()));
  for (uint32_t r = 0; r < 3; ++r)
    RavZcmsAppendF(s, "%f %f %f\r\n", GetMatrix(r, 0), GetMatrix(r, 1), GetMatrix(r, 2));
  return FinishDump(text, s);
}

bool Profile::RavZcmsElementLut::DumpTables(RavZString& text) {
  std::string s = "--- Input Table ---";
  const uint32_t inputs = GetInputChannels();
  const uint32_t outputs = GetOutputChannels();
  const uint32_t grid = GetGridPoints();
  if (m_data) {
    for (uint32_t e = 0; e < GetInputEntries(); ++e) {
      RavZcmsAppendF(s, "\r\n%5d :", static_cast<int>(e));
      for (uint32_t c = 0; c < inputs; ++c) RavZcmsAppendF(s, " %5d", static_cast<int>(GetInputTable(c, e)));
    }
  }
  s += "\r\n--- CLUT:Color LookUp Table ---";
  if (m_data && outputs > 0) {
    bool end = false;
    // With 2 inputs and 9 grid points the CLUT has 81 nodes, which all print under i0 = 0; the
    // dump then ends at node (1, 0).
    for (uint32_t i0 = 0; i0 < grid && !end; ++i0) {
      for (uint32_t i1 = 0; i1 < grid && !end; ++i1) {
        // The dump stops where the 3-D grid runs past the CLUT.
        if (GetClutIndex(i0, i1, 0, 0) - m_inputTotal >= m_clutCount) {
          end = true;
          break;
        }
        RavZcmsAppendF(s, "\r\n[%5d,%5d]", static_cast<int>(i0), static_cast<int>(i1));
        for (uint32_t i2 = 0; i2 < grid; ++i2) {
          // With at least one input, a row of nodes lies wholly inside or outside the CLUT. With
          // no inputs there is a single node, and this test stops the row at i2 = 1.
          if (GetClutIndex(i0, i1, i2, 0) - m_inputTotal >= m_clutCount) {
            end = true;
            break;
          }
          RavZcmsAppendF(s, "\r\n%5d :", static_cast<int>(i2));
          for (uint32_t o = 0; o < outputs; ++o) {
            const uint32_t v = GetClut(i0, i1, i2, o);
            RavZcmsAppendF(s, " %5d[%04X]", static_cast<int>(v), v);
          }
        }
      }
    }
  }
  s += "\r\n--- Output Table ---";
  if (m_data) {
    for (uint32_t e = 0; e < GetOutputEntries(); ++e) {
      RavZcmsAppendF(s, "\r\n%5d :", static_cast<int>(e));
      for (uint32_t c = 0; c < outputs; ++c) RavZcmsAppendF(s, " %5d", static_cast<int>(GetOutputTable(c, e)));
    }
  }
  text = s.c_str();
  return true;
}

// --- "mft2" -------------------------------------------------------------------

Profile::RavZcmsElementLut16::RavZcmsElementLut16(uint8_t* bytes, uint32_t size) {
  // 54 bytes is the least that holds the 52 bytes before the tables and one 16-bit entry.
  if (bytes && size > 53) {
    Take(bytes, size);
    Setup();
  }
}

uint32_t Profile::RavZcmsElementLut16::Value(uint64_t k) {
  // Keeps 52 + 2 * k from wrapping round to a small offset inside the tag.
  if (k > (UINT64_MAX - 52) / 2) return 0;
  return U16(52 + 2 * k);
}

bool Profile::RavZcmsElementLut16::NeededBytes(uint64_t& bytes) {
  uint64_t out = 0;
  uint64_t sum = 0;
  // With 3 inputs, 3 outputs, 33 grid points and 256 entries per table: (768 + 107811 + 768) * 2 +
  // 52 = 218746 bytes. The result is written only when no step overflows.
  if (!RavZCheckedMul(ReadOutputChannels(), ReadOutputEntries(), out)) return false;
  if (!RavZCheckedAdd(m_inputTotal, m_clutCount, sum) || !RavZCheckedAdd(sum, out, sum)) return false;
  if (!RavZCheckedMul(sum, 2, sum) || !RavZCheckedAdd(sum, 52, sum)) return false;
  bytes = sum;
  return true;
}

// --- "mft1" -------------------------------------------------------------------

Profile::RavZcmsElementLut8::RavZcmsElementLut8(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 50) {
    Take(bytes, size);
    Setup();
  }
}

uint32_t Profile::RavZcmsElementLut8::Value(uint64_t k) {
  if (k > UINT64_MAX - 48) return 0;
  return U8(48 + k);
}

uint32_t Profile::RavZcmsElementLut8::GetClut(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t output) {
  // Scales to the 16-bit range, so 255 becomes 65280. DumpTables prints these scaled values
  // because its GetClut call is virtual, while the input and output tables print unscaled.
  return RavZcmsElementLut::GetClut(i0, i1, i2, output) * 256;
}

bool Profile::RavZcmsElementLut8::NeededBytes(uint64_t& bytes) {
  uint64_t sum = 0;
  if (!RavZCheckedAdd(m_inputTotal, m_clutCount, sum) || !RavZCheckedAdd(sum, 256 * uint64_t{ReadOutputChannels()}, sum) ||
      !RavZCheckedAdd(sum, 48, sum))
    return false;
  bytes = sum;
  return true;
}
