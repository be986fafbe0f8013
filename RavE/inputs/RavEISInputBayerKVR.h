// The input of the camera maker's raw files (".kvr"): a TIFF whose IFD 0
// holds the sensor data and whose Exif IFD carries the maker note.  It is
// the first stage of every development of such a file.
//
// The input turns the file into a Bayer image of one 16-bit sample per
// pixel (format 17, or 16 unscaled), its geometry (image rectangle, active
// area, a crop for some models) and a raw description with black levels,
// white balance as shot and per light source, colour matrices, the camera's
// tone curve, defects and lens data, all from the maker note.
//
// Three kinds of sensor rows are read: 16-bit samples stored most
// significant byte first (compression 1), 12-bit samples packed two to three
// bytes (compression 32773), both at random with one seek and one read per
// row; and the maker's Huffman-coded rows (every other compression), which
// decode only from the top downwards: a pass owns one decoder, rows must be
// asked in increasing order, skipped rows are decoded and dropped.  Huffman
// data in several strips are strips coded one by one (each strip a stream
// of its own from its first row): a pass decodes whole strips, the next ones
// ahead on threads of their own while the caller takes the rows of the
// current one (up to four strips at once, no more than the processors;
// strips above the first asked row are not decoded), so the rows are those
// of a decode in order.  For format 17 the samples of either depth, like
// the note's black levels, come onto the 12-bit working scale from the
// note's white level or the samples' own (RavZKorvelSampleScale.h), through
// a table where that changes them.  A sample beyond the declared depth is
// damaged data in every coding: its row fails as an undecodable one.
//
// File bytes are untrusted: the opening checks in 64 bits that each strip's
// declared byte count is what its rows need (Huffman data: enough to hold
// the image), and that every strip lies inside the storage after the TIFF
// header, so no damaged header makes a chain read absent data or headers
// as pixels.  A failed opening leaves a sentence naming the fault, which
// the information tool reports as the decoder's verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/inputs/RavEKvrStripDecoder.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"

class RavERawInfo;

// Texts of the maker's model list that the camera files themselves do not
// carry.  Not known yet: placeholders that no real file matches.
// The Software text (23 characters, blanks included) of one early model's
// first firmware, whose white-balance presets are computed from fixed
// calibration.
inline constexpr const char* kRavEKvrFirstFirmwareText_stub = "KVR FIRMWARE VER 1.00  ";
// The model names stored for model indices 6 and 10.
inline constexpr const char* kRavEKvrModelText6_stub = "KORVEL MODEL 6";
inline constexpr const char* kRavEKvrModelText10_stub = "KORVEL MODEL 10";

class RavEISInputBayerKVR : public RavEISInputBayerBase {
 public:
  RavEISInputBayerKVR();
  ~RavEISInputBayerKVR() override;

  // --- Stage ------------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_KVR; }
  // The active area.
  void GetValidRect(RavZRect* out) override;
  // The CFA pattern code (0..11), -1 when unknown.
  int32_t GetBayerPattern() override { return m_cfaPattern; }
  // Huffman data: a fresh decoder at the top of the image for the pass (in
  // several strips: the strips' decoders, started as rows are asked).  -5
  // when a pass is open, -4 after a failed set-up, -3 when the strips do not
  // hold the image's rows, -2 when no decoder can be made, -1 when it cannot
  // start; after any of these the pass is closed again.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // Deletes the pass's decoder, then the storage input's close.
  int16_t CloseSequentialRead() override;
  bool IsSequentialOnly() override { return !IsRandomAccess(); }
  // Uncompressed and packed rows only.
  bool IsRandomAccess() override { return m_compression == 1 || m_compression == 32773; }

  // --- Input ------------------------------------------------------------------------
  RavEISInputBayerKVR* CreateInstance() override;
  // The bytes of an embedded JPEG: 0x1000 the preview of IFD 2, 0x100 the
  // maker note's preview, 0x1 the thumbnail of IFD 1 (the first the flags
  // allow that the file has).  -1 without one, for a length past the
  // storage's end (nothing allocated) or a failed allocation; else the
  // read's status.
  int16_t ReadEmbeddedJpeg(RavZBufferINT8U* out, int32_t flags) override;
  // Fills the record from the maker note (0 without a record or note).
  int16_t MakeUpRawReadParam(RavBRawReadParam* record) override;
  // What the maker note lacks for the development of a record made as
  // `start` (a copy is converted as MakeUpRawReadParam converts it): a
  // sentence naming it, or empty when the conversion succeeds.
  std::string NoteConversionFault(const RavBRawReadParam& start);
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Frees the row buffer.  0.
  int16_t CloseInternal() override;

