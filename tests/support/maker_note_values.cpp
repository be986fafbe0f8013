/*
 * Writes records of camera values into maker notes, a CRW heap and whole files that tests can
 * open. A note function picks the kind of MakerNote and sets tags for the values that are present;
 * the With functions put the result into an existing file, while MinoltaTiff and BuildSonyFile
 * make the file through a builder. Offsets that depend on the layout are first written as 0, the
 * layout is worked out, and the real number then takes the same space. No state is kept here
 * between calls.
 */
#include "support/maker_note_values.h"

namespace rav_test {

MakerNote CanonNote(const CanonValues& v, RavZByteOrder order) {
  MakerNote n = MakerNote::Canon(order);
  MakerNoteIfd& d = n.ifd;
  // Puts the size in bytes, counting itself, before the values: three values give {8, a, b, c}.
  // The lists that don't pass through here are written as given, so they must bring their value 0
  // along.
  const auto from1 = [](const std::vector<uint16_t>& values) {
    std::vector<uint16_t> out = {static_cast<uint16_t>(2 * (values.size() + 1))};
    out.insert(out.end(), values.begin(), values.end());
    return out;
  };
  if (v.cameraSettings) d.setShorts(0x0001, *v.cameraSettings);
  if (v.shotInfo) d.setShorts(0x0004, from1(*v.shotInfo));
  if (v.imageType) d.setAscii(0x0006, *v.imageType);
  if (v.firmware) d.setAscii(0x0007, *v.firmware);
  if (v.tag8) d.setLongs(0x0008, {static_cast<uint32_t>(*v.tag8)});
  if (v.tag12) d.setLongs(0x000C, {static_cast<uint32_t>(*v.tag12)});
  if (v.modelId) d.setLongs(0x0010, {*v.modelId});
  if (v.tag129) d.setLongs(0x0081, {static_cast<uint32_t>(*v.tag129)});
  if (v.tag131) d.setLongs(0x0083, {static_cast<uint32_t>(*v.tag131)});
  if (v.lensModel) d.setAscii(0x0095, *v.lensModel);
  if (v.customFunctions) d.setLongs(0x0099, *v.customFunctions);
  if (v.processingInfo) d.setShorts(0x00A0, from1(*v.processingInfo));
  if (v.wbTable) d.setShorts(0x00A4, *v.wbTable);
  if (v.colorMatrices) d.setShorts(0x00A6, *v.colorMatrices);
  if (v.colorSpace) d.setShorts(0x00B4, {*v.colorSpace});
  if (v.sensorInfo) d.setShorts(0x00E0, from1(*v.sensorInfo));
  if (v.colorData) d.setShorts(0x4001, *v.colorData);
  return n;
}

std::vector<uint8_t> WithCanonNote(const std::vector<uint8_t>& file, const CanonValues& v) {
  // A TIFF file starts with MM when it is big-endian. This note has no order mark of its own, so
  // it must match the file; an empty file counts as little-endian.
  const RavZByteOrder order = !file.empty() && file[0] == 'M' ? RavZByteOrder::Big : RavZByteOrder::Little;
  return WithMakerNote(file, CanonNote(v, order));
}

CiffHeap CanonHeap(const std::vector<uint8_t>& raw, int width, int height, const std::string& model,
                   const CanonValues& v) {
  CiffHeap heap;
  heap.add(0x2005, raw);
  // The zeros are appended as characters because a string made from a literal stops at the first
  // zero.
  const std::string names = std::string("Canon") + '\0' + model + '\0';
  heap.add(0x080A, std::vector<uint8_t>(names.begin(), names.end()));
  const uint16_t pattern = v.ciffPatternCode.value_or(0);
  const uint16_t w = static_cast<uint16_t>(v.ciffWidth.value_or(width));
  const uint16_t h = static_cast<uint16_t>(v.ciffHeight.value_or(height));
  if (v.ciffSensorBorders) {
    // 34 is the size in bytes of 17 shorts. Five stand here, eight borders follow, and resize
    // fills the rest with 0 so that the size holds.
    std::vector<uint16_t> sensor = {34, w, h, 1, 1};
    sensor.insert(sensor.end(), v.ciffSensorBorders->begin(), v.ciffSensorBorders->end());
    sensor.resize(17, 0);
    heap.add(0x1031, Le16s(sensor));
  } else {
    // Eight shorts, so 16 bytes. Bit 0 of the code becomes value 5 and bit 1 value 6: code 2 gives
    // 0 and 1.
    heap.add(0x1031, Le16s({16, w, h, 0, 0, static_cast<uint16_t>(pattern & 1),
                            static_cast<uint16_t>((pattern >> 1) & 1), 0}));
  }
  if (v.ciffRotation) {
    // Width, height, pixel aspect ratio (1.0 as a float), rotation.
    heap.add(0x1810, Le32s({static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0x3F800000u,
                            static_cast<uint32_t>(*v.ciffRotation), 12, 12, 0}));
  }
  if (v.ciffDecoderTable) heap.add(0x1835, *v.ciffDecoderTable);
  if (v.modelId) heap.addInline(0x1834, Le32s({*v.modelId, v.modelId2}));
  if (v.firmware) heap.add(0x080B, std::vector<uint8_t>(v.firmware->begin(), v.firmware->end() + 0));
  if (v.imageType) heap.add(0x0815, std::vector<uint8_t>(v.imageType->begin(), v.imageType->end()));
  if (v.shotInfo) {
    std::vector<uint16_t> s = {static_cast<uint16_t>(2 * (v.shotInfo->size() + 1))};
    s.insert(s.end(), v.shotInfo->begin(), v.shotInfo->end());
    heap.add(0x102A, Le16s(s));
  }
  if (v.cameraSettings) heap.add(0x102D, Le16s(*v.cameraSettings));
  if (v.ciffWhiteBits) heap.add(0x1030, Le16s({12, 0, 0, 0, 0, *v.ciffWhiteBits}));
  if (v.ciffWB) {
    // Counts entries, not bytes as the shot record above does: two entries give 2 and then eight
    // shorts.
    std::vector<uint16_t> s = {static_cast<uint16_t>(v.ciffWB->size())};
    for (const auto& r : *v.ciffWB) s.insert(s.end(), {r.red, r.green1, r.green2, r.blue});
    heap.add(0x10A9, Le16s(s));
  }
  if (v.colorSpace) heap.add(0x10B4, Le16s({*v.colorSpace}));
  if (!v.ciffJpeg.empty()) heap.add(0x2007, v.ciffJpeg);
  if (!v.ciffThumbnail.empty()) heap.add(0x2008, v.ciffThumbnail);
  return heap;
}

// Kinds 2 and 5 get equal records, as do 3 and 6, so these values alone don't tell them apart. A
// number not handled here gives an empty record, not an error.
NikonValues NikonKind(int kind) {
  NikonValues v;
  if (kind == 1) {
    v.tag147 = 1;
    v.value304 = 200;
  }
  if (kind == 2 || kind == 5) v.tag147 = 4;
  if (kind == 3 || kind == 6) v.tag147 = 3;
  return v;
}

MakerNote NikonNote(const NikonValues& v) {
  MakerNote n = MakerNote::Nikon(v.noteOrder);
  if (v.form != NikonForm::kOwnHeader) {
    n.offsets = NoteOffsets::Tiff;
    n.header = v.form == NikonForm::kShortHeader ? std::vector<uint8_t>{'N', 'i', 'k', 'o', 'n', 0, 1, 0}
                                                 : std::vector<uint8_t>{};
  }
  MakerNoteIfd& d = n.ifd;
  d.setBytes(0x0001, {'0', '2', '1', '0'});
  if (v.iso) d.setShorts(0x0002, {0, *v.iso});
  // One gain alone writes no tag. Adding 0.5 rounds to the nearest 1/256: 1.5 becomes 384/256.
  if (v.wbRed && v.wbBlue)
    d.setRationals(0x000C, {{static_cast<uint32_t>(*v.wbRed * 256 + 0.5), 256},
                            {static_cast<uint32_t>(*v.wbBlue * 256 + 0.5), 256},
                            {256, 256},
                            {256, 256}});
  if (v.serialNumber) d.setAscii(0x001D, *v.serialNumber);
  if (v.colorSpace) d.setShorts(0x001E, {*v.colorSpace});
  if (v.isoExpansion) {
    const uint16_t e = *v.isoExpansion;
    // The ISO information is big-endian in notes of either order.
    d.setBytes(0x0025, {72, 0, 0, 0, static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e), 72, 0, 0, 0, 0, 0, 0, 0});
  }
  if (v.colorBalance) d.setBytes(0x0097, *v.colorBalance);
  if (v.serialOld) d.setAscii(0x00A0, *v.serialOld);
  if (v.lensType) d.setBytes(0x0083, {*v.lensType}, RavTestTiffType::Byte);
  if (v.lens) d.setRationals(0x0084, *v.lens);
  if (v.tag140) d.setBytes(0x008C, *v.tag140);
  if (v.tag147) d.setShorts(0x0093, {static_cast<uint16_t>(*v.tag147)});
  if (v.tag150) d.setBytes(0x0096, *v.tag150);
  if (v.shutterCount) d.setLongs(0x00A7, {*v.shutterCount});
  if (v.value304) d.setLongs(0x0304, {static_cast<uint32_t>(*v.value304)});
  if (v.tag3585) d.setBytes(0x0E01, {0, 1, 2, 3, 4, 5, 6, 7});
  if (v.scanIFD) d.addSubIfd(0x0E10, RavTestTiffType::Ifd).setShorts(0x0002, {300, 300});
  if (!v.preview.empty()) {
    // The JPEG in the note's tail; its start counts from the note's own
    // TIFF header, 10 bytes in.
    MakerNoteIfd& preview = d.addSubIfd(0x0011, RavTestTiffType::Ifd);
    preview.setShorts(0x0103, {6});
    // Holds the place: the entry must exist before tailAt() is asked, since adding it later would
    // move the tail.
    preview.setLongs(0x0201, {0});
    preview.setLongs(0x0202, {static_cast<uint32_t>(v.preview.size())});
    n.tail = v.preview;
    // tailAt() counts from the note's start, so the header's length comes off: a tail at 300
    // behind a 10-byte header gives 290. A tag added after this would make the offset wrong.
    preview.setLongs(0x0201, {static_cast<uint32_t>(n.tailAt() - n.header.size())});
  }
  return n;
}

