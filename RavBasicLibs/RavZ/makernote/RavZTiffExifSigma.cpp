// The Sigma parser: the X3F container (header, directory, images,
// properties, CAMF section and block).
#include "RavZ/makernote/RavZTiffExifSigma.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Reads a Sigma X3F container from a storage and answers named queries from what it kept; input
// without the "FOVb" mark goes to the base parser. Read clears the object, then ReadX3F goes from
// the header to the pointer in the last 4 bytes, to the directory, and hands each usable entry to
// the image, property or CAMF reader. Those readers only fill members, and the getters look the
// values up later without touching the storage, so Read must come first. CAMF bytes can also
// arrive through SetCAMFBytes, which rebuilds the entry map behind the GetCAMF queries.
constexpr int64_t kX3FHeader = 232;
// Limits directory entries and property entries alike, so a damaged count cannot ask for a huge
// buffer.
constexpr uint32_t kX3FMaxEntries = 4096;
// Properties and CAMF blocks are small calibration records; larger ones are
// not read.
constexpr int64_t kX3FMaxRecord = 64 << 20;
constexpr uint32_t kX3FMaxCodes = 1024;
// 4,194,304 elements per CAMF value, checked before memory is reserved for them.
constexpr size_t kX3FMaxElements = 1 << 22;

// Succeeds only when both the seek and the read answer 0. The range test comes first because both
// numbers are narrowed to LONG.
bool X3FReadAt(RavZStorage* storage, int64_t at, uint8_t* out, int64_t n) {
  if (at < 0 || n < 0 || at > RAVZ_STG_MAX || n > RAVZ_STG_MAX) return false;
  return RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET) == 0 &&
         RavZStorage::ReadData(storage, out, static_cast<LONG>(n)) == 0;
}

// Compares n with size - at rather than adding at + n, so large values cannot overflow. With size
// 100, at 90 and n 10 fits, n 11 does not; an empty span at 100 is accepted.
bool X3FSpanInside(int64_t at, int64_t n, int64_t size) { return at >= 0 && n >= 0 && at <= size && n <= size - at; }

uint32_t X3FLe32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// A zero-terminated 16-bit-character text from position at (characters).
std::string X3FText(const std::vector<uint16_t>& chars, size_t at) {
  std::string out;
  for (size_t i = at; i < chars.size() && chars[i] != 0; ++i)
    out.push_back(chars[i] < 0x80 ? static_cast<char>(chars[i]) : '?');
  return out;
}

}  // namespace

RavZTiffExif* RavZTiffExifSigma::Dup() const { return new (std::nothrow) RavZTiffExifSigma(*this); }

int16_t RavZTiffExifSigma::Read(RavZStorage* storage) {
  if (!storage) return -1;
  // Everything a previous Read left is reset before the first access to the storage, so a failure
  // below cannot leave an earlier file's answers. The plane arrays keep their old contents;
  // m_hasPlaneHeader guards them.
  m_isX3F = false;
  m_headerColumns = m_headerRows = -1;
  m_headerRotation = -1;
  m_jpegOffset = -1;
  m_end = 0;
  m_raw = RawEntry();
  m_hasPlaneHeader = false;
  m_properties.clear();
  m_hasSection = false;
  m_section = CAMFSection();
  m_camf.clear();
  m_camfEntries.clear();
  const LONG start = storage->GetPosition();
  if (start < 0) return -1;
  uint8_t head[4] = {};
  if (RavZStorage::ReadData(storage, head, 4) == 0 && std::memcmp(head, "FOVb", 4) == 0) {
    ClearAllIFDs();
    m_isX3F = true;
    // The result is not passed on: a file with the mark counts as X3F even when its directory
    // cannot be read. The getters then answer -1 for what was not reached.
    ReadX3F(storage, start);
    return 0;
  }
  // The probe moved the position, and the base parser has to start at the same place as the probe
  // did.
  const int16_t st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
  if (st != 0) return st;
  return RavZTiffExifMakerParser::Read(storage);
}

