// The codec module's state, attach and detach, class lookup and
// registration.
#include "codec/KVRCodecModule.h"

#include <dlfcn.h>

#include <cerrno>

#include <atomic>
#include <mutex>
#include <string>

#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRFacade.h"
#include "codec/KVRIds.h"
#include "codec/KVRRawFrameDecode.h"
#include "host/RavXTccbHost.h"
#include "platform/rav_error.h"
#include "platform/rav_file.h"
#include "platform/rav_shell.h"
#include "wic/RavWicFactory.h"

namespace {

// Keeps the codec's process-wide state and carries the library through its life. The first attach
// starts the engine, sets the decode limits and registers the decoder as a built-in class; later
// attaches are only counted, and the last detach retires the frames and ends the engine. Class
// lookup hands out one shared factory, whose CreateInstance leads to KVRCreateDecoder. Decoders
// and LockServer raise one lock count, and that count alone decides whether the module may unload.
// Registering and unregistering both pass the same key table to the registrar, with the module's
// own path filled in.
std::atomic<LONG> g_locks{0};
// Guards the two pointers below, which are made on first use, so that two threads asking at once
// do not each make one.
std::recursive_mutex g_moduleSection;
IClassFactory* g_factory = nullptr;
IGlobalInterfaceTable* g_git = nullptr;
// Read by the decoder's and the frame's calls on any thread.
std::atomic<bool> g_engineInitialised{false};
// Attaches that succeeded and were not detached yet: the first starts the
// engine, the last detach ends it.  Under g_attachMutex.
std::mutex g_attachMutex;
int g_attaches = 0;
// Set by an attach of this thread that failed: the loader's detach that
// follows it undoes nothing (the engine others attached keeps running).
thread_local bool t_attachFailed = false;

// The decoder's class factory: made once, kept for the module's life.
class DecoderFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IClassFactory};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  // The counts are constants because the factory is not reference counted: Release never deletes
  // it, and a client holding it does not keep the module loaded. A client that needs that calls
  // LockServer(TRUE).
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The decoder keeps its own count and delegates to no outer object, so it cannot be
    // aggregated.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // KVRCreateDecoder drops its own reference after the interface query, so a decoder asked for
    // an interface it lacks is deleted there and *object stays null.
    return KVRCreateDecoder(iid, object);
  }
  // Uses the same counter as the living decoders, so each TRUE needs its FALSE or
  // KVRModuleCanUnloadNow keeps answering S_FALSE.
  HRESULT LockServer(BOOL lock) override {
    if (lock) KVRModuleLock();
    else KVRModuleUnlock();
    return S_OK;
  }
};

// A function-local static is constructed at the first call, so the lock needs no constructor at
// load time. The start and stop locks are separate: each keeps calls of its own kind apart, while
// g_attachMutex keeps a start and a stop apart when they come through attach and detach.
RavZSemaphoreXSpin& StartupLock() {
  static RavZSemaphoreXSpin lock;
  return lock;
}
RavZSemaphoreXSpin& ShutdownLock() {
  static RavZSemaphoreXSpin lock;
  return lock;
}

// --- Registration table ----------------------------------------------------------

#define KVR_NAME "KORVEL .KVR Raw File Decoder"
// Built by joining adjacent literals, so KVR_DECODER_CLASS_TEXT has to remain a string literal
// macro; the table appends its subkeys in the same way.
#define KVR_CLASS_KEY "CLSID\\" KVR_DECODER_CLASS_TEXT

