/*
 * Holds ICC profile bytes, describes them to the platform and opens them there, and can build a
 * display profile from primaries and gammas. Opening runs the portable reader first and then the
 * platform, which works from a PROFILE record made on demand; the platform handle is kept when
 * both accept the profile. That record points into the data object's bytes or path text, so
 * replacing either must drop it. Building writes the tags to a memory stream, hands the bytes to a
 * closed profile and proves them with a trial open.
 */
#include "host/RavXcmsProfile.h"

#include <cstring>
#include <new>
#include <vector>

#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/color/RavZcmsProfileWriter.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageFile.h"

namespace {

const char kNotice[] = "Copyright (c) TELMORAN. Display profile of the raw development engine.";

}  // namespace

// --- Profile data ------------------------------------------------------------------

RavXcmsProfileData::RavXcmsProfileData(const void* bytes, int32_t length) : RavZcmsProfileData(bytes, length) {}

// The record is cached and holds pointers, not copies, so it is good only while the bytes or the
// path text stay in place. If its allocation fails the answer is null, and the next call tries
// again.
const PROFILE* RavXcmsProfileData::GetSystemProfile() {
  if (m_record) return m_record.get();
  if (GetByteCount() > 0) {
    m_record.reset(new (std::nothrow) PROFILE{PROFILE_MEMBUFFER, const_cast<uint8_t*>(GetBytes()), GetByteCount()});
  } else if (m_path) {
    // The text is kept in the member because the record goes on pointing at it after this call.
    m_pathText = m_path->GetPathA();
    m_record.reset(new (std::nothrow) PROFILE{PROFILE_FILENAME, const_cast<char*>(static_cast<const char*>(m_pathText)),
                                              static_cast<DWORD>(m_pathText.GetLength())});
  }
  return m_record.get();
}

bool RavXcmsProfileData::LoadStandardProfile() {
  DWORD size = 0;
  // The first call has no buffer and serves to fetch the needed size, so its result is ignored and
  // the size is tested instead.
  GetStandardColorSpaceProfileA(nullptr, static_cast<DWORD>(LCS_WINDOWS_COLOR_SPACE), nullptr, &size);
  if (size == 0) return false;
  // The extra zero byte ends the name whether or not the reported size counts a terminator.
  std::vector<char> name(size + 1, '\0');
  if (!GetStandardColorSpaceProfileA(nullptr, static_cast<DWORD>(LCS_WINDOWS_COLOR_SPACE), name.data(), &size))
    return false;
  RavYPathSpecA path;
  if (path.SetFileName(name.data()) != 0) return false;
  return LoadFile(path);
}

// The pointer leads into m_pathText and lasts only until that member is next assigned or the
// object goes.
const char* RavXcmsProfileData::GetPathName() {
  if (!m_path) return nullptr;
  m_pathText = m_path->GetPathA();
  return m_pathText;
}

// The caller owns the copy; null means that it could not be allocated.
RavZcmsProfileData* RavXcmsProfileData::Clone() {
  auto* copy = new (std::nothrow) RavXcmsProfileData();
  if (copy) copy->CopyFrom(*this);
  return copy;
}

// Everything is read into a local object and swapped in at the end, so a failure on the way leaves
// the held bytes, path and record untouched.
bool RavXcmsProfileData::LoadFile(const RavYPathSpecA& path) {
  if (!path.IsValid()) return false;
  RavZObjContainer<RavZStorage> container;
  if (path.OpenStorage(container) < 0 || !container) return false;
  // Storage that is not a file is refused.
  auto* file = dynamic_cast<RavZStorageFile*>(container.GetObject());
  if (!file || file->Reopen(1) != 0) return false;
  RavZcmsProfileData loaded;
  if (!loaded.LoadFromStorage(file)) return false;
  // The path is copied before the swap, so that running out of memory cannot leave new bytes
  // beside an old path.
  std::unique_ptr<RavYPathSpecA> copy(new (std::nothrow) RavYPathSpecA(path));
  if (!copy) return false;
  SwapStorage(loaded);
  m_path = std::move(copy);
  // The record described the bytes held before.
  m_record.reset();
  return true;
}

// Reading the file again brings over its path; the bytes of the other object then replace those
// just read. The order matters: the copy matches the other object even if the file has since
// changed or gone.
void RavXcmsProfileData::CopyFrom(const RavXcmsProfileData& other) {
  m_record.reset();
  if (other.m_path) LoadFile(*other.m_path);
  if (other.GetByteCount() > 0) {
    RavZcmsProfileData bytes(other);
    SwapStorage(bytes);
  }
}

// --- Profile ---------------------------------------------------------------------

RavXcmsProfile::RavXcmsProfile(RavZcmsProfileData* data) { SetStorage(data); }

RavXcmsProfile::~RavXcmsProfile() {
  if (m_handle) CloseColorProfile(m_handle);
  m_handle = nullptr;
}

RavZcmsProfile* RavXcmsProfile::Clone() {
  if (IsOpen() || !m_data) return nullptr;
  return new (std::nothrow) RavXcmsProfile(m_data);
}

// Null and data already bound to the platform go straight to the base class; other data is first
// copied into a bound object.
int16_t RavXcmsProfile::SetStorage(RavZcmsProfileData* data) {
  if (!data || dynamic_cast<RavXcmsProfileData*>(data)) return RavZcmsProfile::SetStorage(data);
  if (IsOpen()) return -1;
  RavXcmsProfileData bound(data->GetBytes(), static_cast<int32_t>(data->GetByteCount()));
  // The base holds a clone, so the local object may end with this call.
  return RavZcmsProfile::SetStorage(&bound);
}

