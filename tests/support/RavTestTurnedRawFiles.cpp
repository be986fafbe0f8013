/*
 * Makes small raw files in many camera formats, each stating a requested turn of the picture in
 * the place where its format keeps it. The makers take an EXIF orientation code and return the
 * file's bytes; many write the code to IFD 0's tag 274, while others turn it into degrees, a
 * maker's code or a pair of angles. RavTestTurnedInputs() ties the makers to file names, type
 * numbers and remarks on the peers. Where a file has to state the place of its own data, it is
 * first laid out to learn that offset and then written with it.
 */
#include "support/RavTestTurnedRawFiles.h"

#include <functional>

#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTiffBuilder.h"
#include "support/dng_builder.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/maker_note_builder.h"
#include "support/maker_note_builder_second.h"
#include "support/maker_note_values.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ifd = RavTestTiffBuilder::IfdId;

// The width has to be even: the two-component lossless frames are coded as kW / 2 = 32 columns of
// two samples each.
constexpr int kW = 64, kH = 32;

// Clockwise turn that brings the picture upright. Codes other than 6, 3 and 8, the mirrored ones
// and 0 included, count as no turn.
int32_t DegreesOf(uint16_t orientation) {
  switch (orientation) {
    case 6: return 90;
    case 3: return 180;
    case 8: return 270;
    default: return 0;
  }
}

// A TIFF of one CFA strip: Make, Model and IFD 0's orientation (none when
// 0), the data in
// IFD 0 or in SubIFD `dataIfd` of `subIfds`; extra adds the maker's tags.
struct CfaTiff {
  RavZByteOrder order = RavZByteOrder::Little;
  std::string make, model;
  int width = kW, height = kH, bits = 12, compression = 1;
  // With subIfds 0 the data goes to IFD 0. Otherwise dataIfd counts from 0 and has to be below
  // subIfds, or no sub-IFD matches and the data stays in IFD 0.
  int subIfds = 0, dataIfd = 0;
  // The strip's bytes, already packed or coded to agree with bits and compression; BuildCfaTiff()
  // does not convert them.
  Bytes data;
  std::function<void(RavTestTiffBuilder&, Ifd ifd0)> extra;
};
Bytes BuildCfaTiff(const CfaTiff& s, uint16_t orientation) {
  RavTestTiffBuilder b(s.order);
  const Ifd ifd0 = b.addIfd();
  if (!s.make.empty()) b.setAscii(ifd0, 271, s.make);
  if (!s.model.empty()) b.setAscii(ifd0, 272, s.model);
  if (orientation != 0) b.setShorts(ifd0, 274, {orientation});
  Ifd target = ifd0;
  // Every sub-IFD gets a size, but only the chosen one gets the remaining tags and the strip. The
  // order of creation is the order of the offsets in tag 330.
  for (int k = 0; k < s.subIfds; ++k) {
    const Ifd sub = b.addSubIfd(ifd0, 330);
    b.setLongs(sub, 256, {static_cast<uint32_t>(s.width)});
    b.setLongs(sub, 257, {static_cast<uint32_t>(s.height)});
    if (k == s.dataIfd) target = sub;
  }
  // Needed when the target is IFD 0; for a sub-IFD this sets the same two values again.
  b.setLongs(target, 256, {static_cast<uint32_t>(s.width)});
  b.setLongs(target, 257, {static_cast<uint32_t>(s.height)});
  b.setShorts(target, 258, {static_cast<uint16_t>(s.bits)});
  b.setShorts(target, 259, {static_cast<uint16_t>(s.compression)});
  b.setShorts(target, 262, {32803});
  b.setShorts(target, 277, {1});
  b.setLongs(target, 278, {static_cast<uint32_t>(s.height)});
  b.setShorts(target, 33421, {2, 2});
  // Read over the 2 x 2 cell this is red, green in the first row and green, blue in the second.
  b.setBytes(target, 33422, {0, 1, 1, 2});
  // Runs after the common tags, so it can replace any of them, but before the strip is set.
  if (s.extra) s.extra(b, ifd0);
  b.setStrips(target, {s.data});
  return b.build();
}