// The pieces are cut at a fixed width, often inside a word, and the compiler joins them:
// "System.Rati" and "ng;" become "System.Rating;". When editing, add no space or separator at a
// cut. The same holds for the lists below.
constexpr const char kPreviewDetails[] =
    "prop:System.Title;System.Photo.DateTaken;*System.Size;*System.Image.Dimensions;System.Rati"
    "ng;System.Keywords;*System.OfflineAvailability;*System.OfflineStatus;*System.FileOwner;Sys"
    "tem.Author;System.Subject;System.Comment;System.Photo.CameraManufacturer;System.Photo.Came"
    "raModel;*System.Photo.FNumber;*System.Photo.ExposureTime;*System.Photo.ISOSpeed;*System.Ph"
    "oto.ExposureProgram;*System.Photo.ExposureBias;*System.Photo.FocalLength;*System.Photo.Max"
    "Aperture;*System.Photo.MeteringMode;*System.Photo.SubjectDistance;*System.Photo.Flash;*Sys"
    "tem.Photo.FlashEnergy;*System.Photo.FocalLengthInFilm;*System.DateModified;*System.DateCre"
    "ated;*System.FileAttributes;*System.SharedWith;*System.ComputerName";
constexpr const char kFullDetails[] =
    "prop:System.PropGroup.Description;System.Title;System.Subject;System.Rating;System.Keyword"
    "s;System.Comment;System.PropGroup.Origin;System.Author;System.Photo.DateTaken;System.Appli"
    "cationName;;System.DateAcquired;System.Copyright;System.AcquisitionID;System.PropGroup.Ima"
    "ge;System.Image.ImageID;System.Image.Dimensions;System.Image.HorizontalSize;System.Image.V"
    "erticalSize;System.Image.HorizontalResolution;System.Image.VerticalResolution;System.Image"
    ".BitDepth;System.Image.Compression;System.Image.ResolutionUnit;System.Image.ColorSpace;Sys"
    "tem.Image.CompressedBitsPerPixel;System.PropGroup.Camera;System.Photo.CameraManufacturer;S"
    "ystem.Photo.CameraModel;System.Photo.FNumber;System.Photo.ExposureTime;System.Photo.ISOSpe"
    "ed;System.Photo.ExposureProgram;System.Photo.ExposureBias;System.Photo.FocalLength;System."
    "Photo.MaxAperture;System.Photo.MeteringMode;System.Photo.SubjectDistance;System.Photo.Flas"
    "h;System.Photo.FlashEnergy;System.Photo.FocalLengthInFilm;System.PropGroup.PhotoAdvanced;S"
    "ystem.Photo.Orientation;System.Photo.LensManufacturer;System.Photo.LensModel;System.Photo."
    "FlashManufacturer;System.Photo.FlashModel;System.Photo.CameraSerialNumber;System.Photo.Tra"
    "nscodedForSync;System.Photo.RelatedSoundFile;System.Photo.Contrast;System.Photo.Brightness"
    ";System.Photo.LightSource;System.Photo.ProgramMode;System.Photo.Saturation;System.Photo.Sh"
    "arpness;System.Photo.WhiteBalance;System.Photo.PhotometricInterpretation;System.Photo.Digi"
    "talZoom;System.Photo.EXIFVersion;System.PropGroup.GPS;System.GPS.Satellites;System.GPS.Map"
    "Datum;System.GPS.Date;System.GPS.Latitude;System.GPS.Longtitude;System.GPS.Altitude;System"
    ".GPS.DOP;System.GPS.Speed;System.GPS.Track;System.GPS.ImgDirection;System.GPS.DestLatitude"
    ";System.GPS.DestLongitude;System.GPS.DestBearing;System.GPS.DestDistance;System.PropGroup."
    "FileSystem;System.ItemNameDisplay;System.ItemType;System.ItemFolderPathDisplay;System.Size"
    ";System.DateCreated;System.DateModified;System.FileAttributes;System.OfflineAvailability;S"
    "ystem.OfflineStatus;System.SharedWith;System.FileOwner;System.ComputerName";
constexpr const char kInfoTip[] =
    "prop:System.ItemType;System.Size;System.DateModified;System.Photo.DateTaken;System.Image.D"
    "imensions";
constexpr const char kExtendedTileInfo[] =
    "prop:System.ItemType;System.Size;System.DateModified;System.Photo.DateTaken;System.Image.D"
    "imensions;System.OfflineAvailability";