// The reader opens first and its failure is returned as it is, before the platform is asked.
int16_t RavXcmsProfile::Open(int32_t mode) {
  const int16_t base = RavZcmsProfile::Open(mode);
  if (base != 0) return base;
  // A profile the platform does not take stays closed and answers -1, so
  // that a caller's test open fails for it.
  int16_t status = -1;
  const PROFILE* record = m_data ? m_data->GetSystemProfile() : nullptr;
  if (record) {
    HPROFILE h = OpenColorProfileA(record, PROFILE_READ, 0, OPEN_EXISTING);
    if (h) {
      BOOL valid = FALSE;
      // The call has two answers: its result says whether the check ran, and the flag says whether
      // the profile passed. Both are needed.
      if (IsColorProfileValid(h, &valid) && valid) {
        m_handle = h;
        status = 0;
      } else {
        CloseColorProfile(h);
        status = 1;
      }
    }
  }
  // Without a handle the reader's side is closed again, so the profile does not count as half
  // open. The base method is named because only that side is open here.
  if (!m_handle) RavZcmsProfile::Close();
  return status;
}

// The status is the reader's; the platform's result is dropped. Clearing the handle keeps a second
// Close or the destructor from closing it twice.
int16_t RavXcmsProfile::Close() {
  const int16_t status = RavZcmsProfile::Close();
  if (m_handle) CloseColorProfile(m_handle);
  m_handle = nullptr;
  return status;
}

// The handle stays owned by this object, so callers must not close it; it is null while the
// profile is closed.
HPROFILE RavXcmsProfile::GetSystemHandle() { return m_handle; }

bool RavXcmsProfile::IsValid() {
  if (!m_handle) return false;
  BOOL valid = FALSE;
  return IsColorProfileValid(m_handle, &valid) && valid;
}

// --- Building ------------------------------------------------------------------

bool RavXcmsBuildProfile(RavXcmsProfile& profile, const RavZString& description, const RavZVector3& red,
                         const RavZVector3& green, const RavZVector3& blue, double redGamma, double greenGamma,
                         double blueGamma, uint32_t deviceClass, const RavZVector3* whitePoint,
                         const RavZVector3* blackPoint, const RavZVector3* illuminant) {
  RavZcmsProfileHeader header;
  header.Init();
  RavZcmsXYZNumber light = RavZcmsD50();
  if (illuminant) light.SetFromVector(*illuminant);
  header.SetDisplayDefaults(&light);
  header.SetDeviceClass(deviceClass);

  RavZcmsProfileWriter writer;
  if (writer.Open(1) != 0) return false;
  bool ok = writer.SetHeader(header) == 0;
  if (ok) {
    RavZcmsProfile::RavZcmsElementText notice;
    notice.SetText(kNotice);
    ok = writer.AddTag(RavZcmsSig("cprt"), &notice);
  }
  ok = ok && writer.SetDescription(description);
  // A given vector wins over the fixed numbers, which are raw 16.16 values.
  auto addXYZ = [&writer](uint32_t sig, const RavZVector3* given, int32_t x, int32_t y, int32_t z) {
    if (given) return writer.SetXYZTag(sig, *given);
    RavZcmsProfile::RavZcmsElementXYZ element;
    RavZcmsXYZNumber n;
    n.Set(x, y, z);
    element.SetXYZ(n);
    return writer.AddTag(sig, &element);
  };
  // Divided by 65536 these are about 0.9505, 1.0 and 1.0891, the D65 white point.
  ok = ok && addXYZ(RavZcmsSig("wtpt"), whitePoint, 62289, 65536, 71372);
  ok = ok && addXYZ(RavZcmsSig("bkpt"), blackPoint, 0, 0, 0);
  // After the first failing step the chain skips the rest, yet still reaches the writer's Close
  // below.
  ok = ok && writer.SetXYZTag(RavZcmsSig("rXYZ"), red) && writer.SetXYZTag(RavZcmsSig("gXYZ"), green) &&
       writer.SetXYZTag(RavZcmsSig("bXYZ"), blue);
  ok = ok && writer.SetGammaTag(RavZcmsSig("rTRC"), redGamma) && writer.SetGammaTag(RavZcmsSig("gTRC"), greenGamma) &&
       writer.SetGammaTag(RavZcmsSig("bTRC"), blueGamma);
  RavZStorageMemoryWrite sink;
  if (ok) ok = writer.Save(&sink);
  writer.Close();
  if (!ok || profile.IsOpen()) return false;

  const LONG size = sink.GetSize();
  // A negative size would turn into a huge count in the cast, so it becomes 0 here and is refused
  // below.
  std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
  LONG got = size;
  // The read has to start at the first byte, wherever saving left the position, and a short read
  // counts as failure.
  if (size <= 0 || sink.Seek(0, RAVZ_SEEK_SET) != RAVZ_STG_OK || sink.Read(bytes.data(), got) != RAVZ_STG_OK ||
      got != size)
    return false;
  RavXcmsProfileData data(bytes.data(), size);
  if (profile.SetStorage(&data) != 0) return false;
  // The trial open shows that both the reader and the platform take the profile. The new bytes are
  // already in place by now, so they stay even when this step answers false.
  if (profile.Open(0) != 0) return false;
  profile.Close();
  return true;
}
