// Export copies of the metadata for written TIFF and JPEG files, the
// reductions to a basic tag set and the Multi-Picture index.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Builds a rewritten duplicate of a metadata object for a TIFF or JPEG being written, cuts an
// object down to a short tag list in place, and fills an object with a Multi-Picture index. Both
// exports run in one order: duplicate, delete tags tied to the source image, store the new layout,
// resolution, thumbnail and colour tags, then drop stale image pointers and decide on the maker
// note. That decision needs the layout to be final, because it writes the structure once to see
// where the note lands. The TIFF export then measures the structure and sets its strip offsets
// from that size.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

// ExtraSamples (338) and SampleFormat (339) describe the source's samples;
// the export writes its own sample layout without them.
constexpr uint16_t kExportIFD0Removed[] = {254, 513, 514, 529, 530, 531, 330, 46273, 34310, 700, 322, 323, 324, 325,
                                           50341, 338, 339};
// Besides source-only data, this list takes out the image layout tags (256 to 259, 262, 273, 277
// to 279, 284), since a JPEG stream describes its own size and coding. Tag 531 is absent from the
// list because the JPEG export overwrites it.
constexpr uint16_t kJpegIFD0Removed[] = {254, 256, 257, 258, 259,   262,   273,   277,   279,   278,   284,   513,   514,
                                         530, 532, 33723, 34675, 330, 46273, 34310, 700, 322, 323, 324, 325, 50341,
                                         338, 339};
// The Exif MakerNote tag. Its bytes may hold offsets that count from the start of the source's
// TIFF structure, which is why its position matters below.
constexpr uint16_t kExportMakerNoteTag = 37500;
// Exif tags that describe the source's compressed or sensor image, taken out of a photographic
// TIFF export. Gamma (42240) is among them and is stored again only for colour kind 2 with a
// version above 0x0220.
constexpr uint16_t kPhotographicExifRemoved[] = {37121, 37122, 40962, 40963, 40965, 41730, 42240};

// A source file may repeat a tag: the export stores and removes every copy,
// so no stale repeat (an image pointer into the source above all) is written.
int16_t Store(RavZTiffExifIFD* ifd, RavZTiffExifTag& tag, int16_t built) {
  // Callers build the tag inside the argument list; as tag is a reference, it already holds its
  // value here and built holds the status of building it. A failed build is returned as it is and
  // leaves the IFD untouched.
  return built != 0 ? built : ifd->SetSingleTag(tag);
}

int16_t StoreShort(RavZTiffExifIFD* ifd, uint16_t number, uint16_t value) {
  RavZTiffExifTag tag;
  return Store(ifd, tag, tag.SetSHORTValue(number, value));
}

int16_t StoreLong(RavZTiffExifIFD* ifd, uint16_t number, uint32_t value) {
  RavZTiffExifTag tag;
  return Store(ifd, tag, tag.SetLONGValue(number, value));
}

// Stores one tag with as many rationals as the list has, each a numerator and denominator pair:
// {{72, 1}} is one value, 72/1. An empty list gives -1, because Alloc returns null for a count of
// 0.
int16_t StoreRationals(RavZTiffExifIFD* ifd, uint16_t number, std::initializer_list<RavZTiffExifRational> values) {
  RavZBufferRavZTiffExifRational buffer;
  if (buffer.Alloc(static_cast<int32_t>(values.size()), true) == nullptr) return -1;
  int32_t i = 0;
  for (const RavZTiffExifRational& v : values) *buffer.GetAt(i++) = v;
  RavZTiffExifTag tag;
  return Store(ifd, tag, tag.SetRATIONAL(number, buffer));
}

int16_t StoreUndefined(RavZTiffExifIFD* ifd, uint16_t number, const uint8_t* bytes, int32_t count) {
  RavZTiffExifTag tag;
  return Store(ifd, tag, tag.SetUNDEFINED(number, bytes, count));
}

int16_t StoreAscii(RavZTiffExifIFD* ifd, uint16_t number, const char* text) {
  RavZTiffExifTag tag;
  return Store(ifd, tag, tag.SetASCII(number, text));
}

// The four characters of an EXIF version code written as "%04x".
void VersionCharacters(int32_t version, uint8_t out[4]) {
  // The mask keeps the text at exactly four digits whatever the upper bits hold: 0x0230 becomes
  // the characters 0, 2, 3, 0. The terminating zero is not copied, as the version tags hold four
  // bytes without one.
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(version) & 0xFFFFu);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(text[i]);
}

