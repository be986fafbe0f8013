// The Sigma parser: X3F recognition and the format-30 plane layout for
// real, the container's values from the stand-in record.
#include "RavZ/makernote/RavZTiffExifSigma_stub.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZStorage.h"

namespace {
using SigmaStub = RavZMakerNoteStubValues_stub<RavZTiffExifSigma::StubValues>;

// Recognises an X3F file by its "FOVb" mark and takes the answers about its contents from a record
// shared by the whole class. SetStubValues installs the record, and the getters look up number
// lists by key, CAMF values by name and texts by number each time they are called. The object
// itself holds little more than the X3F flag and the CAMF bytes, so the record's answers do not
// depend on Read, and changing the record changes them for existing objects too. Plane offsets are
// computed here from the record's data offset and plane sizes.
int32_t SigmaEntry(int32_t key, size_t index) {
  std::vector<int32_t> v;
  if (RavZStubInts(*SigmaStub::Get(), key, v) != 0 || v.size() <= index) return -1;
  return v[index];
}

int16_t SigmaNamedInts(const char* name, int32_t* out, size_t count) {
  const std::vector<double>* v = SigmaStub::Get()->FindNamed(name);
  if (!v || v->size() < count) return -1;
  for (size_t i = 0; i < count; ++i) {
    // Goes through 64 bits so that the next line can clamp to the 32-bit range: 5000000000 becomes
    // 2147483647 instead of wrapping.
    const int64_t x = RavZMakerNoteStubRecord_stub::ToInt64((*v)[i]);
    out[i] = x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : static_cast<int32_t>(x);
  }
  return 0;
}
}  // namespace

void RavZTiffExifSigma::SetStubValues(const StubValues* values) { SigmaStub::Set(values); }

RavZTiffExif* RavZTiffExifSigma::Dup() const { return new (std::nothrow) RavZTiffExifSigma(*this); }

// Stops after the mark for an X3F file; its directory is not read. Other input is rewound to where
// it began and parsed by the base class.
int16_t RavZTiffExifSigma::Read(RavZStorage* storage) {
  if (!storage) return -1;
  m_isX3F = false;
  // Bytes held from an earlier file must not make IsCAMFDecoded answer true for this one.
  m_camf.clear();
  const LONG start = storage->GetPosition();
  if (start < 0) return -1;
  uint8_t head[4] = {};
  if (RavZStorage::ReadData(storage, head, 4) == 0 && std::memcmp(head, "FOVb", 4) == 0) {
    ClearAllIFDs();
    m_isX3F = true;
    return 0;
  }
  const int16_t st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
  if (st != 0) return st;
  return RavZTiffExifMakerStub_stub::Read(storage);
}

// The five raw-image getters share one list by position: format, columns, rows, data offset, row
// size. A list of three numbers therefore gives -1 for the last two.
int32_t RavZTiffExifSigma::GetDataFormat() const { return SigmaEntry(kRawEntry, 0); }
int32_t RavZTiffExifSigma::GetColumns() const { return SigmaEntry(kRawEntry, 1); }
int32_t RavZTiffExifSigma::GetRows() const { return SigmaEntry(kRawEntry, 2); }
int64_t RavZTiffExifSigma::GetDataOffset() const { return SigmaEntry(kRawEntry, 3); }
int32_t RavZTiffExifSigma::GetRowSize() const { return SigmaEntry(kRawEntry, 4); }
int32_t RavZTiffExifSigma::GetHeaderColumns() const { return SigmaEntry(kHeader, 0); }
int32_t RavZTiffExifSigma::GetHeaderRows() const { return SigmaEntry(kHeader, 1); }
int64_t RavZTiffExifSigma::GetJpegOffset() const { return SigmaEntry(kJpegOffset, 0); }

int16_t RavZTiffExifSigma::GetModelText(std::string& out) const {
  const std::string* t = SigmaStub::Get()->FindText(1);
  if (!t) return -1;
  out = *t;
  return 0;
}

int16_t RavZTiffExifSigma::GetWBDescription(std::string& out) const {
  const std::string* t = SigmaStub::Get()->FindText(2);
  if (!t) return -1;
  out = *t;
  return 0;
}

// True for bytes held by this object or when the record's entry is 1; a missing entry reads as -1
// and counts as not decoded.
bool RavZTiffExifSigma::IsCAMFDecoded() const { return !m_camf.empty() || SigmaEntry(kCAMFDecoded, 0) == 1; }

int16_t RavZTiffExifSigma::GetCAMFSection(CAMFSection& out) const {
  std::vector<int32_t> v;
  // One handle serves both lookups, so the six numbers and the codes come from the same record.
  const auto stub = SigmaStub::Get();
  if (RavZStubInts(*stub, kCAMFSection, v) != 0 || v.size() < 6) return -1;
  out.type = v[0];
  out.dataOffset = v[1];
  out.length = v[2];
  out.samplesPerRow = v[3];
  out.rows = v[4];
  out.startValue = v[5];
  std::vector<int32_t> codes;
  // Cleared first so codes already in the caller's structure do not remain. A record without codes
  // is no error and leaves the list empty.
  out.codes.clear();
  if (RavZStubInts(*stub, kCAMFCodes, codes) == 0)
    for (int32_t c : codes) out.codes.push_back(static_cast<uint16_t>(c));
  return 0;
}

int16_t RavZTiffExifSigma::DescrambleCAMF_stub() { return -1; }

int16_t RavZTiffExifSigma::GetCAMFInt3(const char* name, int32_t out[3]) const { return SigmaNamedInts(name, out, 3); }
int16_t RavZTiffExifSigma::GetCAMFInt4(const char* name, int32_t out[4]) const { return SigmaNamedInts(name, out, 4); }

