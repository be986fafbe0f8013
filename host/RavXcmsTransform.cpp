/*
 * Builds platform colour transforms from a logical colour space to a destination profile and runs
 * colours, pixel lines and whole bitmaps through them. Create fills the colour space record, opens
 * private clones of the profiles and passes their handles to the platform; the clones are held
 * until Delete. The translating methods refuse to work without a transform handle. Line methods
 * share one locked path, while a bitmap is translated into a buffer and copied back on success.
 * During line and bitmap translation the platform calls back into Progress, which can stop the
 * work.
 */
#include "host/RavXcmsTransform.h"

#include <cstring>
#include <new>
#include <vector>

#include "RavZ/bitmap/RavZDIB.h"

namespace {

// Clearing the record first leaves the file name empty and the gamma and endpoint fields zero, so
// callers set just what differs.
void InitSpace(LOGCOLORSPACEA* space, LONG type) {
  std::memset(space, 0, sizeof *space);
  space->lcsSignature = LCS_SIGNATURE;
  space->lcsVersion = 0x400;
  space->lcsSize = sizeof *space;
  space->lcsCSType = type;
  space->lcsIntent = LCS_GM_IMAGES;
}

bool SetName(LOGCOLORSPACEA* space, const char* fileName) {
  if (!fileName) return true;
  // The scan is bounded by the field. In its 260 bytes a name of 259 characters fits with its
  // terminator, and one of 260 is refused.
  const size_t n = strnlen(fileName, sizeof space->lcsFilename);
  // A name cut short would name another file.
  if (n >= sizeof space->lcsFilename) return false;
  // The added byte copies the terminator.
  std::memcpy(space->lcsFilename, fileName, n + 1);
  return true;
}

}  // namespace

void RavXcmsInitColorSpaceSRGB(LOGCOLORSPACEA* space) { InitSpace(space, LCS_sRGB); }

bool RavXcmsInitColorSpaceSRGBFile(LOGCOLORSPACEA* space, const char* fileName) {
  InitSpace(space, LCS_sRGB);
  return SetName(space, fileName);
}

bool RavXcmsInitColorSpaceCalibrated(LOGCOLORSPACEA* space, const char* fileName) {
  InitSpace(space, LCS_CALIBRATED_RGB);
  space->lcsGammaRed = space->lcsGammaGreen = space->lcsGammaBlue = 2;
  return SetName(space, fileName);
}

// The transform travels through the platform as an integer and is turned back into a pointer here,
// so it must outlive the translation. A null one answers 0, which stops the work.
BOOL RavXcmsProgressCallback(ULONG maximum, ULONG current, uintptr_t transform) {
  auto* t = reinterpret_cast<RavXcmsTransform*>(transform);
  return t ? t->Progress(maximum, current) : 0;
}

RavXcmsTransform::~RavXcmsTransform() { Delete(); }

// Any nonzero answer continues; a derived class can override this to show progress or cancel.
int32_t RavXcmsTransform::Progress(uint32_t, uint32_t) { return 1; }

// Each clone that is open is closed before it is freed; an empty slot is passed over.
void RavXcmsTransform::ReleaseClones() {
  for (auto* clone : {&m_destination, &m_target}) {
    if (*clone && (*clone)->IsOpen()) (*clone)->Close();
    clone->reset();
  }
}

// The transform goes before the profiles it was made from. The handle is cleared even when the
// platform reports a failure, so it is not deleted twice, and calling again is harmless.
bool RavXcmsTransform::Delete() {
  bool result = true;
  if (m_transform) result = DeleteColorTransform(m_transform) != FALSE;
  m_transform = nullptr;
  ReleaseClones();
  return result;
}

bool RavXcmsTransform::Create(RavZcmsProfile* destination, RavZcmsProfile* target, uint32_t flags, bool calibrated,
                              const RavYPathSpecA* sourcePath, int32_t intent) {
  // If deleting the old transform fails, the steps below still run but the method ends with false
  // before a new one is made.
  bool result = Delete();
  const char* pathText = sourcePath ? sourcePath->GetPathA() : nullptr;
  // An empty path counts as none: the uncalibrated form then falls back to plain sRGB, and the
  // calibrated form fails.
  if (pathText && !*pathText) pathText = nullptr;
  LOGCOLORSPACEA space;
  RavXcmsInitColorSpaceSRGB(&space);
  if (!calibrated) {
    if (!RavXcmsInitColorSpaceSRGBFile(&space, pathText)) return false;
  } else {
    if (!pathText || !RavXcmsInitColorSpaceCalibrated(&space, pathText)) return false;
  }
  if (intent != 0) space.lcsIntent = intent;

  HPROFILE destinationHandle = nullptr;
  // The clone is opened in place of the caller's profile, which stays as it was. A RavXcmsProfile
  // that is open gives no clone, so callers must pass it closed.
  if (destination) m_destination.reset(destination->Clone());
  if (!m_destination || m_destination->Open(0) != 0)
    result = false;
  else
    destinationHandle = m_destination->GetSystemHandle();

  HPROFILE targetHandle = nullptr;
  if (target) {
    m_target.reset(target->Clone());
    // Clones opened before a failing return stay held until the next Delete or Create, or the
    // destructor.
    if (!m_target || m_target->Open(0) != 0) return false;
    targetHandle = m_target->GetSystemHandle();
  }
  if (!result) return false;
  // A null target handle means a transform without proofing.
  m_transform = CreateColorTransformA(&space, destinationHandle, targetHandle, flags == 0 ? BEST_MODE : flags);
  return IsValid();
}

