/*
 * Writes and checks the fixed-size tag that ties a thumbnail file to its raw file. The maker
 * zeroes the tag and fills it field by field, so whatever it does not reach stays zero. The
 * checker reads from the end of the storage and goes from cheap tests to specific ones: length,
 * signature, generation, time and then key. Both sides must agree on the field widths and on the
 * text form of time and key.
 */
#include "parameters/document/RavGThumbnailTag.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZTime.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

constexpr int32_t kRavGTagSize = static_cast<int32_t>(sizeof(RavGThumbnailTag));

// The width bytes at offset of the tag, copied into a terminated buffer.
bool RavGTagText(const RavZByteView& tag, uint64_t offset, uint64_t width, char (&text)[16]) {
  std::memset(text, 0, sizeof(text));
  // A width of at most 15 leaves one zeroed byte at the end of the buffer, which sscanf needs as
  // its terminator.
  return width < sizeof(text) && tag.copyAt(offset, text, width);
}

// A decimal field parsed with format ("%04d", "%02d").
bool RavGTagField(const RavZByteView& tag, uint64_t offset, uint64_t width, const char* format, int32_t* out) {
  char text[16];
  return RavGTagText(tag, offset, width, text) && std::sscanf(text, format, out) == 1;
}

// The hexadecimal length field ("%08x").
bool RavGTagHexField(const RavZByteView& tag, uint64_t offset, uint64_t width, uint32_t* out) {
  char text[16];
  unsigned int value = 0;
  if (!RavGTagText(tag, offset, width, text) || std::sscanf(text, "%08x", &value) != 1) return false;
  *out = value;
  return true;
}

// The version text of the tag: the application object's parameter version
// (nothing reads it back); empty without the object.
RavZString RavGTagVersionText() {
  RavZString text;
  if (RavGGetApplication()) text.Format("%d", RavGGetApplication()->GetVersion());
  return text;
}

}  // namespace

bool RavGIsThumbnailGenerationAccepted(int32_t generation) {
  switch (generation) {
    case 0:
      return true;
    case 1:
      return RavGIsVersion2OrLater();
    case 2:
      return RavGIsVersion3OrLater();
    case 3:
      return RavGGetVersionMajor() >= 4;
    default:
      return false;
  }
}

