// The input base and the storage input: opening, the pass protocol under the
// input's lock, and the content key that identifies the file for the
// development caches without reading it whole.
#include "RavE/inputs/RavEImageServerInput.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZFileReadAnalizer.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Handed to the input lock together with the line number wherever this code takes it.
constexpr const char* kRavEImageServerInputLockLabel = ".\\RavEImageServerInput";

// Read-phase marks of the storage's read-pattern recorder.
constexpr LONG kPhaseOpen = 0x10000;
constexpr LONG kPhaseOpenKnown = 0x40000;
constexpr LONG kPhaseReadUnknownCamera = 0x80000;
constexpr LONG kPhaseRead = 0x200000;

// Bytes sampled from the middle of a file that carries no other evidence.
constexpr int32_t kSampleBytes = 0x8000;

void SetPhase(RavZStorage* storage, LONG first, LONG second, LONG third) {
  if (storage) storage->SetReadBlockSizes(first, second, third);
}

// The stored pattern of a label was applied (the store makes a pattern for
// a label it did not know, so 0 means the label is known now).
bool AttachPattern(RavZStorage* storage, const char* label, int32_t phase) {
  return RavZAttachReadPattern(storage, label, phase) == 0;
}

bool IsCompressedStripKind(int32_t compression) {
  // With these kinds the byte count of a strip depends on the picture, so even one or two strips
  // help to tell files apart. The size of an uncompressed strip follows from the dimensions alone.
  return compression == 5 || compression == 6 || compression == 7 || compression == 34713 || compression == 65000;
}

// Step 2 of the key for one IFD: JPEG length, strip sizes and tile sizes.
void AddIFDEvidence(RavZCacheManKey& key, const RavZTiffExifIFD* ifd, int32_t& evidence) {
  if (!ifd) return;
  if (ifd->FindTagPointer(514)) {
    key.AddInt32(static_cast<uint32_t>(ifd->GetJPEGInterchangeFormatLength()));
    ++evidence;
  } else {
    // A fixed value takes the place of the missing length, so that an IFD without the tag still
    // leaves its mark in the key.
    key.AddInt32(0x80000000u);
  }
  const int32_t compression = ifd->GetCompression();
  RavZBufferINT32U counts;
  if (ifd->GetStripByteCounts(counts) == 0) {
    const int32_t n = counts.GetValidCount();
    if (n >= 3) {
      // Three strips stand for all of them: with 5 strips these are numbers 0, 2 and 4.
      const uint32_t first = counts[0];
      const uint32_t middle = counts[n / 2];
      const uint32_t last = counts[n - 1];
      // Equal sizes suggest uncompressed strips, which say nothing about the content. Sizes 6000,
      // 6000, 4000 add nothing, because first equals middle; 6000, 5900, 5990 are added and count
      // as one piece of evidence.
      if (first != middle && first != last) {
        key.AddInt32(first);
        key.AddInt32(middle);
        key.AddInt32(last);
        ++evidence;
      }
    } else if (n >= 1 && IsCompressedStripKind(compression)) {
      for (int32_t i = 0; i < n; ++i) key.AddInt32(counts[i]);
      ++evidence;
    }
  }
  // Tile sizes are looked at only for this compression, and all of them enter the key, in addition
  // to whatever the strips gave.
  if (compression == 7) {
    RavZBufferINT32U tiles;
    if (ifd->GetTileByteCounts(tiles) == 0) {
      for (int32_t i = 0; i < tiles.GetValidCount(); ++i) key.AddInt32(tiles[i]);
      ++evidence;
    }
  }
}

}  // namespace

// --- RavEImageServerInput ------------------------------------------------------------

RavEImageServerInput::~RavEImageServerInput() = default;

// The default for inputs without a white scale: the neutral factor is stored, and false tells the
// caller that it did not come from the file.
bool RavEImageServerInput::GetWhiteScale(double* out) {
  if (out) *out = 1.0;
  return false;
}

