// The first stage of every development chain: an input delivers the image of
// one file line by line and has no upstream source.
//
// RavEImageServerInput adds what every input shares: opening from a path, a
// path specification or an open storage, handing out a ready image of a
// picture the file carries (its thumbnail or preview) in place of a full
// development, putting an orientation in front of an image, a crop
// rectangle and the raw-read parameters.
//
// RavEImageServerInputStorage implements the pull protocol over a storage
// (a file or a stream).  It keeps the opened geometry and levels, the pass
// state, a lock held for the whole of a pass (one pass at a time reads an
// input) and a content key of the file for the development caches, and it
// leaves three operations to the concrete readers: OpenInternal (learn the
// file's geometry and describe it), GetLineInternal (deliver one row of a
// request) and CloseInternal.
//
// Life cycle: closed -> open (OpenInternalProfiled) -> in a pass
// (OpenSequentialRead .. CloseSequentialRead) -> open -> closed
// (CloseInput).  A storage the input opened itself (OpenStorage) belongs to
// it until CloseStorage; a storage handed to OpenInternalProfiled stays the
// caller's and must outlive the opening.
#pragma once

#include <cstdint>
#include <memory>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavBRawReadParam;
class RavZCurve;
class RavZStorage;
class RavZStorageFile;
class RavZTiffExif;

// An image result of the input operations: a container that holds a stage
// or is empty.
using RavEImageHolder = RavZObjContainer<RavEImageServer>;

// Class ids of the inputs of this library.
inline constexpr int32_t RAVE_CLASSID_INPUT_STORAGE = 1010;
inline constexpr int32_t RAVE_CLASSID_INPUT_TIFFBASE = 1100;
inline constexpr int32_t RAVE_CLASSID_INPUT_TIFF = 1110;
inline constexpr int32_t RAVE_CLASSID_INPUT_JPEGBASE = 1200;
inline constexpr int32_t RAVE_CLASSID_INPUT_JPEG = 1210;
inline constexpr int32_t RAVE_CLASSID_INPUT_KVR = 2010;
inline constexpr int32_t RAVE_CLASSID_INPUT_TIFF4DEVELOP = 2310;
inline constexpr int32_t RAVE_CLASSID_INPUT_JPEG4DEVELOP = 2320;

// Embedded-picture request bits of MakeEmbeddedImage.
inline constexpr int32_t RAVE_EMBEDDED_EXIF_THUMBNAIL = 0x1;
inline constexpr int32_t RAVE_EMBEDDED_MAKER_THUMBNAIL = 0xF0;
inline constexpr int32_t RAVE_EMBEDDED_MAKER_PREVIEW = 0x100;
inline constexpr int32_t RAVE_EMBEDDED_PREVIEWS = 0x700;
inline constexpr int32_t RAVE_EMBEDDED_IFD2 = 0x1000;

class RavEImageServerInput : public RavEImageServer {
 public:
  RavEImageServerInput() = default;
  ~RavEImageServerInput() override;

