// One image file directory held in memory: its tags sorted by number, where
// it stood in the file, and the tags whose values are not to be loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

// Marker of a missing size, count or offset.
constexpr int32_t RAVZ_EXIF_MISSING = static_cast<int32_t>(0x80000000u);

class RavZTiffExifIFD : public RavZTiffExifBasicFunctions, public RavZTiffExifTypeDefine, public RavZStorageTools {
 public:
  RavZTiffExifIFD() = default;
  RavZTiffExifIFD(const RavZTiffExifIFD& other) { Assign(other); }
  RavZTiffExifIFD& operator=(const RavZTiffExifIFD& other) {
    Assign(other);
    return *this;
  }
  virtual ~RavZTiffExifIFD() = default;
  // Copies every field; the tags and the skip list deeply.
  void Assign(const RavZTiffExifIFD& other);

  // --- Tag list -----------------------------------------------------------------
  uint16_t GetTagCount() const { return static_cast<uint16_t>(m_tags.size()); }
  int16_t GetTagAt(RavZTiffExifTag& out, int32_t index) const;
  // The list's own tag at index, or null.
  RavZTiffExifTag* GetTagPointer(int32_t index);
  const RavZTiffExifTag* GetTagPointer(int32_t index) const;
  const RavZTiffExifTag* FindTagPointer(uint16_t number) const;
  int16_t SetTagAt(const RavZTiffExifTag& tag, int32_t index);
  int16_t FindTag(RavZTiffExifTag* out, uint16_t number, int32_t* index) const;
  // Position -2 sorted insert, -1 append, 0..count before that index.
  int16_t AddTag(const RavZTiffExifTag& tag, int32_t position, int32_t fileEntryIndex);
  int16_t SetTag(const RavZTiffExifTag& tag);
  int16_t AddTagIfAbsent(const RavZTiffExifTag& tag);
  // 0 when removed, 1 when no tag has the number.
  int16_t DeleteTag(uint16_t number);
  // A file may repeat a tag number; these two leave none of a number, or
  // exactly one.  DeleteEveryTag answers how many tags it removed.
  // SetSingleTag replaces the first tag with the number in its place (or
  // adds the tag in number order) and removes the later ones.
  int32_t DeleteEveryTag(uint16_t number);
  int16_t SetSingleTag(const RavZTiffExifTag& tag);
  int16_t DeleteTagAt(int32_t index);
  // Also forgets the entries the last read dropped.
  void RemoveAllTags() {
    m_tags.clear();
    m_droppedValueTags.clear();
    m_droppedEntries.clear();
  }
  bool IsTagAcceptable(const RavZTiffExifTag& tag) const;

  // Skip list: tags whose out-of-entry values are not loaded.
  void AddSkipTag(uint16_t number) { m_skipList.push_back(number); }
  void ClearSkipList() { m_skipList.clear(); }

  // --- Reading and writing ----------------------------------------------------------
  // Reads the IFD at the storage's position.  Lenient reading drops entries
  // it cannot take (an unknown type, a value that does not fit, a value that
  // lies past the end of the storage) and goes on; strict reading fails on
  // the first.  The file entry count counts them all; the dropped-value
  // count counts the entries dropped for values past the end, and the
  // dropped entries list every entry left out with its reason.
  int16_t Read(RavZStorage* storage, bool bigEndian, uint32_t base, bool lenient, uint32_t displacement,
               bool loadValues, int32_t maximumEntries);
  int16_t Write(RavZStorage* storage, bool bigEndian, uint32_t base, bool last, uint32_t nextDisplacement);
  int16_t Serialize(RavZBufferINT8U& out, bool bigEndian, uint32_t base, bool last, uint32_t nextDisplacement);
  int64_t GetWrittenSize() const;
  // The largest offset (relative to the TIFF header) at which data that this
  // IFD references ends; -2 for an empty IFD never read, -1 for bad strips or tiles.
  virtual int16_t GetDataEnd(int64_t& end) const;

  // Seeks to an absolute storage position given in 64 bits.  A position past
  // what a storage can hold is sought as the largest one, which the storage
  // clamps to its end, so the read that follows fails as it would there.
  static int16_t SeekAbsolute(RavZStorage* storage, uint64_t position);

  int32_t GetIFDOffset() const { return m_ifdOffset; }
  void SetIFDOffset(int32_t offset) { m_ifdOffset = offset; }
  uint32_t GetBasePosition() const { return m_basePosition; }
  int32_t GetFileEntryCount() const { return m_fileEntryCount; }
  int32_t GetDroppedValueCount() const { return static_cast<int32_t>(m_droppedValueTags.size()); }
  // The numbers of those entries, in tag-number order.
  const std::vector<uint16_t>& GetDroppedValueTags() const { return m_droppedValueTags; }