int16_t RavEImageServerInput::MakeImageFromPathSpec(RavEImageHolder* out, const RavYPathSpecA& layout, int32_t flags,
                                                    int32_t size) {
  return MakeImageFromPath(out, layout.GetPathA(), flags, size);
}

int16_t RavEImageServerInput::MakeImageFromPath(RavEImageHolder* out, const char* path, int32_t flags,
                                                int32_t size) {
  int16_t st = OpenStorage(path, -2);
  if (st == 0) st = MakeImageFromOwnStorage(out, flags, size);
  // Runs after a failed opening too, and its result is dropped so that the caller gets the status
  // of the opening or of the image.
  CloseStorage();
  return st;
}

int16_t RavEImageServerInput::MakeImageFromOwnStorage(RavEImageHolder* /*out*/, int32_t /*flags*/,
                                                      int32_t /*size*/) {
  // Success without an image: the holder stays as it was, so callers have to look at it and not
  // only at the status.
  return 0;
}

int16_t RavEImageServerInput::OpenStorageFromPathSpec(const RavYPathSpecA& layout, int32_t pixelFormat) {
  RavYPathSpecA* copy = new (std::nothrow) RavYPathSpecA(layout);
  if (!copy) return -1;
  // The old specification is replaced only once the copy exists, so running out of memory leaves
  // it untouched. The new one stays even if the opening below fails.
  m_pathSpec.reset(copy);
  return OpenStorage(layout.GetPathA(), pixelFormat);
}

int16_t RavEImageServerInput::OpenFromPathSpec(RavEImageHolder* out, const RavYPathSpecA& layout, int32_t flags,
                                               int32_t size, bool applyInfoOrientation, int32_t orientation) {
  return Open(out, layout.GetPathA(), flags, size, applyInfoOrientation, orientation);
}

int16_t RavEImageServerInput::Open(RavEImageHolder* out, const char* path, int32_t flags, int32_t size,
                                   bool applyInfoOrientation, int32_t orientation) {
  if (!out) return -1;
  // The image is built in a local holder, so a failure leaves the caller's holder as it was; out
  // is handed on only for the orientation step.
  RavEImageHolder image;
  const int16_t st = MakeImageFromPath(&image, path, flags, size);
  if (st != 0) return st;
  return ApplyOrientation(out, image, applyInfoOrientation, orientation);
}

int16_t RavEImageServerInput::OpenFromStream(RavEImageHolder* out, RavZStorage* storage, int32_t flags, int32_t size,
                                             bool applyInfoOrientation, int32_t orientation) {
  if (!out) return -1;
  RavEImageHolder image;
  const int16_t st = MakeImageFromStorage(&image, storage, flags, size);
  if (st != 0) return st;
  return ApplyOrientation(out, image, applyInfoOrientation, orientation);
}

int16_t RavEImageServerInput::OpenInternalProfiled(RavZStorage* /*storage*/, int32_t /*pixelFormat*/) { return -1; }

int16_t RavEImageServerInput::CloseInput() { return -1; }

RavZStorage* RavEImageServerInput::GetStorage() { return nullptr; }

int16_t RavEImageServerInput::ReadEmbeddedJpeg(RavZBufferINT8U* /*out*/, int32_t /*flags*/) { return -1; }

void RavEImageServerInput::GetCropRect(RavZRect* out) {
  if (!out) return;
  // A crop rectangle without area means that none is set, and the whole image rectangle is given
  // instead.
  if (m_cropRect.Width() > 0 && m_cropRect.Height() > 0) {
    *out = m_cropRect;
  } else {
    GetImageRect(out);
  }
}

void RavEImageServerInput::SetCropRect(const RavZRect* rect) {
  // An empty or inverted rectangle, like null, clears the crop: left 50 with right 50 stores
  // zeros, which GetCropRect reads as no crop. The rectangle is not clipped to the image here.
  if (rect && rect->left < rect->right && rect->top < rect->bottom) {
    m_cropRect = *rect;
  } else {
    m_cropRect.Set(0, 0, 0, 0);
  }
}