  // --- Operations added, in table order -----------------------------------
  // Writes 1.0 and answers false (Bayer inputs answer their white scale).
  virtual bool GetWhiteScale(double* out);
  // A new input of the same class.
  virtual RavEImageServerInput* CreateInstance() = 0;
  // MakeImageFromPath with the specification's path text.
  virtual int16_t MakeImageFromPathSpec(RavEImageHolder* out, const RavYPathSpecA& layout, int32_t flags, int32_t size);
  // A ready image of a picture of the file at path (see MakeEmbeddedImage).
  virtual int16_t MakeImageFromPath(RavEImageHolder* out, const char* path, int32_t flags, int32_t size);
  // The same from the storage the input opened itself; empty in this base.
  virtual int16_t MakeImageFromOwnStorage(RavEImageHolder* out, int32_t flags, int32_t size);
  // Keeps a copy of the specification, then OpenStorage with its path.
  virtual int16_t OpenStorageFromPathSpec(const RavYPathSpecA& layout, int32_t pixelFormat);
  // Opens the file at path and the input on it.
  virtual int16_t OpenStorage(const char* path, int32_t pixelFormat) = 0;
  // Closes the input and the storage it opened itself.
  virtual int16_t CloseStorage() = 0;
  // Open with the specification's path text.
  virtual int16_t OpenFromPathSpec(RavEImageHolder* out, const RavYPathSpecA& layout, int32_t flags, int32_t size,
                                   bool applyInfoOrientation, int32_t orientation);
  // MakeImageFromPath, then ApplyOrientation.
  virtual int16_t Open(RavEImageHolder* out, const char* path, int32_t flags, int32_t size,
                       bool applyInfoOrientation, int32_t orientation);
  // image, or a rotate-and-mirror stage over it when the image's own
  // orientation (its image information's when applyInfoOrientation is set)
  // composed with orientation is not 1.  An empty image gives an empty
  // result and -1.
  virtual int16_t ApplyOrientation(RavEImageHolder* out, const RavEImageHolder& image, bool applyInfoOrientation,
                                   int32_t orientation);
  // Opens the input on an open storage for a pixel format; -1 in this base.
  virtual int16_t OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat);
  // -1 in this base.
  virtual int16_t CloseInput();
  // The storage the input was opened on (null when none).
  virtual RavZStorage* GetStorage();
  // No role in this system: -1.
  virtual int16_t Unused15() { return -1; }
  virtual int16_t Unused16() { return -1; }
  // MakeImageFromStorage, then ApplyOrientation.
  virtual int16_t OpenFromStream(RavEImageHolder* out, RavZStorage* storage, int32_t flags, int32_t size,
                                 bool applyInfoOrientation, int32_t orientation);
  // Only page 0 is accepted (0); anything else -1.
  virtual int16_t AcceptOption(int32_t value) { return value == 0 ? 0 : -1; }
  // The page to develop for a request: none (-1).
  virtual int32_t GetDevelopPage(int32_t /*flags*/) { return -1; }
  // The bytes of an embedded JPEG picture chosen by flags; -1 in this base.
  virtual int16_t ReadEmbeddedJpeg(RavZBufferINT8U* out, int32_t flags);
  // The crop rectangle when it is not empty, else the image rectangle.
  virtual void GetCropRect(RavZRect* out);
  // Fills the inputs' part of a raw-read record; 0 and nothing in this base.
  virtual int16_t MakeUpRawReadParam(RavBRawReadParam* record);
  // The curve that undoes the tone of developed image data, its kind and a
  // second curve from the raw-read parameters; -1 (nothing written) in
  // this base.
  virtual int16_t GetToneCurve(RavZCurve* /*curve*/, int32_t* /*kind*/, RavZCurve* /*second*/) { return -1; }
  // Stores a shared object (no input of this system uses it).  0.
  virtual int16_t SetSharedObject(void* object);
  // Replaces the channel maxima; 0 (nothing in this base).
  virtual int16_t SetChannelInfo(const RavZChannelInfo& maxima);
  // Completes the image information after an opening: the information
  // takes orientation, colour conversion, profile and colour space from its
  // TIFF/EXIF object.
  virtual int16_t FinishImageInfo(RavEImageInfo* info);
  // A ready image of a picture of the file in storage.
  virtual int16_t MakeImageFromStorage(RavEImageHolder* out, RavZStorage* storage, int32_t flags, int32_t size);
  // Opens the file's data: pixel format, image rectangle, black levels,
  // channel maxima and the description in info.
  virtual int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                               RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                               RavEImageInfo* info) = 0;
  // One row of the request into line: (request width) pixels from column
  // request.left.
  virtual int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                                  const RavZRect& requestRect, const RavZChannelInfo& black,
                                  const RavZChannelInfo& maxima, int32_t row) = 0;
  virtual int16_t CloseInternal() = 0;
  // The embedded picture the flags ask for, as a stage (see the storage
  // input); empty when there is none.
  virtual int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                                    int32_t size);
  // A key a concrete input adds to its content key; -1 (no addition) here.
  virtual int16_t GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif, int64_t storageSize);
  // Whether the input's sensor carries a dual-pixel S-R sensitivity ratio,
  // and its value; no input of this engine has one.
  virtual bool GetSRSensitivityRatio(double* /*ratio*/) { return false; }

  // --- Non-virtual ------------------------------------------------------------
  // Stores the crop when left < right and top < bottom, else clears it.
  void SetCropRect(const RavZRect* rect);
  const RavZRect& GetStoredCropRect() const { return m_cropRect; }
  // The path specification the input was opened from: 0 and assigned to out
  // when a valid copy is kept, else -1.
  int16_t GetPathSpec(RavYPathSpecA* out) const;
  void* GetSharedObject() const { return m_sharedObject; }

 protected:
  RavZRect m_cropRect;
  std::unique_ptr<RavYPathSpecA> m_pathSpec;
  void* m_sharedObject = nullptr;
};