void StoreResolution(RavZTiffExifIFD* ifd, int32_t x, int32_t y) {
  // A resolution counts as given only when both values are non-negative; one negative value
  // discards the other. Unit 2 is inches.
  if (x >= 0 && y >= 0) {
    StoreRationals(ifd, 282, {{static_cast<uint32_t>(x), 1}});
    StoreRationals(ifd, 283, {{static_cast<uint32_t>(y), 1}});
    StoreShort(ifd, 296, 2);
  } else if (!ifd->FindTagPointer(282) || !ifd->FindTagPointer(283) || !ifd->FindTagPointer(296)) {
    // The three tags make sense only together, so if one is missing all three are replaced with 72
    // per inch. When the source has all three, they stay as they are.
    StoreRationals(ifd, 282, {{72, 1}});
    StoreRationals(ifd, 283, {{72, 1}});
    StoreShort(ifd, 296, 2);
  }
}

void StoreAdobeWhitePoint(RavZTiffExifIFD* ifd0) {
  // White point x 0.313, y 0.329, then the x, y pairs of the red, green and blue primaries: 0.64,
  // 0.33; 0.21, 0.71; 0.15, 0.06.
  StoreRationals(ifd0, 318, {{313, 1000}, {329, 1000}});
  StoreRationals(ifd0, 319, {{64, 100}, {33, 100}, {21, 100}, {71, 100}, {15, 100}, {6, 100}});
}

}  // namespace

// --- Shared steps ------------------------------------------------------------------------------------

void RavZTiffExif::RemoveEmptyTagsAndIFDs() {
  // Tags go before IFDs, so that an IFD whose tags were all empty is itself empty when the second
  // group of calls looks at it.
  RemoveAllEmptyTags();
  RemoveAllEmptyExifTags();
  RemoveAllEmptyInteropTags();
  RemoveAllEmptyGPSTags();
  RemoveEmptyIFDs();
  RemoveEmptyExifIFDs();
  RemoveEmptyInteropIFDs();
  RemoveEmptySubIFDs();
  RemoveEmptyGPSIFDs();
}

void RavZTiffExif::DropStaleImagePointers() {
  // IFD2 and later keep pointers into the source file: an export has none.
  while (ListCount(RAVZ_IFDLIST_MAIN) > 2) ListDelete(RAVZ_IFDLIST_MAIN, ListCount(RAVZ_IFDLIST_MAIN) - 1);
  // Fetched after the loop, which deletes from the end and leaves indexes 0 and 1 in place.
  RavZTiffExifIFD* ifd1 = ListAt(RAVZ_IFDLIST_MAIN, 1);
  if (ifd1 == nullptr || WritesThumbnailBlock()) return;
  // Without a thumbnail block IFD1 has no image: its pointers would lead
  // into the source file, and its size and coding tags without data stop
  // TIFF readers at it.  The IFD goes.
  ListDelete(RAVZ_IFDLIST_MAIN, 1);
}

// Returns true when there is nothing to protect or the note stays valid, and false when the note
// was removed. The position to pass is the one in the source object, since the trial write below
// changes the positions held by this one.
bool RavZTiffExif::KeepMakerNoteInPlace(uint32_t sourcePosition) {
  RavZTiffExifIFD* exif = ListAt(RAVZ_IFDLIST_EXIF, 0);
  const RavZTiffExifTag* note = exif != nullptr ? exif->FindTagPointer(kExportMakerNoteTag) : nullptr;
  // A note of at most four bytes sits in its entry and holds no offsets.
  if (note == nullptr || !note->IsValueOutsideEntry(nullptr) || RewritesMakerNote()) return true;
  // The structure as it will be written (the strips after it do not move
  // its values): the note keeps its offsets only at its source position.
  RavZBufferINT8U written;
  // Stays null when the trial write fails, so the note is then removed too: it is kept only when
  // its position is confirmed.
  const RavZTiffExifTag* placed = nullptr;
  if (WriteToBuffer(written) == 0) placed = exif->FindTagPointer(kExportMakerNoteTag);
  if (placed != nullptr && placed->GetValuePosition() == sourcePosition) return true;
  // For example, a note read at position 900 that would now land at 820 is removed, as offsets
  // inside it would point 80 bytes too far. The flag records the loss on the copy.
  exif->DeleteEveryTag(kExportMakerNoteTag);
  m_makerNoteDropped = true;
  return false;
}