// Needs at least three values and ignores further ones; out is unchanged on -1.
int16_t RavZTiffExifSigma::GetCAMFVector(const char* name, RavZVector3& out) const {
  const std::vector<double>* v = SigmaStub::Get()->FindNamed(name);
  if (!v || v->size() < 3) return -1;
  out = RavZVector3((*v)[0], (*v)[1], (*v)[2]);
  return 0;
}

int16_t RavZTiffExifSigma::GetCAMFMatrix(const char* name, RavZMatrix3& out) const {
  const std::vector<double>* v = SigmaStub::Get()->FindNamed(name);
  if (!v || v->size() < 9) return -1;
  const double* d = v->data();
  // Nine values in stored order, three to a vector.
  out = RavZMatrix3(RavZVector3(d[0], d[1], d[2]), RavZVector3(d[3], d[4], d[5]), RavZVector3(d[6], d[7], d[8]));
  return 0;
}

int16_t RavZTiffExifSigma::GetCAMFDouble(const char* name, double& out) const {
  const std::vector<double>* v = SigmaStub::Get()->FindNamed(name);
  if (!v || v->empty()) return -1;
  out = v->front();
  return 0;
}

int16_t RavZTiffExifSigma::GetCAMFGainMaps(const char* name, RavZMatrixN out[3]) const {
  const auto stub = SigmaStub::Get();
  for (int k = 0; k < 3; ++k) {
    // Each map has its own entry: for the name "Gain" these are "Gain#0", "Gain#1" and "Gain#2".
    // If a later one is missing, the earlier maps have already been written.
    const std::vector<double>* v = stub->FindNamed(std::string(name) + "#" + std::to_string(k));
    if (!v || v->size() < 2) return -1;
    const int64_t rows = RavZMakerNoteStubRecord_stub::ToInt64((*v)[0]);
    const int64_t columns = RavZMakerNoteStubRecord_stub::ToInt64((*v)[1]);
    // The first two values are rows and columns, so a 2 x 3 map must have exactly 8 values. The
    // limit of 4096 is tested before the product is formed, which keeps it small.
    if (rows < 1 || columns < 1 || rows > 4096 || columns > 4096 ||
        static_cast<uint64_t>(rows * columns) != v->size() - 2)
      return -1;
    if (out[k].Resize(static_cast<int32_t>(rows), static_cast<int32_t>(columns)) != 0) return -1;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) out[k][r][c] = (*v)[2 + static_cast<size_t>(r * columns + c)];
  }
  return 0;
}

int16_t RavZTiffExifSigma::GetBadPixels(RavZPixelDefects& out) const {
  std::vector<int32_t> v;
  if (RavZStubInts(*SigmaStub::Get(), kBadPixels, v) != 0 || v.size() < 2) return -1;
  out.Clear();
  // Reads x, y pairs; an odd number left at the end is ignored. A refused pair ends the loop with
  // the earlier ones still in out.
  for (size_t i = 0; i + 1 < v.size(); i += 2)
    if (out.Add(v[i], v[i + 1]) != 0) return -1;
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneStartValues(uint16_t out[3]) const {
  // The format comes from the record as well, so a record without a raw entry gives -1 even if it
  // lists plane values.
  if (GetDataFormat() != 30) return -1;
  std::vector<int32_t> v;
  if (RavZStubInts(*SigmaStub::Get(), kPlaneStarts, v) != 0 || v.size() < 3) return -1;
  for (size_t i = 0; i < 3; ++i) out[i] = static_cast<uint16_t>(v[i]);
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneSizes(uint32_t out[3]) const {
  if (GetDataFormat() != 30) return -1;
  std::vector<int32_t> v;
  if (RavZStubInts(*SigmaStub::Get(), kPlaneSizes, v) != 0 || v.size() < 3) return -1;
  // A negative number wraps to a large unsigned size: -1 becomes 4294967295.
  for (size_t i = 0; i < 3; ++i) out[i] = static_cast<uint32_t>(v[i]);
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneOffsets(int64_t out[3]) const {
  uint32_t sizes[3];
  const int64_t offset = GetDataOffset();
  if (offset < 0 || GetPlaneSizes(sizes) != 0) return -1;
  out[0] = offset;
  // Rounds each size up to 16 before adding it: offset 260 with sizes 33 and 16 gives 260, 308 and
  // 324. The third size is required but does not affect the result.
  for (int k = 1; k < 3; ++k) out[k] = out[k - 1] + ((int64_t{sizes[k - 1]} + 15) / 16) * 16;
  return 0;
}

int16_t RavZTiffExifSigma::GetPlaneCodeTable(uint16_t out[14]) const {
  if (GetDataFormat() != 30) return -1;
  std::vector<int32_t> v;
  // A list shorter than the 14 entries is refused before anything is written to out.
  if (RavZStubInts(*SigmaStub::Get(), kPlaneCodes, v) != 0 || v.size() < 14) return -1;
  for (size_t i = 0; i < 14; ++i) out[i] = static_cast<uint16_t>(v[i]);
  return 0;
}

bool RavZTiffExifSigma::CheckX3FHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 232 || std::memcmp(bytes, "FOVb", 4) != 0) return false;
  // Only the mark and the length are judged from the bytes; size and rotation come from the
  // record. A missing rotation reads as -1 and fails the test.
  const int32_t columns = SigmaEntry(kHeader, 0), rows = SigmaEntry(kHeader, 1), rotation = SigmaEntry(kHeader, 2);
  return columns > 0 && rows > 0 && (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270);
}

// The storage is not used; the base helper gives both the result and end.
int16_t RavZTiffExifSigma::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }
