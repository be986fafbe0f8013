/*
 * Assembles small raw camera files around sensor data the caller supplies. The TIFF-based builders
 * fill a RavTestTiffBuilder with directories and tags; the Canon heap form goes through
 * rav_test::CanonHeap and CiffFile instead. The Nikon path is layered: RavTestNikonFile makes a
 * decode record, and RavTestNefFile wraps it in a maker note inside the EXIF directory. An offset
 * pointer may be null; otherwise it receives the position of the raw data, asked of the builder
 * only after the file is built.
 */
#include "support/RavTestRawContainers.h"

#include "support/maker_note_values.h"

#include "support/RavTestTiffBuilder.h"

namespace {

// The EXIF CFAPattern (41730): repeat 2 x 2 as two shorts in the file's
// byte order, then the four colours.
std::vector<uint8_t> ExifCfaPattern(RavZByteOrder order, const std::vector<uint8_t>& cfa) {
  std::vector<uint8_t> v = order == RavZByteOrder::Big ? std::vector<uint8_t>{0, 2, 0, 2}
                                                       : std::vector<uint8_t>{2, 0, 2, 0};
  v.insert(v.end(), cfa.begin(), cfa.end());
  return v;
}

}  // namespace

std::vector<uint8_t> RavTestRawTiff(RavZByteOrder order, int w, int h, uint16_t compression, uint16_t photometric,
                                    const std::string& make, const std::string& model,
                                    const std::vector<uint8_t>& stream, uint64_t* stripOffset) {
  RavTestTiffBuilder b(order);
  const auto ifd = b.addIfd();
  b.setLongs(ifd, 256, {static_cast<uint32_t>(w)});
  b.setLongs(ifd, 257, {static_cast<uint32_t>(h)});
  b.setShorts(ifd, 258, {12});
  b.setShorts(ifd, 259, {compression});
  b.setShorts(ifd, 262, {photometric});
  b.setAscii(ifd, 271, make);
  b.setAscii(ifd, 272, model);
  b.setShorts(ifd, 277, {1});
  b.setLongs(ifd, 278, {static_cast<uint32_t>(h)});
  b.setShorts(ifd, 33421, {2, 2});
  // Colour codes are 0 red, 1 green, 2 blue: red and green on the first row, green and blue on the
  // second.
  b.setBytes(ifd, 33422, {0, 1, 1, 2});
  b.setStrips(ifd, {stream});
  std::vector<uint8_t> file = b.build();
  if (stripOffset) *stripOffset = b.stripOffset(ifd, 0);
  return file;
}

std::vector<uint8_t> RavTestCanonHeapFile(const std::vector<uint8_t>& raw, int32_t table, int w, int h,
                                          const std::string& model, const rav_test::CanonValues* values) {
  rav_test::CanonValues v = values ? *values : rav_test::CanonValues{};
  // The table argument counts only when the caller's values bring no decoder table of their own.
  // The default goes into the copy v, so the caller's values stay as they were.
  if (!v.ciffDecoderTable) v.ciffDecoderTable = rav_test::Le32s({static_cast<uint32_t>(table), 0, 514, 0});
  rav_test::CiffHeap heap = rav_test::CanonHeap(raw, w, h, model, v);
  heap.setMinimumSize(0x4000);
  return rav_test::CiffFile(heap);
}

// The record is big-endian: two marker bytes, four zero words, the point count at byte 10, the
// points from byte 12, then zeros up to the split row. For 257 points the points end at byte 526,
// 36 zeros follow and the record is 564 bytes long. The split is written when lossy is false too.
std::vector<uint8_t> RavTestNikonDecodeRecord(bool lossy, const std::vector<uint16_t>& points, int split) {
  std::vector<uint8_t> record = {static_cast<uint8_t>(lossy ? 0x44 : 0x46), static_cast<uint8_t>(lossy ? 0x20 : 0x30)};
  const auto put16 = [&](uint32_t v) {
    record.push_back(static_cast<uint8_t>(v >> 8));
    record.push_back(static_cast<uint8_t>(v));
  };
  for (int i = 0; i < 4; ++i) put16(0);
  put16(static_cast<uint32_t>(points.size()));
  for (uint16_t p : points) put16(p);
  // The split row at byte 2 n + 48 (562 for the 257 points of a camera's
  // record).
  record.resize(2 * points.size() + 48, 0);
  put16(static_cast<uint32_t>(split));
  return record;
}

