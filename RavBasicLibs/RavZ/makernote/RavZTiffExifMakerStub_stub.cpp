// Shared helpers of the stand-in parsers.
#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

#include <cctype>
#include <cstring>

std::string RavZTiffExifMakerStub_stub::ModelText() const {
  RavZString model;
  if (GetModel(model, 0) != 0) return {};
  std::string text(static_cast<const char*>(model));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

int64_t RavZTiffExifMakerStub_stub::FirstStripOffset(int32_t n) const {
  if (GetIFDCount() <= n) return -1;
  RavZBufferINT32U strips;
  if (GetStripOffsets(strips, n) != 0 || strips.GetValidCount() < 1) return -1;
  return static_cast<int64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) + strips[0];
}

int16_t RavZStubInts(const RavZMakerNoteStubRecord_stub& r, int32_t key, std::vector<int32_t>& out) {
  const std::vector<double>* v = r.Find(key);
  if (!v) return -1;
  // An empty list still succeeds, so callers must check the size themselves.
  out.clear();
  for (double d : *v) {
    const int64_t i = RavZMakerNoteStubRecord_stub::ToInt64(d);
    // Values outside int32_t are clamped, so 3000000000 becomes 2147483647.
    out.push_back(i < INT32_MIN ? INT32_MIN : i > INT32_MAX ? INT32_MAX : static_cast<int32_t>(i));
  }
  return 0;
}

int16_t RavZStubRect(const RavZMakerNoteStubRecord_stub& r, int32_t key, RavZRect& out) {
  std::vector<int32_t> v;
  if (RavZStubInts(r, key, v) != 0 || v.size() < 4) return -1;
  out = RavZRect(v[0], v[1], v[2], v[3]);
  return 0;
}

int16_t RavZStubDoubles(const RavZMakerNoteStubRecord_stub& r, int32_t key, double* out, size_t count) {
  const std::vector<double>* v = r.Find(key);
  // Extra values are ignored; out must have room for count doubles.
  if (!v || v->size() < count) return -1;
  for (size_t i = 0; i < count; ++i) out[i] = (*v)[i];
  return 0;
}

bool RavZStubSameText(const std::string& a, const char* b) {
  // b must not be null; unequal lengths end the comparison early.
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int16_t RavZStubMatrix(const RavZMakerNoteStubRecord_stub& r, int32_t key, size_t first, RavZMatrix3& out) {
  const std::vector<double>* v = r.Find(key);
  // first selects where the nine values begin: with first 9, entries 9 to 17 are used and the list
  // needs at least 18.
  if (!v || v->size() < first + 9) return -1;
  const double* d = v->data() + first;
  out = RavZMatrix3(RavZVector3(d[0], d[1], d[2]), RavZVector3(d[3], d[4], d[5]), RavZVector3(d[6], d[7], d[8]));
  return 0;
}
