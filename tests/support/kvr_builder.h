// Builds synthetic ".kvr" files: a TIFF file with the Korvel layout (IFD 0
// with the sensor image, IFD 1 thumbnail JPEG, IFD 2 preview JPEG as the
// file's last block, an Exif IFD carrying the "ZOT" maker note).  Sensor
// samples come from a function of (x, y); rows are stored as 16-bit words
// (compression 1) or as packed 12-bit samples (compression 32773).
// Note tags can be replaced or removed before building.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct KvrNoteTag {
  uint16_t type = 7;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;  // in the note's byte order for SHORT/LONG, else as stored
};

struct KvrBuilderOptions {
  bool bigEndian = true;
  int width = 64;  // even
  int height = 32;
  int bits = 12;
  int compression = 1;  // 1 or 32773
  uint32_t modelId = 10047;
  uint8_t cfaCode = 0;  // 0..3: RGGB, GRBG, GBRG, BGGR
  bool withNote = true;
};

class KvrBuilder {
 public:
  explicit KvrBuilder(const KvrBuilderOptions& options = {});

  // The sample written at (x, y).
  uint16_t Sample(int x, int y) const;
  // Note tags: replaced, added raw, or removed.
  void SetNoteShorts(uint16_t tag, const std::vector<uint16_t>& values);
  void SetNoteLongs(uint16_t tag, const std::vector<uint32_t>& values);
  void SetNoteBytes(uint16_t tag, const std::vector<uint8_t>& bytes, uint16_t type = 7);
  void RemoveNoteTag(uint16_t tag);
  // The maker note block (header and IFD, offsets from its first byte).
  std::vector<uint8_t> BuildNote() const;
  std::vector<uint8_t> Build() const;
  bool WriteFile(const std::string& path) const;
  // The packed row bytes of one row (compression 32773).
  std::vector<uint8_t> PackedRow(int y) const;

  const KvrBuilderOptions& Options() const { return m_options; }

 private:
  KvrBuilderOptions m_options;
  std::map<uint16_t, KvrNoteTag> m_note;
};