Bytes Crw(uint16_t orientation) {
  rav_test::CanonValues heap;
  heap.modelId = 0x1234567;
  heap.shotInfo = std::vector<uint16_t>(8, 0);
  // This format stores degrees instead of the EXIF code: 6 becomes 90 and 8 becomes 270.
  heap.ciffRotation = DegreesOf(orientation);
  return RavTestCanonHeapFile(rav_test::EncodeCanon(RavTestNoisyImage(kW, kH, 10, 31), kW, kH, 1, false, 514), 1, kW,
                              kH, "Canon EOS D30", &heap);
}

Bytes Cr2(uint16_t orientation) {
  rav_test::LosslessJpegOptions lj;
  lj.components = 2;
  lj.precision = 14;
  RavTestCr2Options cr2;
  cr2.width = kW;
  cr2.height = kH;
  // Two components of 32 columns make up the 64 samples of a row.
  cr2.frame = rav_test::EncodeLosslessJpeg(RavTestNoisyImage(kW, kH, 14, 33).data(), kW / 2, kH, lj);
  cr2.orientation = orientation;
  rav_test::CanonValues note;
  note.modelId = 0x80000218;
  note.shotInfo = std::vector<uint16_t>(8, 0);
  return rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), note);
}

// A one-slice lossless frame, the note's image type (by which a TIFF is
// taken for Canon's), sensor record and the frame's offset (tag 129).
Bytes CanonRawTiff(uint16_t orientation) {
  rav_test::LosslessJpegOptions lj;
  lj.components = 2;
  lj.precision = 12;
  const Bytes frame = rav_test::EncodeLosslessJpeg(RavTestNoisyImage(kW, kH, 12, 49).data(), kW / 2, kH, lj);
  uint64_t at = 0;
  // The file is built without the note first, because the note has to carry the frame's offset,
  // which this call hands back in `at`. Adding the note afterwards must leave the frame where it
  // is.
  const Bytes plain = RavTestCanonRawTiffFile(kW, kH, frame, &at, orientation);
  rav_test::CanonValues v;
  v.modelId = 0x80000001;
  v.imageType = "Canon EOS-1D";
  v.tag129 = static_cast<int32_t>(at);
  v.shotInfo = std::vector<uint16_t>(8, 0);
  // kW - 3 and kH - 3 are 61 and 29, the last column and row of an area that leaves out two pixels
  // at each edge.
  v.sensorInfo = std::vector<uint16_t>{kW, kH, 0, 0, 2, 2, kW - 3, kH - 3, 0, 0, 0, 0, 0, 0, 0, 0};
  return rav_test::WithCanonNote(plain, v);
}

Bytes Nef(uint16_t orientation) {
  RavTestNefOptions o;
  o.width = kW;
  o.height = kH;
  o.compression = 1;
  // The samples have 12 bits but each fills a 16-bit big-endian word.
  o.data = rav_test::PackWords(RavTestNoisyImage(kW, kH, 12, 32), true);
  o.orientation = orientation;
  return rav_test::WithNikonNote(RavTestNefFile(o, nullptr), rav_test::NikonKind(0));
}

Bytes Arw(uint16_t orientation) {
  RavTestArwOptions o;
  o.sony = rav_test::SonyModel(262);  // the DSLR-A700's id
  o.width = kW;
  o.height = kH;
  o.data = rav_test::PackTwelve(RavTestNoisyImage(kW, kH, 12, 34), kW, kH, false);
  o.orientation = orientation;
  return RavTestArwFile(o, nullptr);
}

