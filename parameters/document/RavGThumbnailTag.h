// The 64-byte tag after the JPEG stream of a developed-thumbnail file: it
// binds the thumbnail to the raw file's last-write time, to the generation
// of the development parameter that made it and, where the parameter
// generation has one, to the parameter's 64-bit cache key.
//
// The tag is always the file's last 64 bytes.  Its text fields are 8-bit
// ASCII without terminators; the check copies each field into a terminated
// buffer of its width before it parses it, so a field never reads beyond
// its width.
#pragma once

#include <cstdint>

class RavZCacheManKey;
class RavZStorage;

#pragma pack(push, 1)
struct RavGThumbnailTag {
  char signature[18];   // "TELMORAN THUMBNAIL"
  char space;           // ' '
  char version[7];      // the application's version text, zero-padded
  int8_t generation;    // the parameter generation 1, 2 or 3; else 0
  uint8_t zero[2];
  char keyHead[3];      // characters 1 to 3 of the key text, or zeros
  char time[14];        // local last-write time "%04d%02d%02d%02d%02d%02d"
  char keyTail[10];     // characters 4 to 13 of the key text, or zeros
  char length[8];       // "00000040"
};
#pragma pack(pop)
static_assert(sizeof(RavGThumbnailTag) == 64, "the thumbnail tag is 64 bytes");

inline constexpr char kRavGThumbnailSignature[] = "TELMORAN THUMBNAIL";

// Whether the running engine accepts a parameter generation: 0 always; 1
// with parameter version 15 or a major version of 3 or more; 2 from major
// version 3; 3 from major version 4; nothing else.
bool RavGIsThumbnailGenerationAccepted(int32_t generation);

// Fills a tag for the parameter generation, the raw file's last-write time
// (-1: none) and the key (null or not set: none).  0, -1 without a time,
// or the status of splitting the time into local fields.
int16_t RavGMakeThumbnailTag(RavGThumbnailTag* tag, int32_t paramId, int32_t fileTime, const RavZCacheManKey* key);

// Checks the tag at the end of the storage against the raw file's
// last-write time and, when given and set, the required key: 0 valid; -1
// missing or malformed tag or a refused generation; -2 another time; -3 a
// key required and none stored; -4 another key; or a storage status.
int16_t RavGCheckThumbnailTag(RavZStorage* storage, int32_t fileTime, const RavZCacheManKey* key);