class RavEImageServerInputStorage : public RavEImageServerInput {
 public:
  RavEImageServerInputStorage() = default;
  // Closes the input and its storage.  A derived reader closes in its own
  // destructor first, while its part of the object still exists.
  ~RavEImageServerInputStorage() override;

  // --- Stage base ----------------------------------------------------------------
  // Closes the storage, then frees the result image.
  bool CanDelete() override;
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_STORAGE; }
  void GetImageRect(RavZRect* out) override;
  int32_t GetPixelFormat() override { return m_pixelFormat; }
  int32_t GetBitsPerPixel() override { return GetBytesPerPixel() * 8; }
  int32_t GetBytesPerPixel() override { return RavEPixelFormatBytes(m_pixelFormat); }
  void GetChannelBlack(RavZChannelInfo* out) override;
  void GetChannelInfo(RavZChannelInfo* out) override;
  // Takes the pass lock until CloseSequentialRead; the request is the image
  // rectangle intersected with rect (all zeros when they do not meet).  -1
  // when the input is not open.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // The next row of the request; past the request the clear colour.  A
  // status other than 0 leaves the row where it is; 1 is a cancel.
  int16_t GetLine(void* line) override;
  // -1 when the calling thread has no pass open.
  int16_t CloseSequentialRead() override;
  // -1 while the input is open.
  int16_t SetReduction(int32_t factor) override;
  // The content key of the file: -1 when not open, without key or when the
  // key is empty.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // --- Input operations ------------------------------------------------------------
  int16_t MakeImageFromPath(RavEImageHolder* out, const char* path, int32_t flags, int32_t size) override;
  int16_t MakeImageFromOwnStorage(RavEImageHolder* out, int32_t flags, int32_t size) override;
  int16_t OpenStorage(const char* path, int32_t pixelFormat) override;
  int16_t CloseStorage() override;
  int16_t OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) override;
  // Waits for another thread's pass, closes the reader and forgets the
  // geometry and the storage; CloseInternal's status, -1 when not open.
  int16_t CloseInput() override;
  RavZStorage* GetStorage() override { return m_storage; }
  int16_t SetChannelInfo(const RavZChannelInfo& maxima) override;
  int16_t MakeImageFromStorage(RavEImageHolder* out, RavZStorage* storage, int32_t flags, int32_t size) override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  // --- Non-virtual ---------------------------------------------------------------------
  bool IsOpened() const { return m_opened != 0; }
  const RavZRect& GetRequestRect() const { return m_requestRect; }
  int32_t GetCurrentRow() const { return m_currentRow; }
  const RavZCacheManKey& GetInputKey() const { return m_inputKey; }
  // A key folded into the content key last when it is not zero.
  void SetPresetKey(const RavZCacheManKey& key) { m_presetKey = key; }
  // Hands an auxiliary object to the input (deleted with it when owned).
  void SetAuxiliaryObject(RavZObjContents* object, bool owned);

 protected:
  // Whether the calling thread holds a pass of this input.
  bool IsPassOpenByCaller() const;
  // Builds the content key of the opened file into m_inputKey.
  void BuildInputKey(RavZStorage* storage, RavEImageInfo* info);
  // The read-pattern labels applied at opening ("OpenImg-..." before,
  // "ReadImg-..." after a successful OpenInternal).
  void ApplyOpenPattern(RavZStorage* storage);
  void ApplyReadPattern(RavZStorage* storage, RavEImageInfo* info);

  RavZRect m_imageRect;
  RavZRect m_requestRect;
  int32_t m_pixelFormat = -1;
  RavZChannelInfo m_black{};
  RavZChannelInfo m_maxima{};
  int32_t m_currentRow = 0;
  RavZStorage* m_storage = nullptr;
  RavZStorageFile* m_ownedStorage = nullptr;
  RavZObjContainerHolder m_auxiliary;
  uint8_t m_opened = 0;
  RavZSemaphoreXSpin m_inputLock;
  RavZCacheManKey m_inputKey;
  RavZCacheManKey m_presetKey;

 private:
  // The storage-side steps of CloseStorage that need no derived part.
  void ReleaseStorage();
};

// The stage when its class id is one of the inputs', else null.
RavEImageServer* RavEIsInputStage(RavEImageServer* stage);