// The older Olympus note; the strip longer than the rows, which both
// peers read as the plain packing.
Bytes Orf(uint16_t orientation) {
  rav_test::MakerFile file("OLYMPUS OPTICAL CO.,LTD", "E-1");
  RavTestTiffBuilder& t = file.tiff();
  const Ifd ifd0 = file.ifd0();
  t.setLongs(ifd0, 256, {kW});
  t.setLongs(ifd0, 257, {kH});
  t.setShorts(ifd0, 258, {12});
  t.setShorts(ifd0, 259, {1});
  t.setShorts(ifd0, 262, {32803});
  t.setShorts(ifd0, 274, {orientation});
  t.setShorts(ifd0, 277, {1});
  t.setLongs(ifd0, 278, {kH});
  t.setShorts(ifd0, 33421, {2, 2});
  t.setBytes(ifd0, 33422, {0, 1, 1, 2});
  Bytes strip = rav_test::PackTwelve(RavTestNoisyImage(kW, kH, 12, 35), kW, kH, true);
  // 96 bytes are the length of one more 12-bit row (64 x 12 / 8).
  strip.resize(strip.size() + 96, 0);
  t.setStrips(ifd0, {strip});
  file.setNote(rav_test::MakerNote::OlympusOld(RavZByteOrder::Little));
  Bytes bytes = file.build();
  // Replaces the TIFF number 42 by the letters of the ORF signature. This has to be done on the
  // finished bytes, since the builder writes 42 on each build.
  bytes[2] = 'R';
  bytes[3] = 'O';
  return bytes;
}

// The rotation is the 16-bit value 70 of the note's later camera settings
// (tag 4): 72 level, 76 turned 90 degrees, 82 turned 270.  A camera has no
// code for 180 degrees: that file stays upright.  The settings are bytes of
// big-endian values, as the cameras write them, and SHORTs for the turns of
// 180 and 270 degrees.  The TTW structure's tag 274, which is not the
// picture's orientation, says another turn each time.
Bytes Mrw(uint16_t orientation) {
  rav_test::MakerFile ttw("KONICA MINOLTA", "DYNAX 7D", RavZByteOrder::Big);
  // Differs from the expected turn in every case: 6 and 8 are swapped and 1 gets 3. A request for
  // 3 gets 3 as well, which is still wrong there because that file counts as upright.
  const uint16_t other = orientation == 6 ? 8 : orientation == 8 ? 6 : 3;
  ttw.tiff().setShorts(ttw.ifd0(), 274, {other});
  rav_test::MakerNote note = rav_test::MakerNote::Minolta(RavZByteOrder::Big);
  std::vector<uint16_t> settings(100, 0);
  settings[70] = orientation == 6 ? 76 : orientation == 8 ? 82 : 72;
  // Both forms put value 70 at byte 140 of the tag's data, as the note is big-endian too; they
  // differ in type and count, 200 bytes against 100 SHORTs.
  if (orientation == 1 || orientation == 6) {
    note.ifd.setBytes(4, rav_test::PackWords(settings, true));
  } else {
    note.ifd.setShorts(4, settings);
  }
  ttw.setNote(note);
  rav_test::MrwOptions o;
  o.sensorWidth = kW;
  o.sensorHeight = kH;
  // The image is smaller than the sensor, 56 x 28 out of 64 x 32.
  o.imageWidth = kW - 8;
  o.imageHeight = kH - 4;
  o.ttw = ttw.build();
  o.raw = rav_test::PackTwelve(RavTestNoisyImage(kW, kH, 12, 36), kW, kH, true);
  return rav_test::MrwFile(o);
}

// A plane of 16-bit little-endian samples; the orientation in the embedded
// JPEG's EXIF.  dcraw refuses a RAF shorter than about 64 KiB: padded.
Bytes Raf(uint16_t orientation) {
  rav_test::MakerNote note = rav_test::FujiNote();
  note.ifd.setShorts(0x1000, {0});
  rav_test::MakerFile jpeg("FUJIFILM", "FinePix S5200");
  // The turn goes into the JPEG's own IFD 0; nothing in the directory or the plane below depends
  // on it.
  jpeg.tiff().setShorts(jpeg.ifd0(), 274, {orientation});
  jpeg.setNote(note);
  rav_test::RafOptions o;
  o.jpeg = jpeg.buildJpeg();
  // Pairs are given height first: 32, 64 for the whole plane, then a start of 2, 2 and a size of
  // 28, 60, which leaves 2 pixels at each edge.
  o.directory = rav_test::RafDirectory({{0x100, rav_test::Be16s({kH, kW})},
                                        {0x110, rav_test::Be16s({2, 2})},
                                        {0x111, rav_test::Be16s({kH - 4, kW - 4})},
                                        {0x2ff0, rav_test::Be16s({200, 300, 200, 400})}});
  o.plane = rav_test::PackWords(RavTestNoisyImage(kW, kH, 14, 37), false);
  Bytes bytes = rav_test::RafFile(o);
  // The plane has only 4096 bytes, so most of the 69632 are zeros. They are added at the end and
  // move nothing that an offset points to.
  bytes.resize(68 * 1024, 0);
  return bytes;
}