int32_t RavZTiffExifSigma::GetOrientation(int32_t n) const {
  if (!m_isX3F) return RavZTiffExifMakerParser::GetOrientation(n);
  // Only image 0 has a rotation. The field is held in 64 bits, so -1 means unread and a large
  // unsigned value stays above 270 instead of turning negative in the cast.
  if (n != 0 || m_headerRotation < 0 || m_headerRotation > 270) return -1;
  return RavZTiffExifBasicFunctions::OrientationFromRotation(static_cast<int32_t>(m_headerRotation), false);
}

// Header fields are stored as soon as they are read, so they survive a later failure in the
// directory. m_end is set only once the whole directory has been read, which GetCameraDataEnd
// relies on.
int16_t RavZTiffExifSigma::ReadX3F(RavZStorage* storage, int64_t start) {
  const int64_t size = storage->GetSize();
  uint8_t head[40];
  if (!X3FSpanInside(start, 40, size) || !X3FReadAt(storage, start, head, 40)) return -1;
  m_headerColumns = static_cast<int32_t>(X3FLe32(head + 28));
  m_headerRows = static_cast<int32_t>(X3FLe32(head + 32));
  m_headerRotation = X3FLe32(head + 36);
  uint8_t pointer[4];
  // 44 is the 40 header bytes read above plus the 4 pointer bytes, so the two cannot overlap.
  if (size < start + 44 || !X3FReadAt(storage, size - 4, pointer, 4)) return -1;
  // Offsets in the file count from the container's start, not from the storage's: with start 100
  // and a pointer of 5000 the directory is at 5100.
  const int64_t directory = start + X3FLe32(pointer);
  uint8_t dirHead[12];
  if (!X3FSpanInside(directory, 12, size - 4) || !X3FReadAt(storage, directory, dirHead, 12) ||
      std::memcmp(dirHead, "SECd", 4) != 0)
    return -1;
  const uint32_t count = X3FLe32(dirHead + 8);
  // The entries must end before the pointer. Three entries need 36 bytes after the 12-byte
  // directory head.
  if (count > kX3FMaxEntries || !X3FSpanInside(directory + 12, int64_t{count} * 12, size - 4)) return -1;
  std::vector<uint8_t> entries(size_t{count} * 12);
  if (count > 0 && !X3FReadAt(storage, directory + 12, entries.data(), int64_t{count} * 12)) return -1;
  m_end = size;  // the directory pointer is the file's last 4 bytes
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t{i} * 12;
    const int64_t offset = start + X3FLe32(e);
    const int64_t length = X3FLe32(e + 4);
    // An entry that points outside the file is skipped alone; the others are still read.
    if (!X3FSpanInside(offset, length, size)) continue;
    if (std::memcmp(e + 8, "IMAG", 4) == 0 || std::memcmp(e + 8, "IMA2", 4) == 0) {
      ReadImageSection(storage, offset, length);
    } else if (std::memcmp(e + 8, "PROP", 4) == 0 && length <= kX3FMaxRecord) {
      std::vector<uint8_t> bytes(static_cast<size_t>(length));
      if (X3FReadAt(storage, offset, bytes.data(), length)) ReadProperties(bytes);
    } else if (std::memcmp(e + 8, "CAMF", 4) == 0) {
      ReadCAMFSection(storage, offset, length);
    }
  }
  return 0;
}

