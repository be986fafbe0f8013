#include "support/maker_note_values.h"

namespace rav_test {

MakerNote CanonNote(const CanonValues& v, RavZByteOrder order) {
  MakerNote n = MakerNote::Canon(order);
  MakerNoteIfd& d = n.ifd;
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
  const RavZByteOrder order = !file.empty() && file[0] == 'M' ? RavZByteOrder::Big : RavZByteOrder::Little;
  return WithMakerNote(file, CanonNote(v, order));
}

CiffHeap CanonHeap(const std::vector<uint8_t>& raw, int width, int height, const std::string& model,
                   const CanonValues& v) {
  CiffHeap heap;
  heap.add(0x2005, raw);
  const std::string names = std::string("Canon") + '\0' + model + '\0';
  heap.add(0x080A, std::vector<uint8_t>(names.begin(), names.end()));
  const uint16_t pattern = v.ciffPatternCode.value_or(0);
  const uint16_t w = static_cast<uint16_t>(v.ciffWidth.value_or(width));
  const uint16_t h = static_cast<uint16_t>(v.ciffHeight.value_or(height));
  heap.add(0x1031, Le16s({16, w, h, 0, 0, static_cast<uint16_t>(pattern & 1),
                          static_cast<uint16_t>((pattern >> 1) & 1), 0}));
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
    std::vector<uint16_t> s = {static_cast<uint16_t>(v.ciffWB->size())};
    for (const auto& r : *v.ciffWB) s.insert(s.end(), {r.red, r.green1, r.green2, r.blue});
    heap.add(0x10A9, Le16s(s));
  }
  if (v.colorSpace) heap.add(0x10B4, Le16s({*v.colorSpace}));
  if (!v.ciffJpeg.empty()) heap.add(0x2007, v.ciffJpeg);
  if (!v.ciffThumbnail.empty()) heap.add(0x2008, v.ciffThumbnail);
  return heap;
}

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
  MakerNote n = MakerNote::Nikon(RavZByteOrder::Big);
  MakerNoteIfd& d = n.ifd;
  d.setBytes(0x0001, {'0', '2', '1', '0'});
  if (v.iso) d.setShorts(0x0002, {0, *v.iso});
  if (v.wbRed && v.wbBlue)
    d.setRationals(0x000C, {{static_cast<uint32_t>(*v.wbRed * 256 + 0.5), 256},
                            {static_cast<uint32_t>(*v.wbBlue * 256 + 0.5), 256},
                            {256, 256},
                            {256, 256}});
  if (v.serialNumber) d.setAscii(0x001D, *v.serialNumber);
  if (v.colorSpace) d.setShorts(0x001E, {*v.colorSpace});
  if (v.isoExpansion) {
    const uint16_t e = *v.isoExpansion;
    d.setBytes(0x0025, {72, 0, 0, 0, static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e), 72, 0, 0, 0, 0, 0, 0, 0});
  }
  if (v.lensType) d.setBytes(0x0083, {*v.lensType}, RavTestTiffType::Byte);
  if (v.lens) d.setRationals(0x0084, *v.lens);
  if (v.tag140) d.setBytes(0x008C, *v.tag140);
  if (v.tag147) d.setShorts(0x0093, {static_cast<uint16_t>(*v.tag147)});
  if (v.tag150) d.setBytes(0x0096, *v.tag150);
  if (v.shutterCount) d.setLongs(0x00A7, {*v.shutterCount});
  if (v.value304) d.setLongs(0x0304, {static_cast<uint32_t>(*v.value304)});
  if (v.tag3585) d.setBytes(0x0E01, {0, 1, 2, 3, 4, 5, 6, 7});
  return n;
}

std::vector<uint8_t> WithNikonNote(const std::vector<uint8_t>& file, const NikonValues& v) {
  return WithMakerNote(file, NikonNote(v));
}

}  // namespace rav_test
