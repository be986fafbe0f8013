// The in-memory TIFF/EXIF structure of one file: five lists of IFDs (main
// chain, Exif, Interoperability, SubIFDs, GPS), byte order and base of the
// TIFF header, thumbnail, IPTC record, ICC profile and XMP packet, a colour
// match set up for the file's white level, and the attached maker-note parser.
//
// Read() parses a bare TIFF structure or a JPEG file with an EXIF APP1
// segment from a storage.  The storage is untrusted: every offset, count and
// size from it is checked in 64 bits before anything is sought, read or
// allocated, IFD chains end when they return to an IFD already read, and one
// Read() reads at most storage size / 12 entries in all.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZIptcRecord.h"
#include "RavZ/tiffexif/RavZMapAnalizeElement.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

// Receives one line of dump text; its result is passed back.
using RavZTiffExifTextCallback = int16_t (*)(const char* text, void* context);

// IFD list kinds.
enum : int32_t {
  RAVZ_IFDLIST_MAIN = 0,
  RAVZ_IFDLIST_EXIF = 1,
  RAVZ_IFDLIST_INTEROP = 2,
  RAVZ_IFDLIST_SUB = 3,
  RAVZ_IFDLIST_GPS = 4,
};

// A sorted list of tag numbers (the tags an export keeps).
using RavZTagNumberList = std::vector<uint16_t>;

class RavZTiffExifDNGWriteInfo;
class RavZCurve;

// File type codes set by the reader.
constexpr int32_t RAVZ_FILETYPE_TIFF = 100;
constexpr int32_t RAVZ_FILETYPE_JPEG = 101;