void RavZTiffExifSigma::ReadImageSection(RavZStorage* storage, int64_t offset, int64_t length) {
  uint8_t h[28];
  if (length < 28 || !X3FReadAt(storage, offset, h, 28) || std::memcmp(h, "SECi", 4) != 0) return;
  const uint32_t type = X3FLe32(h + 8);
  const uint32_t format = X3FLe32(h + 12);
  if (type == 2 && format == 18) {
    // The first preview in directory order wins. The offset is that of the JPEG data, past the
    // 28-byte section head.
    if (m_jpegOffset < 0) m_jpegOffset = offset + 28;
    return;
  }
  // The first raw image wins too, as m_raw.format stays negative until one is stored.
  if (type != 3 || m_raw.format >= 0) return;
  RawEntry raw;
  // Clearing the top bit keeps the fields non-negative, so a stored entry cannot be mistaken for
  // the -1 that means no raw image.
  raw.format = static_cast<int32_t>(format & 0x7FFFFFFF);
  raw.columns = static_cast<int32_t>(X3FLe32(h + 16) & 0x7FFFFFFF);
  raw.rows = static_cast<int32_t>(X3FLe32(h + 20) & 0x7FFFFFFF);
  raw.rowSize = static_cast<int32_t>(X3FLe32(h + 24) & 0x7FFFFFFF);
  raw.dataOffset = offset + 28;
  if (raw.format == 30) {
    uint8_t p[48];
    // Leaves m_raw unset, so a later raw section can still be taken.
    if (length < 28 + 48 || !X3FReadAt(storage, offset + 28, p, 48)) return;
    RavZByteReader r(p, 48, RavZByteOrder::Little);
    // The reader moves forward through the block, so this order is the file layout: 6 + 28 + 2 +
    // 12 = 48 bytes.
    for (uint16_t& v : m_planeStarts) v = r.u16();
    for (uint16_t& v : m_planeCodes) v = r.u16();
    r.skip(2);
    for (uint32_t& v : m_planeSizes) v = r.u32();
    m_hasPlaneHeader = !r.failed();
    raw.dataOffset = offset + 28 + 48;
  }
  m_raw = raw;
}

void RavZTiffExifSigma::ReadProperties(const std::vector<uint8_t>& b) {
  if (b.size() < 24 || std::memcmp(b.data(), "SECp", 4) != 0) return;
  const uint64_t count = X3FLe32(b.data() + 8);
  const uint32_t format = X3FLe32(b.data() + 12);
  const uint64_t chars = X3FLe32(b.data() + 20);
  // The sum is made in 64 bits, so 32-bit counts cannot wrap it. Two entries and 20 characters
  // need 24 + 16 + 40 = 80 bytes.
  if (format != 0 || count > kX3FMaxEntries || 24 + 8 * count + 2 * chars > b.size()) return;
  const size_t charStart = static_cast<size_t>(24 + 8 * count);
  std::vector<uint16_t> text(static_cast<size_t>(chars));
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<uint16_t>(b[charStart + 2 * i] | b[charStart + 2 * i + 1] << 8);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = b.data() + 24 + 8 * i;
    const uint32_t name = X3FLe32(e), value = X3FLe32(e + 4);
    // Positions count characters, not bytes, from the start of the character area. A bad pair is
    // dropped and the loop goes on.
    if (name >= chars || value >= chars) continue;
    const std::string key = X3FText(text, name);
    // A repeated name keeps its last value, also across several property sections.
    if (!key.empty()) m_properties[key] = X3FText(text, value);
  }
}

// The section's description is stored for every type that passes the checks, but the block itself
// is loaded here only when it is plain. Any early return leaves m_section as it was.
void RavZTiffExifSigma::ReadCAMFSection(RavZStorage* storage, int64_t offset, int64_t length) {
  uint8_t h[28];
  if (length < 28 || !X3FReadAt(storage, offset, h, 28) || std::memcmp(h, "SECc", 4) != 0) return;
  CAMFSection s;
  s.type = static_cast<int32_t>(X3FLe32(h + 8) & 0x7FFFFFFF);
  int64_t data = offset + 28;
  if (s.type == 4) {
    s.length = static_cast<int32_t>(X3FLe32(h + 12) & 0x7FFFFFFF);
    s.samplesPerRow = static_cast<int32_t>(X3FLe32(h + 16) & 0x7FFFFFFF);
    s.rows = static_cast<int32_t>(X3FLe32(h + 20) & 0x7FFFFFFF);
    s.startValue = static_cast<int32_t>(X3FLe32(h + 24) & 0x7FFFFFFF);
    uint8_t n[4];
    if (length < 32 || !X3FReadAt(storage, data, n, 4)) return;
    const uint32_t codes = X3FLe32(n);
    // 32 is the section head plus the code count. With 100 codes the section must hold at least
    // 432 bytes, and the coded data starts at offset + 432.
    if (codes > kX3FMaxCodes || 32 + int64_t{codes} * 4 > length) return;
    std::vector<uint8_t> table(size_t{codes} * 4);
    if (codes > 0 && !X3FReadAt(storage, data + 4, table.data(), int64_t{codes} * 4)) return;
    // Each code takes 32 bits in the file; the low 16 are kept.
    for (uint32_t i = 0; i < codes; ++i) s.codes.push_back(static_cast<uint16_t>(X3FLe32(table.data() + 4 * i)));
    data += 4 + int64_t{codes} * 4;
    s.dataOffset = data;
  } else {
    s.dataOffset = data;
    s.length = static_cast<int32_t>(length - 28);
    s.startValue = static_cast<int32_t>(X3FLe32(h + 12) & 0x7FFFFFFF);
  }
  m_section = s;
  m_hasSection = true;
  // A plain block is read with the file.
  if (s.type != 2 && s.type != 4 && s.length > 0 && s.length <= kX3FMaxRecord) {
    std::vector<uint8_t> block(static_cast<size_t>(s.length));
    // If this read fails the section stays known while IsCAMFDecoded remains false.
    if (X3FReadAt(storage, data, block.data(), s.length)) SetCAMFBytes(std::move(block));
  }
}

// Takes over the bytes and parses them at once, so m_camfEntries matches m_camf. m_section is not
// changed.
void RavZTiffExifSigma::SetCAMFBytes(std::vector<uint8_t> bytes) {
  m_camf = std::move(bytes);
  ParseCAMFBlock();
}

// Walks the entries by their own size. A broken structure ends the walk but keeps the entries
// already stored; an unknown element kind costs just that entry.
void RavZTiffExifSigma::ParseCAMFBlock() {
  m_camfEntries.clear();
  const uint8_t* b = m_camf.data();
  const size_t size = m_camf.size();
  size_t at = 0;
  // The subtraction cannot wrap, because an entry is accepted only if it fits in what is left. The
  // minimum entry size of 20 also makes each step move forward.
  while (size - at >= 20 && std::memcmp(b + at, "CMbM", 4) == 0) {
    const uint8_t* e = b + at;
    const size_t entry = X3FLe32(e + 8);
    if (entry < 20 || entry > size - at) return;
    const size_t name = X3FLe32(e + 12), value = X3FLe32(e + 16);
    // The name must start inside the entry, and the value needs 12 bytes for kind, dimension count
    // and data offset.
    if (name >= entry || value > entry || entry - value < 12) return;
    const char* nameText = reinterpret_cast<const char*>(e + name);
    const size_t nameLength = strnlen(nameText, entry - name);
    CAMFValue v;
    v.kind = X3FLe32(e + value);
    const uint32_t dimCount = X3FLe32(e + value + 4);
    const size_t data = X3FLe32(e + value + 8);
    if (dimCount > 3 || entry - value - 12 < 4 * size_t{dimCount}) return;
    size_t elements = 1;
    for (uint32_t d = 0; d < dimCount; ++d) {
      const uint32_t n = X3FLe32(e + value + 12 + 4 * d);
      v.dims.push_back(n);
      // Dividing the limit avoids overflow in the product. For 3 x 2048 x 2048 the third step
      // finds 6144 > 4194304 / 2048 = 2048 and stops. No dimensions at all means one element.
      if (n == 0 || elements > kX3FMaxElements / n) return;
      elements *= n;
    }
    const size_t width = v.kind == 0 || v.kind == 1 ? 2 : v.kind == 3 || v.kind == 5 || v.kind == 6 ? 4 : 0;
    // Tests the element count against the space left, again by division, before the reserve below.
    if (width == 0 || data > entry || elements > (entry - data) / width) {
      at += entry;
      continue;
    }
    RavZByteReader r(e + data, elements * width, RavZByteOrder::Little);
    v.values.reserve(elements);
    for (size_t i = 0; i < elements; ++i) {
      switch (v.kind) {
        case 0: v.values.push_back(r.i16()); break;
        case 1: v.values.push_back(r.u16()); break;
        case 3: v.values.push_back(r.f32()); break;
        case 5: v.values.push_back(r.u32()); break;
        // Only kind 6 gets here, since other kinds had width 0. A double holds each of these
        // 16-bit, 32-bit and float values exactly.
        default: v.values.push_back(static_cast<int32_t>(r.u32())); break;
      }
    }
    // A name whose length reaches the end of the entry has no terminator and is not stored. A
    // repeated name replaces the earlier value.
    if (nameLength > 0 && nameLength < entry - name) m_camfEntries[std::string(nameText, nameLength)] = std::move(v);
    at += entry;
  }
}