// 16-bit pixels of three layers, the header's rotation in degrees, the
// active area 2 pixels in from every edge.
Bytes X3f(uint16_t orientation) {
  const int w = 48, h = 24;
  rav_test::X3FOptions o;
  o.columns = w;
  o.rows = h;
  o.rotation = static_cast<uint32_t>(DegreesOf(orientation));
  o.properties = {{"CAMMODEL", "SIGMA DP1"}};
  rav_test::X3FImage image;
  image.columns = w;
  image.rows = h;
  // Three samples of 2 bytes per pixel, so a row of 48 pixels takes 288 bytes.
  image.rowSize = w * 6;
  // The noise is made three times as wide as the image, one value for each layer of each pixel.
  image.data = rav_test::PackWords(RavTestNoisyImage(w * 3, h, 12, 38), false);
  o.images = {image};
  o.hasCamf = true;
  for (const char* name : {"RawSaturationLevel", "SaturationLevel"}) {
    const Bytes entry = rav_test::CamfEntry(name, 6, {3}, {3000, 3000, 3000});
    // Entries are joined end to end in one block; the active area below is added the same way.
    o.camf.block.insert(o.camf.block.end(), entry.begin(), entry.end());
  }
  const Bytes area = rav_test::CamfEntry("ActiveImageArea", 6, {4}, {2, 2, w - 2, h - 2});
  o.camf.block.insert(o.camf.block.end(), area.begin(), area.end());
  return rav_test::X3FFile(o);
}

// Kodak's block code in SubIFD 1 (the area 8 pixels in from every edge).
Bytes Dcr(uint16_t orientation) {
  CfaTiff s;
  s.make = "EASTMAN KODAK COMPANY";
  s.model = "DCS720X";
  s.compression = 65000;
  s.subIfds = 2;
  // SubIFD 0 has only a width and a height, so a reader has to go on to the second one to find the
  // strip.
  s.dataIfd = 1;
  s.data = rav_test::EncodeKodakCFA(RavTestNoisyImage(kW, kH, 12, 39), kW, kH);
  return BuildCfaTiff(s, orientation);
}

// 12-bit rows in SubIFD 0 of three, a bare note.
Bytes Mef(uint16_t orientation) {
  CfaTiff s;
  s.make = "Mamiya-OP Co.,Ltd.";
  s.model = "ZD";
  // dataIfd stays 0, so the first of the three holds the data and the other two carry just a size.
  s.subIfds = 3;
  s.data = rav_test::PackTwelve(RavTestNoisyImage(kW, kH, 12, 41), kW, kH, true);
  return rav_test::WithMakerNote(BuildCfaTiff(s, orientation), rav_test::BareNote(RavZByteOrder::Little));
}

// Ten-in-16 groups in SubIFD 0, the Epson note's image size.
Bytes Erf(uint16_t orientation) {
  CfaTiff s;
  s.order = RavZByteOrder::Big;
  s.make = "SEIKO EPSON CORP.";
  s.model = "R-D1";
  s.compression = 32769;
  s.subIfds = 1;
  s.data = rav_test::PackTenIn16(RavTestNoisyImage(kW, kH, 12, 42), kW, kH);
  rav_test::MakerNote note = rav_test::EpsonNote(RavZByteOrder::Big);
  // The note repeats the size of the strip's image, so these two have to change along with kW and
  // kH.
  note.ifd.setLongs(523, {kW});
  note.ifd.setLongs(524, {kH});
  return rav_test::WithMakerNote(BuildCfaTiff(s, orientation), note);
}