  // --- Format check -------------------------------------------------------------------
  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  // The end of the camera data of a readable file of the maker.
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // --- For tests and tools ---------------------------------------------------------------
  int32_t GetCompression() const { return m_compression; }
  bool IsScalingTableInUse() const { return m_scaleInUse != 0; }
  bool HasFailedDecoderSetup() const { return m_setupFailed != 0; }
  bool HasDecoder() const { return m_decoder != nullptr; }
  int32_t GetRowsDecoded() const { return m_rowsDecoded; }
  // Huffman data in several strips: the strips a pass may decode at once,
  // and the strips this pass has loaded so far.
  int32_t GetStripSlots() const { return static_cast<int32_t>(m_stripSlots.size()); }
  int32_t GetStripsLoaded() const { return m_stripsLoaded; }
  // (GetOpenFault, of the base: what made the last opening fail, or leaves
  // the strips unreadable (an unknown colour filter pattern); empty after a
  // good opening.)
  RavZWBCalc& GetWBCalc() { return m_wbCalc; }

 private:
  // The note of the opened information, null when it is not the maker's.
  RavZTiffExifKorvel* GetKorvelNote();
  // Checks the strips against the layout and the storage (see the file
  // comment); false with the fault set.
  bool StripsHoldImage(RavZStorage* storage);
  // One packed row's request, through the table when one is given.
  int16_t ReadPackedRow(RavZStorage* storage, uint16_t* out, int64_t rowStart, int32_t x0, int32_t width,
                        const uint16_t* table);
  int16_t DecodeHuffmanRow(uint16_t* out, int32_t x0, int32_t width, int32_t row);
  // Huffman data in several strips: the number of strips the image's rows
  // need (1 for one strip), and a row from its strip's decode.
  int32_t HuffmanStrips() const;
  int16_t DecodeStripRow(uint16_t* out, int32_t x0, int32_t width, int32_t row);
  void ReleaseDecoder();

  RavZRect m_activeArea;
  int32_t m_width = 0;
  int32_t m_height = 0;
  RavZBufferINT32U m_stripOffsets;
  int64_t m_stripBase = 0;  // position of the TIFF header the offsets count from
  int32_t m_rowsPerStrip = 1;
  RavZBuffer<uint8_t> m_rowBuffer;
  int32_t m_compression = -1;
  int32_t m_bits = 12;
  int32_t m_cfaPattern = -1;
  RavBHJMakerHuffmanRecord m_huffman;
  RavZBufferINT32U m_stripByteCounts;
  RavZWBCalc m_wbCalc;
  std::unique_ptr<RavBHJLossLessDecoder> m_decoder;
  uint8_t m_setupFailed = 0;
  int32_t m_rowsDecoded = 0;
  // Several strips: the slots (strip s decodes in slot s modulo their
  // number), the strip whose rows are served, the strips loaded up to (not
  // including) m_stripsEnd, and whether a pass is open.
  std::vector<std::unique_ptr<RavEKvrStripDecoder>> m_stripSlots;
  int32_t m_stripServed = -1;
  int32_t m_stripsEnd = 0;
  int32_t m_stripsLoaded = 0;
  bool m_stripPass = false;
  RavZBuffer<uint16_t> m_scaleTable;
  uint8_t m_scaleInUse = 0;
};

// White balance as shot and per light source from the maker note.  -1 for a
// model that is unknown or not supported.
int16_t RavEKvrSetWBPresets(RavERawInfo* raw, const RavZTiffExifKorvel* note);
// Whether the file's Software text is the early firmware's whose presets
// come from fixed calibration (for the models outside 1 and 11..15).
bool RavEKvrHasFixedPresets(const RavZTiffExifKorvel& note);
// The lens data of the note for the active area.  0 (the description is
// left unchanged when the note has none); -1 for missing objects.
int16_t RavEKvrSetLensData(RavERawInfo* raw, const RavZTiffExifKorvel* note, const RavZRect& activeArea);
// The tag-1030 tables when each holds exactly 4096 bytes; -1 otherwise (the
// description keeps its list).
int16_t RavEKvrSetTableList(RavERawInfo* raw, const RavZTiffExifKorvel* note);
// A curve of count points (i / (count - 1), bytes[i] / scale).  -10007 for a
// count below 2, no bytes or a scale of 0; -10003 when the points cannot be
// allocated; else the curve's status.
int16_t RavEKvrCurveFromBytes(RavZCurve* curve, const uint8_t* bytes, int32_t count, uint8_t scale, bool sort);