// Checks that the first atLeast values are finite; later ones are the caller's concern. The
// pointer leads into m_camfEntries and is invalid after the next parse or Read.
const RavZTiffExifSigma::CAMFValue* RavZTiffExifSigma::FindCAMF(const char* name, size_t atLeast) const {
  if (!name) return nullptr;
  const auto it = m_camfEntries.find(name);
  if (it == m_camfEntries.end() || it->second.values.size() < atLeast) return nullptr;
  for (size_t i = 0; i < atLeast; ++i)
    if (!std::isfinite(it->second.values[i])) return nullptr;
  return &it->second;
}

RavZString RavZTiffExifSigma::GetSoftware(int32_t n) const {
  std::string firmware;
  if (m_isX3F && GetProperty("FIRMVERS", firmware) == 0) return RavZString(firmware.c_str());
  return RavZTiffExifMakerParser::GetSoftware(n);
}

// On -1 the caller's text is left unchanged.
int16_t RavZTiffExifSigma::GetProperty(const std::string& name, std::string& out) const {
  const auto it = m_properties.find(name);
  if (it == m_properties.end()) return -1;
  out = it->second;
  return 0;
}

int16_t RavZTiffExifSigma::GetModelText(std::string& out) const { return GetProperty("CAMMODEL", out); }
int16_t RavZTiffExifSigma::GetWBDescription(std::string& out) const { return GetProperty("WB_DESC", out); }

int16_t RavZTiffExifSigma::GetCAMFSection(CAMFSection& out) const {
  if (!m_hasSection) return -1;
  out = m_section;
  return 0;
}

int16_t RavZTiffExifSigma::DescrambleCAMF_stub() { return -1; }

namespace {
int16_t SigmaInts(const std::vector<double>& v, int32_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Written as a negated range test so that NaN fails too. Fractions are cut toward zero: 4095.7
    // gives 4095. Values before a failing one have already been written.
    if (!(v[i] >= INT32_MIN && v[i] <= INT32_MAX)) return -1;
    out[i] = static_cast<int32_t>(v[i]);
  }
  return 0;
}
}  // namespace

int16_t RavZTiffExifSigma::GetCAMFInt3(const char* name, int32_t out[3]) const {
  const CAMFValue* v = FindCAMF(name, 3);
  return v ? SigmaInts(v->values, out, 3) : -1;
}

int16_t RavZTiffExifSigma::GetCAMFInt4(const char* name, int32_t out[4]) const {
  const CAMFValue* v = FindCAMF(name, 4);
  return v ? SigmaInts(v->values, out, 4) : -1;
}

int16_t RavZTiffExifSigma::GetCAMFVector(const char* name, RavZVector3& out) const {
  const CAMFValue* v = FindCAMF(name, 3);
  if (!v) return -1;
  out = RavZVector3(v->values[0], v->values[1], v->values[2]);
  return 0;
}

// Takes the first nine values in stored order, three per vector. The dimensions are not looked at,
// so a flat list of nine serves as well as 3 x 3.
int16_t RavZTiffExifSigma::GetCAMFMatrix(const char* name, RavZMatrix3& out) const {
  const CAMFValue* v = FindCAMF(name, 9);
  if (!v) return -1;
  const double* d = v->values.data();
  out = RavZMatrix3(RavZVector3(d[0], d[1], d[2]), RavZVector3(d[3], d[4], d[5]), RavZVector3(d[6], d[7], d[8]));
  return 0;
}

int16_t RavZTiffExifSigma::GetCAMFDouble(const char* name, double& out) const {
  const CAMFValue* v = FindCAMF(name, 1);
  if (!v) return -1;
  out = v->values.front();
  return 0;
}