class RavZTiffExif : public RavZTiffExifBasicFunctions,
                     public RavZTiffExifTypeDefine,
                     public RavZStorageTools,
                     public RavZObjContents {
 public:
  RavZTiffExif();
  RavZTiffExif(const RavZTiffExif& other);
  RavZTiffExif& operator=(const RavZTiffExif&) = delete;
  ~RavZTiffExif() override;

  // --- Virtual interface, in slot order ------------------------------------------
  virtual int16_t EmitDumpText(const char* text, RavZTiffExifTextCallback callback, void* context);
  // Adds one entry per header field, IFD entry, value and image block, at
  // absolute storage positions; the storage is not read.  0.
  virtual int16_t Dump(RavZMapAnalizeList& list, RavZStorage* storage);
  // Hook for every JPEG APP3 segment (marker and length bytes given); the base does nothing.
  virtual int16_t ReadAPP3Segment(RavZStorage* storage, const uint8_t markerAndLength[4]);
  // Hook before each IFD of Read() is read; may fill the IFD's skip list.
  virtual void CollectSkippedTags(RavZTiffExifIFD& ifd, int32_t index, int32_t listKind);
  virtual int16_t Copy(const RavZTiffExif& other);
  virtual RavZTiffExif* Dup() const;
  virtual int32_t GetClassType() const { return 0; }
  virtual const char* GetClassTypeName() const;
  virtual int16_t SetThumbnailFlag(bool flag);
  virtual void SetExifTagNameTable(const RavZTiffExifTagName* table) { m_tagNameTable = table; }
  virtual const RavZTiffExifTagName* GetExifTagNameTable() const { return m_tagNameTable; }
  virtual int16_t Read(RavZStorage* storage);
  virtual int16_t ReadFile(const char* path);
  virtual bool HasThumbnail() const;
  virtual bool IsJpegThumbnail() const;
  virtual bool IsRawThumbnail() const;
  virtual RavZIptcRecord* GetIptcRecord() const;

  // First accessor group: side data.
  virtual int16_t SetIptcRecord(const RavZIptcRecord* record);
  virtual bool IsIptcStoredAsLong() const { return m_iptcAsLong; }
  virtual int16_t SetIptcStoredAsLong(bool flag);
  virtual RavZColorMatch* GetColorMatch() { return &m_colorMatch; }
  virtual int16_t SetColorMatch(const RavZColorMatch* match);
  virtual RavZBufferINT8U* GetICCProfile();
  virtual int16_t SetICCProfile(const RavZBufferINT8U* profile);
  virtual int16_t SetICCProfileBytes(const uint8_t* bytes, int32_t count);

  // IFD list family: get, pointer, set, insert, delete, clear per list.
#define RAVZ_TIFFEXIF_IFD_LIST(Get, Pointer, Set, Insert, Delete, Clear, kind)                              \
  virtual int16_t Get(RavZTiffExifIFD& out, int32_t n) const { return ListGet(kind, out, n); }              \
  virtual RavZTiffExifIFD* Pointer(int32_t* baseOffset, int32_t n) { return ListPointer(kind, baseOffset, n); } \
  virtual int16_t Set(const RavZTiffExifIFD& ifd, int32_t n) { return ListSet(kind, ifd, n); }              \
  virtual int16_t Insert(const RavZTiffExifIFD& ifd, int32_t n) { return ListInsert(kind, ifd, n); }        \
  virtual int16_t Delete(int32_t n) { return ListDelete(kind, n); }                                          \
  virtual int16_t Clear() { return ListClear(kind); }
  RAVZ_TIFFEXIF_IFD_LIST(GetIFD, GetIFDPointer, SetIFD, InsertIFD, DeleteIFD, ClearIFDs, RAVZ_IFDLIST_MAIN)
  RAVZ_TIFFEXIF_IFD_LIST(GetExifIFD, GetExifIFDPointer, SetExifIFD, InsertExifIFD, DeleteExifIFD, ClearExifIFDs,
                         RAVZ_IFDLIST_EXIF)
  RAVZ_TIFFEXIF_IFD_LIST(GetInteropIFD, GetInteropIFDPointer, SetInteropIFD, InsertInteropIFD, DeleteInteropIFD,
                         ClearInteropIFDs, RAVZ_IFDLIST_INTEROP)
  RAVZ_TIFFEXIF_IFD_LIST(GetSubIFD, GetSubIFDPointer, SetSubIFD, InsertSubIFD, DeleteSubIFD, ClearSubIFDs,
                         RAVZ_IFDLIST_SUB)
  RAVZ_TIFFEXIF_IFD_LIST(GetGPSIFD, GetGPSIFDPointer, SetGPSIFD, InsertGPSIFD, DeleteGPSIFD, ClearGPSIFDs,
                         RAVZ_IFDLIST_GPS)
#undef RAVZ_TIFFEXIF_IFD_LIST

  virtual int16_t ClearAllIFDs();
  virtual bool IsBigEndian() const { return m_bigEndian; }
  virtual int16_t SetByteOrder(bool bigEndian);
  virtual bool IsTiffFile() const { return m_tiffSource; }
  virtual int16_t SetTiffFile(bool flag);
  virtual uint16_t GetTiffMagic() const { return m_tiffMagic; }
  virtual int16_t SetTiffMagic(uint16_t magic);
  virtual int32_t GetTiffBaseOffset() const { return m_tiffBase; }

  // Tag family: IFD count, tag count, get at, set at, find, set, [add],
  // delete at, delete by number, per list.
#define RAVZ_TIFFEXIF_TAG_FAMILY(IFDCount, TagCount, GetAt, SetAt, Find, SetT, DeleteAt, Delete, kind)            \
  virtual int32_t IFDCount() const { return ListCount(kind); }                                                   \
  virtual int32_t TagCount(int32_t n) const { return ListTagCount(kind, n); }                                    \
  virtual int16_t GetAt(RavZTiffExifTag& out, int32_t n, int32_t i) const { return ListGetTagAt(kind, out, n, i); } \
  virtual int16_t SetAt(const RavZTiffExifTag& tag, int32_t n, int32_t i) { return ListSetTagAt(kind, tag, n, i); } \
  virtual int16_t Find(RavZTiffExifTag* out, int32_t n, uint16_t number, int32_t* position) const {              \
    return ListFindTag(kind, out, n, number, position);                                                          \
  }                                                                                                              \
  virtual int16_t SetT(const RavZTiffExifTag& tag, int32_t n) { return ListSetTag(kind, tag, n); }               \
  virtual int16_t DeleteAt(int32_t n, int32_t i) { return ListDeleteTagAt(kind, n, i); }                        \
  virtual int16_t Delete(int32_t n, uint16_t number) { return ListDeleteTag(kind, n, number); }
  RAVZ_TIFFEXIF_TAG_FAMILY(GetIFDCount, GetTagCount, GetTagAt, SetTagAt, GetTag, SetTag, DeleteTagAt, DeleteTag,
                           RAVZ_IFDLIST_MAIN)
  virtual int16_t AddTag(const RavZTiffExifTag& tag, int32_t n) { return ListAddTag(RAVZ_IFDLIST_MAIN, tag, n); }
  RAVZ_TIFFEXIF_TAG_FAMILY(GetExifIFDCount, GetExifTagCount, GetExifTagAt, SetExifTagAt, GetExifTag, SetExifTag,
                           DeleteExifTagAt, DeleteExifTag, RAVZ_IFDLIST_EXIF)
  virtual int16_t AddExifTag(const RavZTiffExifTag& tag, int32_t n) { return ListAddTag(RAVZ_IFDLIST_EXIF, tag, n); }
  RAVZ_TIFFEXIF_TAG_FAMILY(GetInteropIFDCount, GetInteropTagCount, GetInteropTagAt, SetInteropTagAt, GetInteropTag,
                           SetInteropTag, DeleteInteropTagAt, DeleteInteropTag, RAVZ_IFDLIST_INTEROP)
  RAVZ_TIFFEXIF_TAG_FAMILY(GetSubIFDCount, GetSubIFDTagCount, GetSubIFDTagAt, SetSubIFDTagAt, GetSubIFDTag,
                           SetSubIFDTag, DeleteSubIFDTagAt, DeleteSubIFDTag, RAVZ_IFDLIST_SUB)
  RAVZ_TIFFEXIF_TAG_FAMILY(GetGPSIFDCount, GetGPSTagCount, GetGPSTagAt, SetGPSTagAt, GetGPSTag, SetGPSTag,
                           DeleteGPSTagAt, DeleteGPSTag, RAVZ_IFDLIST_GPS)
#undef RAVZ_TIFFEXIF_TAG_FAMILY

  // Header and main chain (and optionally the Exif IFDs) only, at the
  // object's TIFF base; forced order 0 little, 1 big for a header that is
  // neither "II" nor "MM".
  virtual int16_t ReadTiffStructure(RavZStorage* storage, int32_t forcedOrder, bool readExif);
  virtual bool HasExtraSubIFD() const { return m_extraSubIFD; }
  virtual int16_t SetExtraSubIFD(bool flag, const RavZBufferINT8U* bytes, const RavZTiffExifIFD* ifd);
  // The largest end of referenced data over all IFDs; -1 when an IFD fails,
  // -2 when there is none (or the end is below 1).
  virtual int16_t GetDataEndOffset(int64_t& end) const;
  virtual int16_t NormalizeTags() { return 0; }
  // Reads an EXIF-TIFF image and checks it is uncompressed with the EXIF
  // tags the engine writes; the length of its data (even) on success.
  virtual int16_t ValidateExif(RavZStorage* storage, int64_t& length);
  virtual int16_t SetMakerNoteObject(const RavZObjContainer<RavZTiffExif>& container);
  virtual RavZObjContainer<RavZTiffExif>& GetMakerNoteObject() { return m_makerNote; }
  virtual int16_t SetFileTypeCode(int32_t code);
  virtual int32_t GetFileTypeCode() const { return m_fileTypeCode; }
  virtual int16_t SetMakerNoteTypeCode(int32_t code);
  virtual int32_t GetMakerNoteTypeCode() const { return m_makerNoteTypeCode; }
  virtual int16_t SetAutoAttachMakerNote(bool flag);
  virtual bool GetAutoAttachMakerNote() const { return m_autoAttach; }
  virtual int16_t AttachMakerNote(RavZStorage* storage);

  // --- Thumbnails and in-place tag updates ------------------------------------------------
  // Write the new tag's value over the stored one in the storage the object
  // was read from (same number, type and count; a tag read from the file).
  virtual int16_t OverwriteTag(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n);
  virtual int16_t OverwriteSubIFDTag(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n);
  virtual int16_t OverwriteExifTag(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n);
  // Codes 1..8 only; with combine the stored orientation is composed with it.
  virtual int16_t OverwriteOrientation(RavZStorage* storage, int32_t orientation, bool combine, int32_t* out);
  virtual int16_t GetJpegThumbnail(RavZBufferINT8U& out) const;
  virtual int16_t SetJpegThumbnail(const RavZBufferINT8U* bytes, int32_t xResolution, int32_t yResolution);
  virtual int16_t GetRawThumbnail(RavZBufferINT8U* out, int32_t* width, int32_t* height) const;
  // The bytes must be width x height x 3 (8-bit RGB rows).
  virtual int16_t SetRawThumbnail(const RavZBufferINT8U* bytes, int32_t width, int32_t height, int32_t xResolution,
                                  int32_t yResolution);
  virtual int32_t GetThumbnailSize() const { return m_thumbnail.GetValidCount(); }

  // --- Writing -------------------------------------------------------------------------------
  virtual int16_t WriteToBuffer(RavZBufferINT8U& out);
  // Writes the structure at the storage's position; every offset counts
  // from there.  -1 when an offset would not fit 32 bits.
  virtual int16_t Write(RavZStorage* storage);
  // Installs the pointer tags with placeholders and answers the byte size
  // Write will produce (a maker-note class: -1 when its note cannot be stored).
  virtual int64_t PrepareWrite();

  // --- Export copies -------------------------------------------------------------------------
  virtual RavZTiffExif* CreateExportExif(int32_t width, int32_t height, int32_t bitsPerSample, int32_t samplesPerPixel,
                                         const _RAVZPIXEL48* black, const _RAVZPIXEL48* white, int32_t xResolution,
                                         int32_t yResolution, int32_t thumbnailWidth, int32_t thumbnailHeight,
                                         const RavZBufferINT8U* thumbnail, bool thumbnailIsJpeg, bool photographic,
                                         int32_t colorKind, int32_t exifVersion, bool dropDngTags,
                                         const RavZTagNumberList* keep);
  virtual RavZTiffExif* CreateExportExifForJpeg(int32_t width, int32_t height, int32_t xResolution,
                                                int32_t yResolution, int32_t thumbnailWidth, int32_t thumbnailHeight,
                                                const RavZBufferINT8U* thumbnail, bool thumbnailIsJpeg, bool withExif,
                                                int32_t colorKind, int32_t yCbCrPositioning, int32_t exifVersion,
                                                const RavZTagNumberList* keep);
  virtual RavZTiffExif* CreateExportExifForDng(int32_t width, int32_t height, int32_t bitsPerSample,
                                               int32_t samplesPerPixel, const _RAVZPIXEL48* black,
                                               const _RAVZPIXEL48* white, int32_t xResolution, int32_t yResolution,
                                               int32_t thumbnailWidth, int32_t thumbnailHeight,
                                               const RavZBufferINT8U* thumbnail, bool thumbnailIsJpeg,
                                               bool photographic, int32_t exifVersion,
                                               const RavZTiffExifDNGWriteInfo* info, const RavZTagNumberList* keep);

  // True on an export copy that left out the source's maker note: a note
  // this class copies as opaque bytes (no parser of its maker rewrites it)
  // whose offsets count from the TIFF header would have moved, and so been
  // broken.
  bool IsMakerNoteDropped() const { return m_makerNoteDropped; }
  // True for classes whose writer rebuilds the maker note for where it lands.
  virtual bool RewritesMakerNote() const { return false; }

  // Replaces the whole structure by one Multi-Picture index IFD (modes 0..2).
  virtual int16_t MakeMPFIndex(int32_t mode, uint32_t size1, uint32_t size2, uint32_t offset2);
  // Drops GPS, sub-IFDs, main IFDs after IFD1, Exif IFDs after the first and
  // tags without values.
  virtual int16_t StripForExport();
  // Leaves only the basic tags of a plain EXIF or TIFF image.
  virtual int16_t ReduceToBasicExif();
  virtual int16_t ReduceToBasicTiff();
  // Removes every tag of main IFD n whose number is not in the sorted list.
  int16_t KeepOnlyTags(const RavZTagNumberList& keep, int32_t n);

  // --- Typed getters and setters of the standard tags ------------------------------------
  // Missing values: -1 for codes, RAVZ_EXIF_MISSING for sizes, counts and
  // offsets, RAVZ_EXIF_UNDEFINED for doubles, 255 for one-byte codes.
  // Main IFDs (index n).
  virtual int16_t GetTagDouble(double& out, int32_t n, uint16_t number) const;
  virtual int16_t GetTagLong(int32_t& out, int32_t n, uint16_t number) const;
  virtual int32_t IsReducedResolution(int32_t n) const;
  virtual int32_t GetImageWidth(int32_t n) const;
  virtual int32_t GetImageLength(int32_t n) const;
  virtual int32_t GetBitsPerSample(int32_t n) const;
  virtual int32_t GetCompression(int32_t n) const;
  virtual int32_t GetPredictor(int32_t n) const;
  virtual int32_t GetPhotometricInterpretation(int32_t n) const;
  virtual int16_t GetMake(RavZString& out, int32_t n) const;
  virtual int16_t GetModel(RavZString& out, int32_t n) const;
  virtual int16_t GetStripOffsets(RavZBufferINT32U& out, int32_t n) const;
  virtual int16_t GetRotation(int32_t& angle, bool& mirrored, int32_t n) const;
  virtual int32_t GetOrientation(int32_t n) const;
  // 1 (nothing added) when IFD n has no Orientation.
  virtual int16_t ReplaceOrientation(int32_t code, int32_t n);
  virtual int32_t GetSamplesPerPixel(int32_t n) const;
  virtual int32_t GetRowsPerStrip(int32_t n) const;
  virtual int16_t GetStripByteCounts(RavZBufferINT32U& out, int32_t n) const;
  virtual int16_t GetMinSampleValue(RavZBufferINT16U& out, int32_t n) const;
  virtual int16_t GetMaxSampleValue(RavZBufferINT16U& out, int32_t n) const;
  virtual double GetXResolution(int32_t n) const;
  virtual double GetYResolution(int32_t n) const;
  virtual int32_t GetResolutionUnit(int32_t n) const;
  virtual RavZString GetSoftware(int32_t n) const;
  virtual int16_t SetSoftware(const char* text, int32_t n);
  virtual RavZString GetDateTime(int32_t n) const;
  // Null stores the current local time.
  virtual int16_t SetDateTime(const char* text, int32_t n);
  virtual int32_t GetJPEGInterchangeFormat(int32_t n) const;
  virtual int32_t GetJPEGInterchangeFormatLength(int32_t n) const;
  virtual int16_t GetReferenceBlackWhite(RavZBufferINT32U& out, int32_t n) const;
  virtual int32_t GetExifIFDOffset(int32_t n) const;
  virtual int32_t GetWhiteBalance(int32_t n) const;
  virtual int16_t GetLensName(RavZString& out, bool identifier);
  virtual int16_t GetLensNameFromXMP(RavZString& out);
  virtual int16_t GetXMPPacket(RavZBufferINT8U& out) const;
  virtual void SetXMPPacket(const RavZBufferINT8U& packet);
  virtual bool HasXMPPacket() const { return m_xmp.GetValidCount() > 0; }
  virtual int16_t SetMake(const char* text, int32_t n);
  virtual int16_t SetModel(const char* text, int32_t n);

  // Exif IFD 0 (or n where taken).
  virtual int16_t GetExifTagDouble(double& out, int32_t n, uint16_t number) const;
  virtual int16_t GetExifTagLong(int32_t& out, int32_t n, uint16_t number) const;
  virtual int16_t GetExposureTimeRational(uint32_t& numerator, uint32_t& denominator) const;
  virtual double GetExposureTime() const;
  virtual double GetFNumber() const;
  virtual int32_t GetExposureProgram() const;
  virtual int32_t GetPixelXDimension() const;
  virtual int32_t GetPixelYDimension() const;
  virtual int32_t GetISOSpeedRatings() const;
  virtual RavZString GetExifVersion() const;
  virtual RavZString GetDateTimeOriginal() const;
  virtual RavZString GetDateTimeDigitized() const;
  virtual int16_t GetShutterSpeedRational(int32_t& numerator, int32_t& denominator) const;
  virtual double GetShutterSpeedValue() const;
  virtual double GetApertureValue() const;
  virtual double GetExposureBiasValue() const;
  virtual double GetSubjectDistance() const;
  virtual int32_t GetMeteringMode() const;
  // Fired and return-light bits (v & 7); -1 when missing.
  virtual int32_t GetFlash(int32_t* mode, int32_t* noFunction, int32_t* redEye) const;
  virtual int32_t GetColorSpace() const;
  virtual double GetFocalLength() const;
  virtual int16_t GetUserCommentBytes(RavZBufferINT8U& out) const;
  // Character code: 0 undefined, 1 ASCII, 2 JIS, 3 Unicode; -1 (text
  // untouched) for a missing or unknown one.
  virtual int32_t GetUserComment(RavZString& out) const;
  // Code 32 chooses ASCII or undefined from the text.
  virtual int16_t SetUserComment(int32_t code, const char* text);
  virtual RavZString GetSubSecTimeOriginal() const;
  virtual RavZString GetSubSecTimeDigitized() const;
  virtual int16_t GetCFAPattern(int32_t* columns, int32_t* rows, RavZBufferINT8U& out) const;
  virtual uint8_t GetCFAPatternCode() const;
  virtual uint8_t GetExposureMode() const;
  virtual int16_t GetFocalPlaneXResolutionRational(uint32_t& numerator, uint32_t& denominator) const;
  virtual double GetFocalPlaneXResolution() const;
  virtual int16_t GetFocalPlaneYResolutionRational(uint32_t& numerator, uint32_t& denominator) const;
  virtual double GetFocalPlaneYResolution() const;
  virtual int32_t GetFocalPlaneResolutionUnit() const;
  virtual double GetEffectiveExposureTime() const;
  virtual double GetEffectiveFNumber() const;

  // Display texts (language flag: true English, false Japanese; UTF-8).
  virtual RavZString GetExposureTimeText(bool english) const;
  virtual RavZString GetFNumberText(bool english, int32_t form) const;
  virtual RavZString GetExposureProgramText(bool english) const;
  virtual RavZString GetISOSpeedText() const;
  virtual RavZString GetShutterSpeedText(bool english) const;
  virtual RavZString GetApertureText(bool english, int32_t form) const;
  virtual RavZString GetExposureBiasText(bool english) const;
  virtual RavZString GetSubjectDistanceText() const;
  virtual RavZString GetMeteringModeText(bool english) const;
  virtual RavZString GetFlashText(bool english) const;
  virtual RavZString GetFocalLengthText() const;
  virtual RavZString GetEffectiveExposureTimeText(bool english) const;
  virtual RavZString GetEffectiveFNumberText(bool english, int32_t form) const;
  virtual RavZString GetDateTimeOriginalText() const;
  virtual RavZString GetDateTimeDigitizedText() const;
  virtual RavZString GetExposureSummaryText(bool english) const;
  virtual RavZString GetProgramSummaryText(bool english) const;
  virtual RavZString GetShootingDateText() const { return GetDateTimeOriginalText(); }
  virtual RavZString GetCameraName() const;
  virtual RavZString GetFlashShortText(bool english) const;
  virtual RavZString GetFlashTextKey() const;
  virtual RavZString GetFocalLengthSummaryText() const { return GetFocalLengthText(); }
  virtual RavZString GetGPSVersionText() const;
  virtual RavZString GetGPSLatitudeText(bool english) const;
  virtual RavZString GetGPSLongitudeText(bool english) const;
  virtual RavZString GetGPSAltitudeText(bool english) const;

  // Interoperability IFD 0.
  virtual RavZString GetInteroperabilityIndex() const;
  virtual RavZString GetInteroperabilityVersion() const;
  virtual int32_t GetRelatedImageWidth() const;
  virtual int32_t GetRelatedImageLength() const;

  // SubIFDs (index n): no JPEG fallback, strip arrays in LONG form only.
  virtual int16_t GetSubIFDTagDouble(double& out, int32_t n, uint16_t number) const;
  virtual int16_t GetSubIFDTagLong(int32_t& out, int32_t n, uint16_t number) const;
  virtual int32_t IsSubIFDReducedResolution(int32_t n) const;
  virtual int32_t GetSubIFDImageWidth(int32_t n) const;
  virtual int32_t GetSubIFDImageLength(int32_t n) const;
  virtual int32_t GetSubIFDBitsPerSample(int32_t n) const;
  virtual int32_t GetSubIFDCompression(int32_t n) const;
  virtual int32_t GetSubIFDPhotometricInterpretation(int32_t n) const;
  virtual int16_t GetSubIFDStripOffsets(RavZBufferINT32U& out, int32_t n) const;
  virtual int32_t GetSubIFDSamplesPerPixel(int32_t n) const;
  virtual int32_t GetSubIFDRowsPerStrip(int32_t n) const;
  virtual int16_t GetSubIFDStripByteCounts(RavZBufferINT32U& out, int32_t n) const;
  virtual int32_t GetSubIFDOrientation(int32_t n) const;
  virtual int32_t GetSubIFDJPEGInterchangeFormat(int32_t n) const;
  virtual int16_t GetSubIFDCFARepeatPatternDim(int32_t& columns, int32_t& rows, int32_t n) const;
  virtual int16_t GetSubIFDCFAPattern(RavZBufferINT8U& out, int32_t n) const;
  virtual uint8_t GetSubIFDCFAPatternCode(int32_t n) const;

  // GPS IFD 0.
  virtual int16_t GetGPSVersionID(uint8_t out[4]) const;
  virtual int16_t GetGPSLatitudeRef(RavZString& out) const;
  virtual uint8_t GetGPSLatitudeRefCode() const;
  virtual int16_t GetGPSLatitude(RavZBufferRavZTiffExifRational& out) const;
  virtual int16_t GetGPSLatitudeDMS(double* degrees, double* minutes, double* seconds) const;
  virtual int16_t GetGPSLongitudeRef(RavZString& out) const;
  virtual uint8_t GetGPSLongitudeRefCode() const;
  virtual int16_t GetGPSLongitude(RavZBufferRavZTiffExifRational& out) const;
  virtual int16_t GetGPSLongitudeDMS(double* degrees, double* minutes, double* seconds) const;
  virtual int32_t GetGPSAltitudeRef() const;
  virtual double GetGPSAltitude() const;
  virtual uint8_t GetGPSImgDirectionRef() const;
  virtual double GetGPSImgDirection() const;

  // Colour space: 1 sRGB, 2 Adobe RGB (1998), -1 undecided.
  virtual int32_t GetColorSpaceKind();
  virtual int32_t GetExifColorSpace() { return GetColorSpaceKind(); }
  // The tone curve the maker note gives for the file (the image
  // information takes it as its curve A); -1 when the note gives none, as
  // in the base.
  virtual int16_t GetMakerToneCurve(RavZCurve& out);

  // --- Structure dumps ---------------------------------------------------------------
  // Every IFD and tag as text, line by line through EmitDumpText.  0.
  virtual int16_t DumpTags(RavZTiffExifTextCallback callback, void* context);
  // The byte map of the file: the entries of Dump, the bytes between them
  // and, for a JPEG file, the markers after the EXIF segment.  Reads the
  // storage when one is given; Dump's status.
  virtual int16_t DumpJpegStructure(RavZTiffExifTextCallback callback, void* context, RavZStorage* storage);
  // DumpTags into a text file, created or emptied.
  virtual int16_t DumpTagsToFile(const char* path);

  // --- Non-virtual operations ----------------------------------------------------------
  // Av, Tv, Sv, Bv, Ev of the shot; every output given is written.
  void GetApexValues(double* av, double* tv, double* sv, double* bv, double* ev) const;
  RavZString GetImageUniqueID() const;
  // Orientation (274) as one SHORT stored into main IFD n.
  int16_t SetOrientation(int32_t value, int32_t n);
  // The MakerNote value of Exif IFD 0 and, when asked, its value position.
  int16_t GetMakerNoteBytes(RavZBufferINT8U& out, uint32_t* valuePosition) const;

  void SetLensSpecification(double shortestFocal, double longestFocal, double firstFNumber, double secondFNumber);
  const double* GetLensSpecification() const { return m_lensSpecification; }

  int32_t RemoveDngTags(int32_t n);
  int32_t RemoveEmptyIFDs() { return RemoveEmptyIFDsOf(RAVZ_IFDLIST_MAIN); }
  int32_t RemoveEmptyExifIFDs() { return RemoveEmptyIFDsOf(RAVZ_IFDLIST_EXIF); }
  int32_t RemoveEmptyInteropIFDs() { return RemoveEmptyIFDsOf(RAVZ_IFDLIST_INTEROP); }
  int32_t RemoveEmptySubIFDs() { return RemoveEmptyIFDsOf(RAVZ_IFDLIST_SUB); }
  int32_t RemoveEmptyGPSIFDs() { return RemoveEmptyIFDsOf(RAVZ_IFDLIST_GPS); }
  int32_t RemoveEmptyTags(int32_t n) { return RemoveEmptyTagsOf(RAVZ_IFDLIST_MAIN, n); }
  int32_t RemoveEmptyExifTags(int32_t n) { return RemoveEmptyTagsOf(RAVZ_IFDLIST_EXIF, n); }
  int32_t RemoveEmptyInteropTags(int32_t n) { return RemoveEmptyTagsOf(RAVZ_IFDLIST_INTEROP, n); }
  int32_t RemoveEmptyGPSTags(int32_t n) { return RemoveEmptyTagsOf(RAVZ_IFDLIST_GPS, n); }
  int32_t RemoveAllEmptyTags() { return RemoveAllEmptyTagsOf(RAVZ_IFDLIST_MAIN); }
  int32_t RemoveAllEmptyExifTags() { return RemoveAllEmptyTagsOf(RAVZ_IFDLIST_EXIF); }
  int32_t RemoveAllEmptyInteropTags() { return RemoveAllEmptyTagsOf(RAVZ_IFDLIST_INTEROP); }
  int32_t RemoveAllEmptyGPSTags() { return RemoveAllEmptyTagsOf(RAVZ_IFDLIST_GPS); }

  // The entries of one IFD whose offsets count from base, named with the
  // table (and the built-in names); the image blocks of an IFD.  Both 0.
  static int16_t DumpIFD(RavZMapAnalizeList& list, const RavZTiffExifIFD& ifd, const char* name, int64_t base,
                         const RavZTiffExifTagName* table);
  static int16_t DumpIFDImage(RavZMapAnalizeList& list, const RavZTiffExifIFD& ifd, const char* label, int64_t base);

  // Text callback that writes the text (without its zero) to the storage
  // given as the context.
  static int16_t WriteDumpTextToStorage(const char* text, void* storage);
  // The name of a class type code.
  static const char* ClassTypeName(int32_t code);

  // Read results beside the IFDs.
  const RavZBufferINT8U& GetThumbnailBytes() const { return m_thumbnail; }
  int32_t GetRawThumbnailWidth() const { return m_rawThumbnailWidth; }
  int32_t GetRawThumbnailHeight() const { return m_rawThumbnailHeight; }
  const RavZBufferINT8U& GetStoredXMPPacket() const { return m_xmp; }
  uint32_t GetJpegFrameWidth() const { return m_jpegFrameWidth; }
  uint32_t GetJpegFrameHeight() const { return m_jpegFrameHeight; }
  int32_t GetJpegStart() const { return m_jpegStart; }
  int32_t GetExifSegmentPosition() const { return m_exifSegmentPosition; }
  int32_t GetExifSegmentSize() const { return m_exifSegmentSize; }
  void SetReadInteropFlag(bool flag) { m_readInterop = flag; }
  void SetReadSubIFDFlag(bool flag) { m_readSubIFD = flag; }
  // IFDs the last read left out because they could not be read: IFD1 and
  // later of the main chain (the chain ends at the first), the Exif IFDs of
  // IFD1 and later, and every Interoperability, SubIFD and GPS IFD.  IFD0
  // and its Exif IFD are never dropped: their failure fails the read.  With
  // a list kind, the count of that list only.
  int32_t GetDroppedIFDCount() const;
  int32_t GetDroppedIFDCount(int32_t kind) const;
  // Entries the last read left out of the IFDs it kept because their values
  // lie past the end of the file (a cut file): the other tags of such an
  // IFD are kept, IFD0's included.
  int32_t GetDroppedEntryCount() const;
  // Entry i of those: its IFD list kind and tag number, in reading order;
  // false past the last.
  bool GetDroppedEntry(int32_t i, int32_t* kind, uint16_t* number) const;
  // The side records of IFD 0 that the last read of a TIFF structure found
  // but could not read (IPTC 33723 without a dataset, image resources 34377
  // that do not parse, an ICC profile 34675 whose bytes cannot be taken), by
  // tag number: each is left out, the rest of the file read.
  const std::vector<uint16_t>& GetDroppedSideRecords() const;

 protected:
  using IFDList = std::vector<std::unique_ptr<RavZTiffExifIFD>>;

  // What one Read() may still read: entries (storage size / 12) and IFDs
  // (storage size / 6, an IFD taking at least 6 bytes).
  struct ReadBudget {
    uint64_t entries = 0;
    uint64_t ifds = 0;
  };

  int32_t ListCount(int32_t kind) const { return static_cast<int32_t>(m_lists[kind].size()); }
  RavZTiffExifIFD* ListAt(int32_t kind, int32_t n) const;
  int16_t ListGet(int32_t kind, RavZTiffExifIFD& out, int32_t n) const;
  RavZTiffExifIFD* ListPointer(int32_t kind, int32_t* baseOffset, int32_t n);
  int16_t ListSet(int32_t kind, const RavZTiffExifIFD& ifd, int32_t n);
  int16_t ListInsert(int32_t kind, const RavZTiffExifIFD& ifd, int32_t n);
  int16_t ListDelete(int32_t kind, int32_t n);
  int16_t ListClear(int32_t kind);
  int32_t ListTagCount(int32_t kind, int32_t n) const;
  int16_t ListGetTagAt(int32_t kind, RavZTiffExifTag& out, int32_t n, int32_t i) const;
  int16_t ListSetTagAt(int32_t kind, const RavZTiffExifTag& tag, int32_t n, int32_t i);
  int16_t ListFindTag(int32_t kind, RavZTiffExifTag* out, int32_t n, uint16_t number, int32_t* position) const;
  int16_t ListSetTag(int32_t kind, const RavZTiffExifTag& tag, int32_t n);
  int16_t ListAddTag(int32_t kind, const RavZTiffExifTag& tag, int32_t n);
  int16_t ListDeleteTagAt(int32_t kind, int32_t n, int32_t i);
  int16_t ListDeleteTag(int32_t kind, int32_t n, uint16_t number);
  int32_t RemoveEmptyIFDsOf(int32_t kind);
  int32_t RemoveEmptyTagsOf(int32_t kind, int32_t n);
  int32_t RemoveAllEmptyTagsOf(int32_t kind);
  // The tag of IFD n of a list, or null.
  const RavZTiffExifTag* FindListTag(int32_t kind, int32_t n, uint16_t number) const;
  // First value of a tag as an integer or double, else the marker.
  int32_t ListInt(int32_t kind, int32_t n, uint16_t number, int32_t missing) const;
  double ListDouble(int32_t kind, int32_t n, uint16_t number) const;
  RavZString ListText(int32_t kind, int32_t n, uint16_t number) const;
  RavZString ListUndefinedText(int32_t kind, int32_t n, uint16_t number) const;
  int16_t ListRational(int32_t kind, uint16_t number, uint32_t& numerator, uint32_t& denominator) const;

  // Reading steps.
  int16_t ReadJpegSegments(RavZStorage* storage, bool& exifFound);
  int16_t ReadHeader(RavZStorage* storage, int32_t forcedOrder, uint32_t& ifd0Offset);
  // Appends an IFD to a list and reads it at the TIFF base + offset; a
  // failure removes it again.
  int16_t ReadListIFD(RavZStorage* storage, int32_t kind, uint64_t offset, bool hook, ReadBudget& budget);
  // ReadListIFD for an IFD the file can do without: a failure drops it and
  // is counted.  Answers whether the IFD was read.
  bool ReadAuxiliaryIFD(RavZStorage* storage, int32_t kind, uint64_t offset, bool hook, ReadBudget& budget);
  int16_t ReadMainChain(RavZStorage* storage, uint32_t ifd0Offset, bool hook, ReadBudget& budget);
  int16_t ReadExifIFDs(RavZStorage* storage, bool hook, ReadBudget& budget);
  int16_t ReadPointedIFDs(RavZStorage* storage, ReadBudget& budget);
  int16_t ReadThumbnail(RavZStorage* storage);
  int16_t ReadTiffSideData();
  void SetUpColorMatch();
  void CopyFields(const RavZTiffExif& other);

  // Writing and export steps.
  int16_t OverwriteTagValue(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n, int32_t kind);
  // Stores (or deletes) the IPTC and ICC tags of IFD0.
  int16_t StoreSideDataTags();
  // The thumbnail block that Write lays out behind IFD1, if any.
  bool WritesThumbnailBlock() const;
  // An export keeps IFD1 only when it writes a thumbnail block behind it,
  // and no IFD after IFD1.
  void DropStaleImagePointers();
  // On an export copy: keeps an opaque maker note only when it lands where
  // it stood in the source (sourcePosition, from the TIFF header), else
  // deletes it and marks the copy (IsMakerNoteDropped).  False when dropped.
  bool KeepMakerNoteInPlace(uint32_t sourcePosition);
  // The MakerNote value's position from the TIFF header (0 without one).
  uint32_t MakerNotePosition() const;
  // Strip offsets S, S + count0, ... of main IFD or sub-IFD n; false when an
  // offset would not fit 32 bits.
  bool SetStripOffsetsAfter(int64_t structureSize, int32_t kind, int32_t n);
  int16_t ReduceToBasic(std::initializer_list<uint16_t> keepIFD0, std::initializer_list<uint16_t> keepExif);
  // Cleaning shared by the export operations.
  void RemoveEmptyTagsAndIFDs();

  // Fields in order.
  bool m_ifd0ImagePresent = false;
  bool m_ifd0ImageIsJpeg = false;
  int32_t m_ifd0ImageWidth = 0;
  int32_t m_ifd0ImageRows = 0;
  RavZBufferINT8U m_ifd0Image;
  bool m_readThumbnail = false;
  bool m_thumbnailIsJpeg = false;
  int32_t m_rawThumbnailWidth = 0;
  int32_t m_rawThumbnailHeight = 0;
  RavZBufferINT8U m_thumbnail;
  RavZIptcRecord* m_iptcRecord = nullptr;
  bool m_iptcAsLong = false;
  RavZBufferINT8U m_icc;
  RavZBufferINT8U m_xmp;
  bool m_readInterop = true;
  bool m_readSubIFD = true;
  const RavZTiffExifTagName* m_tagNameTable = nullptr;
  RavZObjContainer<RavZTiffExif> m_makerNote;
  int32_t m_fileTypeCode = -1;
  int32_t m_makerNoteTypeCode = -1;
  bool m_autoAttach = true;
  double m_lensSpecification[4] = {0.0, 0.0, 0.0, 0.0};
  bool m_bigEndian = true;
  bool m_tiffSource = true;
  uint16_t m_tiffMagic = 42;
  int32_t m_jpegStart = -1;
  int32_t m_exifSegmentPosition = -1;
  int32_t m_exifSegmentSize = -1;
  uint32_t m_jpegFrameWidth = 0;
  uint32_t m_jpegFrameHeight = 0;
  IFDList m_lists[5];
  int32_t m_droppedIFDs[5] = {0, 0, 0, 0, 0};
  std::vector<std::pair<int32_t, uint16_t>> m_droppedEntries;
  std::vector<uint16_t> m_droppedSideRecords;
  bool m_makerNoteDropped = false;
  int32_t m_tiffBase = 0;
  RavZColorMatch m_colorMatch;
  bool m_extraSubIFD = false;
  RavZBufferINT8U m_extraSubIFDBytes;
  RavZTiffExifIFD m_extraSubIFDRecord;
};