int16_t RavGMakeThumbnailTag(RavGThumbnailTag* tag, int32_t paramId, int32_t fileTime, const RavZCacheManKey* key) {
  if (!tag) return -1;
  std::memset(tag, 0, sizeof(*tag));
  std::memcpy(tag->signature, kRavGThumbnailSignature, sizeof(tag->signature));
  tag->space = ' ';
  // An identifier outside 1 to 3 is stored as 0, the generation that the check accepts under every
  // engine version.
  tag->generation = static_cast<int8_t>(paramId >= 1 && paramId <= 3 ? paramId : 0);
  const RavZString version = RavGTagVersionText();
  // Copies at most seven characters and no terminator; a shorter text leaves the zeros from the
  // memset behind it.
  std::memcpy(tag->version, static_cast<const char*>(version),
              std::min<size_t>(sizeof(tag->version), static_cast<size_t>(version.GetLength())));
  // Stops with the time and length fields still zero, so a tag written in this state fails the
  // check at its length field.
  if (fileTime == -1) return -1;
  // The cached time is the low 32 bits of the last-write time.
  const RavZTime time(static_cast<int64_t>(static_cast<uint32_t>(fileTime)));
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const int16_t st = time.GetLocalFields(&y, &mo, &d, &h, &mi, &s);
  if (st != 0) return st;
  char digits[32];
  // For 5 March 2024, 07:08:09 this gives "20240305070809", exactly the 14 characters of the time
  // field; the terminator is not copied.
  std::snprintf(digits, sizeof(digits), "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
  std::memcpy(tag->time, digits, sizeof(tag->time));
  std::memcpy(tag->length, "00000040", sizeof(tag->length));
  if (key && key->IsSet()) {
    const RavZString text = key->GetString();
    // Three characters go to the head and ten to the tail, so 13 are needed: "ABCDEFGHIJKLM"
    // splits into "ABC" and "DEFGHIJKLM". A shorter text leaves both fields zero, which the check
    // treats as no key stored.
    if (text.GetLength() >= 13) {
      const char* k = static_cast<const char*>(text);
      std::memcpy(tag->keyHead, k, sizeof(tag->keyHead));
      std::memcpy(tag->keyTail, k + 3, sizeof(tag->keyTail));
    }
  }
  return 0;
}

// The first failing step decides the status, so a thumbnail with both another time and another key
// answers -2, not -4.
int16_t RavGCheckThumbnailTag(RavZStorage* storage, int32_t fileTime, const RavZCacheManKey* key) {
  if (!storage) return -1;
  // 1. The length field; a file shorter than the tag has none.
  const LONG n = storage->GetSize();
  if (n < kRavGTagSize) return -1;
  uint8_t lengthBytes[8];
  // The length is the tag's last field, so these eight bytes alone turn away a file without a tag
  // before the whole tag is read.
  if (storage->Seek(n - 8, RAVZ_SEEK_SET) != 0 || RavZStorage::ReadData(storage, lengthBytes, 8) != 0) return -1;
  uint32_t length = 0;
  // The field is hexadecimal: "00000040" parses to 64, the size of the tag.
  if (!RavGTagHexField(RavZByteView(lengthBytes, sizeof(lengthBytes)), 0, 8, &length) || length != 64u) return -1;
  // 2. The whole tag.
  uint8_t bytes[kRavGTagSize];
  int16_t st = storage->Seek(n - kRavGTagSize, RAVZ_SEEK_SET);
  if (st != 0) return st;
  LONG got = kRavGTagSize;
  st = storage->Read(bytes, got);
  if (st != 0) return st;
  // A read that succeeds but delivers fewer bytes must not pass, since the rest of the buffer is
  // uninitialised.
  if (got != kRavGTagSize) return -1;
  const RavZByteView tag(bytes, sizeof(bytes));
  // 3. Signature and generation.
  if (std::memcmp(bytes + offsetof(RavGThumbnailTag, signature), kRavGThumbnailSignature, 18) != 0) return -1;
  int8_t generation = 0;
  if (!tag.readAt(offsetof(RavGThumbnailTag, generation), RavZByteOrder::Little, generation) ||
      !RavGIsThumbnailGenerationAccepted(generation))
    return -1;
  // 4. The time, as local fields.
  constexpr uint64_t t = offsetof(RavGThumbnailTag, time);
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!RavGTagField(tag, t, 4, "%04d", &y) || !RavGTagField(tag, t + 4, 2, "%02d", &mo) ||
      !RavGTagField(tag, t + 6, 2, "%02d", &d) || !RavGTagField(tag, t + 8, 2, "%02d", &h) ||
      !RavGTagField(tag, t + 10, 2, "%02d", &mi) || !RavGTagField(tag, t + 12, 2, "%02d", &s))
    return -1;
  // The local fields are turned back into a time value, because the caller's time is a number and
  // not digits. Only the low 32 bits are compared, matching the cut the maker starts from.
  RavZTime time;
  if (time.Set(y, mo, d, h, mi, s, -1) != 0) return -1;
  // 5. Against the raw file's cached last-write time (its low 32 bits).
  if (fileTime == -1 || static_cast<int32_t>(static_cast<uint32_t>(time.GetValue())) != fileTime) return -2;
  // 6.-8. The key.
  if (!key || !key->IsSet()) return 0;
  // Rejoins the two key pieces, 3 and 10 characters, with the fourteenth byte left as terminator.
  char text[14] = {};
  tag.copyAt(offsetof(RavGThumbnailTag, keyHead), text, 3);
  tag.copyAt(offsetof(RavGThumbnailTag, keyTail), text + 3, 10);
  // Only 13 zero bytes count as no key and give -3; a partly filled key goes on to the parser and
  // gives -1 if that refuses it.
  bool none = true;
  for (int i = 0; i < 13; ++i) none = none && text[i] == 0;
  if (none) return -3;
  RavZCacheManKey stored;
  if (stored.SetString(text) != 0) return -1;
  return stored.IsEqual(*key) ? 0 : -4;
}
