// Image colour management over lcms2.
//
// A profile handle holds a shared reference to the lcms2 profile, so a
// transform keeps the profiles it was made from after their handles are
// closed.  A transform handle holds its 16-bit transform for the profiles'
// own colour spaces, made at creation, and makes the transforms for other
// pixel layouts on first use, caching them under its own mutex.  Every
// lcms2 transform is made with cmsFLAGS_NOCACHE, so one may run on several
// threads at once: a translation takes the mutex only for the look-up.
#include "platform/rav_icm.h"

#include <lcms2.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rav_error.h"
#include "platform/rav_path.h"

namespace {

// Called by lcms2 when one of its calls fails. Only the code is used and the message text is
// dropped. A caller that sets its own last error after a failed lcms2 call replaces the value
// stored here.
void OnLcmsError(cmsContext, cmsUInt32Number code, const char*) {
  SetLastError(code == cmsERROR_FILE ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_DATA);
}

// One context for the process: lcms2 reports its errors through it to the
// last error and prints nothing.
cmsContext Context() {
  // The initializer of a function-local static runs once, even when several threads arrive
  // together, so the handler is in place before any caller sees the context.
  static cmsContext context = [] {
    cmsContext c = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(c, &OnLcmsError);
    return c;
  }();
  return context;
}

// Sole owner of one lcms2 profile, which it closes on destruction. Copying is deleted because two
// owners would close the same profile twice; sharing goes through ProfilePtr instead.
struct ProfileRef {
  explicit ProfileRef(cmsHPROFILE p) : h(p) {}
  ~ProfileRef() { cmsCloseProfile(h); }
  ProfileRef(const ProfileRef&) = delete;
  ProfileRef& operator=(const ProfileRef&) = delete;
  cmsHPROFILE h;
};
using ProfilePtr = std::shared_ptr<ProfileRef>;

// What an HPROFILE points to. Closing the handle drops one share, and the profile itself closes
// with the last one.
struct IcmProfile {
  ProfilePtr ref;
};

// What an HTRANSFORM points to. The profiles, intent and flags are set before the first Get and
// not changed afterwards, so only the cache needs the lock.
struct IcmTransform {
  ProfilePtr source;
  ProfilePtr destination;
  // Null unless a proofing target was given; Make chooses the kind of transform by it.
  ProfilePtr target;
  cmsUInt32Number intent = INTENT_PERCEPTUAL;
  cmsUInt32Number flags = 0;
  std::mutex lock;
  // Keyed by input and output layout. Entries stay until the destructor, so a transform returned
  // by Get remains usable after the lock is released.
  std::map<uint64_t, cmsHTRANSFORM> cache;

  ~IcmTransform() {
    for (auto& entry : cache) cmsDeleteTransform(entry.second);
  }

  cmsHTRANSFORM Make(cmsUInt32Number in, cmsUInt32Number out) const {
    cmsUInt32Number f = flags | cmsFLAGS_NOCACHE;
    // Without this flag lcms2 leaves the extra channel of the output unwritten. It is asked for
    // only when both layouts have such a channel to copy between.
    if (T_EXTRA(in) && T_EXTRA(out)) f |= cmsFLAGS_COPY_ALPHA;
    // With a target the colours are simulated as that device would show them: the caller's intent
    // leads to the target, and relative colorimetric leads from it to the destination.
    if (target)
      return cmsCreateProofingTransformTHR(Context(), source->h, in, destination->h, out, target->h, intent,
                                           INTENT_RELATIVE_COLORIMETRIC, f | cmsFLAGS_SOFTPROOFING);
    return cmsCreateTransformTHR(Context(), source->h, in, destination->h, out, intent, f);
  }

