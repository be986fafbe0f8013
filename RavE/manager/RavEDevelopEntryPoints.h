// The engine's develop entry points: from a path (and optionally the
// caller's storage of the file) and a raw-read parameter to a tiled image of
// the developed result.
//
// A raw develop type that is enabled goes through a new development manager
// (open the source, build the chain, hand out its last stage); any other
// type opens a front input (the TIFF or JPEG reader) and puts a
// rotate-and-mirror stage in front of it when the orientation asks for one.
// A non-zero flags word asks an input for a picture it carries (thumbnail,
// preview) instead of a development.  The last stage is rendered into a new
// RavEImageServerTccb that the caller keeps; a manager container given by
// the caller receives the manager, so that it can develop again cheaply.
//
// Every status of a called operation is returned unchanged; objects that
// cannot be made give -1.  Containers made here are released on every path.
#pragma once

#include <cstdint>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/pipeline/RavEImageServerTccb.h"

class RavZProgress;

using RavEManagerContainer = RavZObjContainer<RavEDevelopISManager>;
using RavETccbServerContainer = RavZObjContainer<RavEImageServerTccb>;
// Called once the manager's source is open: (hook data, manager).  A
// non-zero answer ends the development with that status.
using RavEManagerHook = int16_t (*)(void* data, RavEDevelopISManager* manager);

// Flags word of a plain raw development in RavEDevelopWithFlagsToNewTccb.
inline constexpr int32_t kRavEPlainDevelopFlags = 0x40000000;

// The main entry: develops (flags 0) or opens the picture the flags select,
// and renders the last stage (of rect, null: its valid rectangle) into a new
// tiled-image stage that result receives.  A reduction below 1 takes the
// record's (1 without a record).
int16_t RavEDevelopToTccb(RavETccbServerContainer* result, RavYPathSpecA* path, const RavBRawReadParam* record,
                          int32_t flags, uint8_t applyFileOrientation, int32_t outputFormat, uint8_t renderMode,
                          RavZProgress* progress, const RavZRect* rect, int32_t orientation, int32_t reduction,
                          uint8_t useManager, int32_t imageIndex, RavEManagerContainer* managerContainer,
                          RavZStorage* storage, const RavBRawReadParam* secondRecord, RavEManagerHook hook,
                          void* hookData);

// Opens the picture the flags select: an enabled type through a new
// manager's OpenSource (the manager goes to managerContainer on success),
// any other through its front input.
int16_t RavEOpenWithManager(RavEImageHolder* server, RavYPathSpecA* path, RavZStorage* storage, int32_t flags,
                            int32_t imageIndex, const RavBRawReadParam* record,
                            RavEManagerContainer* managerContainer, uint8_t applyFileOrientation,
                            int32_t orientation);

// The chain of a development: an enabled type with the use-manager byte
// through RavEDevelopWithNewManager; otherwise a front input, opened, with
// a rotate-and-mirror stage when the composed orientation is not 1.
// inputContainer (may be null) receives the input.
int16_t RavEBuildChain(RavEImageHolder* result, RavYPathSpecA* path, const RavBRawReadParam* record, int32_t reduction,
                       int32_t outputFormat, uint8_t applyFileOrientation, int32_t orientation, RavZStorage* storage,
                       RavZObjContainer<RavEImageServerInput>* inputContainer, uint8_t useManager,
                       int32_t imageIndex, RavEManagerContainer* managerContainer,
                       const RavBRawReadParam* secondRecord, RavZBSBase* bsObject,
                       const RavZObjContainer<RavERegion>* region, RavEManagerHook hook, void* hookData,
                       uint8_t switchByte);

// A new manager: settings, source opened, extra inputs, hook, then the last
// stage into result (may be null), the input into inputContainer and the
// manager into managerContainer (each may be null).  The image index is not
// used.
int16_t RavEDevelopWithNewManager(RavEImageHolder* result, RavYPathSpecA* path, const RavBRawReadParam* record,
                                  int32_t reduction, int32_t outputFormat, uint8_t applyFileOrientation,
                                  int32_t orientation, RavZStorage* storage,
                                  RavZObjContainer<RavEImageServerInput>* inputContainer, int32_t imageIndex,
                                  RavEManagerContainer* managerContainer, const RavBRawReadParam* secondRecord,
                                  RavZBSBase* bsObject, const RavZObjContainer<RavERegion>* region,
                                  RavEManagerHook hook, void* hookData, uint8_t switchByte);

// Gives the manager the process-wide default region for the record's
// colour-matrix method (the second for methods 11, 102, 501, 503, 505, else
// the first) when that region is set.  0.
int16_t RavEApplyDefaultRegion(RavEDevelopISManager* manager, const RavBRawReadParam* record);
// The two process-wide default regions (index 0 and 1; empty unless a
// caller fills them).
RavZObjContainer<RavERegion>& RavEGetDefaultRegion(int32_t index);

// A plain development of the path rendered into a new tiled-image stage
// that no container holds yet (the caller puts it into one, or deletes it);
// null on failure.
RavEImageServerTccb* RavEDevelopPathToNewTccb(const RavYPathSpecA& path, uint8_t applyFileOrientation,
                                              int32_t outputFormat, uint8_t renderMode, RavZProgress* progress,
                                              int32_t orientation, int32_t reduction, uint8_t useManager,
                                              int32_t imageIndex);
// kRavEPlainDevelopFlags: RavEDevelopPathToNewTccb.  Other flags:
// RavEDevelopToTccb and a copy of its result as above.
RavEImageServerTccb* RavEDevelopWithFlagsToNewTccb(const RavYPathSpecA& path, const RavBRawReadParam* record,
                                                   int32_t flags, uint8_t applyFileOrientation,
                                                   int32_t outputFormat, uint8_t renderMode,
                                                   RavZProgress* progress, int32_t orientation, int32_t reduction,
                                                   uint8_t useManager, int32_t imageIndex);
// Tries each flags word of the list (null or count 0: plain development,
// 0xF00F1, 0xF00700, 0x1000, 0) and returns the first result, its flags
// word in flagsOut; null when every word fails or count is negative.
RavEImageServerTccb* RavEDevelopFirstAvailable(const RavYPathSpecA& path, const RavBRawReadParam* record,
                                               const int32_t* flagsList, int32_t count, int32_t* flagsOut,
                                               uint8_t applyFileOrientation, int32_t outputFormat,
                                               uint8_t renderMode, RavZProgress* progress, int32_t orientation,
                                               int32_t reduction, uint8_t useManager, int32_t imageIndex);

// Develops up to five variants of one file and combines them into a
// layered preview (RavEMakeLayeredPreview) that preview receives.  The mask
// bits 0x10000, 0x20000, 0x40000, 0x80000 and 0x100000 ask for the
// developments at the reductions 1, 2, 4, 8 and 16 (output format 32, the
// first variant opens the file and the later ones read the first one's
// storage), each followed by an exposure-warning stage when both levels
// differ from -1 and by a colour-management stage when a transform is
// given; then the embedded images of bits 0x100 (Korvel files: 0x1000), 2
// (0xF00700) and 1 (0xF00F1, or a plain development when the file has
// none) as further levels.  0, the first failing variant's status, or -1
// when nothing was made.
int16_t RavEDevelopVariants(RavZObjContainer<RavZObjContents>* preview, RavYPathSpecA* path, int32_t mask,
                            const RavBRawReadParam* record, uint8_t applyFileOrientation, int32_t orientation,
                            uint8_t useManager, const RavZObjContainer<RavZcmsTransform>* colorTransform,
                            double warningHigh, double warningLow);