int16_t RavEImageServerInput::MakeUpRawReadParam(RavBRawReadParam* /*record*/) { return 0; }

int16_t RavEImageServerInput::SetSharedObject(void* object) {
  // Only the pointer is kept; nothing here takes ownership, so the object has to outlive its use
  // by the input.
  m_sharedObject = object;
  return 0;
}

int16_t RavEImageServerInput::SetChannelInfo(const RavZChannelInfo& /*maxima*/) { return 0; }

int16_t RavEImageServerInput::FinishImageInfo(RavEImageInfo* info) {
  if (!info) return -1;
  return info->ImportFromTiffExif();
}

int16_t RavEImageServerInput::MakeImageFromStorage(RavEImageHolder* /*out*/, RavZStorage* /*storage*/,
                                                   int32_t /*flags*/, int32_t /*size*/) {
  return 0;
}

int16_t RavEImageServerInput::MakeEmbeddedImage(RavEImageHolder* /*out*/, RavZStorage* /*storage*/,
                                                RavZTiffExif* /*exif*/, int32_t /*flags*/, int32_t /*size*/) {
  return 0;
}

int16_t RavEImageServerInput::GetExtraCacheKey(RavZCacheManKey* /*key*/, bool* /*sufficient*/,
                                               RavZTiffExif* /*exif*/, int64_t /*storageSize*/) {
  // A status other than 0 means there is nothing to add, and BuildInputKey then ignores both
  // outputs.
  return -1;
}

int16_t RavEImageServerInput::GetPathSpec(RavYPathSpecA* out) const {
  if (!out || !m_pathSpec || !m_pathSpec->IsValid()) return -1;
  out->Assign(*m_pathSpec);
  return 0;
}

// --- RavEImageServerInputStorage ---------------------------------------------------------

RavEImageServerInputStorage::~RavEImageServerInputStorage() {
  // The reader's part is gone: only the storage side is left to release.
  ReleaseStorage();
}

bool RavEImageServerInputStorage::CanDelete() {
  // Asking already closes the input, whatever the base then answers, so this is not a plain query.
  CloseStorage();
  return RavEImageServerInput::CanDelete();
}

void RavEImageServerInputStorage::GetImageRect(RavZRect* out) {
  if (out) *out = m_imageRect;
}

void RavEImageServerInputStorage::GetChannelBlack(RavZChannelInfo* out) {
  if (out) *out = m_black;
}

void RavEImageServerInputStorage::GetChannelInfo(RavZChannelInfo* out) {
  if (out) *out = m_maxima;
}

int16_t RavEImageServerInputStorage::SetChannelInfo(const RavZChannelInfo& maxima) {
  m_maxima = maxima;
  return 0;
}

void RavEImageServerInputStorage::SetAuxiliaryObject(RavZObjContents* object, bool owned) {
  // The former object is released under its own ownership flag, which is why the flag is
  // overwritten only afterwards.
  m_auxiliary.Release();
  m_auxiliary.m_object = object;
  m_auxiliary.m_owned = owned ? 1 : 0;
}

bool RavEImageServerInputStorage::IsPassOpenByCaller() const {
  // Both tests are needed: a held lock may belong to another thread, whose pass the caller must
  // not end.
  return m_inputLock.IsHeld() && m_inputLock.GetOwner() == RavZSemaphoreXThreadId();
}

int16_t RavEImageServerInputStorage::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!m_opened) return -1;
  // On success the lock stays held after the return, until CloseSequentialRead; a pass wanted by
  // another thread waits here meanwhile.
  m_inputLock.Lock(__LINE__, kRavEImageServerInputLockLabel);
  if (rect) {
    // Clipped to the image: columns 90 to 150 of an image 100 wide become 90 to 100. With no
    // overlap the rectangle becomes all zeros, so row 0 is already at the bottom and the first
    // GetLine gives the out-of-area colour.
    m_requestRect = m_imageRect & *rect;
    if (m_requestRect.IsEmpty()) m_requestRect.Set(0, 0, 0, 0);
  } else {
    m_requestRect = m_imageRect;
  }
  m_currentRow = m_requestRect.top;
  const int16_t st = SetProgressDivide(progress, m_requestRect.Height());
  if (st != 0) {
    // A failed opening gives the lock back itself, so no CloseSequentialRead may follow it.
    m_requestRect.Set(0, 0, 0, 0);
    m_inputLock.Unlock();
  }
  return st;
}

