// ICC lookup-table tag elements, read only: "mft2" (16-bit tables) and
// "mft1" (8-bit tables).  Each holds a 3 x 3 matrix, an input table per
// input channel, a colour lookup table (CLUT) on a regular grid and an
// output table per output channel.  The table sizes are formed in 64 bits
// and a tag whose tables do not fit is refused; the CLUT is addressed as a
// three-dimensional grid, and an index at or past its end reads 0.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZcmsElement.h"

class RavZcmsProfile::RavZcmsElementLut : public RavZcmsElement, public RavZcmsValueS15Fixed16 {
 public:
  bool Dump(RavZString& text) override;
  bool DumpTables(RavZString& text) override;
  bool IsValid() override;

  virtual uint32_t GetInputChannels() { return m_data ? ReadInputChannels() : 0; }
  virtual uint32_t GetOutputChannels() { return m_data ? ReadOutputChannels() : 0; }
  virtual uint32_t GetGridPoints() { return m_data ? U8(10) : 0; }
  virtual double GetMatrix(uint32_t row, uint32_t column);
  virtual uint32_t GetInputEntries() { return m_data ? ReadInputEntries() : 0; }
  virtual uint32_t GetOutputEntries() { return m_data ? ReadOutputEntries() : 0; }
  virtual uint32_t GetInputTable(uint32_t channel, uint32_t entry);
  virtual uint32_t GetClut(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t output);
  virtual uint32_t GetOutputTable(uint32_t channel, uint32_t entry);
  virtual uint32_t ReadInputChannels() { return U8(8); }
  virtual uint32_t ReadOutputChannels() { return U8(9); }
  virtual uint32_t ReadInputEntries() = 0;
  virtual uint32_t ReadOutputEntries() = 0;

  // Input total + the 3-D grid index; the grid index alone is compared with
  // the CLUT count by GetClut.
  uint64_t GetClutIndex(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t output);
  uint64_t GetClutCount() const { return m_clutCount; }

 protected:
  RavZcmsElementLut() = default;
  // Sizes from the header; a CLUT count that overflows 64 bits marks the
  // element unusable.
  void Setup();
  // Table value k counted in entries from the start of the input tables.
  virtual uint32_t Value(uint64_t k) = 0;
  // Byte count the tables need (false when it overflows).
  virtual bool NeededBytes(uint64_t& bytes) = 0;

  uint64_t m_inputTotal = 0;
  uint64_t m_clutCount = 0;
  bool m_overflow = false;
};

class RavZcmsProfile::RavZcmsElementLut16 : public RavZcmsElementLut {
 public:
  RavZcmsElementLut16(uint8_t* bytes = nullptr, uint32_t size = 0);
  uint32_t ReadInputEntries() override { return U16(48); }
  uint32_t ReadOutputEntries() override { return U16(50); }

 protected:
  uint32_t Value(uint64_t k) override;
  bool NeededBytes(uint64_t& bytes) override;
};

class RavZcmsProfile::RavZcmsElementLut8 : public RavZcmsElementLut {
 public:
  RavZcmsElementLut8(uint8_t* bytes = nullptr, uint32_t size = 0);
  uint32_t ReadInputEntries() override { return 256; }
  uint32_t ReadOutputEntries() override { return 256; }
  uint32_t GetClut(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t output) override;

 protected:
  uint32_t Value(uint64_t k) override;
  bool NeededBytes(uint64_t& bytes) override;
};
