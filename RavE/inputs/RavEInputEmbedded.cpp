// Embedded pictures and orientation of inputs: the picture readers opened
// in place, pictures decoded from memory into tiled-image stages, and the
// rotate-and-mirror stage put in front of an image.
#include "RavE/inputs/RavEInputEmbedded.h"

#include <new>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Maker-note classes with pictures of their own.
constexpr int32_t kOlympusNote = 20;
constexpr int32_t kKorvelNote = 30;
constexpr int32_t kNikonNote = 50;
constexpr int32_t kMinoltaNote = 60;
constexpr int32_t kEpsonNote = 90;

// Does nothing when the stage is null or has no image information, so callers need not test for
// either.
void SetInfoOrientation(RavEImageServer* stage, int32_t orientation) {
  if (RavEImageInfo* info = stage ? stage->GetImageInfo() : nullptr) info->SetOrientation(orientation);
}

// A picture rendered completely into a new tiled-image stage.
int16_t RenderIntoTccb(RavEImageHolder* out, RavEImageServer* picture) {
  RavEImageServerTccb* tccb = new (std::nothrow) RavEImageServerTccb;
  if (!tccb) return -1;
  // The holder takes the new stage at once, so a failed render releases it on return without an
  // explicit delete.
  RavEImageHolder holder;
  holder.SetObject(tccb);
  const int16_t st = tccb->RenderFrom(picture, nullptr, true, nullptr, false, 1, false);
  // The result is handed out only after a complete render; on failure the caller's holder keeps
  // what it had.
  if (st == 0) *out = holder;
  return st;
}

}  // namespace

// --- Reader inputs on a picture ----------------------------------------------------------------

RavEImageServerInputJpegBase* RavEMakeJpegInput(RavZStorage* storage, int32_t orientation, int64_t offset,
                                                int32_t size) {
  // The offset arrives as 64 bits but the seek takes a LONG, so anything above INT32_MAX is
  // refused before the cast could change it.
  if (!storage || offset < 0 || offset > INT32_MAX) return nullptr;
  // The reader is opened on the stream where the storage stands, so the seek has to come before
  // the open.
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(offset), RAVZ_SEEK_SET) != 0) return nullptr;
  RavEImageServerInputJpegBase* input = new (std::nothrow) RavEImageServerInputJpegBase;
  if (!input) return nullptr;
  // The reduction base is given before the open. A size of 0 or below sets none.
  if (size > 0) input->SetReductionBase(size);
  input->SetAcceptAnyColorSpace(true);
  if (input->OpenInternalProfiled(storage, -2) != 0) {
    delete input;
    return nullptr;
  }
  SetInfoOrientation(input, orientation);
  // The caller gets a bare pointer and must put it in a holder or delete it. The reader goes on
  // using the storage, which therefore has to outlive it.
  return input;
}

RavEImageServerInputTiffBase* RavEMakeTiffInput(RavZStorage* storage, int32_t orientation, const RavZTiffExifIFD& ifd,
                                                int32_t baseOffset, bool bigEndian, int32_t size,
                                                int32_t pixelFormat) {
  if (!storage) return nullptr;
  RavEImageServerInputTiffBase* input = new (std::nothrow) RavEImageServerInputTiffBase;
  if (!input) return nullptr;
  if (size > 0) input->SetReductionBase(size);
  // The order matters: SetIFD stores the layout or the JPEG position that the open then works
  // from. The first failing step skips the rest, and the input is deleted here because no holder
  // has it yet.
  if (input->SetIFD(ifd, baseOffset, bigEndian) != 0 || input->SetAcceptAnyColorSpace(true) != 0 ||
      input->OpenInternalProfiled(storage, pixelFormat) != 0) {
    delete input;
    return nullptr;
  }
  SetInfoOrientation(input, orientation);
  return input;
}

// --- Orientation ----------------------------------------------------------------------------------

int16_t RavEImageServerInput::ApplyOrientation(RavEImageHolder* out, const RavEImageHolder& image,
                                               bool applyInfoOrientation, int32_t orientation) {
  if (!out) return -1;
  // A copy of the holder is taken before out is cleared, so a caller may pass the same holder as
  // image and out without losing the picture.
  RavEImageHolder source(image);
  out->SetObject(nullptr);
  if (!source) return -1;
  // 1 stands for an upright image. It is used when the image's own orientation is not wanted or
  // there is no information to take it from, leaving the requested orientation alone to decide.
  int32_t own = 1;
  if (applyInfoOrientation) {
    RavEImageInfo* info = source->GetImageInfo();
    own = info ? info->GetOrientation() : 1;
  }
  const int32_t code = RavZTiffExifBasicFunctions::ComposeOrientation(own, orientation);
  // When the two orientations compose to 1 no turn is left, and the source itself is handed out
  // without an extra stage.
  if (code == 1) {
    *out = source;
    return 0;
  }
  RavEImageServerFilterRotateMirror* rotate = new (std::nothrow) RavEImageServerFilterRotateMirror;
  if (!rotate) return -1;
  RavEImageHolder holder;
  holder.SetObject(rotate);
  // On failure here the local holder releases the stage and out stays empty, as it was cleared
  // above.
  if (rotate->SetOrientationCode(code) != 0 || rotate->SetSource(source) != 0) return -1;
  *out = holder;
  return 0;
}