std::vector<uint8_t> WithNikonNote(const std::vector<uint8_t>& file, const NikonValues& v) {
  return WithMakerNote(file, NikonNote(v));
}

// --- Minolta ---------------------------------------------------------------------------------

MakerNote MinoltaNote(const MinoltaValues& v, RavZByteOrder order) {
  MakerNote n = MakerNote::Minolta(order);
  MakerNoteIfd& d = n.ifd;
  d.setBytes(0x0000, {'M', 'L', 'T', '0'});
  const uint16_t settingsTag = v.oldSettings ? 0x0001 : 0x0003;
  if (v.settings) {
    std::vector<uint8_t> bytes;
    // The highest byte goes first whatever order the note has: 0x01020304 gives 1, 2, 3, 4.
    for (int32_t x : *v.settings)
      for (int b = 24; b >= 0; b -= 8) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> b));
    d.setBytes(settingsTag, bytes);
  }
  if (v.settingsBytes) d.setBytes(settingsTag, *v.settingsBytes);
  if (v.rawSize) d.setLongs(0x0040, {*v.rawSize});
  if (v.lensType) d.setLongs(0x010C, {*v.lensType});
  // A preview that is not inline is passed over here, as its offset needs the file's layout;
  // MinoltaTiff adds it.
  if (!v.preview.empty() && v.previewInline) d.setBytes(0x0081, v.preview);
  return n;
}