int16_t RavEImageServerInputStorage::GetLine(void* line) {
  if (!m_opened) return -1;
  // Lines asked for beyond the request are filled and the row does not move, so any number of them
  // may follow.
  if (m_currentRow >= m_requestRect.bottom) return FillOutOfAreaColor(line, m_pixelFormat, m_requestRect.Width());
  int16_t st = 0;
  {
    RAVY_PERFORMANCE_SCOPE("RavEImageServerInputStorage::GetLine() : GetLineInternal() 呼び出し");
    // Progress is told the row counted from the top of the request, and a status other than 0 ends
    // the call before anything is read.
    st = StepLineProgress(m_currentRow - m_requestRect.top);
    if (st != 0) return st;
    st = GetLineInternal(m_storage, line, m_pixelFormat, m_imageRect, m_requestRect, m_black, m_maxima, m_currentRow);
  }
  // A failed line does not advance, so the next call asks the reader for the same row again.
  if (st == 0) ++m_currentRow;
  return st;
}

int16_t RavEImageServerInputStorage::CloseSequentialRead() {
  if (!m_opened) return -1;
  // Only the thread that holds a pass closes it.
  if (!IsPassOpenByCaller()) return -1;
  // The pass state is cleared before the unlock, because another thread may start its own pass and
  // set these fields as soon as the lock is free.
  m_requestRect.Set(0, 0, 0, 0);
  ReleaseProgressDivide();
  m_inputLock.Unlock();
  return 0;
}

int16_t RavEImageServerInputStorage::SetReduction(int32_t factor) {
  // The reduction has to be chosen before the opening; on an open input it is refused and the
  // former value stays.
  if (m_opened) return -1;
  return RavEImageServerInput::SetReduction(factor);
}

int16_t RavEImageServerInputStorage::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  if (!m_opened || !key || !m_inputKey.IsSet()) return -1;
  *key = m_inputKey;
  if (key2) *key2 = RavZCacheManKey();
  if (rect) rect->Set(0, 0, 0, 0);
  return 0;
}

int16_t RavEImageServerInputStorage::OpenStorage(const char* path, int32_t pixelFormat) {
  CloseStorage();
  if (!path) return -1;
  // Set before OpenInternalProfiled clones the image info, since the reader works on that clone.
  if (m_imageInfo) m_imageInfo->SetSourcePath(path);
  RavZStorageFile* storage = RavEOpenStorageForPath(path, 1);
  if (!storage) return -1;
  // Ownership is noted before anything can fail, so the CloseStorage below also closes and deletes
  // a storage that did not open as an input.
  m_ownedStorage = storage;
  int16_t st = storage->Reopen(1);
  if (st == 0) st = OpenInternalProfiled(storage, pixelFormat);
  if (st != 0) CloseStorage();
  return st;
}

void RavEImageServerInputStorage::ReleaseStorage() {
  if (m_ownedStorage) {
    // m_storage may be the owned storage or one passed in by the caller. Only the owned one is
    // closed and deleted, and the second pointer to it is cleared first so that it does not
    // dangle.
    if (m_storage == m_ownedStorage) m_storage = nullptr;
    m_ownedStorage->Close();
    delete m_ownedStorage;
    m_ownedStorage = nullptr;
  }
  m_auxiliary.Release();
  m_auxiliary.m_object = nullptr;
}

int16_t RavEImageServerInputStorage::CloseStorage() {
  // The reader closes first, while its storage still exists; the other order would let its closing
  // code meet a deleted object. The -1 for an input that is not open is ignored, so closing twice
  // does no harm.
  CloseInput();
  ReleaseStorage();
  return 0;
}