  // Why a lenient read left an entry out.
  enum class DropReason : uint8_t {
    kUnknownType,  // a type whose value size this reader does not know (0, above 13)
    kTooLarge,     // a value of 2^31 bytes or more, which cannot be held
    kPastTheEnd,   // a value that lies past the end of the storage (or past the IFD's share of it)
  };
  struct DroppedEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    DropReason reason = DropReason::kUnknownType;
  };
  // Every entry the last read left out, in tag-number order (entries of one
  // number in file order).  A dropped entry was in the file: its tag is
  // present but unreadable, which a missing tag is not.
  const std::vector<DroppedEntry>& GetDroppedEntries() const { return m_droppedEntries; }
  bool IsTagDropped(uint16_t number) const;

  // --- Getters of image-structure and DNG tags ----------------------------------------
  int16_t GetTagLong(int32_t& out, uint16_t number) const;
  int32_t IsReducedResolution() const;
  int32_t GetImageWidth() const;
  int32_t GetImageLength() const;
  int32_t GetBitsPerSample() const;
  int32_t GetCompression() const;
  int32_t GetPhotometricInterpretation() const;
  int16_t GetStripOffsets(RavZBufferINT32U& out) const;
  int32_t GetSamplesPerPixel() const;
  int32_t GetRowsPerStrip() const;
  int16_t GetStripByteCounts(RavZBufferINT32U& out) const;
  int16_t GetMinSampleValue(RavZBufferINT16U& out) const;
  int16_t GetMaxSampleValue(RavZBufferINT16U& out) const;
  int32_t GetTileWidth() const;
  int32_t GetTileLength() const;
  int16_t GetTileOffsets(RavZBufferINT32U& out) const;
  int16_t GetTileByteCounts(RavZBufferINT32U& out) const;
  int32_t GetJPEGInterchangeFormat() const;
  int32_t GetJPEGInterchangeFormatLength() const;
  int16_t GetReferenceBlackWhite(RavZBufferINT32U& out) const;
  int16_t GetCFARepeatPatternDim(int32_t& columns, int32_t& rows) const;
  int16_t GetCFAPattern(RavZBufferINT8U& out) const;
  int32_t GetCFAPatternCode() const;
  int16_t GetCFAPlaneColor(RavZBufferINT8U& out) const;
  int32_t GetCFALayout() const;
  int16_t GetLinearizationTable(RavZBufferINT16U& out) const;
  int16_t GetBlackLevelRepeatDim(int32_t* rows, int32_t* columns) const;
  int16_t GetBlackLevel(RavZBufferFLT64& out) const;
  int16_t GetBlackLevelDeltaH(RavZBufferFLT64& out) const;
  int16_t GetBlackLevelDeltaV(RavZBufferFLT64& out) const;
  int16_t GetWhiteLevel(RavZBufferINT32U& out) const;
  int16_t GetDefaultScale(double& x, double& y) const;
  int16_t GetDefaultCropOrigin(int32_t& x, int32_t& y) const;
  int16_t GetDefaultCropSize(int32_t& width, int32_t& height) const;
  int16_t GetActiveArea(RavZRect& out) const;
  int32_t GetCalibrationIlluminant1() const;
  int32_t GetCalibrationIlluminant2() const;
  int16_t GetColorMatrix1(double out[9]) const;
  int16_t GetColorMatrix2(double out[9]) const;
  int16_t GetCameraCalibration1(double out[9]) const;
  int16_t GetCameraCalibration2(double out[9]) const;
  int16_t GetAnalogBalance(RavZBufferFLT64& out) const;
  int16_t GetAsShotNeutral(RavZBufferFLT64& out) const;
  int16_t GetAsShotWhiteXY(RavZBufferFLT64& out) const;
  int16_t GetBaselineExposure(double& out) const;

 private:
  int32_t ValueOr(uint16_t number, int32_t missing) const;
  void SortTags();
  void SortDroppedEntries();
  int16_t GetMatrix(uint16_t number, double out[9]) const;
  int16_t GetPair(uint16_t number, int32_t& a, int32_t& b) const;
  int16_t GetValuePair(uint16_t number, int32_t& first, int32_t& second) const;
  // The tags that Write puts out (those with values or without any).
  std::vector<RavZTiffExifTag*> WrittenTags();
  size_t WrittenTagCount() const;

  // Each tag is owned by the list; held through pointers so that sorting and
  // inserting move pointers, not value blocks.
  std::vector<std::unique_ptr<RavZTiffExifTag>> m_tags;
  int32_t m_ifdOffset = 0;
  uint32_t m_basePosition = 0;
  std::vector<uint16_t> m_skipList;
  int32_t m_fileEntryCount = -1;
  std::vector<uint16_t> m_droppedValueTags;
  std::vector<DroppedEntry> m_droppedEntries;
};