// The exports call this on the source object, not on the copy. The result is 0 when there is no
// Exif IFD or no note.
uint32_t RavZTiffExif::MakerNotePosition() const {
  const RavZTiffExifIFD* exif = ListAt(RAVZ_IFDLIST_EXIF, 0);
  const RavZTiffExifTag* note = exif != nullptr ? exif->FindTagPointer(kExportMakerNoteTag) : nullptr;
  return note != nullptr ? note->GetValuePosition() : 0;
}

// Lays the strips end to end after the structure: with a size of 1000 and byte counts 300, 300 and
// 200 the offsets become 1000, 1300 and 1600. The structure's size must be final. Storing tag 273
// keeps that size only if the tag already held the same number of LONG values, which the TIFF
// export arranges with placeholders.
bool RavZTiffExif::SetStripOffsetsAfter(int64_t structureSize, int32_t kind, int32_t n) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  if (ifd == nullptr) return false;
  RavZBufferINT32U counts;
  if (ifd->GetStripByteCounts(counts) != 0) return false;
  const int32_t rows = counts.GetValidCount();
  // No strips means nothing to place: this is success, and tag 273 is left alone.
  if (rows <= 0) return true;
  std::vector<uint32_t> offsets;
  try {
    offsets.resize(static_cast<size_t>(rows));
  } catch (...) {
    return false;
  }
  int64_t at = structureSize;
  for (int32_t i = 0; i < rows; ++i) {
    // Checked before the cast for each strip, so an offset beyond 32 bits fails the call instead
    // of wrapping around to a small one.
    if (at < 0 || static_cast<uint64_t>(at) > kMaxOffset) return false;
    offsets[static_cast<size_t>(i)] = static_cast<uint32_t>(at);
    at += *counts.GetAt(i);
  }
  // The strips must end inside what 32-bit offsets reach, too.
  if (static_cast<uint64_t>(at) > kMaxOffset + 1) return false;
  RavZTiffExifTag tag;
  return tag.SetLONG(273, offsets.data(), rows) == 0 && ifd->SetSingleTag(tag) == 0;
}

// --- Tag selection ---------------------------------------------------------------------------------------