int16_t RavZTiffExifSigma::GetCAMFGainMaps(const char* name, RavZMatrixN out[3]) const {
  // Asks for no minimum, so FindCAMF tests no value here; the loop below tests them all before any
  // map is written.
  const CAMFValue* v = FindCAMF(name, 0);
  if (!v || v->dims.size() != 3 || v->dims[0] != 3 || v->dims[1] > 4096 || v->dims[2] > 4096) return -1;
  const int32_t rows = static_cast<int32_t>(v->dims[1]), columns = static_cast<int32_t>(v->dims[2]);
  for (double d : v->values)
    if (!std::isfinite(d)) return -1;
  for (int k = 0; k < 3; ++k) {
    if (out[k].Resize(rows, columns) != 0) return -1;
    // Maps lie one after the other, row by row. With 2 rows and 3 columns, map 1, row 1, column 2
    // is value (1 * 2 + 1) * 3 + 2 = 11 of 18.
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c)
        out[k][r][c] = v->values[(static_cast<size_t>(k) * rows + r) * columns + c];
  }
  return 0;
}

int16_t RavZTiffExifSigma::GetBadPixels(RavZPixelDefects& out) const {
  const CAMFValue* v = FindCAMF("BadPixels", 2);
  if (!v || v->dims.size() != 2 || v->dims[1] != 2) return -1;
  out.Clear();
  // Room is requested for one defect per pair: 10 values make 5 defects.
  if (out.Init(RavZPixelDefects::kMaxCoordinate, RavZPixelDefects::kMaxCoordinate,
               static_cast<int32_t>(v->values.size() / 2)) != 0)
    return -1;
  for (size_t i = 0; i + 1 < v->values.size(); i += 2) {
    int32_t xy[2];
    // FindCAMF checked just the first pair, so SigmaInts rejects non-finite or oversized
    // coordinates in the rest. On failure, out keeps the pairs added so far.
    if (SigmaInts(std::vector<double>{v->values[i], v->values[i + 1]}, xy, 2) != 0 || out.Add(xy[0], xy[1]) != 0)
      return -1;
  }
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneStartValues(uint16_t out[3]) const {
  // The flag matters because the arrays may still hold values from an earlier Read.
  if (GetDataFormat() != 30 || !m_hasPlaneHeader) return -1;
  std::copy(std::begin(m_planeStarts), std::end(m_planeStarts), out);
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneSizes(uint32_t out[3]) const {
  if (GetDataFormat() != 30 || !m_hasPlaneHeader) return -1;
  std::copy(std::begin(m_planeSizes), std::end(m_planeSizes), out);
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneOffsets(int64_t out[3]) const {
  uint32_t sizes[3];
  const int64_t offset = GetDataOffset();
  if (offset < 0 || GetPlaneSizes(sizes) != 0) return -1;
  out[0] = offset;
  // With offset 1000 and sizes 100 and 32 the planes start at 1000, 1112 and 1144: 100 rounds up
  // to 112, 32 stays. The 64-bit sum keeps a size near the 32-bit limit from wrapping.
  for (int k = 1; k < 3; ++k) out[k] = out[k - 1] + ((int64_t{sizes[k - 1]} + 15) / 16) * 16;
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneCodeTable(uint16_t out[14]) const {
  if (GetDataFormat() != 30 || !m_hasPlaneHeader) return -1;
  std::copy(std::begin(m_planeCodes), std::end(m_planeCodes), out);
  return 0;
}

bool RavZTiffExifSigma::CheckX3FHeader(const uint8_t* bytes, int64_t length) {
  // Asks for the full 232 bytes although the fields tested lie in the first 40.
  if (!bytes || length < kX3FHeader || std::memcmp(bytes, "FOVb", 4) != 0) return false;
  const int32_t columns = static_cast<int32_t>(X3FLe32(bytes + 28));
  const int32_t rows = static_cast<int32_t>(X3FLe32(bytes + 32));
  const uint32_t rotation = X3FLe32(bytes + 36);
  return columns > 0 && rows > 0 && (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270);
}

int16_t RavZTiffExifSigma::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifSigma parser;
  // Read answers 0 even when the directory was unreadable; m_end is then still 0 and fails the
  // comparison with the header size.
  if (parser.Read(storage) != 0 || !parser.m_isX3F || parser.m_end < kX3FHeader) return -1;
  return EndIfReadable(storage, parser.m_end, end);
}
