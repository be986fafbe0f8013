// Builds synthetic ".kvr" files: a TIFF file with the Korvel layout (IFD 0
// with the sensor image, IFD 1 thumbnail JPEG, IFD 2 preview JPEG as the
// file's last block, an Exif IFD carrying the "ZOT" maker note).  Sensor
// samples come from a function of (x, y); rows are stored as 16-bit words
// (compression 1), as packed 12-bit samples (compression 32773) or as the
// maker's Huffman-coded rows in one strip (compression 65001, with the code
// table in note tag 544).  Note tags can be replaced or removed before
// building.  Two other forms carry the same content: the TIFF inside a JPEG
// APP1 "Exif" segment, and a DNG-style file whose note sits in IFD 0's
// private data ("KORVEL ", a zero byte, the byte order, the IFD at 10).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct KvrNoteTag {
  uint16_t type = 7;
  uint32_t count = 0;
  // As stored: typed values (SHORT, SSHORT, LONG, ...) in the note's byte
  // order, UNDEFINED blobs as the maker lays them out.
  std::vector<uint8_t> bytes;
  // The entry's value field in place of the one its bytes give (an offset
  // from the note's first byte, or the inline bytes as a number).
  std::optional<uint32_t> valueField;
};

struct KvrBuilderOptions {
  bool bigEndian = true;
  int width = 64;  // even, except with compression 1
  int height = 32;
  int bits = 12;
  int compression = 1;  // 1, 32773 (12-bit) or 65001 (12- or 14-bit, even height)
  uint32_t modelId = 10047;
  uint8_t cfaCode = 0;  // 0..3: RGGB, GRBG, GBRG, BGGR
  uint16_t iso = 100;  // Exif ISOSpeedRatings
  bool withNote = true;
  // The TIFF inside an APP1 "Exif" segment of a JPEG stream; Build() answers
  // nothing when it does not fit one segment.
  bool app1Wrapper = false;
  // The note in DNG private data (50740) of IFD 0 rather than in the Exif IFD,
  // and IFD 0 a complete uncompressed CFA DNG image (compression 1 only):
  // 16-bit samples in the file's byte order, NewSubfileType 0,
  // PlanarConfiguration 1, black level (the note's tag 512), white level
  // (2^bits - 1), colour matrix (the note's first tag-515 matrix),
  // as-shot neutral (1 / the tag-513 gains) and illuminant 21.
  bool dngForm = false;
  // Orientation (274) of IFD 0.
  uint16_t orientation = 1;
  // IFD 0's sensor data split into this many strips (rows per strip set to
  // match, even for Huffman data; each Huffman strip a stream of its own
  // from its first row).
  int strips = 1;
  // Huffman data in several strips as one stream cut into equal byte runs
  // (no strip decodes on its own).
  bool huffmanByteRuns = false;
  // The Huffman code table's kind (1: the 13 categories of 12-bit data, 3:
  // the 15 of 14-bit data); 0: the kind of `bits`.
  int huffmanKind = 0;
  // Written as StripByteCounts[0] in place of the true count (-1: the true
  // one).
  int64_t firstStripByteCount = -1;
  // IFD 0's Software (305) text; none when empty.
  std::string software;
  // CFA pattern bytes of no known layout (all green) in place of cfaCode's.
  bool unknownCfa = false;
  // The sample at (x, y) in place of the ramp (SetSample still overrides).
  // See KvrColumnRamp and KvrBrightBlock.
  std::function<uint16_t(int x, int y)> sample;
  // IFD 0 gets a first sub-IFD (330) holding these bytes as tag 60728
  // (UNDEFINED, the saved raw-development settings); none when empty.
  std::vector<uint8_t> settingsBlob;
};

// 16-bit words as the builder stores its UNDEFINED blobs (big-endian).
std::vector<uint8_t> KvrWords(const std::vector<uint16_t>& words);

// A ramp rising with the column from just above the note's black level
// (256) to just below white, the same in every row.
std::function<uint16_t(int, int)> KvrColumnRamp(int width, int bits);
// A dark field with a bright size x size square in the sensor's top-left
// corner.
std::function<uint16_t(int, int)> KvrBrightBlock(int bits, int size);

// The white-balance presets the builder writes (tags 525 to 532, by the
// maker's preset ids: daylight, shade, cloudy, tungsten, fluorescent
// daylight, fluorescent daytime white, fluorescent white, flash): red and
// blue words over 8192 with green 8192, and the temperature they were made
// for (from the reference gains of tag 542 at 5500 K, tint 0).
struct KvrPreset {
  uint16_t kelvin;
  uint16_t red;
  uint16_t blue;
};
inline constexpr int kKvrPresetCount = 8;
inline constexpr KvrPreset kKvrPresets[kKvrPresetCount] = {
    {5200, 16384, 12288}, {7000, 19731, 9107},  {6000, 18059, 10503}, {3200, 10362, 27179},
    {6500, 18946, 9722},  {5000, 15911, 12892}, {4200, 13747, 16402}, {5500, 17053, 11520}};
// The builder's second colour matrix of tag 515, the wide colour space's:
// linear sRGB to Adobe RGB, its values m1 to m9 (8192 = 1.0) as kvrinfo
// prints them, the colour a row vector (red comes out as r m1 + g m4 +
// b m7, green of m2, m5, m8, blue of m3, m6, m9).  The first is the
// identity.
inline constexpr int16_t kKvrWideMatrix[9] = {5859, 0, 0, 2333, 8192, 338, 0, 0, 7854};
// The reference gains of tag 542 (red and blue words, green 8192).
inline constexpr uint16_t kKvrReferenceRed = 17053;
inline constexpr uint16_t kKvrReferenceBlue = 11520;