// The raw picture's tags go into a sub-IFD under tag 330, while IFD 0 names the camera and leads
// to the EXIF directory. An empty decodeRecord leaves the maker note out altogether.
std::vector<uint8_t> RavTestNefFile(const RavTestNefOptions& o, uint64_t* stripOffset) {
  std::vector<uint8_t> makerNote;
  if (!o.decodeRecord.empty()) {
    // The note is a TIFF of its own, big-endian whatever o.order says, and is built first so that
    // it can be embedded as finished bytes.
    RavTestTiffBuilder note(RavZByteOrder::Big);
    note.setBytes(note.addIfd(), 0x96, o.decodeRecord, RavTestTiffType::Undefined);
    const std::vector<uint8_t> noteTiff = note.build();
    // Ten bytes stand before the embedded TIFF header; offsets within the note count from that
    // header, not from the start of the file.
    makerNote = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    makerNote.insert(makerNote.end(), noteTiff.begin(), noteTiff.end());
  }
  RavTestTiffBuilder b(o.order);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "NIKON CORPORATION");
  if (o.orientation) b.setShorts(ifd0, 274, {o.orientation});
  b.setAscii(ifd0, 272, o.model);
  const auto raw = b.addSubIfd(ifd0, 330);
  b.setLongs(raw, 254, {0});
  b.setLongs(raw, 256, {static_cast<uint32_t>(o.width)});
  b.setLongs(raw, 257, {static_cast<uint32_t>(o.height)});
  b.setShorts(raw, 258, {static_cast<uint16_t>(o.bits)});
  b.setShorts(raw, 259, {o.compression});
  b.setShorts(raw, 262, {32803});
  b.setShorts(raw, 277, {1});
  // Zero means the full height. The data is handed over as one strip whatever value is written
  // here.
  b.setLongs(raw, 278, {o.rowsPerStrip ? o.rowsPerStrip : static_cast<uint32_t>(o.height)});
  b.setShorts(raw, 33421, {2, 2});
  b.setBytes(raw, 33422, o.cfa);
  b.setStrips(raw, {o.data});
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setShorts(exif, 34855, {o.iso});
  // Written from the same o.cfa as tag 33422, so the two descriptions of the mosaic agree.
  b.setBytes(exif, 41730, ExifCfaPattern(o.order, o.cfa), RavTestTiffType::Undefined);
  if (!makerNote.empty()) b.setBytes(exif, 0x927C, makerNote, RavTestTiffType::Undefined);
  std::vector<uint8_t> file = b.build();
  if (stripOffset) *stripOffset = b.stripOffset(raw, 0);
  return file;
}

// Options not set here, such as byte order, model, compression and colour pattern, keep the
// defaults of RavTestNefOptions.
std::vector<uint8_t> RavTestNikonFile(const std::vector<uint8_t>& stream, int w, int h, int bits, bool lossy,
                                      const std::vector<uint16_t>& points, int split, uint64_t* stripOffset) {
  RavTestNefOptions o;
  o.width = w;
  o.height = h;
  o.bits = bits;
  o.data = stream;
  o.decodeRecord = RavTestNikonDecodeRecord(lossy, points, split);
  return RavTestNefFile(o, stripOffset);
}

std::vector<uint8_t> RavTestArwFile(const RavTestArwOptions& o, uint64_t* stripOffset) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "SONY");
  if (o.orientation) b.setShorts(ifd0, 274, {o.orientation});
  b.setAscii(ifd0, 272, o.model);
  const auto raw = b.addSubIfd(ifd0, 330);
  b.setLongs(raw, 254, {0});
  b.setLongs(raw, 256, {static_cast<uint32_t>(o.width)});
  b.setLongs(raw, 257, {static_cast<uint32_t>(o.height)});
  b.setShorts(raw, 258, {static_cast<uint16_t>(o.bits)});
  b.setShorts(raw, 259, {o.compression});
  b.setShorts(raw, 262, {32803});
  b.setShorts(raw, 277, {1});
  b.setLongs(raw, 278, {static_cast<uint32_t>(o.height)});
  // A negative coding leaves the tag out; 0 is a value and is written.
  if (o.coding >= 0) b.setShorts(raw, 0x7000, {static_cast<uint16_t>(o.coding)});
  // Eight values fill the two tags, four each; with another count neither tag is written.
  if (o.toneCurve.size() == 8) {
    b.setShorts(raw, 0x7010, {o.toneCurve[0], o.toneCurve[1], o.toneCurve[2], o.toneCurve[3]});
    b.setShorts(raw, 0x7011, {o.toneCurve[4], o.toneCurve[5], o.toneCurve[6], o.toneCurve[7]});
  }
  b.setShorts(raw, 33421, {2, 2});
  b.setBytes(raw, 33422, {0, 1, 1, 2});
  b.setStrips(raw, {o.data});
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setShorts(exif, 34855, {o.iso});
  std::vector<uint8_t> file = rav_test::BuildSonyFile(b, ifd0, exif, o.sony);
  if (stripOffset) *stripOffset = b.stripOffset(raw, 0);
  return file;
}