  // The cached transform for the layouts, made on first use; null when
  // lcms2 refuses them.
  cmsHTRANSFORM Get(cmsUInt32Number in, cmsUInt32Number out) {
    // The input layout fills the high 32 bits and the output layout the low 32, so swapping the
    // two gives a different key.
    const uint64_t key = (uint64_t{in} << 32) | out;
    // Held while the transform is made as well, so two threads asking for the same new layouts
    // cannot both build it and leak one.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    cmsHTRANSFORM t = Make(in, out);
    // A refusal is not remembered: the next call for the same layouts tries again.
    if (t) cache.emplace(key, t);
    return t;
  }
};

// Opens a profile for reading from a platform path, translated to a POSIX one first. A null result
// comes with the last error set.
ProfilePtr OpenFile(const std::string& path) {
  std::string posix;
  if (!RavPlatformToPosixPath(path.c_str(), &posix) || posix.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  cmsHPROFILE h = cmsOpenProfileFromFileTHR(Context(), posix.c_str(), "r");
  if (!h) {
    // Separates a file that can be read but is no usable profile from one that is missing or
    // unreadable, replacing what the lcms2 handler stored.
    SetLastError(access(posix.c_str(), R_OK) == 0 ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return std::make_shared<ProfileRef>(h);
}

// LCS_GM_IMAGES and any unlisted value fall to the default, perceptual.
cmsUInt32Number IntentOf(LONG intent) {
  switch (intent) {
    case LCS_GM_GRAPHICS: return INTENT_RELATIVE_COLORIMETRIC;
    case LCS_GM_BUSINESS: return INTENT_SATURATION;
    case LCS_GM_ABS_COLORIMETRIC: return INTENT_ABSOLUTE_COLORIMETRIC;
    default: return INTENT_PERCEPTUAL;
  }
}

cmsUInt32Number FlagsOf(DWORD flags) {
  // Only the low two bits choose the mode: 3 asks for finer precalculated tables, 1 for coarser
  // ones, and 2 or 0 for lcms2's own choice. Higher bits are ignored.
  switch (flags & 3) {
    case BEST_MODE: return cmsFLAGS_HIGHRESPRECALC;
    case PROOF_MODE: return cmsFLAGS_LOWRESPRECALC;
    default: return 0;
  }
}

// How one bitmap format is handed to lcms2. For word formats the two sizes differ: the caller's
// row has 2 bytes a pixel, while lcms2 sees 3.
struct Layout {
  cmsUInt32Number lcms;  // lcms2 layout (words go through blue, green, red bytes)
  uint32_t bytes;        // per pixel in the caller's rows
  int word;              // 0, 565 or 555
};

// Writes out only when the format is known. The value may be any number a caller cast to BMFORMAT,
// which then falls through to false.
bool LayoutOf(BMFORMAT format, Layout& out) {
  switch (format) {
    case BM_16b_RGB: out = {TYPE_BGR_16, 6, 0}; return true;
    case BM_xRGBQUADS: out = {TYPE_BGRA_8, 4, 0}; return true;
    case BM_RGBTRIPLETS: out = {TYPE_BGR_8, 3, 0}; return true;
    case BM_KYMCQUADS: out = {TYPE_KYMC_8, 4, 0}; return true;
    case BM_565RGB: out = {TYPE_BGR_8, 2, 565}; return true;
    case BM_x555RGB: out = {TYPE_BGR_8, 2, 555}; return true;
  }
  return false;
}

// 5- and 6-bit fields widened by bit replication.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// Copying the top bits into the low ones makes the range reach both ends: 63 gives 252 | 3 = 255,
// and 32 gives 128 | 2 = 130.
inline uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Scales a byte to 0..max, rounding to nearest. It undoes the widening: 130 with max 63 gives
// (8190 + 127) / 255 = 32.
inline uint32_t Narrow(uint32_t v, uint32_t max) { return (v * max + 127) / 255; }

// Expands one row of width words into width blue, green, red byte triples, so bgr must hold 3 *
// width bytes.
void UnpackWords(const uint8_t* row, uint8_t* bgr, DWORD width, int word) {
  for (DWORD x = 0; x < width; ++x) {
    // Built byte by byte, low byte first, so neither the host's byte order nor the row's alignment
    // matters.
    const uint32_t w = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
    if (word == 565) {
      bgr[3 * x] = Widen5(w & 31);
      bgr[3 * x + 1] = Widen6((w >> 5) & 63);
      bgr[3 * x + 2] = Widen5((w >> 11) & 31);
    } else {
      // Bit 15 is ignored in the 555 layout.
      bgr[3 * x] = Widen5(w & 31);
      bgr[3 * x + 1] = Widen5((w >> 5) & 31);
      bgr[3 * x + 2] = Widen5((w >> 10) & 31);
    }
  }
}

// The reverse of UnpackWords. Pure red (0, 0, 255 in blue, green, red order) becomes 0xF800 as 565
// and 0x7C00 as 555, where bit 15 is left clear.
void PackWords(const uint8_t* bgr, uint8_t* row, DWORD width, int word) {
  for (DWORD x = 0; x < width; ++x) {
    const uint32_t b = Narrow(bgr[3 * x], 31);
    const uint32_t r = Narrow(bgr[3 * x + 2], 31);
    const uint32_t w = word == 565 ? (r << 11) | (Narrow(bgr[3 * x + 1], 63) << 5) | b
                                   : (r << 10) | (Narrow(bgr[3 * x + 1], 31) << 5) | b;
    row[2 * x] = static_cast<uint8_t>(w);
    row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
  }
}

// The standard profile's file: lcms2's sRGB written once per process.
std::string g_standardPath;

void RemoveStandardProfile() {
  if (!g_standardPath.empty()) std::remove(g_standardPath.c_str());
}

// Sets g_standardPath only once the whole profile is on disk; on any failure the path stays empty.
bool WriteStandardProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(Context());
  if (!srgb) return false;
  cmsUInt32Number n = 0;
  std::vector<uint8_t> bytes;
  // With a null buffer lcms2 only reports the size needed, and the second call fills a buffer of
  // that size.
  bool ok = cmsSaveProfileToMem(srgb, nullptr, &n) && n > 0;
  if (ok) {
    bytes.resize(n);
    ok = cmsSaveProfileToMem(srgb, bytes.data(), &n);
  }
  cmsCloseProfile(srgb);
  if (!ok) return false;
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ravicm-srgb-XXXXXX.icc";
  // mkstemps replaces the six X characters in place and creates the file exclusively. The 4 is the
  // length of the ".icc" suffix it must keep.
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  // A shortened profile must not be offered to callers, so an incomplete file is deleted.
  if (done != bytes.size()) {
    std::remove(path.c_str());
    return false;
  }
  g_standardPath = path;
  // Registered after g_standardPath was constructed, so at exit it runs before that string is
  // destroyed.
  std::atexit(&RemoveStandardProfile);
  return true;
}

}  // namespace

// Accepts a record holding either the profile's bytes or its path. Each successful handle must be
// given to CloseColorProfile.
HPROFILE OpenColorProfileA(const PROFILE* profile, DWORD access, DWORD, DWORD creation) {
  if (!profile || !profile->pProfileData || profile->cbDataSize == 0 || access != PROFILE_READ ||
      creation != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ProfilePtr ref;
  if (profile->dwType == PROFILE_MEMBUFFER) {
    cmsHPROFILE h = cmsOpenProfileFromMemTHR(Context(), profile->pProfileData, profile->cbDataSize);
    if (!h) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    ref = std::make_shared<ProfileRef>(h);
  } else if (profile->dwType == PROFILE_FILENAME) {
    const std::string path(static_cast<const char*>(profile->pProfileData), profile->cbDataSize);
    // A NUL inside the counted text would cut the path short when passed on as a C string. A
    // length that counts the terminator is refused here too: "a.icc" must come with 5, not 6.
    if (path.find('\0') != std::string::npos) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    ref = OpenFile(path);
    if (!ref) return nullptr;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // If this allocation fails, ref is the only owner left and closes the profile on return.
  auto* handle = new (std::nothrow) IcmProfile{ref};
  if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

BOOL CloseColorProfile(HPROFILE profile) {
  if (!profile) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<IcmProfile*>(profile);
  return TRUE;
}

// The return value tells whether the question could be answered; the answer itself is in *valid.
// An unsupported intent is therefore TRUE with *valid FALSE.
BOOL IsColorProfileValid(HPROFILE profile, BOOL* valid) {
  if (!profile || !valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cmsHPROFILE h = static_cast<IcmProfile*>(profile)->ref->h;
  const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(h);
  // lcms2 looks the intent up in its tag tables unchecked: an intent from
  // the file beyond the four of the format is answered here.
  if (intent > INTENT_ABSOLUTE_COLORIMETRIC) {
    *valid = FALSE;
    return TRUE;
  }
  *valid = (cmsIsIntentSupported(h, intent, LCMS_USED_AS_INPUT) ||
            cmsIsIntentSupported(h, intent, LCMS_USED_AS_OUTPUT))
               ? TRUE
               : FALSE;
  return TRUE;
}

// The source comes from the file named in the record, or from built-in sRGB when the name is empty
// and the type is LCS_sRGB. Any other nameless space is refused; the endpoints and gamma fields
// are not read.
HTRANSFORM CreateColorTransformA(const LOGCOLORSPACEA* space, HPROFILE destination, HPROFILE target, DWORD flags) {
  if (!space || !destination) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ProfilePtr source;
  // Bounded by the field, since the caller's array may lack a terminator.
  const size_t nameLength = strnlen(space->lcsFilename, sizeof space->lcsFilename);
  if (nameLength > 0) {
    if (nameLength == sizeof space->lcsFilename) {  // no terminator in the field
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    source = OpenFile(std::string(space->lcsFilename, nameLength));
    if (!source) return nullptr;
  } else if (space->lcsCSType == LCS_sRGB) {
    cmsHPROFILE h = cmsCreate_sRGBProfileTHR(Context());
    if (!h) return nullptr;
    source = std::make_shared<ProfileRef>(h);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Owns the half-built transform, so the error returns below free it together with its profile
  // shares.
  std::unique_ptr<IcmTransform> t(new (std::nothrow) IcmTransform());
  if (!t) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  t->source = source;
  t->destination = static_cast<IcmProfile*>(destination)->ref;
  if (target) t->target = static_cast<IcmProfile*>(target)->ref;
  t->intent = IntentOf(space->lcsIntent);
  t->flags = FlagsOf(flags);
  // The handle exists only when the 16-bit transform between the profiles'
  // own colour spaces can be made.
  const cmsUInt32Number in = cmsFormatterForColorspaceOfProfile(t->source->h, 2, FALSE);
  const cmsUInt32Number out = cmsFormatterForColorspaceOfProfile(t->destination->h, 2, FALSE);
  // Get also caches this first transform. A formatter of 0 means lcms2 has no layout for that
  // colour space.
  if (in == 0 || out == 0 || !t->Get(in, out)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return t.release();
}

BOOL DeleteColorTransform(HTRANSFORM transform) {
  if (!transform) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deletes the cached transforms too, so no translation with this handle may still be running.
  delete static_cast<IcmTransform*>(transform);
  return TRUE;
}

// Converts the bitmap row by row, passing word formats through byte buffers on either side of
// lcms2.
BOOL TranslateBitmapBits(HTRANSFORM transform, const void* source, BMFORMAT inputFormat, DWORD width, DWORD height,
                         DWORD inputStride, void* destination, BMFORMAT outputFormat, DWORD outputStride,
                         PBMCALLBACKFN callback, uintptr_t data) {
  Layout in{};
  Layout out{};
  if (!transform || !source || !destination || !LayoutOf(inputFormat, in) || !LayoutOf(outputFormat, out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Default strides round up to 4 bytes: 5 pixels of 3 bytes are 15, giving (15 + 3) & ~3 = 16.
  // The 64-bit arithmetic keeps a large width from wrapping.
  const uint64_t inRow = (uint64_t{width} * in.bytes + 3) & ~uint64_t{3};
  const uint64_t outRow = (uint64_t{width} * out.bytes + 3) & ~uint64_t{3};
  const uint64_t inStep = inputStride ? inputStride : inRow;
  const uint64_t outStep = outputStride ? outputStride : outRow;
  // A given stride must hold the pixels but need not be a multiple of 4, so 15 is accepted for
  // that same row.
  if (inStep < uint64_t{width} * in.bytes || outStep < uint64_t{width} * out.bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An empty bitmap succeeds after the argument checks, without making a transform or calling
  // back.
  if (width == 0 || height == 0) return TRUE;
  cmsHTRANSFORM t = static_cast<IcmTransform*>(transform)->Get(in.lcms, out.lcms);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // One row of byte triples, reused for every row; left empty when the format needs no unpacking.
  std::vector<uint8_t> wideIn(in.word ? size_t{width} * 3 : 0);
  std::vector<uint8_t> wideOut(out.word ? size_t{width} * 3 : 0);
  // Only an x byte in the source can be copied to the output. For other inputs lcms2 would leave
  // it unwritten, so it is set to 0 after each row.
  const bool zeroX = outputFormat == BM_xRGBQUADS && inputFormat != BM_xRGBQUADS;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  for (DWORD y = 0; y < height; ++y) {
    // Cancelling leaves the rows already converted in the destination.
    if (callback && !callback(height, y, data)) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    const uint8_t* rowIn = src + y * inStep;
    uint8_t* rowOut = dst + y * outStep;
    if (in.word) UnpackWords(rowIn, wideIn.data(), width, in.word);
    cmsDoTransform(t, in.word ? wideIn.data() : rowIn, out.word ? wideOut.data() : rowOut, width);
    if (out.word) PackWords(wideOut.data(), rowOut, width, out.word);
    if (zeroX)
      for (DWORD x = 0; x < width; ++x) rowOut[4 * x + 3] = 0;
  }
  return TRUE;
}

BOOL TranslateColors(HTRANSFORM transform, const COLOR* input, DWORD count, COLORTYPE inputType, COLOR* output,
                     COLORTYPE outputType) {
  // Null lists are accepted when count is 0; the transform is still looked up, so a refusal by
  // lcms2 is reported even then.
  if (!transform || (count && (!input || !output)) || inputType != COLOR_RGB || outputType != COLOR_RGB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // COLOR records are red, green, blue and a spare word.
  constexpr cmsUInt32Number kRecord = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
  // The layout spans 3 * 2 + 2 = 8 bytes, the size of a COLOR. With the spare word as an extra
  // channel on both sides, Make has it copied across.
  cmsHTRANSFORM t = static_cast<IcmTransform*>(transform)->Get(kRecord, kRecord);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (count) cmsDoTransform(t, input, output, count);
  return TRUE;
}

// Only the local machine (null) and the two sRGB-like identifiers are served, both with the same
// file.
BOOL GetStandardColorSpaceProfileA(const char* machine, DWORD profileId, char* name, DWORD* size) {
  if (machine || !size || (profileId != static_cast<DWORD>(LCS_sRGB) &&
                           profileId != static_cast<DWORD>(LCS_WINDOWS_COLOR_SPACE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  static std::once_flag once;
  static bool written = false;
  // The attempt is made once: after a failure later calls keep answering ERROR_FILE_NOT_FOUND.
  // call_once also makes the path visible to the other threads, so it is read without a lock.
  std::call_once(once, [] { written = WriteStandardProfile(); });
  if (!written) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const DWORD needed = static_cast<DWORD>(g_standardPath.size() + 1);
  if (!name || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // needed counts the terminator, so it is copied along with the path.
  std::memcpy(name, g_standardPath.c_str(), needed);
  *size = needed;
  return TRUE;
}