// 16-bit big-endian words in IFD 0, the Sony note and private data.
Bytes Sr2(uint16_t orientation) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const Ifd ifd0 = b.addIfd();
  b.setLongs(ifd0, 256, {kW});
  b.setLongs(ifd0, 257, {kH});
  b.setShorts(ifd0, 258, {16});
  b.setShorts(ifd0, 259, {1});
  b.setShorts(ifd0, 262, {32803});
  b.setAscii(ifd0, 271, "SONY");
  b.setAscii(ifd0, 272, "DSC-R1");
  b.setShorts(ifd0, 274, {orientation});
  b.setShorts(ifd0, 277, {1});
  b.setLongs(ifd0, 278, {kH});
  b.setStrips(ifd0, {rav_test::PackWords(RavTestNoisyImage(kW, kH, 14, 43), true)});
  const Ifd exif = b.addSubIfd(ifd0, 34665);
  // Takes the builder and the two IFD ids instead of finished bytes, so the EXIF IFD has to be
  // there before the call.
  return rav_test::BuildSonyFile(b, ifd0, exif, {});
}

// The Phase One block as the MakerNote of a one-pixel TIFF, before the coded
// rows, their offset table and the black table; the camera's orientation is
// the block's tag 256 (0 level, 1 turned 90 degrees, 2 turned 270, 3 turned
// 180), IFD 0's tag 274 stays 1.
Bytes PhaseOne(uint16_t orientation) {
  const int w = 40, h = 24;
  const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 14, 44);
  CfaTiff s;
  s.width = s.height = 1;
  s.bits = 16;
  // Two bytes are the single 16-bit sample of the 1 x 1 carrier picture; the real image follows
  // behind the TIFF.
  s.data = {0, 0};
  const Bytes base = BuildCfaTiff(s, 1);
  const int32_t code = orientation == 6 ? 1 : orientation == 8 ? 2 : orientation == 3 ? 3 : 0;
  // Makes the same note for any three offsets. The tags and their number do not change with the
  // values, which lets a build with zeros stand for the size of the final one.
  auto note = [&](uint32_t data, uint32_t rowTable, uint32_t blackTable) {
    return rav_test::PhaseOneNote(rav_test::PhaseOneBlock(
        {rav_test::PhaseOneInt(256, code, false), rav_test::PhaseOneInt(264, w, false),
         rav_test::PhaseOneInt(265, h, false), rav_test::PhaseOneInt(266, 0, false),
         rav_test::PhaseOneInt(267, 0, false), rav_test::PhaseOneInt(268, w, false),
         rav_test::PhaseOneInt(269, h, false), rav_test::PhaseOneInt(271, static_cast<int32_t>(data), false),
         rav_test::PhaseOneInt(540, static_cast<int32_t>(rowTable), false), rav_test::PhaseOneInt(546, 3, false),
         rav_test::PhaseOneInt(547, static_cast<int32_t>(blackTable), false), rav_test::PhaseOneText(0x410, "P21")},
        false));
  };
  // A first build places the block, the last writes its offsets.
  Bytes file = rav_test::WithMakerNote(base, note(0, 0, 0));
  const uint32_t blockAt = static_cast<uint32_t>(rav_test::LastMakerNoteAt());
  // The coded rows start right behind the first build, so its size is the data's offset in the
  // file.
  const uint32_t dataAt = static_cast<uint32_t>(file.size());
  std::vector<uint32_t> rowOffsets;
  for (int y = 0; y < h; ++y) {
    // Row offsets count from the first row, not from the file's or the block's start; the first
    // one is 0.
    rowOffsets.push_back(static_cast<uint32_t>(file.size() - dataAt));
    const Bytes row = rav_test::EncodePhaseOneRow(image.data() + static_cast<size_t>(y) * w, w, false);
    file.insert(file.end(), row.begin(), row.end());
  }
  const uint32_t rowTable = static_cast<uint32_t>(file.size());
  for (uint32_t o : rowOffsets)
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(o >> (8 * i)));
  const uint32_t blackTable = static_cast<uint32_t>(file.size());
  for (int y = 0; y < h; ++y)
    for (uint16_t black : {10, 20}) {
      file.push_back(static_cast<uint8_t>(black));
      file.push_back(static_cast<uint8_t>(black >> 8));
    }
  // Offsets in the block count from the block's start: with the block at 200 and the data at 700,
  // the tag would hold 500.
  const Bytes head = rav_test::WithMakerNote(base, note(dataAt - blockAt, rowTable - blockAt, blackTable - blockAt));
  // Lays the final head over the placeholder one. Both must have the same length, dataAt bytes; a
  // longer head would run into the coded rows.
  std::copy(head.begin(), head.end(), file.begin());
  return file;
}