constexpr const char kSetDefaultsFor[] =
    "prop:System.Author;System.Document.DateCreated;System.Photo.DateTaken";

const BYTE kPatternII[] = {0x49, 0x49, 0x2A, 0x00};
const BYTE kPatternMM[] = {0x4D, 0x4D, 0x00, 0x2A};

// These three helpers fill the fields that their registry type uses and set the others to null or
// 0. Being constexpr, they let the tables below be built from constants.
constexpr RavRegistrarValue Text(const char* name, const char* text) { return {name, REG_SZ, text, 0, nullptr, 0}; }
constexpr RavRegistrarValue Dword(const char* name, DWORD v) { return {name, REG_DWORD, nullptr, v, nullptr, 0}; }
constexpr RavRegistrarValue Binary(const char* name, const BYTE* b, DWORD n) { return {name, REG_BINARY, nullptr, 0, b, n}; }

const RavRegistrarValue kPropertyHandler[] = {Text(nullptr, "{a38b883c-1682-497e-97b0-0a3a9e801682}")};
const RavRegistrarValue kContainerAssociation[] = {
    Text(KVR_CONTAINER_FORMAT_TEXT, "{163bcc30-e2e9-4f0b-961d-a3e9fdb788a3}")};
const RavRegistrarValue kExtension[] = {Text(nullptr, "kvrfile"), Text("Content Type", "image/KORVELKVR"),
                                        Text("PerceivedType", "image")};
const RavRegistrarValue kThumbnailProvider[] = {Text(nullptr, "{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}")};
const RavRegistrarValue kImagePreview[] = {Text(nullptr, "{e84fda7c-1d6a-45f6-b725-cb260c236066}")};
const RavRegistrarValue kOpenWithProgids[] = {Text("kvrfile", "")};
const RavRegistrarValue kProgId[] = {Text(nullptr, "Korvel KVR File"), Dword("EditFlags", 65536),
                                     Dword("ImageOptionFlags", 3)};
const RavRegistrarValue kDefaultIcon[] = {Text(nullptr, "imageres.dll,-72")};
const RavRegistrarValue kSystemPreview[] = {Text(nullptr, "{FFE2A43C-56B9-4bf5-9A79-CC6D4285608A}")};
const RavRegistrarValue kPhotoViewer[] = {Text(nullptr, "")};
const RavRegistrarValue kPropertyLists[] = {Text("PreviewDetails", kPreviewDetails), Text("FullDetails", kFullDetails),
                                            Text("InfoTip", kInfoTip), Text("ExtendedTileInfo", kExtendedTileInfo),
                                            Text("SetDefaultsFor", kSetDefaultsFor)};
const RavRegistrarValue kClass[] = {
    Text(nullptr, KVR_NAME),
    Text("Author", "KORVEL"),
    Text("Description", "KVR Decoder"),
    Text("DeviceManufacturer", "KORVEL"),
    Text("DeviceModels", "1, 2, 3"),
    Text("FriendlyName", KVR_NAME),
    Text("FileExtensions", ".kvr"),
    Text("Date", "2006-09-25"),
    Text("VendorGUID", KVR_VENDOR_TEXT),
    Text("ContainerFormat", KVR_CONTAINER_FORMAT_TEXT),
    Text("Version", "2.5.0.0"),
    Text("SpecVersion", "2.5.0.0"),
    Text("ColorManagementVersion", "1.0.0.0"),
    Text("MimeTypes", "image/KVR"),
    Dword("SupportAnimation", 0),
    Dword("SupportChromaKey", 0),
    Dword("SupportLossless", 1),
    Dword("SupportMultiframe", 0),
};
// UpdateRegistry supplies the path that replaces %MODULE%, so the table itself holds no
// installation path.
const RavRegistrarValue kServer[] = {Text(nullptr, "%MODULE%"), Text("ThreadingModel", "Apartment")};
// The Length value, the size given to Binary and the size of the byte array must agree; all three
// are 4 here and in the next pattern.
const RavRegistrarValue kPattern0[] = {Dword("Position", 0), Dword("Length", 4), Binary("Pattern", kPatternII, 4)};
const RavRegistrarValue kPattern1[] = {Dword("Position", 0), Dword("Length", 4), Binary("Pattern", kPatternMM, 4)};
const RavRegistrarValue kLanguage[] = {Text("Author", "KORVEL"), Text("Description", "KVR Decoder"),
                                       Text("FriendlyName", KVR_NAME)};