std::vector<uint8_t> MinoltaTiff(const std::string& make, const std::string& model, const MinoltaValues& v,
                                 RavZByteOrder order) {
  MakerFile file(make, model, order);
  file.tiff().setShorts(file.exif(), 40961, {1});
  MakerNote note = MinoltaNote(v, order);
  if (v.preview.empty() || v.previewInline) {
    file.setNote(note);
    return file.build();
  }
  // The preview as a blob of the file; its start counts from the TIFF
  // header, so the note is written again once the blob has its place.
  const auto blob = file.tiff().addBlob(v.preview);
  // Both entries go in before the first build, so the note already has its final size; the 0 only
  // holds the place.
  note.ifd.setLongs(0x0088, {0});
  note.ifd.setLongs(0x0089, {static_cast<uint32_t>(v.preview.size())});
  file.setNote(note);
  // Run for the layout alone; its bytes are dropped. The second note differs just in the value of
  // one long, so the blob stays where this build put it.
  file.build();
  note.ifd.setLongs(0x0088, {static_cast<uint32_t>(file.tiff().blobOffset(blob))});
  file.setNote(note);
  return file.build();
}

// --- Olympus --------------------------------------------------------------------------------

MakerNote OlympusNote(const OlympusValues& v, RavZByteOrder fileOrder) {
  // fileOrder matters for the older note alone; the newer two are written in v.noteOrder.
  MakerNote n = !v.newer      ? MakerNote::OlympusOld(fileOrder)
                : v.omSystem ? MakerNote::OmSystem(v.noteOrder)
                             : MakerNote::OlympusNew(v.noteOrder);
  MakerNoteIfd& d = n.ifd;
  d.setBytes(0x0000, {'0', '1', '0', '0'});
  // Fixed point with 8 fraction bits. The half is added away from zero because the cast cuts
  // towards zero: -0.3 gives -76.8, then -77.3, then -77, stored as 0xFFB3.
  const auto signedShorts = [](const std::vector<double>& m) {
    std::vector<uint16_t> out;
    for (double x : m) out.push_back(static_cast<uint16_t>(static_cast<int16_t>(x * 256.0 + (x < 0 ? -0.5 : 0.5))));
    return out;
  };
  const auto level = [](double x) { return static_cast<uint16_t>(x * 256.0 + 0.5); };
  if (v.cameraType) d.setAscii(0x0207, *v.cameraType);
  if (v.tone) d.setShorts(0x1029, {*v.tone});
  if (v.fields) d.setShorts(0x103F, {*v.fields});
  // The older note holds these values in its single IFD and the thumbnail as a tag's value, so no
  // offset is worked out. It returns before the further IFDs, and values meant for them, such as
  // crop, are dropped without an error.
  if (!v.newer) {
    if (!v.thumbnail.empty()) d.setBytes(0x0100, v.thumbnail);
    if (v.matrix) d.setShorts(0x1011, signedShorts(*v.matrix));
    if (v.black) d.setShorts(0x1012, *v.black);
    if (v.wbGains) {
      d.setShorts(0x1017, {level(v.wbGains->first), 0});
      d.setShorts(0x1018, {level(v.wbGains->second), 0});
    }
    if (v.validBits) d.setShorts(0x102C, {*v.validBits, *v.validBits});
    if (v.outputSize) {
      d.setLongs(0x102E, {v.outputSize->first});
      d.setLongs(0x102F, {v.outputSize->second});
    }
    return n;
  }
  const RavTestTiffType pointer = v.furtherAsUndefined ? RavTestTiffType::Undefined : RavTestTiffType::Ifd;
  MakerNoteIfd& equipment = d.addSubIfd(0x2010, pointer);
  equipment.setBytes(0x0000, {'0', '1', '0', '0'});
  if (v.lensType) equipment.setBytes(0x0201, *v.lensType, RavTestTiffType::Byte);
  if (v.lensModel) equipment.setAscii(0x0203, *v.lensModel);
  // Used again at the end, after two more addSubIfd calls, so a reference to a sub-IFD has to
  // outlive the adding of others.
  MakerNoteIfd& settings = d.addSubIfd(0x2020, pointer);
  settings.setBytes(0x0000, {'0', '1', '0', '0'});
  if (!v.thumbnail.empty()) {
    settings.setLongs(0x0100, {1});
    settings.setLongs(0x0101, {0});
    settings.setLongs(0x0102, {static_cast<uint32_t>(v.thumbnail.size())});
  }
  d.addSubIfd(0x2030, pointer).setBytes(0x0000, {'0', '1', '0', '0'});
  MakerNoteIfd& ip = d.addSubIfd(0x2040, pointer);
  ip.setBytes(0x0000, {'0', '1', '1', '2'});
  if (v.wbGains) ip.setShorts(0x0100, {level(v.wbGains->first), level(v.wbGains->second)});
  if (v.matrix) ip.setShorts(0x0200, signedShorts(*v.matrix));
  if (v.black) ip.setShorts(0x0600, *v.black);
  if (v.gainBase) ip.setShorts(0x0610, {*v.gainBase});
  if (v.validBits) ip.setShorts(0x0611, {*v.validBits, *v.validBits});
  if (v.crop) {
    ip.setShorts(0x0612, {v.crop->first, v.crop->first});
    ip.setShorts(0x0613, {v.crop->second, v.crop->second});
  }
  if (v.outputSize) {
    ip.setLongs(0x0614, {v.outputSize->first});
    ip.setLongs(0x0615, {v.outputSize->second});
  }
  if (v.gainCorrection) ip.setShorts(0x0804, {v.gainCorrection->first, v.gainCorrection->second});
  if (v.calibration) ip.setSShorts(0x0805, {v.calibration->first, v.calibration->second});
  if (v.distortionMode) ip.setShorts(0x1502, {*v.distortionMode});
  if (v.distortion) ip.setFloats(0x150A, *v.distortion);
  if (!v.thumbnail.empty()) {
    // The thumbnail in the note's tail; its start counts from the note.
    n.tail = v.thumbnail;
    // Done last, once no further entry can move the tail. Unlike in NikonNote, no header length
    // comes off.
    settings.setLongs(0x0101, {static_cast<uint32_t>(n.tailAt())});
  }
  return n;
}