int16_t RavEImageServerInputStorage::CloseInput() {
  if (!m_opened) return -1;
  // A pass of the calling thread ends with the input (through the reader's
  // own pass end, which drops its decoders): once closed, its
  // CloseSequentialRead is refused and would leave the pass lock held, so
  // that another thread's pass on the reopened input waited for ever.
  if (IsPassOpenByCaller()) CloseSequentialRead();
  // Waits for another thread's pass to end.
  m_inputLock.Lock(__LINE__, kRavEImageServerInputLockLabel);
  m_inputLock.Unlock();
  // The reader releases its own state while the image info, the rectangle and m_storage are still
  // set; they are cleared only after it.
  const int16_t st = CloseInternal();
  SetImageInfo(nullptr);
  m_imageRect.Set(0, 0, 0, 0);
  m_black.SetAll(0);
  m_maxima.SetAll(0);
  m_pixelFormat = -1;
  m_storage = nullptr;
  m_opened = 0;
  return st;
}

void RavEImageServerInputStorage::ApplyOpenPattern(RavZStorage* storage) {
  // Read patterns are applied only while the engine runs; without it the marks set by the caller
  // remain in force.
  if (!RavEIsEngineStarted()) return;
  const char* name = GetClassName();
  char label[256];
  if (name) {
    std::snprintf(label, sizeof label, "OpenImg-%s", name);
  } else {
    std::snprintf(label, sizeof label, "OpenImg-UnknownReader");
  }
  // The mark changes only if the pattern could be attached; otherwise the one set just before by
  // OpenInternalProfiled stays.
  if (AttachPattern(storage, label, kPhaseOpen)) SetPhase(storage, 0, name ? kPhaseOpenKnown : kPhaseOpen, 0);
}

void RavEImageServerInputStorage::ApplyReadPattern(RavZStorage* storage, RavEImageInfo* info) {
  if (!RavEIsEngineStarted()) return;
  const char* name = GetClassName();
  RavZString model;
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  // Known means that Exif data exist and that the model could be read from them; both the label
  // and the marks depend on it.
  const bool known = exif && exif->GetModel(model, 0) == 0;
  char label[512];
  if (name && known) {
    // Reader name and camera model together form the label, so each pairing has its own pattern:
    // reader A with model B gives ReadImg-A-B. A label too long for the buffer is cut off by
    // snprintf.
    std::snprintf(label, sizeof label, "ReadImg-%s-%s", name, static_cast<const char*>(model));
  } else if (name) {
    std::snprintf(label, sizeof label, "ReadImg-%s-UnknownCamera", name);
  } else if (known) {
    std::snprintf(label, sizeof label, "ReadImg-UnknownReader-%s", static_cast<const char*>(model));
  } else {
    std::snprintf(label, sizeof label, "ReadImg-UnknownReader-UnknownCamera");
  }
  if (AttachPattern(storage, label, kPhaseReadUnknownCamera)) {
    if (known) {
      SetPhase(storage, 0, kPhaseRead, kPhaseRead);
    } else {
      SetPhase(storage, 0, kPhaseReadUnknownCamera, kPhaseReadUnknownCamera);
    }
  }
}