const RavRegistrarValue kInstance[] = {Text("CLSID", KVR_DECODER_CLASS_TEXT), Text("FriendlyName", KVR_NAME)};

// The value count comes from sizeof, so a value added to an array is picked up without another
// edit. That works only if the argument is the array itself: a pointer would compile and give a
// wrong count.
#define KVR_KEY(root, path, mode, values) {root, path, RavRegistrarMode::mode, values, sizeof(values) / sizeof(values[0])}
#define KVR_BARE_KEY(root, path, mode) {root, path, RavRegistrarMode::mode, nullptr, 0}

// Order matters. The ForceRemove entries for .kvr, kvrfile and the class key stand ahead of the
// entries for their subkeys, since a parent cleared after its subkeys were written would take them
// with it. SystemFileAssociations\.kvr follows its subkeys, but it is NoRemove.
const RavRegistrarKey kTable[] = {
    KVR_KEY(1, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.kvr", ForceRemove,
            kPropertyHandler),
    KVR_KEY(1, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PhotoPropertyHandler\\ContainerAssociations", NoRemove,
            kContainerAssociation),
    KVR_KEY(0, ".kvr", ForceRemove, kExtension),
    KVR_KEY(0, ".kvr\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}", NoRemove, kThumbnailProvider),
    KVR_KEY(0, ".kvr\\ShellEx\\ContextMenuHandlers\\ShellImagePreview", ForceRemove, kImagePreview),
    KVR_BARE_KEY(0, ".kvr\\OpenWithList\\shimgvw.dll", NoRemove),
    KVR_KEY(0, ".kvr\\OpenWithProgids", NoRemove, kOpenWithProgids),
    KVR_KEY(0, "kvrfile", ForceRemove, kProgId),
    KVR_KEY(0, "kvrfile\\DefaultIcon", NoRemove, kDefaultIcon),
    KVR_KEY(0, "SystemFileAssociations\\.kvr\\ShellEx\\ContextMenuHandlers\\ShellImagePreview", ForceRemove,
            kSystemPreview),
    KVR_KEY(0, "SystemFileAssociations\\.kvr\\OpenWithList\\PhotoViewer.dll", ForceRemove, kPhotoViewer),
    KVR_KEY(0, "SystemFileAssociations\\.kvr", NoRemove, kPropertyLists),
    KVR_KEY(0, KVR_CLASS_KEY, ForceRemove, kClass),
    KVR_KEY(0, KVR_CLASS_KEY "\\InprocServer32", None, kServer),
    KVR_KEY(0, KVR_CLASS_KEY "\\Patterns\\0", None, kPattern0),
    KVR_KEY(0, KVR_CLASS_KEY "\\Patterns\\1", None, kPattern1),
    KVR_KEY(0, KVR_CLASS_KEY "\\1033", None, kLanguage),
    KVR_BARE_KEY(0, KVR_CLASS_KEY "\\Formats\\{6fddc324-4e03-4bfe-b185-3d77768dc915}", ForceRemove),
    KVR_BARE_KEY(0, "CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance", NoRemove),
    KVR_KEY(0, "CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\" KVR_DECODER_CLASS_TEXT, ForceRemove,
            kInstance),
};

