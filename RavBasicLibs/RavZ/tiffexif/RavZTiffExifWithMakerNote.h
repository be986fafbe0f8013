// A TIFF/EXIF object with one more IFD: the camera maker's private IFD inside
// the value of the EXIF MakerNote tag (37500).  Base of every maker-note
// parser.  The maker supplies the header check, header length and header
// writer and, where its offsets do not count from the TIFF header, its own
// offset base.
//
// The MakerNote value is untrusted: the header check sees only the value's
// bytes, a header offset that points past them is treated as a foreign
// header, and the note IFD is read through the bounds-checked IFD reader.
#pragma once

#include <cstdint>
#include <span>

#include "RavZ/tiffexif/RavZTiffExif.h"

// List kind handed to CollectSkippedTags for the note IFD.
constexpr int32_t RAVZ_IFDLIST_MAKERNOTE = 5;
// Header-check answer for a note of this maker that holds no IFD.
constexpr int32_t RAVZ_MAKERNOTE_NO_IFD = 2147483647;

class RavZTiffExifWithMakerNote : public RavZTiffExif {
 public:
  RavZTiffExifWithMakerNote();
  explicit RavZTiffExifWithMakerNote(const RavZTiffExif& plain);
  RavZTiffExifWithMakerNote(const RavZTiffExifWithMakerNote& other);
  ~RavZTiffExifWithMakerNote() override = default;

  // --- Base operations overridden ---------------------------------------------------
  int32_t GetClassType() const override { return 10; }
  int16_t Read(RavZStorage* storage) override;
  // The base dumps followed by the note: its header and the note IFD.
  int16_t Dump(RavZMapAnalizeList& list, RavZStorage* storage) override;
  // The note's tags only when a maker tag-name table is set.
  int16_t DumpTags(RavZTiffExifTextCallback callback, void* context) override;
  int32_t GetColorSpaceKind() override;
  int16_t GetDataEndOffset(int64_t& end) const override;
  int16_t AttachMakerNote(RavZStorage* storage) override;
  RavZTiffExif* Dup() const override;
  // The MakerNote tag rebuilt from the note IFD (entries without values left
  // out); the structure is written without it when the note cannot be built,
  // and a MakerNote that was there is then reported dropped
  // (IsMakerNoteDropped).  PrepareWrite answers -1 when the note cannot be
  // stored (no Exif IFD).
  int64_t PrepareWrite() override;
  // Two passes: the second places the note's offsets for where it landed.
  // The note takes the structure's byte order unless KeepsNoteByteOrder.
  int16_t Write(RavZStorage* storage) override;
  // The base strip, then the note IFD emptied.
  int16_t StripForExport() override;
  // PrepareWrite and Write rebuild the note for where it lands.
  bool RewritesMakerNote() const override { return true; }

  // --- Added slots, in order -------------------------------------------------------
  // Offset within the MakerNote value at which the note IFD starts; -1 for a
  // foreign header, RAVZ_MAKERNOTE_NO_IFD for a note without IFD.
  virtual int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) = 0;
  virtual int32_t GetMakerNoteHeaderSize() const = 0;
  // Writes GetMakerNoteHeaderSize() bytes.
  virtual int16_t MakeMakerNoteHeader(uint8_t* destination) = 0;
  // Header followed by the note IFD; each offset in it is the value's
  // position within the note minus delta.
  virtual int16_t SerializeMakerNote(RavZBufferINT8U& out, int32_t delta);
  virtual int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const;
  virtual int16_t MakeMakerNoteTag(RavZTiffExifTag& out, int32_t delta);
  virtual int16_t Copy(const RavZTiffExifWithMakerNote& other);
  virtual bool GetMakerNoteByteOrder() const { return m_noteBigEndian; }
  // True for a maker whose note keeps the byte order it was read in when
  // written into a structure of the other order (its header names the
  // order, and its binary sub-records are stored in it).
  virtual bool KeepsNoteByteOrder() const { return false; }
  virtual int32_t GetMakerNoteTagCount() const { return m_noteIFD.GetTagCount(); }
  virtual int16_t GetMakerNoteTagAt(RavZTiffExifTag& out, int32_t i) const;
  virtual int16_t GetMakerNoteTag(RavZTiffExifTag* out, uint16_t number) const;
  virtual int16_t GetMakerNoteTagLong(int32_t& out, int32_t n, uint16_t number) const;
  virtual int16_t SetMakerNoteTag(const RavZTiffExifTag& tag, int32_t n);
  // 0 removed, 1 absent, -1 for an IFD index other than 0.
  virtual int16_t DeleteMakerNoteTag(int32_t n, uint16_t number);
  virtual int16_t ClearMakerNoteTags();
  virtual int16_t SetTagNameTable(const RavZTiffExifTagName* table);
  virtual const RavZTiffExifTagName* GetTagNameTable() const { return m_makerTagNames; }
  // Parses the note IFD at the storage's current position; out-of-line
  // values are read at offset base + offset + displacement.
  virtual int16_t ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase, bool tolerant,
                                   uint32_t displacement, bool loadValues);

  // --- Non-virtual --------------------------------------------------------------------
  using RavZTiffExif::Copy;
  int32_t GetMakerNoteOffsetBaseField() const { return m_offsetBase; }
  bool IsMakerNoteParsed() const { return m_parsed; }
  const RavZTiffExifIFD& GetMakerNoteIFD() const { return m_noteIFD; }

 protected:
  void CopyNoteFields(const RavZTiffExifWithMakerNote& other);
  // The note's entries whose value is an offset in the file (from the file's
  // or the TIFF header's start) to data outside the note.  A written note
  // stands elsewhere than the data it was read with, which an export does
  // not carry where it stood, so such an entry is left out of it (a reader
  // would follow it to other bytes).  None by default.
  virtual std::span<const uint16_t> GetFileOffsetTags() const { return {}; }
  // The note IFD (or an IFD of the note) as it is written: a copy without
  // the entries of count 0 and without those holding file offsets.
  void CopyWrittenNoteIFD(RavZTiffExifIFD& out) const;
  static void CopyWrittenIFD(const RavZTiffExifIFD& from, RavZTiffExifIFD& out);
  // An IFD at `at` of a note value in the given order: 1 to 1024 entries
  // whose table lies inside the value and whose first entry has a known
  // type (for notes whose form names no order, or that may have no header).
  static bool PlausibleNoteIFD(RavZByteView value, uint64_t at, bool big);
  // Deletes the MakerNote of Exif IFD 0 for a note that cannot be written,
  // marking the object when there was one.
  void DropUnwritableMakerNote();

  int32_t m_offsetBase = 0;
  RavZTiffExifIFD m_noteIFD;
  bool m_noteBigEndian = true;
  bool m_parsed = false;
  const RavZTiffExifTagName* m_makerTagNames = nullptr;
};