int16_t RavEImageServerInputStorage::OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) {
  if (m_opened || !storage || !m_imageInfo) return -1;
  // The opening works on a clone, so a reader that fails halfway leaves no partial data in
  // m_imageInfo. The clone belongs to this method and is deleted at the end, after the key and the
  // read pattern have used it.
  RavEImageInfo* copy = m_imageInfo->Clone();
  if (!copy) return -1;
  SetPhase(storage, 0, kPhaseOpen, 0);
  ApplyOpenPattern(storage);
  // The reader fills the members directly, and m_opened is still 0 during the call, so methods
  // that test it refuse to work from inside the opening.
  int16_t st = OpenInternal(storage, pixelFormat, &m_pixelFormat, &m_imageRect, &m_black, &m_maxima, copy);
  if (st == 0) {
    // The status is not looked at: a picture whose Exif import fails still opens.
    FinishImageInfo(copy);
    st = SetImageInfo(copy);
  }
  if (st == 0) {
    m_storage = storage;
    BuildInputKey(storage, copy);
    // A preset key is mixed in and does not replace the file's own, so the same file gets
    // different keys under different presets.
    if (m_presetKey.IsSet()) m_inputKey.AddKey(m_presetKey);
    m_opened = 1;
  } else {
    // Nothing of a failed opening stays.
    CloseInternal();
    m_imageRect.Set(0, 0, 0, 0);
    m_black.SetAll(0);
    m_maxima.SetAll(0);
    m_pixelFormat = -1;
  }
  // Set after a failure too, so the storage does not stay on the opening marks; ApplyReadPattern
  // can then refine them for an input that opened.
  SetPhase(storage, 0, kPhaseRead, kPhaseRead);
  if (st == 0) ApplyReadPattern(storage, copy);
  delete copy;
  return st;
}

// Every available value goes into the key, while three counters judge how well it identifies the
// file. If they are too weak for the reader's kind, a sample from the middle of the file is added,
// and failing that the storage's own key.
void RavEImageServerInputStorage::BuildInputKey(RavZStorage* storage, RavEImageInfo* info) {
  RavZCacheManKey key;
  RavZTiffExif* f = info ? info->GetTiffExif() : nullptr;
  int32_t dated = 0;
  int32_t subSecond = 0;
  int32_t evidence = 0;
  if (f) {
    const RavZString original = f->GetDateTimeOriginal();
    const RavZString digitized = f->GetDateTimeDigitized();
    key.AddString(original);
    key.AddString(digitized);
    // A full Exif date and time, YYYY:MM:DD HH:MM:SS, has 19 characters, so a shorter text is
    // added to the key but does not count as a date.
    if (original.GetLength() >= 19 || digitized.GetLength() >= 19) dated = 1;
    const RavZString subOriginal = f->GetSubSecTimeOriginal();
    const RavZString subDigitized = f->GetSubSecTimeDigitized();
    key.AddString(subOriginal);
    key.AddString(subDigitized);
    // At least two digits are wanted, that is hundredths of a second, because one digit separates
    // the frames of a burst poorly.
    if (subOriginal.GetLength() >= 2 || subDigitized.GetLength() >= 2) subSecond = 1;
    // These four are added but not counted: pictures taken in a row often share them.
    key.AddDouble(f->GetExposureTime());
    key.AddDouble(f->GetFNumber());
    key.AddDouble(f->GetSubjectDistance());
    key.AddDouble(f->GetFocalLength());
    const RavZString unique = f->GetImageUniqueID();
    key.AddString(unique);
    // An Exif unique ID is 32 characters long; a shorter text enters the key without counting.
    if (unique.GetLength() >= 32) evidence = 1;
    RavZBufferINT8U note;
    if (f->GetMakerNoteBytes(note, nullptr) == 0) {
      const uint8_t* b = note.GetData();
      // The whole maker note is added byte by byte, yet counts as a single piece of evidence.
      for (int32_t i = 0; i < note.GetValidCount(); ++i) key.AddChar(b[i]);
      ++evidence;
    }
    for (int32_t n = 0; n < f->GetIFDCount(); ++n) AddIFDEvidence(key, f->GetIFDPointer(nullptr, n), evidence);
    for (int32_t n = 0; n < f->GetSubIFDCount(); ++n) AddIFDEvidence(key, f->GetSubIFDPointer(nullptr, n), evidence);
  }
  const int64_t size = storage->GetSize();
  key.AddInt32(static_cast<uint32_t>(size));

  bool sufficient = false;
  bool sample = false;
  switch (GetClassID()) {
    case RAVE_CLASSID_INPUT_TIFF:
    case RAVE_CLASSID_INPUT_TIFF4DEVELOP:
      // Dates and fractions of a second do not count for TIFF, and sample stays false, so without
      // evidence the code goes straight to the storage's own key.
      sufficient = evidence >= 1;
      break;
    case RAVE_CLASSID_INPUT_JPEG:
    case RAVE_CLASSID_INPUT_JPEG4DEVELOP:
      // A date alone is enough only above 1 MiB: a dated file of 2 MiB passes, while one of 500 KB
      // without fractions or other evidence is sampled.
      sufficient = subSecond + evidence > 0 || (dated && size > 0x100000);
      sample = !sufficient;
      break;
    case RAVE_CLASSID_INPUT_TIFFBASE:
    case RAVE_CLASSID_INPUT_JPEGBASE:
      sufficient = true;
      break;
    default:
      // As for JPEG, but without the rule that lets a date and a large size suffice.
      sufficient = subSecond + evidence >= 1;
      sample = !sufficient;
      break;
  }

  RavZCacheManKey extra;
  bool extraSufficient = false;
  // A reader can add values of its own and declare the key sufficient, which spares the sampling,
  // but it cannot withdraw a sufficiency already reached.
  if (GetExtraCacheKey(&extra, &extraSufficient, f, size) == 0) {
    key.AddKey(extra);
    if (extraSufficient) sufficient = true;
  }

  if (!sufficient && sample && size > kSampleBytes - 1) {
    // Remembered and restored below, also after a failed seek or read, so that the key leaves the
    // storage position as the reader left it.
    const LONG saved = storage->GetPosition();
    RavZBuffer<uint8_t> bytes;
    // The sample is centred: in a file of 100000 bytes it starts at (100000 - 32768) / 2 = 33616
    // and ends before 66384. The size test above ensures that the offset is not negative.
    if (bytes.Alloc(kSampleBytes, true) &&
        RavZStorage::SeekTo(storage, static_cast<LONG>((size - kSampleBytes) / 2), RAVZ_SEEK_SET) == 0) {
      SetPhase(storage, 0, 0, 0);
      if (RavZStorage::ReadData(storage, bytes.GetData(), kSampleBytes) == 0) {
        for (int32_t i = 0; i < kSampleBytes; ++i) key.AddChar(bytes[i]);
        sufficient = true;
      }
    }
    RavZStorage::SeekTo(storage, saved, RAVZ_SEEK_SET);
  }

  // The last resort, also reached when the sample could not be read or the file is smaller than
  // one. The process key is added to the storage's key, so such a result is tied to the process
  // key as well.
  if (!sufficient) {
    RavZCacheManKey storageKey;
    if (storage->GetCacheManKey(&storageKey) == 0) {
      key.AddKey(storageKey);
      RavZCacheManKey run;
      if (RavEGetProcessKey(&run) == 0) key.AddKey(run);
    }
  }
  m_inputKey = key;
}