// Registers or unregisters under the system locale, restoring the thread's.
HRESULT UpdateRegistry(bool registering) {
  // Saved first, because the thread belongs to the caller; it is put back below whether or not the
  // registrar succeeded.
  const LCID locale = GetThreadLocale();
  SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
  const std::string module = KVRModulePath();
  // "%ProgramFiles%" as the environment gives it.
  wchar_t programFiles[261] = {};
  // The size counts wide characters including the terminator. The buffer starts zeroed, so the
  // loop below finds an end even if nothing was written.
  ExpandEnvironmentStringsW(L"%ProgramFiles%", programFiles, 261);
  std::string programFilesText;
  // Narrows to ASCII: 0x41 stays 'A', while 0xE9 becomes '?'. The test for > 0 matters where
  // wchar_t is signed, as a negative value would otherwise pass the < 0x80 test.
  for (const wchar_t* p = programFiles; *p; ++p) programFilesText += (*p > 0 && *p < 0x80) ? static_cast<char>(*p) : '?';
  const RavRegistrarReplacement replacements[] = {{"MODULE", module}, {"PROGRAM_FILES", programFilesText}};
  // One table serves both directions, so whatever is added to it for registration is also seen
  // when unregistering.
  const HRESULT hr = RavRegistrarUpdate(kTable, sizeof(kTable) / sizeof(kTable[0]), replacements, 2, registering);
  SetThreadLocale(locale);
  return hr;
}

// Does nothing when called; only its address is used. KVRModulePath asks the dynamic loader which
// loaded object contains it, which is the program itself when the codec is linked statically.
void ModuleAnchor() {}

}  // namespace

// A decoder takes one in its constructor and gives it back in its destructor. The counter is
// atomic, so no lock is needed on any thread.
void KVRModuleLock() { g_locks.fetch_add(1); }
void KVRModuleUnlock() { g_locks.fetch_sub(1); }
LONG KVRModuleLockCount() { return g_locks.load(); }

HRESULT KVRModuleGetGITPtr(IGlobalInterfaceTable** table) {
  if (table == nullptr) return E_POINTER;
  *table = nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_moduleSection);
  if (g_git == nullptr) {
    // A failure leaves g_git null, so the next call tries the creation again.
    const HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&g_git));
    if (FAILED(hr)) return hr;
  }
  // The caller gets a reference of its own to release; the one from the creation stays with g_git.
  g_git->AddRef();
  *table = g_git;
  return S_OK;
}

namespace {
// The system's error of a start that failed before the host's (a working
// folder whose path does not fit), for the start's reason; 0 otherwise.
int g_startupSystemError = 0;
}  // namespace

int KVREngineStartup() {
  RavZSemaphoreXSpinLock guard(&StartupLock(), 83, ".\\dll");
  // Answers 1 without touching the recorded error of an earlier start.
  if (g_engineInitialised) return 1;
  // Cleared so that an error left by an earlier failed start is not reported for this one.
  g_startupSystemError = 0;
  char temp[4096] = {};
  // The length returned excludes the terminator, or is the size needed when the buffer is too
  // small. With 4096 bytes a path of 4095 characters still fits, and any answer of 4096 or more is
  // refused below.
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0) return 1;
  // A longer path is neither cut nor dropped (the folder would then be the
  // host's current one): the working folder cannot be used.
  if (length >= sizeof temp) {
    // Recorded here because the host was never reached and has no error to give. KVRStartupReason
    // turns this pair into ERROR_FILENAME_EXCED_RANGE.
    g_startupSystemError = ENAMETOOLONG;
    return RAVX_HOST_ERR_FOLDER;
  }
  // The engine's debug log goes beside its swap files, never into the
  // folder the host happens to run in.
  RavZDebugLogSetFolder(temp);
  RavYPathSpecDirA folder;
  folder.SetPath(temp);
  // A start-up that fails while memory runs short failed for that (the
  // host's pool reservation, say, reports only its own failure).
  const RavZAllocationWatch watch;
  // The watch has to exist before KVREngineInit runs, since it can only notice allocation failures
  // that happen during its life.
  const int16_t status = watch.Status(KVREngineInit(&folder));
  if (status != 0) return status;
  // Set only once the engine is up: decoders read this flag without a lock and go on to use the
  // engine when it is true.
  g_engineInitialised = true;
  return 0;
}

