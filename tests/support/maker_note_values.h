// Makers' note values as the input tests name them, written into real
// notes and heaps by the maker-note writer (support/maker_note_builder.h):
// a test fills a record, and the file it opens carries those values where
// the camera would store them.  An unset field writes no tag.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "support/RavTestTiffBuilder.h"
#include "support/maker_note_builder.h"

namespace rav_test {

// Canon: note tags of TIFF-based files, CIFF records of CRW files.
struct CanonValues {
  std::optional<uint32_t> modelId;        // tag 16; CIFF 0x1834 (inline with modelId2)
  uint32_t modelId2 = 0;
  std::optional<std::string> firmware;    // tag 7; CIFF 0x080B
  std::optional<std::string> imageType;   // tag 6; CIFF 0x0815
  std::optional<int32_t> tag129;          // raw data offset
  std::optional<int32_t> tag131;          // original decision data offset (from the file's start)
  std::optional<int32_t> tag8;            // file number
  std::optional<int32_t> tag12;           // serial number
  std::optional<std::vector<uint16_t>> sensorInfo;      // tag 224 from value 1
  std::optional<std::vector<uint16_t>> shotInfo;        // tag 4 from value 1; CIFF 0x102A
  std::optional<std::vector<uint16_t>> processingInfo;  // tag 160 from value 1
  std::optional<std::vector<uint16_t>> colorData;       // tag 16385
  std::optional<std::vector<uint16_t>> wbTable;         // tag 164
  std::optional<std::vector<uint16_t>> colorMatrices;   // tag 166
  std::optional<std::vector<uint32_t>> customFunctions; // tag 153 (32-bit values)
  std::optional<uint16_t> colorSpace;                   // tag 180; CIFF 0x10B4
  std::optional<std::string> lensModel;                 // tag 149
  std::optional<std::vector<uint16_t>> cameraSettings;  // tag 1; CIFF 0x102D
  // CRW files only.
  std::optional<int32_t> ciffRotation;  // image-information record 0x1810's rotation (degrees)
  std::optional<int32_t> ciffWidth;    // sensor record 0x1031 (else the file's width)
  std::optional<int32_t> ciffHeight;
  std::optional<uint16_t> ciffWhiteBits;                // 0x1030 value 5
  std::optional<std::vector<_RAVCIFF_WB_PARAM>> ciffWB; // 0x10A9 after its count
  std::optional<std::vector<uint8_t>> ciffDecoderTable; // 0x1835
  std::optional<uint8_t> ciffPatternCode;  // borders of the sensor record (bit 0 left, bit 1 top)
  // The sensor record's values 5 to 12 (active area's left, top, right and
  // bottom borders, then the black mask's, inclusive): written with them the
  // record holds its 16 values; ciffPatternCode is then not used.
  std::optional<std::vector<uint16_t>> ciffSensorBorders;
  std::vector<uint8_t> ciffThumbnail;      // 0x2008
  std::vector<uint8_t> ciffJpeg;           // 0x2007
};

// The note of a TIFF-based Canon file (no header, TIFF offsets).
MakerNote CanonNote(const CanonValues& v, RavZByteOrder order = RavZByteOrder::Little);
// A TIFF-based file (raw TIFF, CR2) with the note of v put in.
std::vector<uint8_t> WithCanonNote(const std::vector<uint8_t>& file, const CanonValues& v);
// The CRW heap of a file: raw data first (file offset 26), make and model,
// the sensor record, the decoder table and the records of v.
CiffHeap CanonHeap(const std::vector<uint8_t>& raw, int width, int height, const std::string& model,
                   const CanonValues& v);

// Nikon: tags of the note ("Nikon" header and its own TIFF header, big-endian
// unless told; or one of the two older forms, whose offsets count from the
// file's TIFF header).
enum class NikonForm : uint8_t {
  kOwnHeader,    // "Nikon\0" 2.10 and the note's own TIFF header
  kShortHeader,  // "Nikon\0\1\0" and the IFD
  kBare,         // the IFD at the note's start (the D1)
};
struct NikonValues {
  NikonForm form = NikonForm::kOwnHeader;
  RavZByteOrder noteOrder = RavZByteOrder::Big;  // the note's entries and sub-records
  std::optional<std::string> serialOld;        // tag 160 ("NO= 20025585")
  std::optional<std::vector<uint8_t>> colorBalance;  // tag 151, bytes as given
  std::optional<std::vector<uint8_t>> tag150;  // decoding record
  std::optional<std::vector<uint8_t>> tag140;  // older decoding record
  std::optional<int32_t> tag147;               // NEF compression type
  bool tag3585 = false;                        // capture data present
  std::optional<uint16_t> isoExpansion;        // tag 37 bytes 4-5
  std::optional<double> wbRed;                 // tag 12 (rationals of 1/256)
  std::optional<double> wbBlue;
  std::optional<std::string> serialNumber;     // tag 29
  std::optional<uint32_t> shutterCount;        // tag 167
  std::optional<int32_t> value304;             // tag 772
  std::optional<uint16_t> iso;                 // tag 2, second value
  std::optional<uint16_t> colorSpace;          // tag 30
  std::optional<uint8_t> lensType;             // tag 131
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> lens;  // tag 132
  std::vector<uint8_t> preview;  // the preview IFD of tag 17 and its JPEG in the note's tail (own header only)
  bool scanIFD = false;          // tag 0xE10, the IFD a scanning program adds
};
// The values that make the parser classify the raw data as kind k (0 and 4
// need none, 1 compression type 1 and the padded-row limit, 2/5 and 3/6
// the compression type).
NikonValues NikonKind(int kind);
MakerNote NikonNote(const NikonValues& v);
// A NEF (or any TIFF file) with the note of v put in place of its own.
std::vector<uint8_t> WithNikonNote(const std::vector<uint8_t>& file, const NikonValues& v);

// Sony: the note ("SONY DSC" header or a bare IFD, TIFF offsets), the
// private IFD that IFD 0's DNGPrivateData (0xC634) points to, and the IFD it
// holds scrambled with the key.
struct SonyValues {
  std::optional<uint16_t> modelId;                      // note 0xB001
  std::optional<std::vector<uint8_t>> fileFormat;       // note 0xB000
  std::optional<uint32_t> lensType;                     // note 0xB027
  bool bareNote = false;                                // the note without its header
  std::map<uint16_t, std::vector<int16_t>> privateTags;  // the scrambled IFD, SSHORT values
  uint32_t key = 0x2F6C9A13;                            // private 0x7221
  std::optional<std::pair<uint16_t, uint16_t>> sensorSize;  // private 0x7250's PRD block (width, height)
  std::vector<uint8_t> thumbnail;                       // IFD 1's JPEG
  std::vector<uint8_t> preview;                         // IFD 0's JPEG
};
// Values with a model id only.
SonyValues SonyModel(uint16_t id);
MakerNote SonyNote(const SonyValues& v, RavZByteOrder order);
// The writer's own form of the maker's scrambling of the private IFD (its
// whole 32-bit words; the same call unscrambles).
void SonyScramble(std::vector<uint8_t>& bytes, uint32_t key);
// Builds b's file with the values put in: the note into the Exif IFD, the
// JPEGs (the thumbnail in a new IFD 1: b must have only IFD 0), the private
// IFD and its scrambled IFD as blobs.  b can be asked for its layout
// afterwards.
std::vector<uint8_t> BuildSonyFile(RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0,
                                   RavTestTiffBuilder::IfdId exif, const SonyValues& v);

// Olympus: the older note ("OLYMP", TIFF offsets, the file's order) or the
// newer ("OLYMPUS" with its own order, note offsets, the four further IFDs
// under 0x2010 to 0x2040).  Values the older form has no tag for (the
// image-processing ones) are written only into the newer.
struct OlympusValues {
  bool newer = true;
  bool omSystem = false;  // the newer note under the newest cameras' name ("OM SYSTEM")
  RavZByteOrder noteOrder = RavZByteOrder::Little;  // the newer note's own order
  bool furtherAsUndefined = false;  // the further IFDs as UNDEFINED values, not offsets
  std::optional<std::string> cameraType;            // 0x0207
  std::optional<std::pair<double, double>> wbGains;  // 0x1017 / 0x1018, newer IP 0x0100 (x 256)
  std::optional<std::vector<double>> matrix;        // nine, 0x1011, newer IP 0x0200 (x 256, signed)
  std::optional<std::vector<uint16_t>> black;       // four, 0x1012, newer IP 0x0600
  std::optional<uint16_t> tone;                     // 0x1029 (both forms)
  std::optional<uint16_t> validBits;                // 0x102C, newer IP 0x0611
  std::optional<std::pair<uint32_t, uint32_t>> outputSize;  // 0x102E / 0x102F, newer IP 0x0614 / 0x0615
  std::optional<uint16_t> fields;                   // 0x103F (both forms)
  std::optional<std::pair<uint16_t, uint16_t>> crop;  // IP 0x0612 / 0x0613
  std::optional<uint16_t> gainBase;                 // IP 0x0610
  std::optional<std::pair<uint16_t, uint16_t>> gainCorrection;  // IP 0x0804
  std::optional<std::pair<int16_t, int16_t>> calibration;       // IP 0x0805
  std::optional<uint16_t> distortionMode;           // IP 0x1502
  std::optional<std::vector<float>> distortion;     // IP 0x150A
  std::optional<std::string> lensModel;             // Equipment 0x0203
  std::optional<std::vector<uint8_t>> lensType;     // Equipment 0x0201 (six bytes)
  std::vector<uint8_t> thumbnail;  // older 0x0100; newer camera settings 0x0101 / 0x0102, in the note's tail
};
MakerNote OlympusNote(const OlympusValues& v, RavZByteOrder fileOrder);
// Any TIFF file with the note of v put in.
std::vector<uint8_t> WithOlympusNote(const std::vector<uint8_t>& file, const OlympusValues& v);

// Minolta: the note (a bare IFD, TIFF offsets) of the TTW structure or of a
// JPEG's EXIF.
struct MinoltaValues {
  std::optional<std::vector<int32_t>> settings;  // tag 3, big-endian 32-bit values
  std::optional<std::vector<uint8_t>> settingsBytes;  // tag 3 as given bytes (any count)
  bool oldSettings = false;                      // tag 1 in place of 3
  std::optional<uint32_t> rawSize;               // tag 64
  std::optional<uint32_t> lensType;              // tag 268
  std::vector<uint8_t> preview;                  // tags 136 / 137 (a blob of the file), or 129
  bool previewInline = false;                    // the preview as tag 129's value
};
MakerNote MinoltaNote(const MinoltaValues& v, RavZByteOrder order);
// A TIFF structure (the TTW block of an MRW file): Make, Model and an Exif
// IFD with the note; big-endian unless told.
std::vector<uint8_t> MinoltaTiff(const std::string& make, const std::string& model, const MinoltaValues& v,
                                 RavZByteOrder order = RavZByteOrder::Big);

}  // namespace rav_test