// 16-bit little-endian words; the Leaf records with the back's type and the
// two rotation angles (a, the raw data's, and b, the image's).
Bytes Mos(uint16_t orientation, int32_t rawAngle, int32_t imageAngle) {
  // The two angles are independent of `orientation`, so a caller can let the records and tag 274
  // disagree, or pass orientation 0 to leave the tag out.
  CfaTiff s;
  s.make = "Leaf";
  s.model = "Aptus 75";
  s.bits = 16;
  s.data = rav_test::PackWords(RavTestNoisyImage(kW, kH, 14, 45), false);
  // Capturing the angles by reference works because BuildCfaTiff() calls the function before Mos()
  // returns.
  s.extra = [&](RavTestTiffBuilder& b, Ifd ifd0) {
    b.setBytes(ifd0, 0x8606,
               rav_test::LeafRecords({{"CameraObj", "", {{"CamProf_back_type", "13"}}},
                                      {"CaptProf_raw_data_rotation", std::to_string(rawAngle)},
                                      {"ImgProf_rotation_angle", std::to_string(imageAngle)}},
                                     false));
  };
  return BuildCfaTiff(s, orientation);
}

// 12-bit rows in SubIFD 1 of two, the note's white level.
Bytes Srw(uint16_t orientation) {
  CfaTiff s;
  s.make = "SAMSUNG";
  // The trailing spaces are part of the tag's text, so a reader sees the model name padded.
  s.model = "NX10           ";
  s.subIfds = 2;
  s.dataIfd = 1;
  s.data = rav_test::PackTwelve(RavTestNoisyImage(kW, kH, 12, 46), kW, kH, true);
  rav_test::MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
  // 4095 is the largest 12-bit sample (2^12 - 1).
  note.ifd.setShorts(41032, {4095});
  return rav_test::WithMakerNote(BuildCfaTiff(s, orientation), note);
}

// The container's width and height (big-endian), then 16-bit big-endian
// samples; its metadata is the JPEG beside it.
Bytes Container(uint16_t) {
  // The parameter has no name because the bytes are the same for every turn; the turn is in the
  // file from ContainerJpeg(). The head is 8 bytes, with width 64 written as 00 00 00 40, and the
  // samples follow directly.
  Bytes file;
  for (int v : {kW, kH})
    for (int sh = 24; sh >= 0; sh -= 8) file.push_back(static_cast<uint8_t>(v >> sh));
  const Bytes words = rav_test::PackWords(RavTestNoisyImage(kW, kH, 12, 47), true);
  file.insert(file.end(), words.begin(), words.end());
  return file;
}
Bytes ContainerJpeg(uint16_t orientation) {
  rav_test::MakerFile jpeg("SONY", "DSC-W310");
  jpeg.tiff().setShorts(jpeg.ifd0(), 274, {orientation});
  return jpeg.buildJpeg();
}

Bytes Dng(uint16_t orientation) {
  DngBuilderOptions o;
  o.width = kW;
  o.height = kH;
  // The hook gets the builder with IFD 0 and sets the turn there; its second IFD is not needed.
  o.edit = [orientation](RavTestTiffBuilder& b, Ifd ifd0, Ifd) { b.setShorts(ifd0, 274, {orientation}); };
  return DngBuilder(o).Build();
}

}  // namespace