int KVREngineShutdown() {
  RavZSemaphoreXSpinLock guard(&ShutdownLock(), 109, ".\\dll");
  // Makes a second stop harmless: it answers 1, and neither retires frames nor ends the engine
  // again.
  if (!g_engineInitialised) return 1;
  // The objects start nothing more with the engine, and the frames a host
  // still holds let go of what they hold of it (a call running on another
  // thread ends first): what they would free or develop with later is
  // gone with this engine, and a later one is not theirs.
  g_engineInitialised = false;
  KVRRawFrameDecode::RetireAll();
  KVREngineTerm();
  return 0;
}

// The answer can be out of date as soon as it is given. That is why KVRDecoder::Initialize, having
// asked here, also handles CO_E_NOTINITIALIZED from its frame.
bool KVREngineIsInitialised() { return g_engineInitialised.load(); }

namespace {

// The factory's CreateInstance as a plain function, with the same refusals in the same order, for
// the built-in class list. It needs neither g_factory nor its lock.
HRESULT CreateBuiltinDecoder(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return KVRCreateDecoder(iid, object);
}

}  // namespace


// The status is judged first and systemError only where it adds something. For example,
// RAVX_HOST_ERR_FOLDER with ENOTDIR gives ERROR_DIRECTORY, and with an error not listed it gives
// ERROR_ACCESS_DENIED.
DWORD KVRStartupReason(int status, int systemError) {
  if (status == RAVZ_ST_ALLOC) return ERROR_NOT_ENOUGH_MEMORY;
  if (status == RAVX_HOST_ERR_DISK) return ERROR_DISK_FULL;
  // EMFILE is the process's own limit on open files and ENFILE the system's. A failed claim with
  // any other error falls through to ERROR_SUCCESS, meaning no known reason.
  if (status == RAVX_HOST_ERR_CLAIM && (systemError == EMFILE || systemError == ENFILE))
    return ERROR_TOO_MANY_OPEN_FILES;
  if (status != RAVX_HOST_ERR_FOLDER) return ERROR_SUCCESS;
  switch (systemError) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    // A used-up quota is reported as a full disk, since for this user no room is left either way.
    case EDQUOT: return ERROR_DISK_FULL;
    default: return ERROR_ACCESS_DENIED;
  }
}

BOOL KVRModuleProcessAttach(HINSTANCE instance, DWORD* reason) {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  // The engine already runs, so the limits and registrations below are in place and are not
  // repeated.
  if (g_attaches > 0) {
    ++g_attaches;
    // Clears a mark left by an earlier failed attach on this thread; otherwise the detach that
    // matches this attach would be skipped and the engine would never reach its last detach.
    t_attachFailed = false;
    return TRUE;
  }
  // The module does no work per thread, so the loader is told to leave out the thread attach and
  // detach calls.
  DisableThreadLibraryCalls(instance);
  // Any answer but 0 fails the attach, including the 1 for an engine already running or a
  // temporary folder that is not known.
  const int started = KVREngineStartup();
  if (started != 0) {
    // The loader tells its caller why the library did not load.
    if (reason != nullptr) {
      // The error recorded before the host was reached takes precedence, as the host's own value
      // would then not belong to this start.
      const int systemError = g_startupSystemError != 0 ? g_startupSystemError : RavXTccbHost::GetStartError();
      *reason = KVRStartupReason(started, systemError);
    }
    t_attachFailed = true;
    return FALSE;
  }
  // Counted only after the engine started, so a failed attach leaves the count at 0 and the next
  // one tries a full start. The steps below also run again when an attach follows the last detach.
  g_attaches = 1;
  t_attachFailed = false;
  const uint64_t quarter = RavYTccbManager::GetPhysicalMemory() / 4;
  // With 16 GiB of memory the cap is 4 GiB. With 512 MiB a quarter would be 128 MiB, so the 256
  // MiB minimum applies.
  const uint64_t cap = quarter > kKVRMinimumImageLimit ? quarter : kKVRMinimumImageLimit;
  RavZSetDecodedImageLimit(cap);
  // The readers (BMP, JPEG, lossless, LZW, TIFF, the other makers' raw
  // streams) take the same cap on one decoded image; it tightens their own
  // default byte limit but never raises it past what 32-bit sizes hold.
  RavZDecodeLimits limits;
  if (cap < static_cast<uint64_t>(limits.maxBytes)) limits.maxBytes = static_cast<int64_t>(cap);
  RavZSetDefaultDecodeLimits(limits);
  RavWicRegisterImagingFactory();
  // The library's own copy of the class loader finds the decoder among its
  // built-in classes (a client's component information makes decoders
  // through it): it never loads and attaches the library a second time.
  RavComRegisterBuiltinClass(KVRDecoderClassId, CreateBuiltinDecoder);
  return TRUE;
}