int16_t RavZTiffExif::KeepOnlyTags(const RavZTagNumberList& keep, int32_t n) {
  // The keep list must be sorted ascending, because it is searched by bisection; an unsorted list
  // would delete tags it names.
  RavZTiffExifIFD* ifd = ListAt(RAVZ_IFDLIST_MAIN, n);
  if (ifd == nullptr) return -1;
  // Walks from the last tag down, so a deletion shifts only tags already visited.
  for (int32_t i = ifd->GetTagCount() - 1; i >= 0; --i) {
    const RavZTiffExifTag* tag = ifd->GetTagPointer(i);
    if (tag == nullptr) return -99;
    if (std::binary_search(keep.begin(), keep.end(), tag->GetTagNumber())) continue;
    const int16_t st = ifd->DeleteTagAt(i);
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZTiffExif::StripForExport() {
  // The first failure stops the remaining IFD deletions and is the value returned, but the removal
  // of empty tags below runs in either case.
  int16_t result = ClearGPSIFDs();
  if (result == 0) result = ClearSubIFDs();
  if (result == 0) {
    // Keeps IFD0 and IFD1, and below only the first Exif IFD. Deleting from the highest index
    // leaves the indexes still to be visited unchanged.
    for (int32_t n = GetIFDCount() - 1; result == 0 && n >= 2; --n) result = DeleteIFD(n);
    for (int32_t n = GetExifIFDCount() - 1; result == 0 && n >= 1; --n) result = DeleteExifIFD(n);
  }
  RemoveAllEmptyTags();
  RemoveAllEmptyExifTags();
  RemoveAllEmptyInteropTags();
  RemoveAllEmptyGPSTags();
  return result;
}

// Changes this object itself, not a copy, and a failure midway leaves it partly reduced. The keep
// lists need no order here, since they are searched linearly.
int16_t RavZTiffExif::ReduceToBasic(std::initializer_list<uint16_t> keepIFD0, std::initializer_list<uint16_t> keepExif) {
  int16_t st = StripForExport();
  if (st != 0) return st;
  auto walk = [](RavZTiffExif& self, int32_t kind, std::initializer_list<uint16_t> keep) -> int16_t {
    for (int32_t i = self.ListTagCount(kind, 0) - 1; i >= 0; --i) {
      RavZTiffExifTag tag;
      int16_t s = self.ListGetTagAt(kind, tag, 0, i);
      if (s != 0) return s;
      if (std::find(keep.begin(), keep.end(), tag.GetTagNumber()) != keep.end()) continue;
      s = self.ListDeleteTagAt(kind, 0, i);
      if (s != 0) return s;
    }
    return 0;
  };
  st = walk(*this, RAVZ_IFDLIST_MAIN, keepIFD0);
  if (st != 0) return st;
  return walk(*this, RAVZ_IFDLIST_EXIF, keepExif);
}

int16_t RavZTiffExif::ReduceToBasicExif() {
  // The first list must name 34665, the pointer to the Exif IFD, next to the tags wanted from
  // IFD0; the second list applies to that Exif IFD.
  return ReduceToBasic({274, 282, 283, 296, 305, 531, 34665}, {36864, 37121, 40960, 40961, 40962, 40963, 41985});
}

int16_t RavZTiffExif::ReduceToBasicTiff() {
  // Unlike the Exif reduction, this keeps the strip and sample layout tags (256 to 259, 262, 273,
  // 277 to 279), without which a TIFF image cannot be decoded.
  return ReduceToBasic({256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 296, 305, 34665},
                       {36864, 40960, 40961, 41985});
}

// --- TIFF export ------------------------------------------------------------------------------------------

RavZTiffExif* RavZTiffExif::CreateExportExif(int32_t width, int32_t height, int32_t bitsPerSample,
                                             int32_t samplesPerPixel, const _RAVZPIXEL48* black,
                                             const _RAVZPIXEL48* white, int32_t xResolution, int32_t yResolution,
                                             int32_t thumbnailWidth, int32_t thumbnailHeight,
                                             const RavZBufferINT8U* thumbnail, bool thumbnailIsJpeg,
                                             bool photographic, int32_t colorKind, int32_t exifVersion,
                                             bool dropDngTags, const RavZTagNumberList* keep) {
  // The unique_ptr frees the duplicate on each early return; on success release() hands it to the
  // caller, who must delete it. Null means failure.
  std::unique_ptr<RavZTiffExif> copy(Dup());
  if (!copy) return nullptr;
  RavZTiffExif& c = *copy;
  c.RemoveEmptyTagsAndIFDs();
  if (RavZTiffExifIFD* ifd0 = c.ListAt(RAVZ_IFDLIST_MAIN, 0)) {
    if (keep != nullptr) {
      c.KeepOnlyTags(*keep, 0);
    } else {
      // Baseline TIFF tags start at 254, so the numbers below it are cleared as a range. With a
      // keep list neither this loop nor the removal list nor dropDngTags applies.
      for (int32_t number = 1; number <= 253; ++number) ifd0->DeleteEveryTag(static_cast<uint16_t>(number));
      for (uint16_t number : kExportIFD0Removed) ifd0->DeleteEveryTag(number);
      if (dropDngTags) c.RemoveDngTags(0);
    }
  }
  if (RavZTiffExifIFD* ifd1 = c.ListAt(RAVZ_IFDLIST_MAIN, 1)) {
    ifd1->DeleteEveryTag(254);
    ifd1->DeleteEveryTag(330);
  }
  c.ClearSubIFDs();

  if (width < 0) {
    // Asked of the source object, because a keep list may already have deleted the size tags from
    // the copy.
    width = GetImageWidth(0);
    if (width == RAVZ_EXIF_MISSING || width < 0) width = 0;
  }
  if (height < 0) {
    height = GetImageLength(0);
    if (height == RAVZ_EXIF_MISSING || height < 0) height = 0;
  }
  if (bitsPerSample < 0) {
    bitsPerSample = c.GetBitsPerSample(0);
    if (bitsPerSample == RAVZ_EXIF_MISSING || bitsPerSample < 0) bitsPerSample = 8;
  }
  if (samplesPerPixel < 0) {
    samplesPerPixel = c.GetSamplesPerPixel(0);
    if (samplesPerPixel == RAVZ_EXIF_MISSING || samplesPerPixel < 0) samplesPerPixel = 3;
  }
  // Tags 258 and 277 hold 16-bit values, so larger numbers fail here before the casts below could
  // cut them.
  if (samplesPerPixel > 0xFFFF || bitsPerSample > 0xFFFF) return nullptr;
  // The full-scale sample: 255 for 8 bits, 4095 for 12 bits, and 65535 for depths outside 1 to 16.
  // A white level equal to it is the default and need not be stored.
  const uint32_t maxSample = bitsPerSample >= 1 && bitsPerSample <= 16 ? (1u << bitsPerSample) - 1 : 65535u;
  // Bits per row rounded up to whole bytes, in 64 bits so the product cannot overflow: 101 pixels
  // of one 1-bit sample give (101 + 7) / 8 = 13. The result must fit a 32-bit strip byte count.
  const int64_t rowBytes = (static_cast<int64_t>(width) * bitsPerSample * samplesPerPixel + 7) / 8;
  if (rowBytes > static_cast<int64_t>(kMaxOffset)) return nullptr;

  // Work buffers: one strip per row and one value per sample.
  std::vector<uint32_t> stripValues;
  std::vector<uint16_t> sampleValues;
  try {
    stripValues.assign(static_cast<size_t>(height), 0);
    sampleValues.assign(static_cast<size_t>(samplesPerPixel), 0);
  } catch (...) {
    return nullptr;
  }

  c.SetTiffMagic(42);
  c.SetTiffFile(true);
  // Guarantees an IFD0 for the stores below, even when the source had none or lost it as empty.
  if (c.GetIFDCount() == 0 && c.InsertIFD(RavZTiffExifIFD(), -1) != 0) return nullptr;
  RavZTiffExifIFD* ifd0 = c.ListAt(RAVZ_IFDLIST_MAIN, 0);

  StoreLong(ifd0, 256, static_cast<uint32_t>(width));
  StoreLong(ifd0, 257, static_cast<uint32_t>(height));
  {
    std::fill(sampleValues.begin(), sampleValues.end(), static_cast<uint16_t>(bitsPerSample));
    RavZTiffExifTag tag;
    Store(ifd0, tag, tag.SetSHORT(258, sampleValues.data(), samplesPerPixel));
  }
  StoreShort(ifd0, 259, 1);
  // One sample per pixel is written as grey with black at zero (1), other counts as RGB (2).
  StoreShort(ifd0, 262, samplesPerPixel == 1 ? 1 : 2);
  if (height > 0) {
    RavZTiffExifTag tag;
    // The zeros are placeholders that give tag 273 its final value count, so the structure can be
    // measured before the real offsets are known.
    Store(ifd0, tag, tag.SetLONG(273, stripValues.data(), height));
    std::fill(stripValues.begin(), stripValues.end(), static_cast<uint32_t>(rowBytes));
    Store(ifd0, tag, tag.SetLONG(279, stripValues.data(), height));
  } else {
    // With no rows there are no strips, and tags left from the source would point at its data.
    ifd0->DeleteEveryTag(273);
    ifd0->DeleteEveryTag(279);
  }
  if (ifd0->FindTagPointer(274) == nullptr) StoreShort(ifd0, 274, 1);
  StoreShort(ifd0, 277, static_cast<uint16_t>(samplesPerPixel));
  // One row per strip, matching the height entries in tags 273 and 279.
  StoreLong(ifd0, 278, 1);
  StoreShort(ifd0, 284, 1);

  // Black and white are blue, green, red: the tags take red, green, blue.
  auto isBlack = [](const _RAVZPIXEL48* p) { return p->ch[0] == 0 && p->ch[1] == 0 && p->ch[2] == 0; };
  auto isFull = [maxSample](const _RAVZPIXEL48* p) {
    return p->ch[0] == maxSample && p->ch[1] == maxSample && p->ch[2] == maxSample;
  };
  if (!photographic) {
    // Black is stored only when it differs from zero and there are three samples; otherwise a
    // value from the source is removed, as it would describe other pixels. White follows the same
    // rule against full scale.
    if (black != nullptr && !isBlack(black) && samplesPerPixel == 3) {
      const uint16_t v[3] = {black->ch[2], black->ch[1], black->ch[0]};
      RavZTiffExifTag tag;
      Store(ifd0, tag, tag.SetSHORT(280, v, 3));
    } else {
      ifd0->DeleteEveryTag(280);
    }
    if (white != nullptr && !isFull(white) && samplesPerPixel == 3) {
      const uint16_t v[3] = {white->ch[2], white->ch[1], white->ch[0]};
      RavZTiffExifTag tag;
      Store(ifd0, tag, tag.SetSHORT(281, v, 3));
    } else {
      ifd0->DeleteEveryTag(281);
    }
    ifd0->DeleteEveryTag(532);
  } else {
    ifd0->DeleteEveryTag(280);
    ifd0->DeleteEveryTag(281);
    if (samplesPerPixel == 3 && black != nullptr && white != nullptr && (!isBlack(black) || !isFull(white))) {
      // Tag 532 takes a black and white pair for each of red, green and blue. With 8 bits, black
      // all 0 and white 250, 255, 255 in blue, green, red order, it becomes 0, 255, 0, 255, 0,
      // 250.
      const uint32_t v[6] = {black->ch[2], white->ch[2], black->ch[1], white->ch[1], black->ch[0], white->ch[0]};
      RavZTiffExifTag tag;
      Store(ifd0, tag, tag.SetLONG(532, v, 6));
    } else {
      ifd0->DeleteEveryTag(532);
    }
  }
  StoreResolution(ifd0, xResolution, yResolution);

  // A zero dimension turns the thumbnail off, and positive dimensions with data replace it. In
  // other cases, such as negative dimensions, the duplicate's own thumbnail settings stay.
  if (thumbnailWidth == 0 || thumbnailHeight == 0) {
    c.SetThumbnailFlag(false);
  } else if (thumbnailWidth > 0 && thumbnailHeight > 0 && thumbnail != nullptr && thumbnail->GetValidCount() > 0) {
    if (c.GetIFDCount() < 2) c.InsertIFD(RavZTiffExifIFD(), -1);
    c.SetThumbnailFlag(true);
    if (thumbnailIsJpeg) {
      c.SetJpegThumbnail(thumbnail, 72, 72);
    } else {
      c.SetRawThumbnail(thumbnail, thumbnailWidth, thumbnailHeight, 72, 72);
    }
  }
  // Fetched again because inserting IFD1 may have moved the IFDs in memory.
  ifd0 = c.ListAt(RAVZ_IFDLIST_MAIN, 0);
  if (colorKind == 2 && exifVersion > 0x0220) StoreAdobeWhitePoint(ifd0);

  if (photographic) {
    if (c.GetExifIFDCount() == 0 && c.InsertExifIFD(RavZTiffExifIFD(), -1) != 0) return nullptr;
    RavZTiffExifIFD* exif = c.ListAt(RAVZ_IFDLIST_EXIF, 0);
    for (uint16_t number : kPhotographicExifRemoved) exif->DeleteEveryTag(number);
    c.ClearInteropIFDs();
    uint8_t version[4];
    VersionCharacters(exifVersion, version);
    StoreUndefined(exif, 36864, version, 4);
    StoreUndefined(exif, 40960, reinterpret_cast<const uint8_t*>("0100"), 4);
    if (colorKind == 2) {
      // 65535 means uncalibrated: Exif has no code of its own for this colour space, so the
      // primaries and a gamma of 22/10 describe it.
      StoreShort(exif, 40961, 65535);
      if (exifVersion > 0x0220) StoreRationals(exif, 42240, {{22, 10}});
    } else {
      StoreShort(exif, 40961, colorKind == 3 ? 65535 : 1);
    }
  }
  c.ClearInteropIFDs();
  // These two steps follow all other tag changes, as a tag stored or removed later could move the
  // maker note after its position was checked. The unqualified MakerNotePosition() reads the
  // source object.
  c.DropStaleImagePointers();
  c.KeepMakerNoteInPlace(MakerNotePosition());

  // Measured after the maker note's fate is settled, since removing it shortens the structure. A
  // TIFF header alone takes 8 bytes, so a smaller result is a failure.
  const int64_t size = c.PrepareWrite();
  if (size < 8 || !c.SetStripOffsetsAfter(size, RAVZ_IFDLIST_MAIN, 0)) return nullptr;
  return copy.release();
}

// --- JPEG export ---------------------------------------------------------------------------------------------

RavZTiffExif* RavZTiffExif::CreateExportExifForJpeg(int32_t width, int32_t height, int32_t xResolution,
                                                    int32_t yResolution, int32_t thumbnailWidth,
                                                    int32_t thumbnailHeight, const RavZBufferINT8U* thumbnail,
                                                    bool thumbnailIsJpeg, bool withExif, int32_t colorKind,
                                                    int32_t yCbCrPositioning, int32_t exifVersion,
                                                    const RavZTagNumberList* keep) {
  std::unique_ptr<RavZTiffExif> copy(Dup());
  if (!copy) return nullptr;
  RavZTiffExif& c = *copy;
  c.RemoveEmptyTagsAndIFDs();
  if (width < 0) {
    width = GetImageWidth(0);
    if (width == RAVZ_EXIF_MISSING || width < 0) width = 0;
  }
  if (height < 0) {
    height = GetImageLength(0);
    if (height == RAVZ_EXIF_MISSING || height < 0) height = 0;
  }
  if (RavZTiffExifIFD* ifd0 = c.ListAt(RAVZ_IFDLIST_MAIN, 0)) {
    if (keep != nullptr) {
      c.KeepOnlyTags(*keep, 0);
    } else {
      for (int32_t number = 1; number <= 253; ++number) ifd0->DeleteEveryTag(static_cast<uint16_t>(number));
      for (uint16_t number : kJpegIFD0Removed) ifd0->DeleteEveryTag(number);
    }
    // Runs with a keep list as well, so DNG tags named in that list are still removed.
    c.RemoveDngTags(0);
  }
  if (RavZTiffExifIFD* ifd1 = c.ListAt(RAVZ_IFDLIST_MAIN, 1)) {
    ifd1->DeleteEveryTag(254);
    ifd1->DeleteEveryTag(330);
  }
  c.ClearSubIFDs();
  c.SetTiffMagic(42);
  c.SetTiffFile(false);
  if (c.GetIFDCount() == 0 && c.InsertIFD(RavZTiffExifIFD(), -1) != 0) return nullptr;
  RavZTiffExifIFD* ifd0 = c.ListAt(RAVZ_IFDLIST_MAIN, 0);
  if (ifd0->FindTagPointer(274) == nullptr) StoreShort(ifd0, 274, 1);
  // Make and Model are present in every result; a single blank stands in when the source has none.
  if (ifd0->FindTagPointer(271) == nullptr) StoreAscii(ifd0, 271, " ");
  if (ifd0->FindTagPointer(272) == nullptr) StoreAscii(ifd0, 272, " ");
  StoreResolution(ifd0, xResolution, yResolution);
  StoreShort(ifd0, 531, static_cast<uint16_t>(yCbCrPositioning));

  if (thumbnailWidth == 0 || thumbnailHeight == 0) {
    c.SetThumbnailFlag(false);
  } else if (thumbnailWidth > 0 && thumbnailHeight > 0 && thumbnail != nullptr && thumbnail->GetValidCount() > 0) {
    if (c.GetIFDCount() < 2) c.InsertIFD(RavZTiffExifIFD(), -1);
    c.SetThumbnailFlag(true);
    if (thumbnailIsJpeg) {
      c.SetJpegThumbnail(thumbnail, 72, 72);
    } else {
      c.SetRawThumbnail(thumbnail, thumbnailWidth, thumbnailHeight, 72, 72);
    }
  }
  ifd0 = c.ListAt(RAVZ_IFDLIST_MAIN, 0);
  if (colorKind == 2 && exifVersion > 0x0220) {
    StoreAdobeWhitePoint(ifd0);
    // Luma weights 0.299, 0.587 and 0.114 for converting between RGB and YCbCr, needed here
    // because JPEG data is normally stored as YCbCr.
    StoreRationals(ifd0, 529, {{299, 1000}, {587, 1000}, {114, 1000}});
  }

  // When withExif is false, an Exif IFD taken over from the source is left without these updates;
  // it is not removed.
  if (withExif) {
    if (c.GetExifIFDCount() == 0 && c.InsertExifIFD(RavZTiffExifIFD(), -1) != 0) return nullptr;
    RavZTiffExifIFD* exif = c.ListAt(RAVZ_IFDLIST_EXIF, 0);
    exif->DeleteEveryTag(41730);
    exif->DeleteEveryTag(42240);
    for (uint16_t number : {36867, 36868}) {
      // Capture dates from the source are kept; the current time fills in only the missing ones.
      if (exif->FindTagPointer(number) != nullptr) continue;
      RavZTiffExifTag tag;
      Store(exif, tag, tag.SetDateTimeNow(number));
    }
    uint8_t version[4];
    VersionCharacters(exifVersion, version);
    StoreUndefined(exif, 36864, version, 4);
    StoreUndefined(exif, 40960, reinterpret_cast<const uint8_t*>("0100"), 4);
    // The channel order Y, Cb, Cr, with 0 for no fourth channel.
    const uint8_t components[4] = {1, 2, 3, 0};
    StoreUndefined(exif, 37121, components, 4);
    StoreLong(exif, 40962, static_cast<uint32_t>(width));
    StoreLong(exif, 40963, static_cast<uint32_t>(height));
    const RavZTiffExifIFD* sourceInterop = ListAt(RAVZ_IFDLIST_INTEROP, 0);
    // Related image sizes are refreshed only when the source recorded one; the colour branches
    // below may still clear the whole interoperability IFD.
    if (sourceInterop != nullptr && sourceInterop->FindTagPointer(4097) != nullptr) {
      if (RavZTiffExifIFD* interop = c.ListAt(RAVZ_IFDLIST_INTEROP, 0)) {
        StoreShort(interop, 4097, static_cast<uint16_t>(width));
        StoreShort(interop, 4098, static_cast<uint16_t>(height));
      }
    }
    // Creates the interoperability IFD when needed. If that fails the index is left out and the
    // export goes on.
    auto interopIndex = [&c](const char* index) {
      if (c.GetInteropIFDCount() == 0 && c.InsertInteropIFD(RavZTiffExifIFD(), -1) != 0) return;
      RavZTiffExifIFD* interop = c.ListAt(RAVZ_IFDLIST_INTEROP, 0);
      StoreAscii(interop, 1, index);
      StoreUndefined(interop, 2, reinterpret_cast<const uint8_t*>("0100"), 4);
    };
    if (colorKind == 2) {
      StoreShort(exif, 40961, 65535);
      if (exifVersion <= 0x0220) {
        c.ClearInteropIFDs();
      } else {
        StoreRationals(exif, 42240, {{22, 10}});
        interopIndex("R03");
      }
    } else if (colorKind == 3) {
      StoreShort(exif, 40961, 65535);
      c.ClearInteropIFDs();
    } else {
      StoreShort(exif, 40961, 1);
      interopIndex("R98");
    }
  }
  c.DropStaleImagePointers();
  // Last for the same reason as in the TIFF export. No strip offsets follow, since the image lies
  // in the JPEG stream outside this structure.
  c.KeepMakerNoteInPlace(MakerNotePosition());
  return copy.release();
}

// --- Multi-Picture index ------------------------------------------------------------------------------------

int16_t RavZTiffExif::MakeMPFIndex(int32_t mode, uint32_t size1, uint32_t size2, uint32_t offset2) {
  // Checked before anything is cleared, so an invalid mode leaves the object as it was. Later
  // failures return with the IFDs already gone.
  if (mode < 0 || mode > 2) return -1;
  ClearAllIFDs();
  RavZTiffExifIFD ifd;
  int16_t st = StoreUndefined(&ifd, 45056, reinterpret_cast<const uint8_t*>("0100"), 4);
  if (st != 0) return st;
  // Modes 1 and 2 build the same two-image index; size2 and offset2 are ignored in mode 0.
  const uint32_t images = mode == 0 ? 1 : 2;
  st = StoreLong(&ifd, 45057, images);
  if (st != 0) return st;
  // Each entry: attribute, size, offset (32 bits each), two 16-bit
  // dependent image numbers, in the structure's byte order.
  uint8_t entries[32] = {};
  auto entry = [this](uint8_t* e, uint32_t attribute, uint32_t size, uint32_t offset, uint16_t d1, uint16_t d2) {
    // UNDEFINED bytes are not swapped when a TIFF structure is written, so the byte order is fixed
    // here and m_bigEndian must already be final. A size of 0x1234 becomes 00 00 12 34 in
    // big-endian order.
    WriteUInt32(e, attribute, m_bigEndian);
    WriteUInt32(e + 4, size, m_bigEndian);
    WriteUInt32(e + 8, offset, m_bigEndian);
    WriteUInt16(e + 12, d1, m_bigEndian);
    WriteUInt16(e + 14, d2, m_bigEndian);
  };
  if (mode == 0) {
    entry(entries, 0x20030000u, size1, 0, 0, 0);
  } else {
    // The first image names image 2 as its dependent, counted from 1, and its offset is 0 as the
    // Multi-Picture format requires for the first image.
    entry(entries, 0xA0030000u, size1, 0, 2, 0);
    entry(entries + 16, 0x40010002u, size2, offset2, 0, 0);
  }
  // Stores 16 bytes for one image or 32 for two, so the unused half of the array is not written in
  // mode 0.
  st = StoreUndefined(&ifd, 45058, entries, static_cast<int32_t>(16 * images));
  if (st != 0) return st;
  return InsertIFD(ifd, 0);
}