// `image` should hold w * h samples of 12 bits, row by row.
std::vector<uint8_t> RavTestRw2File(int w, int h, const std::string& model, const std::vector<uint16_t>& image,
                                    uint16_t orientation) {
  Bytes data;
  for (const uint16_t v : image) {
    // Moves the 12 bits to the top of the word: 0xABC becomes 0xABC0. Higher bits of a sample
    // would be lost in the cast.
    const uint16_t word = static_cast<uint16_t>(v << 4);
    data.push_back(static_cast<uint8_t>(word));
    data.push_back(static_cast<uint8_t>(word >> 8));
  }
  uint64_t rawAt = 0;
  Bytes file;
  // Tag 280 has to hold the strip's offset, which is known only after a build. The first pass
  // writes 0 there and learns the offset, the second writes it. The layout is the same in both, as
  // a single LONG sits in its entry whatever its value.
  for (int pass = 0; pass < 2; ++pass) {
    RavTestTiffBuilder b(RavZByteOrder::Little);
    const Ifd ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "Panasonic");
    b.setAscii(ifd0, 272, model);
    b.setBytes(ifd0, 1, {'0', '1', '0', '0'});
    // These size tags are Shorts, so w and h have to be at most 65535 to agree with the Longs in
    // tags 256 and 257.
    b.setShorts(ifd0, 2, {static_cast<uint16_t>(w)});
    b.setShorts(ifd0, 3, {static_cast<uint16_t>(h)});
    // Tags 4 to 7 get 0, 0, h and w, so the borders take in the whole frame.
    b.setShorts(ifd0, 4, {0});
    b.setShorts(ifd0, 5, {0});
    b.setShorts(ifd0, 6, {static_cast<uint16_t>(h)});
    b.setShorts(ifd0, 7, {static_cast<uint16_t>(w)});
    b.setShorts(ifd0, 9, {2});
    b.setShorts(ifd0, 17, {512});
    b.setShorts(ifd0, 18, {384});
    b.setShorts(ifd0, 45, {1});
    b.setLongs(ifd0, 256, {static_cast<uint32_t>(w)});
    b.setLongs(ifd0, 257, {static_cast<uint32_t>(h)});
    b.setShorts(ifd0, 258, {16});
    b.setShorts(ifd0, 259, {1});
    b.setShorts(ifd0, 262, {32803});
    if (orientation != 0) b.setShorts(ifd0, 274, {orientation});
    b.setShorts(ifd0, 277, {1});
    b.setLongs(ifd0, 278, {static_cast<uint32_t>(h)});
    b.setLongs(ifd0, 280, {static_cast<uint32_t>(rawAt)});
    b.setBytes(ifd0, 281, Bytes(32, 0));
    b.setStrips(ifd0, {data});
    file = b.build();
    rawAt = b.stripOffset(ifd0, 0);
  }
  // Changes the low byte of the TIFF number 42 (2A 00) to 55 00; like the ORF mark, it can only be
  // set after the build.
  file[2] = 0x55;  // "IIU"
  return file;
}

std::vector<uint8_t> RavTestKdcFile(const std::vector<uint16_t>& image, int w, int h, uint16_t orientation) {
  Bytes bytes;
  uint32_t dataAt = 0;
  // Two passes as in RavTestRw2File(): the first finds where the strip lands, the second stores
  // that offset in tag 64772.
  for (int pass = 0; pass < 2; ++pass) {
    RavTestTiffBuilder b(RavZByteOrder::Little);
    const Ifd ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "EASTMAN KODAK COMPANY");
    b.setAscii(ifd0, 272, "KODAK P850 ZOOM DIGITAL CAMERA");
    b.setLongs(ifd0, 256, {static_cast<uint32_t>(w)});
    b.setLongs(ifd0, 257, {static_cast<uint32_t>(h)});
    if (orientation != 0) b.setShorts(ifd0, 274, {orientation});
    b.setStrips(ifd0, {rav_test::PackTwelve(image, w, h, true)});
    const Ifd exif = b.addSubIfd(ifd0, 34665);
    b.setLongs(exif, 0xA002, {static_cast<uint32_t>(w)});
    b.setLongs(exif, 0xA003, {static_cast<uint32_t>(h)});
    // The array has 16 entries in both passes, so its 64 out-of-line bytes do not shift anything
    // when the offset in entry 4 changes from 0.
    std::vector<uint32_t> rawInfo(16, 0);
    rawInfo[4] = dataAt;
    b.setLongs(ifd0, 64772, rawInfo);
    b.setAscii(b.addSubIfd(ifd0, 0xFE00), 0xFA00, "KDC");
    bytes = b.build();
    dataAt = static_cast<uint32_t>(b.stripOffset(ifd0, 0));
  }
  return bytes;
}