// Unlike in RavTestArwFile, IFD 0 itself describes the raw picture, as uncompressed 16-bit
// samples, so the strip offset is asked for ifd0. The rowsPerStrip value is written as given and
// does not divide the data, which goes in as one strip.
std::vector<uint8_t> RavTestSr2File(int width, int height, const std::vector<uint8_t>& data, uint32_t rowsPerStrip,
                                    uint64_t* stripOffset, const rav_test::SonyValues& sony) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setLongs(ifd0, 256, {static_cast<uint32_t>(width)});
  b.setLongs(ifd0, 257, {static_cast<uint32_t>(height)});
  b.setShorts(ifd0, 258, {16});
  b.setShorts(ifd0, 259, {1});
  b.setShorts(ifd0, 262, {32803});
  b.setAscii(ifd0, 271, "SONY");
  b.setAscii(ifd0, 272, "DSC-R1");
  b.setShorts(ifd0, 277, {1});
  b.setLongs(ifd0, 278, {rowsPerStrip});
  b.setStrips(ifd0, {data});
  const auto exif = b.addSubIfd(ifd0, 34665);
  std::vector<uint8_t> file = rav_test::BuildSonyFile(b, ifd0, exif, sony);
  if (stripOffset) *stripOffset = b.stripOffset(ifd0, 0);
  return file;
}

// The order of the addIfd calls gives the directories their places, and the raw frame goes into
// the fourth, ifd3. That directory gets no width or height; the sizes are in IFD 0 and in EXIF
// tags 40962 and 40963.
std::vector<uint8_t> RavTestCr2File(const RavTestCr2Options& o, uint64_t* frameOffset) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  // The CR signature and version 2.0 tell a CR2 from an ordinary little-endian TIFF.
  b.setHeaderExtra({'C', 'R', 2, 0, 0, 0, 0, 0});
  const auto ifd0 = b.addIfd();
  b.setLongs(ifd0, 256, {static_cast<uint32_t>(o.width)});
  b.setLongs(ifd0, 257, {static_cast<uint32_t>(o.height)});
  if (o.orientation) b.setShorts(ifd0, 274, {o.orientation});
  b.setAscii(ifd0, 271, "Canon");
  b.setAscii(ifd0, 272, o.model);
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setShorts(exif, 34855, {o.iso});
  b.setLongs(exif, 40962, {static_cast<uint32_t>(o.width)});
  b.setLongs(exif, 40963, {static_cast<uint32_t>(o.height)});
  // IFD 1 of a JPEG thumbnail (without its picture), IFD 2 a small RGB
  // picture, as the camera's.
  const auto ifd1 = b.addIfd();
  b.setShorts(ifd1, 259, {6});
  const auto ifd2 = b.addIfd();
  b.setLongs(ifd2, 256, {8});
  b.setLongs(ifd2, 257, {4});
  b.setShorts(ifd2, 258, {8, 8, 8});
  b.setShorts(ifd2, 259, {1});
  b.setShorts(ifd2, 262, {2});
  b.setShorts(ifd2, 277, {3});
  b.setLongs(ifd2, 278, {4});
  b.setStrips(ifd2, {std::vector<uint8_t>(8 * 4 * 3, 0x40)});
  const auto ifd3 = b.addIfd();
  b.setShorts(ifd3, 259, {6});
  // The slice tag is written for exactly three values and left out otherwise.
  if (o.slices.size() == 3) b.setShorts(ifd3, 50752, o.slices);
  if (o.sRawType > 0) b.setShorts(ifd3, 50885, {static_cast<uint16_t>(o.sRawType)});
  b.setStrips(ifd3, {o.frame});
  std::vector<uint8_t> file = b.build();
  if (frameOffset) *frameOffset = b.stripOffset(ifd3, 0);
  return file;
}

// No tag set here points at the frame: it goes in as a loose blob, and frameOffset is how the
// caller learns where it lies. The second directory gets just a bit depth of 16.
std::vector<uint8_t> RavTestCanonRawTiffFile(int width, int height, const std::vector<uint8_t>& frame,
                                             uint64_t* frameOffset, uint16_t orientation) {
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  b.setLongs(ifd0, 256, {static_cast<uint32_t>(width)});
  b.setLongs(ifd0, 257, {static_cast<uint32_t>(height)});
  if (orientation) b.setShorts(ifd0, 274, {orientation});
  b.setAscii(ifd0, 271, "Canon");
  b.setAscii(ifd0, 272, "Canon EOS-1D");
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setLongs(exif, 40962, {static_cast<uint32_t>(width)});
  b.setLongs(exif, 40963, {static_cast<uint32_t>(height)});
  const auto ifd1 = b.addIfd();
  b.setShorts(ifd1, 258, {16});
  const auto blob = b.addBlob(frame);
  std::vector<uint8_t> file = b.build();
  if (frameOffset) *frameOffset = b.blobOffset(blob);
  return file;
}