// --- Embedded pictures of a storage input ----------------------------------------------------------

int16_t RavEImageServerInputStorage::MakeImageFromPath(RavEImageHolder* out, const char* path, int32_t flags,
                                                       int32_t size) {
  if (!out || !path) return -1;
  RavZStorageFile* storage = RavEOpenStorageForPath(path, 1);
  if (!storage) return -1;
  int16_t st = storage->Reopen(1);
  // A file without a matching picture gives 0 and leaves out untouched, so success alone does not
  // mean that there is an image.
  if (st == 0) {
    RavEImageHolder picture;
    st = MakeImageFromStorage(&picture, storage, flags, size);
    // The picture may read the file: it is rendered before the file closes.
    if (st == 0 && picture) st = RenderIntoTccb(out, picture.GetObject());
    // The picture is released while the storage is still open, because a reader made in place
    // refers to it. Closing and deleting the storage come after.
    picture.SetObject(nullptr);
    storage->Close();
  }
  delete storage;
  return st;
}

int16_t RavEImageServerInputStorage::MakeImageFromStorage(RavEImageHolder* out, RavZStorage* storage, int32_t flags,
                                                          int32_t size) {
  if (!out || !storage) return -1;
  // The read below works on a separate structure, so the input's own m_tiffExif is not
  // overwritten. Without one, the shared prototype is duplicated, and a plain RavZTiffExif is the
  // last resort.
  RavZTiffExif* copy = m_tiffExif ? m_tiffExif->Dup() : RavEDupPrototypeTiffExif();
  if (!copy) copy = new (std::nothrow) RavZTiffExif;
  if (!copy) return -1;
  storage->SetReadBlockSizes(0, 0x10000, 0);
  copy->SetThumbnailFlag(true);
  // Stays 0 when the seek or the read fails: a storage whose TIFF structure cannot be read counts
  // as having no picture, not as an error.
  int16_t st = 0;
  if (RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) == 0 && copy->Read(storage) == 0) {
    st = MakeEmbeddedImage(out, storage, copy, flags, size);
    if (st == 0 && *out) {
      if (RavEImageInfo* info = (*out)->GetImageInfo()) info->SetTiffExif(copy);
    }
  }
  delete copy;
  return st;
}