std::vector<uint8_t> WithOlympusNote(const std::vector<uint8_t>& file, const OlympusValues& v) {
  const RavZByteOrder order = !file.empty() && file[0] == 'M' ? RavZByteOrder::Big : RavZByteOrder::Little;
  return WithMakerNote(file, OlympusNote(v, order));
}

// --- Sony -----------------------------------------------------------------------------------

SonyValues SonyModel(uint16_t id) {
  SonyValues v;
  v.modelId = id;
  return v;
}

MakerNote SonyNote(const SonyValues& v, RavZByteOrder order) {
  MakerNote n = MakerNote::Sony(order);
  if (v.bareNote) n.header.clear();
  MakerNoteIfd& d = n.ifd;
  // Written for an empty record too, so the IFD has at least one entry.
  d.setLongs(0x0102, {0});
  if (v.fileFormat) d.setBytes(0xB000, *v.fileFormat, RavTestTiffType::Byte);
  if (v.modelId) d.setShorts(0xB001, {*v.modelId});
  if (v.lensType) d.setLongs(0xB027, {*v.lensType});
  return n;
}

// The XOR stream comes from the key alone and not from the data, which is why a second call
// restores the bytes. Bytes after the last whole word stay as they are: of 10 bytes, the last 2
// don't change.
void SonyScramble(std::vector<uint8_t>& bytes, uint32_t key) {
  // A ring of 128 words: four seeds of the generator, the rest made from
  // earlier words; each block word takes the XOR of the words 127 and 63
  // places back.
  std::vector<uint32_t> ring;
  for (int i = 0; i < 4; ++i) {
    key = key * 48828125u + 1u;
    ring.push_back(key);
  }
  // Word 3 needs a line of its own because the rule below reaches four words back. It must come
  // before the loop, which reads it.
  ring[3] = (ring[3] << 1) | ((ring[0] ^ ring[2]) >> 31);
  // 127 words have to be there first: block word 0 reads ring[0] and ring[64].
  while (ring.size() < 127) {
    const size_t k = ring.size();
    ring.push_back(((ring[k - 4] ^ ring[k - 2]) << 1) | ((ring[k - 3] ^ ring[k - 1]) >> 31));
  }
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const size_t k = ring.size();
    const uint32_t next = ring[k - 127] ^ ring[k - 63];
    // The vector grows in place of an index that wraps. From block word 63 on (k = 190) the XOR
    // also reads words made here.
    ring.push_back(next);
    for (int b = 0; b < 4; ++b) bytes[at + b] ^= static_cast<uint8_t>(next >> (24 - 8 * b));
  }
}