// The camera tone table (note tag 1026) the builder writes by default: 4096
// bytes rising like a 2.2 gamma from 0 to 255.
std::vector<uint8_t> KvrGammaToneTable();

// The camera tone table (note tag 1026) of a camera that lifts its
// exposure by factor: the builder's 2.2 gamma reaching 255 at 1/factor of
// the working scale.  With an exposure factor (tag 61) of 1/factor, it
// develops as the builder's own table does at 1.
std::vector<uint8_t> KvrLiftedToneTable(int factor);

class KvrBuilder;
// The note's white-balance gains (as shot, tag 513; the presets, tags 525
// to 532 and the records of tag 557; the reference gains, tag 542) as the
// builder writes them, divided by divisor: a camera whose red and blue are
// divisor times as sensitive.  With an exposure factor (tag 61) of divisor
// red and blue develop as the builder's own do (and green divisor times
// brighter): red and blue gains down to 1/16 of green's that a
// development can take.
void KvrDivideGains(KvrBuilder& builder, int divisor);

// The writer of the bundled sample (samples/sample.kvr): 64 x 48, 12-bit
// packed rows, a grey ramp over the top half and red, green, blue and light
// patches below, stored so that they develop neutral under the as-shot
// white balance, and the camera's fine white-balance steps 1 and -2.
// options (when given) may change the writer's options first (a saved
// settings blob, say); the scene and the note stay the sample's.
KvrBuilder KvrSampleBuilder(const std::function<void(KvrBuilderOptions&)>& options = {});
// The rows of the sample's grey ramp (the top half) and its patches.
inline constexpr int kKvrSampleRampRows = 24;

class KvrBuilder {
 public:
  explicit KvrBuilder(const KvrBuilderOptions& options = {});

  // The sample written at (x, y): a ramp, unless overridden.
  uint16_t Sample(int x, int y) const;
  // Writes v at (x, y) in place of the ramp (to plant hot or dead pixels).
  void SetSample(int x, int y, uint16_t v) { m_samples[{x, y}] = v; }
  // Note tags: replaced, added raw, or removed.
  void SetNoteShorts(uint16_t tag, const std::vector<uint16_t>& values);
  void SetNoteLongs(uint16_t tag, const std::vector<uint32_t>& values);
  // SSHORT values (such as the colour matrices, tag 515).
  void SetNoteSShorts(uint16_t tag, const std::vector<int16_t>& values);
  void SetNoteBytes(uint16_t tag, const std::vector<uint8_t>& bytes, uint16_t type = 7);
  void RemoveNoteTag(uint16_t tag);
  // The entry of a note tag set already, written with another type, count
  // or value field (each when given) while its bytes stay: an entry the
  // note's reader cannot take (a type of no known size, a count too large,
  // a value past the end of the file).
  void SetNoteEntryFields(uint16_t tag, std::optional<uint16_t> type, std::optional<uint32_t> count,
                          std::optional<uint32_t> valueField = std::nullopt);
  // Tags of IFD 0 and of the Exif IFD added (or replacing the builder's
  // own) when the file is built.
  void SetIfd0Ascii(uint16_t tag, const std::string& text);
  void SetIfd0Shorts(uint16_t tag, const std::vector<uint16_t>& values);
  void SetIfd0Longs(uint16_t tag, const std::vector<uint32_t>& values);
  // BYTE values (such as the DNG version, tag 50706), or bytes of another
  // type of one-byte values (UNDEFINED, 7).
  void SetIfd0Bytes(uint16_t tag, const std::vector<uint8_t>& bytes, uint16_t type = 1);
  void SetExifAscii(uint16_t tag, const std::string& text);
  void SetExifShorts(uint16_t tag, const std::vector<uint16_t>& values);
  void SetExifRational(uint16_t tag, uint32_t numerator, uint32_t denominator);
  // The maker note block (header and IFD, offsets from its first byte).
  // Tags 3 and 4 (preview length and position from the note's first byte)
  // are filled in by Build(); here they hold 0 unless they were set.
  std::vector<uint8_t> BuildNote() const;
  // The note as DNG private data: "KORVEL ", 0, byte order, IFD at 10.
  std::vector<uint8_t> BuildPrivateData() const;
  std::vector<uint8_t> Build() const;
  bool WriteFile(const std::string& path) const;
  // The packed row bytes of one row (compression 32773).
  std::vector<uint8_t> PackedRow(int y) const;
  // Tag 544 for the Huffman form: kind, six header words, codes, lengths.
  std::vector<uint8_t> HuffmanTableTag() const;
  // The kind the Huffman form is coded with.
  int HuffmanKind() const;

  const KvrBuilderOptions& Options() const { return m_options; }

 private:
  std::vector<uint8_t> BuildNoteBlock(const std::vector<uint8_t>& header, int64_t previewAt = 0,
                                      uint32_t previewLength = 0) const;
  std::vector<uint8_t> BuildTiff() const;
  std::vector<uint16_t> AllSamples() const;

  KvrBuilderOptions m_options;
  std::map<uint16_t, KvrNoteTag> m_note;
  std::map<std::pair<int, int>, uint16_t> m_samples;
  // Extra tags: (TIFF builder, IFD 0, Exif IFD).
  std::vector<std::function<void(class RavTestTiffBuilder&, size_t, size_t)>> m_extraTags;
  // Tags 3 and 4 follow the preview until a caller sets or removes them.
  bool m_autoPreviewTags = true;
};