void KVRModuleProcessDetach() {
  // Held through the shutdown, so an attach on another thread waits until the old engine has ended
  // and then starts a new one.
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (t_attachFailed) {
    // The mark excuses one detach only; the next one on this thread counts again.
    t_attachFailed = false;
    return;
  }
  // After three attaches the count goes 3, 2, 1 and the third detach reaches 0 and goes on to the
  // shutdown. The test for 0 comes first, so a detach without an attach does not push the count
  // below zero.
  if (g_attaches == 0 || --g_attaches > 0) return;
  KVREngineShutdown();
}

HRESULT KVRModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Only the class is checked here, not the engine: a factory can be had while the engine is
  // stopped, and the refusal then comes from the decoder's Initialize.
  if (clsid != KVRDecoderClassId) return CLASS_E_CLASSNOTAVAILABLE;
  std::lock_guard<std::recursive_mutex> lock(g_moduleSection);
  // The nothrow form turns a lack of memory into E_OUTOFMEMORY instead of an exception crossing
  // the COM boundary. g_factory then stays null and a later call tries again.
  if (g_factory == nullptr) g_factory = new (std::nothrow) DecoderFactory();
  if (g_factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = g_factory->QueryInterface(iid, object);
  // A success that delivered no pointer is turned into an error, so a caller may use *object after
  // any success. A failed query keeps its own status.
  return *object == nullptr && SUCCEEDED(hr) ? CLASS_E_CLASSNOTAVAILABLE : hr;
}

// S_FALSE is also a success code, so callers must compare with S_OK rather than use SUCCEEDED. The
// factory and the interface table held here do not count as locks.
HRESULT KVRModuleCanUnloadNow() { return KVRModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT KVRModuleRegisterServer() {
  const HRESULT hr = UpdateRegistry(true);
  // Sent only after the keys are in place, so that the shell rereads its associations once they
  // are complete.
  if (SUCCEEDED(hr)) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return hr;
}

HRESULT KVRModuleUnregisterServer() {
  const HRESULT hr = UpdateRegistry(false);
  // Folds every success code into S_OK. Unlike registration, this sends no notice to the shell.
  return FAILED(hr) ? hr : S_OK;
}

// The table is static and stays the module's: the caller must not free it. count may be null.
const RavRegistrarKey* KVRRegistrationTable(size_t* count) {
  if (count) *count = sizeof(kTable) / sizeof(kTable[0]);
  return kTable;
}

std::string KVRModulePath() {
  Dl_info info{};
  // dladdr reports failure with 0, unlike most calls of its kind. The caller then gets an empty
  // string.
  if (::dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || info.dli_fname == nullptr) return {};
  char full[4096];
  // The loader may know the library by a relative path or through a symbolic link; realpath makes
  // it absolute and resolves links. If that fails, the loader's own name is returned unchanged.
  if (::realpath(info.dli_fname, full) == nullptr) return info.dli_fname;
  return full;
}
