// The Nikon maker-note parser (class code 50).
//
// The note comes in three forms: "Nikon", a zero byte, a two-byte version,
// two zero bytes and a TIFF header of its own (either byte order), the note
// IFD's offsets counting from that header; "Nikon", a zero byte, 1 and 0
// followed by the IFD; and a bare IFD at the value's start (the oldest
// cameras).  The last two count their offsets from the file's TIFF header,
// and their byte order is the one in which the IFD reads (the file's first).
// Tags read: 2 (ISO), 12 (as-shot red and blue levels; the D1's before its
// channel factors), 17 (the preview IFD), 29 and 160 (serial number), 30
// (colour space), 37 (ISO information), 131 and 132 (lens type and range),
// 140/150 (decoding records), 147 (NEF compression), 151 (colour balance:
// the plain versions, and the scrambled ones through the keys of the serial
// number and the shutter count; the versions whose layout no public
// description gives are a named stand-in, NikonColorBalance_stub, that
// finds nothing), 167 (shutter count), 772 (the padded-row limit value) and
// 3585 (its presence).
//
// A written note keeps its form, its version and its byte order, and carries
// the preview IFD with its JPEG behind the note IFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;

class RavZTiffExifNikon : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kClassType = 50;

  RavZTiffExifNikon();
  explicit RavZTiffExifNikon(const RavZTiffExif& plain);
  RavZTiffExifNikon(const RavZTiffExifNikon& other);
  int16_t SetTagNameTable(const RavZTiffExifTagName* table) override;
  // The form of the note last checked or read.
  enum class NoteForm : uint8_t {
    kOwnHeader,    // "Nikon\0", version, TIFF header; offsets from that header
    kShortHeader,  // "Nikon\0\1\0" and the IFD; offsets from the file's header
    kBare,         // the IFD at the value's start; offsets from the file's header
  };
  NoteForm GetNoteForm() const { return m_form; }
  // The note's offsets count from its own TIFF header, 10 bytes in, or (the
  // other forms) from the file's.
  int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const override;

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Nikon"; }
  RavZTiffExif* Dup() const override;
  // The note IFD's start in the value for each form (10 plus the header's
  // IFD offset, 8, 0), recording the form, version and byte order; -1 when
  // no form's IFD lies there.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  // 18, 8 or 0 by form; the header written with the note's version and
  // byte order.
  int32_t GetMakerNoteHeaderSize() const override;
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  bool KeepsNoteByteOrder() const override { return true; }
  // The base reads, then the preview IFD of tag 17 and its JPEG are taken
  // from the note's bytes (the own-header form), for the written note.
  int16_t AttachMakerNote(RavZStorage* storage) override;
  int16_t ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase, bool tolerant,
                           uint32_t displacement, bool loadValues) override;
  // Header, note IFD, then the preview IFD and its JPEG (tag 17 and the
  // JPEG's offset pointing at them); without a preview taken, tag 17 is left
  // out.
  int16_t SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) override;
  int16_t Copy(const RavZTiffExifWithMakerNote& other) override;
  using RavZTiffExifWithMakerNote::Copy;
  // The preview IFD and JPEG a written note carries (empty when none).
  const RavZTiffExifIFD& GetCarriedPreviewIFD() const { return m_previewIFD; }
  const std::vector<uint8_t>& GetCarriedPreviewJpeg() const { return m_previewJpeg; }

  // The object itself when it is a Nikon parser, else null.
  static RavZTiffExifNikon* Cast(RavZTiffExif* exif);

  // The model code of the EXIF Model text, compared exactly (case and
  // trailing blanks count): 0..25 and 100..106; -1 for any other text.
  int32_t GetModelCode() const;
  static int32_t ModelCodeOf(const char* model);
  // The SubIFD of the raw image: the last whose Compression is 1 or 34713;
  // 0 with fewer than two SubIFDs; without a match 1 for model code 6, else
  // 0.
  int32_t GetRawSubIFDIndex() const;
  // 0/4 uncompressed 12/14 bits, 1 16-byte packing, 2/5 lossy Huffman 12/14,
  // 3/6 lossless Huffman 12/14, -2 not readable, -1 unknown.
  int32_t GetRawDataKind() const;
  // The model's gain times the factor of the ISO expansion (tag 37 bytes 4
  // and 5: Hi 0.3, 0.5, 0.7 and 1.0 give 0.7937, 0.7071, 0.627 and 0.5).
  double GetExposureGainFactor() const;
  // Red, blue and green scales of the as-shot balance: the levels of the
  // colour balance (tag 151) over green, else tag 12's red and blue levels
  // (on the D1 times its factors 256/527 and 256/317); green 1.0.  A failure
  // leaves the caller's values.
  int16_t GetWBScales(double& red, double& blue, double& green) const;
  // The serial key of the colour balance's scrambling: the low byte of tag
  // 29's number; 0x22 (a D50) or 0x60 when tag 29 is no number; -1 without
  // it (no key).
  int32_t GetColorBalanceSerialKey() const;
  // The scrambling of the colour balance from version 0200: the bytes from
  // the scrambled block's first one are combined with a key stream started
  // by the two keys; the same call unscrambles.
  static void ScrambleColorBalance(uint8_t* bytes, size_t size, int32_t serialKey, uint32_t shutterCount);
  // The red, green and blue levels of a colour-balance value (tag 151) by
  // its version: 0100, 0102 and 0103 stored plain, 0205 and 0200 to 0217
  // scrambled (a serial key or shutter count of -1, missing, fails those,
  // and so do unscrambled levels whose two greens differ); the two greens
  // averaged.  False for another version, a short value or levels whose
  // red or blue lie more than 16 times off green.
  static bool ColorBalanceLevels(const uint8_t* bytes, size_t size, bool bigEndian, int32_t serialKey,
                                 int64_t shutterCount, uint16_t levels[3]);
  // Four zero levels.
  int16_t GetBlackLevels(uint16_t out[4]) const;
  // The identity matrix.
  int16_t GetDefaultColorParam(RavZMatrix3& out) const;
  // The decode parameters from tag 150 (else 140) for the bits per sample;
  // the tag's status when neither exists (the record untouched).
  int16_t GetDecodeParams(RavZDecompressorNikon::_NikonDecodeParam& out, int32_t bitsPerSample) const;
  // Decodes a decoding record's bytes (d: 2 for tag 150, 2112 for tag 140).
  static int16_t DecodeParamsFromBytes(const uint8_t* bytes, int64_t size, int64_t d, bool bigEndian,
                                       int32_t bitsPerSample, RavZDecompressorNikon::_NikonDecodeParam& out);
  // The model value above which a one-strip Huffman-coded frame of the
  // padded size holds padded rows (tag 772); -1 when missing.
  int32_t GetValue304() const;
  // The preview IFD of tag 17 (its offset counts from the note's TIFF
  // header): the IFD read from the storage, with that header's file
  // position as the base of its offsets.  -1 without the tag, for an
  // offset past the storage or an IFD that does not read.
  int16_t GetPreviewIFD(RavZStorage* storage, RavZTiffExifIFD& ifd, int32_t& base) const;
  // The digits of tag 29, else those of tag 160 after its "NO=" and blanks;
  // the shutter count of tag 167; -1 when missing.
  int64_t GetSerialNumber() const;
  int64_t GetShutterCount() const;

  // At least 512 bytes, "II" or "MM", and "NIKON" at an offset 2 to 506.
  static bool CheckNEFHeader(const uint8_t* bytes, int64_t length);
  // The largest end of the file's IFDs, strips, JPEGs and note when the
  // last byte can be read; -1 otherwise (also without a Nikon note).
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

  // The EXIF ISO speed, or when it is 0 or missing the note's (tag 2).
  int32_t GetISOSpeedRatings() const override;
  // Without the identifier flag the lens range of tag 132 ("24-70mm
  // f/2.8"); with it the lens type of tag 131 in decimal.
  int16_t GetLensName(RavZString& out, bool identifier) override;
  // Tag 30: 1 gives 1, 2 gives 2; else ColorSpace 40961 (1 -> 1, 65535 -> 2).
  int32_t GetExifColorSpace() override;

 private:
  bool NoteBytes(uint16_t tag, std::vector<uint8_t>& out) const;
  // Takes the preview IFD and JPEG from the MakerNote value of Exif IFD 0.
  void TakePreview();

  NoteForm m_form = NoteForm::kOwnHeader;
  uint8_t m_version[2] = {2, 0x10};
  RavZTiffExifIFD m_previewIFD;
  std::vector<uint8_t> m_previewJpeg;
};