std::vector<RavTestTurnedInput> RavTestTurnedInputs() {
  using File = std::function<Bytes(uint16_t)>;
  // Fills the fields that each row has; the few special ones are set in the loop at the end.
  auto row = [](const char* name, int32_t type, const char* source, const char* peers, File file) {
    RavTestTurnedInput r;
    r.name = name;
    r.type = type;
    r.source = source;
    r.peers = peers;
    r.file = std::move(file);
    return r;
  };
  const char* kNoPeer = "no peer reads the small file (the peers know the format by the cameras' file sizes)";
  // The text for the peers is either empty or a reason that rules them out. The headerless file
  // has nullptr for its maker, so that row has no function to call. "angles.mos" leaves out tag
  // 274 and sets the angles to 90 and 90 plus the turn: for code 8 they are 90 and 360, a
  // difference of 270. "turned.mos" does the opposite, with both angles 0, so the tag alone states
  // the turn.
  std::vector<RavTestTurnedInput> rows = {
      row("turned.crw", 202, "the image-information record 0x1810's rotation (degrees)", "", &Crw),
      row("eos1d.tif", 203, "IFD 0 tag 274", "", &CanonRawTiff),
      row("turned.cr2", 204, "IFD 0 tag 274", "", &Cr2),
      row("turned.nef", 212, "IFD 0 tag 274", "", &Nef),
      row("turned.arw", 332, "IFD 0 tag 274", "", &Arw),
      row("turned.rw2", 313, "IFD 0 tag 274", "",
          [](uint16_t o) { return RavTestRw2File(kW, kH, "DMC-G1", RavTestNoisyImage(kW, kH, 12, 48), o); }),
      row("turned.orf", 222, "IFD 0 tag 274", "", &Orf),
      row("turned.mrw", 232, "the note's later camera settings (tag 4), value 70", "", &Mrw),
      row("turned.raf", 252, "the embedded JPEG's IFD 0 tag 274", "", &Raf),
      row("turned.x3f", 360, "the header's rotation (degrees, at 36)",
          "no peer reads the small file (LibRaw has no X3F reader, dcraw refuses it)", &X3f),
      row("turned.dcr", 272, "IFD 0 tag 274", kNoPeer, &Dcr),
      row("turned.kdc", 273, "IFD 0 tag 274", "",
          [](uint16_t o) { return RavTestKdcFile(RavTestNoisyImage(kW, kH, 12, 40), kW, kH, o); }),
      row("turned.mef", 282, "IFD 0 tag 274", kNoPeer, &Mef),
      row("turned.erf", 302, "IFD 0 tag 274", "", &Erf),
      row("turned.sr2", 322, "IFD 0 tag 274", "", &Sr2),
      row("phaseone.tif", 352, "the Phase One block's tag 256", "no peer reads the Phase One block of a TIFF",
          &PhaseOne),
      row("turned.mos", 370, "IFD 0 tag 274 (over the Leaf records' angles)", "",
          [](uint16_t o) { return Mos(o, 0, 0); }),
      row("angles.mos", 370, "the Leaf records' angles, the image's less the raw data's (without tag 274)",
          "the peers turn no file of ours by these records", [](uint16_t o) { return Mos(0, 90, 90 + DegreesOf(o)); }),
      row("turned.srw", 384, "IFD 0 tag 274", kNoPeer, &Srw),
      row("turned.raw", 110, "none: the generic input's file is headerless", "no peer reads a headerless file",
          nullptr),
      row("turned.telmoranraw", 111, "the JPEG beside it, IFD 0 tag 274", "no peer reads the engine's own container",
          &Container),
      row("turned.dng", 120, "IFD 0 tag 274", "", &Dng),
  };
  for (RavTestTurnedInput& r : rows) {
    // A camera has no code for a turn of 180 degrees.
    if (r.type == 232) r.halfTurn = 1;
    if (r.type == 111) {
      r.sideExtension = ".jpg";
      // The side maker takes the same code as the main one and is the only place where this row's
      // turn is written, so both files have to be made for the same code.
      r.side = &ContainerJpeg;
    }
  }
  return rows;
}