namespace {

// An IFD serialised at a TIFF offset (its value offsets count from the TIFF
// header).
std::vector<uint8_t> SonyIfdAt(const MakerNoteIfd& ifd, RavZByteOrder order, uint64_t at) {
  MakerNote n;
  n.order = order;
  n.ifd = ifd;
  return n.serialize(at);
}

std::vector<uint8_t> SonyBytes32(uint32_t v, RavZByteOrder order) {
  std::vector<uint8_t> b(4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(order == RavZByteOrder::Big ? v >> (24 - 8 * i) : v >> (8 * i));
  return b;
}

}  // namespace

// Works in two passes. The first puts in parts of the right size with offsets of 0 and builds, to
// learn where they land; the second writes them again for their real places and builds the result.
// A part that changed its size between the passes could move what follows it.
std::vector<uint8_t> BuildSonyFile(RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0,
                                   RavTestTiffBuilder::IfdId exif, const SonyValues& v) {
  const RavZByteOrder order = b.order();
  if (!v.preview.empty()) {
    b.setBlobOffsetTag(ifd0, 513, b.addBlob(v.preview));
    b.setLongs(ifd0, 514, {static_cast<uint32_t>(v.preview.size())});
  }
  if (!v.thumbnail.empty()) {
    const auto ifd1 = b.addIfd();
    b.setShorts(ifd1, 259, {6});
    b.setBlobOffsetTag(ifd1, 513, b.addBlob(v.thumbnail));
    b.setLongs(ifd1, 514, {static_cast<uint32_t>(v.thumbnail.size())});
  }
  const MakerNote note = SonyNote(v, order);
  const std::vector<uint8_t> first = note.serialize(0);
  b.setRaw(exif, 37500, 7, static_cast<uint32_t>(first.size()), first);

  // The scrambled IFD, padded to whole words, and the private IFD.
  MakerNoteIfd hidden;
  for (const auto& [tag, values] : v.privateTags) hidden.setSShorts(tag, values);
  auto hiddenAt = [&](uint64_t at) {
    std::vector<uint8_t> bytes = SonyIfdAt(hidden, order, at);
    // SonyScramble skips a partial word, so the IFD is filled up to a multiple of 4: 18 bytes
    // become 20.
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    return bytes;
  };
  auto privateAt = [&](uint64_t at, uint32_t hiddenOffset, uint32_t hiddenLength) {
    MakerNoteIfd p;
    p.setLongs(0x7200, {hiddenOffset});
    p.setLongs(0x7201, {hiddenLength});
    p.setBytes(0x7221, SonyBytes32(v.key, order));
    if (v.sensorSize) {
      // The Minolta block form, big-endian ("MRM").
      std::vector<uint8_t> prd = {0, 'M', 'R', 'M', 0, 0, 0, 32, 0, 'P', 'R', 'D', 0, 0, 0, 24};
      // The 24 above counts these 8 characters and the 16 bytes added below; the 32 also counts
      // the 8 bytes that open the PRD part. A change to the block's length must change both
      // numbers.
      prd.insert(prd.end(), {'2', '1', '8', '1', '0', '0', '0', '2'});
      // Height goes before width, and the pair is written twice.
      const uint16_t h = v.sensorSize->second, w = v.sensorSize->first;
      prd.insert(prd.end(), {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8),
                             static_cast<uint8_t>(w), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                             static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 12, 12, 0x59, 0, 0, 0, 0, 1});
      p.setBytes(0x7250, prd);
    }
    return SonyIfdAt(p, order, at);
  };
  const bool withPrivate = !v.privateTags.empty() || v.sensorSize.has_value();
  RavTestTiffBuilder::BlobId hiddenBlob = 0, privateBlob = 0;
  if (withPrivate) {
    hiddenBlob = b.addBlob(hiddenAt(0));
    privateBlob = b.addBlob(privateAt(0, 0, 0));
    b.setBytes(ifd0, 0xC634, {0, 0, 0, 0});
  }
  b.build();
  const uint64_t noteAt = b.valueOffset(exif, 37500);
  const std::vector<uint8_t> placed = note.serialize(noteAt);
  b.setRaw(exif, 37500, 7, static_cast<uint32_t>(placed.size()), placed);
  if (withPrivate) {
    const uint64_t h = b.blobOffset(hiddenBlob), p = b.blobOffset(privateBlob);
    std::vector<uint8_t> hiddenBytes = hiddenAt(h);
    const uint32_t length = static_cast<uint32_t>(hiddenBytes.size());
    // Scrambling comes after serialising, since the offsets inside must be right once the IFD is
    // unscrambled. The key has to be the one that privateAt stores under 0x7221.
    SonyScramble(hiddenBytes, v.key);
    b.setBlob(hiddenBlob, hiddenBytes);
    b.setBlob(privateBlob, privateAt(p, static_cast<uint32_t>(h), length));
    b.setBytes(ifd0, 0xC634, SonyBytes32(static_cast<uint32_t>(p), order));
  }
  return b.build();
}

}  // namespace rav_test