bool RavXcmsTransform::TranslateColors(RavZcmsColorArray* output, RavZcmsColorArray* input) {
  if (!m_transform || !output || !input) return false;
  // The output only grows; one that is already longer keeps its length, and its entries past the
  // input's count are not part of the translation.
  if (output->GetCount() < input->GetCount() && !output->Resize(input->GetCount())) return false;
  // The leading colons choose the platform's function over this method of the same name.
  return ::TranslateColors(m_transform, input->GetRecords(), input->GetCount(), input->GetType(),
                           output->GetRecords(), output->GetType()) != FALSE;
}

bool RavXcmsTransform::TranslateLine(const void* input, BMFORMAT inFormat, void* output, BMFORMAT outFormat,
                                     int32_t count) {
  if (!m_transform || !input || !output || count <= 0) return false;
  // The lock is held while the platform calls Progress, and it is not recursive. An override of
  // Progress must therefore not translate a line on the same transform.
  std::lock_guard<std::mutex> guard(m_lineLock);
  // The pixels form a bitmap one row high, so the zero strides, which leave the row length to the
  // platform, never have to locate a second row.
  return TranslateBitmapBits(m_transform, input, inFormat, static_cast<DWORD>(count), 1, 0, output, outFormat, 0,
                             &RavXcmsProgressCallback, reinterpret_cast<uintptr_t>(this)) != FALSE;
}

bool RavXcmsTransform::Translate16To16(const _RAVZPIXEL48* input, _RAVZPIXEL48* output, int32_t count) {
  return TranslateLine(input, BM_16b_RGB, output, BM_16b_RGB, count);
}

bool RavXcmsTransform::Translate16To32(const _RAVZPIXEL48* input, _RAVZPIXEL32* output, int32_t count) {
  return TranslateLine(input, BM_16b_RGB, output, BM_xRGBQUADS, count);
}

bool RavXcmsTransform::TranslateQuads(const _RAVZPIXEL32* input, _RAVZPIXEL32* output, int32_t count) {
  return TranslateLine(input, BM_xRGBQUADS, output, BM_xRGBQUADS, count);
}

// The bitmap is overwritten only after the whole translation succeeds, so a refusal or a stop
// through Progress leaves its pixels as they were.
bool RavXcmsTransform::TransformDIB(RavZDIB* dib) {
  if (!m_transform || !dib || !dib->IsValid() || !dib->GetBits()) return false;
  const BITMAPINFOHEADER* header = dib->GetHeader();
  const int32_t width = header->biWidth < 0 ? -header->biWidth : header->biWidth;
  const int32_t height = dib->GetAbsHeight();
  BMFORMAT in;
  BMFORMAT out;
  switch (header->biBitCount) {
    case 16: {
      const uint32_t r = dib->GetMask(0), g = dib->GetMask(1), b = dib->GetMask(2);
      // The masks decide between the two 16-bit layouts; any other set is refused, since the
      // platform would read the channels wrongly.
      if (r == 0xF800 && g == 0x07E0 && b == 0x001F)
        in = BM_565RGB;
      else if (r == 0x7C00 && g == 0x03E0 && b == 0x001F)
        in = BM_x555RGB;
      else
        return false;
      out = in;
      break;
    }
    case 24: in = out = BM_RGBTRIPLETS; break;
    case 32:
      out = BM_xRGBQUADS;
      in = header->biCompression == 8 ? BM_KYMCQUADS : BM_xRGBQUADS;
      break;
    default: return false;
  }
  const int32_t imageSize = dib->GetImageSize();
  const int32_t stride = dib->GetStride();
  // The product is taken in 64 bits, as a stride and a height of 65536 each would overflow 32. The
  // test ensures that the buffer, sized by the image size, holds all rows.
  if (width <= 0 || height <= 0 || stride <= 0 || imageSize < int64_t{stride} * height) return false;
  std::vector<uint8_t> buffer;
  try {
    // The zero fill means that bytes the platform leaves unwritten are copied back as 0.
    buffer.assign(static_cast<size_t>(imageSize), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Both sides at the bitmap's own stride.
  if (!TranslateBitmapBits(m_transform, dib->GetBits(), in, static_cast<DWORD>(width), static_cast<DWORD>(height),
                           static_cast<DWORD>(stride), buffer.data(), out, static_cast<DWORD>(stride),
                           &RavXcmsProgressCallback, reinterpret_cast<uintptr_t>(this)))
    return false;
  std::memcpy(dib->GetBits(), buffer.data(), static_cast<size_t>(imageSize));
  return true;
}

// The arguments are checked and the destination file is read before the container is touched, so
// -1 leaves its object in place.
int16_t RavXcmsCreateTransform(const RavYPathSpecA* sourcePath, const RavYPathSpecA* destinationPath,
                               RavZObjContainer<RavXcmsTransform>* container, int32_t intent) {
  if (!container || !destinationPath) return -1;
  RavXcmsProfileData data;
  if (!data.LoadFile(*destinationPath)) return -1;
  RavXcmsProfile profile(&data);
  // The container takes the new transform before Create runs, so its earlier object is given up
  // even if Create then fails.
  RavXcmsTransform* transform = container->SetObject(new (std::nothrow) RavXcmsTransform());
  // The source is treated as calibrated, so a null or empty source path ends in -2. Create works
  // on its own clone, which lets the local profile end here.
  if (transform && transform->Create(&profile, nullptr, 0, true, sourcePath, intent)) return 0;
  container->SetObject(nullptr);
  return -2;
}
