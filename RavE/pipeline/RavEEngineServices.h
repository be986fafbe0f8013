// Process-wide engine services that the pipeline and the lower libraries
// call: the product string, the prototypes every stage copies, throttles
// for the progress steps and tiled images in the engine's section.
//
// The engine start-up fills the prototypes and the product string through
// the setters here; until it has run there are no prototypes and stages are
// built without image information or EXIF object.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"

class RavEImageInfo;
class RavYActiveSleep;
class RavZTccb;
class RavZTiffExif;

// The product string: a non-null text is copied, null empties it.  0.
int16_t RavESetProductString(const char* text);
// The product string's text, or null when it is empty.  The pointer stays
// valid until the next RavESetProductString.
const char* RavEGetProductString();

// The prototype image information: a clone of the given object is kept
// (null drops the prototype).  0, or -1 when the clone cannot be made.
int16_t RavESetPrototypeImageInfo(const RavEImageInfo* info);
// A new clone of the prototype, or null without one.
RavEImageInfo* RavEClonePrototypeImageInfo();

// The prototype TIFF/EXIF object: a duplicate of the given object is kept
// (null drops the prototype).  0, or -1 when the duplicate cannot be made.
int16_t RavESetPrototypeTiffExif(const RavZTiffExif* exif);
// A new duplicate of the prototype, or null without one.
RavZTiffExif* RavEDupPrototypeTiffExif();

// A new throttle with run share 100 % and yield interval 50,000 us, handed
// to the container.  0, or -1 when it cannot be made.
int16_t RavEGetActiveSleep(RavZObjContainer<RavYActiveSleep>& container);

// A new tiled image of the given pixel size in the engine's section (the
// tiled-buffer host's), with an optional background pattern; null on
// failure or when the host has not started.
RavZTccb* RavEAllocTccb(int32_t bytesPerPixel, const void* pattern = nullptr, int32_t patternLength = 0);
// A tiled image for a pixel size: 4-byte pixels get the background bytes
// FF FF FF 00, other sizes none.
RavZTccb* RavEAllocTccbForPixelSize(int32_t bytesPerPixel);
// Hands an image made by RavEAllocTccb back to its section (null ignored).
void RavEFreeTccb(RavZTccb* tccb);

// --- Engine state, process key, storages, profile slots and the gain-map
// plug-in.  The engine start-up (the development manager's library) sets
// these up; stages and inputs below it read them here.

class RavEPIPEC;
class RavZProgressDivide;
struct _RAVZPIXEL48;
class RavYPathSpecA;
class RavZBufferINT8U;
class RavZCacheManKey;
class RavZStorage;
class RavZStorageFile;

// Set at the end of a successful engine start-up and never cleared.
bool RavEIsEngineStarted();
void RavESetEngineStarted();

// The process key: two words made once per process from the calendar time
// and the millisecond tick, so that cache keys of different processes
// differ.  RavEGetProcessKey makes it on first use and writes the two words
// into the key's two accumulators.  0; -1 for a null key.
void RavEMakeProcessKey();
int16_t RavEGetProcessKey(RavZCacheManKey* key);

// A new storage on the path (an engine path text, external or marked form),
// not yet opened (the caller opens and deletes it), or null.  asked 0: a plain file storage; otherwise the read-ahead
// file storage set for the process's read mode: a mapped view on one
// processor, asynchronous reads on the thread service on two or more.
RavZStorageFile* RavEOpenStorageForPath(const char* path, uint8_t asked);
// RavEOpenStorageForPath on the path's full text, handed to the container.
// 0, or -1 when no storage was made.
int16_t RavEOpenStorageContainer(RavZObjContainer<RavZStorage>& container, const RavYPathSpecA& path,
                                 uint8_t asked);

// The three ICC profile slots: each holds the whole content of one profile
// file.  The slot's buffer when index is 0..2 and the slot holds data, else
// null.  The buffer stays valid until the slot is loaded or freed again.
inline constexpr int32_t kRavEICCProfileSlotCount = 3;
RavZBufferINT8U* RavEGetICCProfileSlot(int32_t index);
// Reads the whole file at path into slot index.  0 when every byte was read;
// -1 for a bad index, a missing, empty or unreadable file or a failed
// allocation (the slot then keeps what it held).
int16_t RavELoadICCProfileSlot(int32_t index, const char* path);
// Empties slot index (nothing for a bad index).
void RavEFreeICCProfileSlot(int32_t index);

// The gain-map plug-in.  The concrete plug-in (the filters' library loader)
// derives from RavEPIPEC and the engine start-up registers its creator;
// without a creator nothing loads (-1).  A derived class unloads in its own
// destructor.
class RavEPIPEC : public RavZObjContents {
 public:
  ~RavEPIPEC() override = default;
  // 0 when loaded.
  virtual int16_t Load() = 0;
  virtual int16_t Unload() = 0;
  // Computes width x height weights (row-major) from the two images: 0,
  // a negative value for no gain map, a positive value for a failure; -1
  // when not loaded.  progress (may be null) follows the rows.
  virtual int16_t CalcGainMap(int32_t width, int32_t height, const _RAVZPIXEL48* image0,
                              const _RAVZPIXEL48* image1, uint16_t* gainMap, int32_t parameter,
                              RavZProgressDivide* progress) = 0;
};

using RavEPIPECCreator = RavEPIPEC* (*)();
// Replaces the creator (null: none).
void RavESetPIPECCreator(RavEPIPECCreator creator);
// The gain-map feature switch: 0 in the codec, where nothing is ever loaded.
void RavESetGainMapFeature(uint8_t on);
uint8_t RavEGetGainMapFeature();
// 1 with the feature off; 0 when the plug-in is loaded; -1 when an earlier
// load failed and retry is 0; otherwise the status of a new load.
int16_t RavEGetPIPEC(uint8_t retry);
// Hands the plug-in to the container, loading it first when no load failed
// before.  0 when handed out, -1 otherwise (always with the feature off).
int16_t RavELockPIPEC(RavZObjContainer<RavEPIPEC>& container);
// Unloads a held plug-in and drops it (the engine shut-down).
void RavEReleasePIPEC();