int16_t RavEImageServerInputStorage::MakeImageFromOwnStorage(RavEImageHolder* out, int32_t flags, int32_t size) {
  // An image already in the holder is kept. This case and a missing storage both return 0, so the
  // status does not tell whether an image was made.
  if (!out || *out || !m_storage) return 0;
  RavEImageInfo* info = GetImageInfo();
  return MakeEmbeddedImage(out, m_storage, info ? info->GetTiffExif() : nullptr, flags, size);
}

// --- Free operations ------------------------------------------------------------------------

RavEImageServer* RavEIsInputStage(RavEImageServer* stage) {
  if (!stage) return nullptr;
  const int32_t id = stage->GetClassID();
  switch (id) {
    case 1010: case 1100: case 1110: case 1200: case 1210: case 1300: case 1600: case 1610: case 1620:
    case 1630: case 1640: case 1650: case 1660: case 1670: case 1680: case 1690: case 1700: case 1710:
    case 1730: case 1740: case 1750: case 1760: case 1800: case 1810: case 1820: case 1830: case 2400:
    case 2401:
      return stage;
    default:
      break;
  }
  // The second group is a range in steps of ten: 2010 and 2170 belong to it, 2015 and 2180 do not.
  // Any id outside both groups gives null.
  if (id >= 2010 && id <= 2170 && id % 10 == 0) return stage;
  return nullptr;
}