// Tries the sources the flags allow in a fixed order and takes the first that works: pictures in
// memory (EXIF thumbnail, then the makers'), then IFD 1, the maker's preview and IFD 2 read in
// place. Memory pictures come out rendered, in-place ones as live readers. Finding none returns 0
// with out empty, so callers must test out.
int16_t RavEImageServerInputStorage::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage,
                                                       RavZTiffExif* exif, int32_t flags, int32_t size) {
  if (!out) return -1;
  out->SetObject(nullptr);
  if (!storage || !exif) return 0;
  // One orientation, taken from the main structure, is given to whichever picture is found below.
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  const int32_t kind = exif->GetClassType();

  // Pictures held in memory: the EXIF thumbnail, the makers' thumbnails and
  // previews.
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  bool jpeg = false;
  if (flags & RAVE_EMBEDDED_EXIF_THUMBNAIL) {
    const RavZBufferINT8U& thumbnail = exif->GetThumbnailBytes();
    // A thumbnail that is neither JPEG nor raw leaves bytes null, so the later sources still get
    // their turn.
    if (thumbnail.GetValidCount() > 0 && (exif->IsJpegThumbnail() || exif->IsRawThumbnail())) {
      bytes = thumbnail.GetData();
      length = thumbnail.GetValidCount();
      jpeg = exif->IsJpegThumbnail();
    }
  }
  // The makers' JPEGs held in memory.
  std::vector<uint8_t> makerPicture;
  // bytes will point into makerPicture, which is declared at function level so that it outlives
  // the decoding below. An empty picture, or one too long for the 32-bit length, is passed over.
  const auto takeMakerPicture = [&]() {
    if (makerPicture.empty() || makerPicture.size() > INT32_MAX) return;
    bytes = makerPicture.data();
    length = static_cast<int32_t>(makerPicture.size());
    jpeg = true;
  };
  // Each maker branch needs bytes still null, its flag and its note class. The cast gives null if
  // the object is of another class, and the search then goes on.
  if (!bytes && (flags & RAVE_EMBEDDED_MAKER_THUMBNAIL) && kind == kOlympusNote) {
    auto* olympus = dynamic_cast<RavZTiffExifOlympus*>(exif);
    if (olympus && olympus->GetThumbnailImage(storage, makerPicture) == 0) takeMakerPicture();
  }
  if (!bytes && (flags & RAVE_EMBEDDED_PREVIEWS) && kind == kMinoltaNote) {
    auto* minolta = dynamic_cast<RavZTiffExifMinolta*>(exif);
    if (minolta && minolta->GetPreviewImage(storage, makerPicture) == 0) takeMakerPicture();
  }
  if (!bytes && (flags & RAVE_EMBEDDED_PREVIEWS) && kind == kEpsonNote) {
    auto* epson = dynamic_cast<RavZTiffExifEpson*>(exif);
    if (epson && epson->GetPreviewImage(makerPicture) == 0) takeMakerPicture();
  }
  if (bytes) {
    // This storage only lives inside the block, so a reader on it cannot be handed out. That is
    // why pictures from memory are rendered into a stage of their own before returning.
    RavZStorageMemBrowse memory(bytes, length);
    RavZCacheManKey key;
    if (storage->GetCacheManKey(&key) == 0) memory.SetCacheManKey(&key);
    RavEImageHolder picture;
    if (jpeg) {
      picture.SetObject(RavEMakeJpegInput(&memory, orientation, 0, size));
    } else {
      RavEImageServerInputTiffBase* reader = new (std::nothrow) RavEImageServerInputTiffBase;
      if (reader) {
        // The holder owns the reader from here on, so clearing the holder is all that a failed
        // open needs.
        picture.SetObject(reader);
        const int32_t w = exif->GetRawThumbnailWidth();
        const int32_t h = exif->GetRawThumbnailHeight();
        RavETiffLayout layout;
        layout.pixelType = 32;
        layout.format = RAVE_TIFF_RGB24;
        layout.imageRect = RavZRect(0, 0, w, h);
        layout.levels.SetAll(255);
        // The raw thumbnail is described as a single uncompressed RGB strip: all h rows in one
        // strip that starts at offset 0 of the memory.
        layout.rowsPerStrip = h;
        layout.compression = 1;
        layout.photometric = 2;
        layout.bigEndian = exif->IsBigEndian();
        bool opened = layout.stripOffsets.Alloc(1, true) != nullptr;
        if (opened) layout.stripOffsets[0] = 0;
        // Three bytes per pixel must fit in the data held: 160 x 120 needs 57600 bytes, and a
        // shorter thumbnail is not opened. The product is formed in 64 bits.
        opened = opened && static_cast<int64_t>(w) * h * 3 <= length && reader->SetLayout(layout) == 0 &&
                 reader->OpenInternalProfiled(&memory, 32) == 0;
        if (opened) {
          SetInfoOrientation(reader, orientation);
        } else {
          picture.SetObject(nullptr);
        }
      }
    }
    // A picture that could not be opened falls through to the in-place sources, whereas a failed
    // render is returned at once without trying them.
    if (picture) {
      const int16_t st = RenderIntoTccb(out, picture.GetObject());
      // The orientation set earlier is in the reader's information; the rendered stage is a
      // different object and is given it as well.
      if (st == 0) SetInfoOrientation(out->GetObject(), orientation);
      return st;
    }
  }

  // Pictures read from the file in place.
  RavEImageServer* reader = nullptr;
  // Reached when no picture in memory was usable. IFD 1 exists only if the count is at least 2.
  if ((flags & RAVE_EMBEDDED_EXIF_THUMBNAIL) && exif->GetIFDCount() > 1) {
    if (RavZTiffExifIFD* ifd = exif->GetIFDPointer(nullptr, 1))
      reader = RavEMakeTiffInput(storage, orientation, *ifd, exif->GetTiffBaseOffset(), exif->IsBigEndian(), size, -2);
  }
  if (!reader && (flags & RAVE_EMBEDDED_PREVIEWS)) {
    if (kind == kKorvelNote) {
      if (auto* note = dynamic_cast<RavZTiffExifKorvel*>(exif)) {
        // A negative position means the note has no preview.
        const int64_t at = note->GetPreviewPosition();
        if (at >= 0) reader = RavEMakeJpegInput(storage, orientation, at, size);
      }
    } else if (kind == kNikonNote) {
      RavZTiffExifIFD preview;
      int32_t base = 0;
      auto* nikon = dynamic_cast<RavZTiffExifNikon*>(exif);
      // The preview's offsets count from the base returned here, and its byte order is the maker
      // note's, not the one of the file's TIFF structure.
      if (nikon && nikon->GetPreviewIFD(storage, preview, base) == 0)
        reader = RavEMakeTiffInput(storage, orientation, preview, base, nikon->GetMakerNoteByteOrder(), size, -2);
    }
  }
  if (!reader && (flags & RAVE_EMBEDDED_IFD2) && exif->GetIFDCount() > 2) {
    if (RavZTiffExifIFD* ifd = exif->GetIFDPointer(nullptr, 2))
      reader = RavEMakeTiffInput(storage, orientation, *ifd, exif->GetTiffBaseOffset(), exif->IsBigEndian(), size, -2);
  }
  // The reader handed out still reads the storage, so the caller has to keep it open for as long
  // as the image is used, or render the image first as MakeImageFromPath does.
  if (reader) out->SetObject(reader);
  return 0;
}
