// Source opening of the development manager: the input factory that maps a
// develop type to the input class that decodes it, the opening of that
// input inside the manager, the opening for a caller that lets the input
// serve the file directly, and the accessors of the input and of the stage
// a histogram scan reads.
#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopTestImages.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavE/manager/RavEHoldNew.h"

namespace {

// Each of these values goes, together with kRavEDevelopISManagerLockFile, to the lock guard of one
// method below; no computation here uses them.
constexpr int32_t kLineOpenSource = 2938;
constexpr int32_t kLineOpenDevelopSource = 3015;
constexpr int32_t kLineGetInput = 3126;
constexpr int32_t kLineGetScanSource = 3147;
constexpr int32_t kLineReleaseChain = 10389;

using InputContainer = RavZObjContainer<RavEImageServerInput>;

bool CreateKvrInput(InputContainer* out) { return RavEHoldNew<RavEISInputBayerKVR>(out); }
bool CreateDngInput(InputContainer* out) { return RavEHoldNew<RavEISInputBayerDNG>(out); }
bool CreateTiff4DevelopInput(InputContainer* out) { return RavEHoldNew<RavEISInputTiff4Develop>(out); }
bool CreateJpeg4DevelopInput(InputContainer* out) { return RavEHoldNew<RavEISInputJpeg4Develop>(out); }

// The other makers' inputs of a develop type, through their registry.
template <int32_t Type>
bool CreateMakerInput(InputContainer* out) {
  // The type is a template argument because the create pointer of a table row takes only the
  // container; each instantiation carries its own type and still fits that signature.
  return RavEHoldMakerInput(Type, out);
}

// RavEInputFactory ignores the bool that create returns and tests the container instead, so a
// creator that fails must leave the container empty.
struct FactoryRow {
  int32_t type;
  bool (*create)(InputContainer* out);
};

// Develop type to input class.  Type 110 is handled apart (it needs the
// parameter's raw format).
constexpr FactoryRow kFactoryRows[] = {
    {RAVE_DEVELOP_OWN_RAW, &CreateMakerInput<RAVE_DEVELOP_OWN_RAW>},  // the engine's own raw container
    {RAVE_DEVELOP_DNG_CFA, &CreateDngInput},
    {RAVE_DEVELOP_DNG_LINEAR, &CreateDngInput},
    {RAVE_DEVELOP_CRW, &CreateMakerInput<RAVE_DEVELOP_CRW>},
    {RAVE_DEVELOP_CANON_RAW_TIFF, &CreateMakerInput<RAVE_DEVELOP_CANON_RAW_TIFF>},
    {RAVE_DEVELOP_CR2, &CreateMakerInput<RAVE_DEVELOP_CR2>},
    {RAVE_DEVELOP_NEF, &CreateMakerInput<RAVE_DEVELOP_NEF>},
    {RAVE_DEVELOP_NRW, &CreateMakerInput<RAVE_DEVELOP_NRW>},
    {RAVE_DEVELOP_ORF, &CreateMakerInput<RAVE_DEVELOP_ORF>},
    {RAVE_DEVELOP_MRW, &CreateMakerInput<RAVE_DEVELOP_MRW>},
    {RAVE_DEVELOP_KVR, &CreateKvrInput},
    {RAVE_DEVELOP_RAF, &CreateMakerInput<RAVE_DEVELOP_RAF>},
    {RAVE_DEVELOP_DCR, &CreateMakerInput<RAVE_DEVELOP_DCR>},
    {RAVE_DEVELOP_KDC, &CreateMakerInput<RAVE_DEVELOP_KDC>},
    {RAVE_DEVELOP_MEF, &CreateMakerInput<RAVE_DEVELOP_MEF>},
    {RAVE_DEVELOP_MEF_PRV, &CreateMakerInput<RAVE_DEVELOP_MEF_PRV>},
    {RAVE_DEVELOP_ERF, &CreateMakerInput<RAVE_DEVELOP_ERF>},
    {RAVE_DEVELOP_PANA_RAW, &CreateMakerInput<RAVE_DEVELOP_PANA_RAW>},
    {RAVE_DEVELOP_RW2, &CreateMakerInput<RAVE_DEVELOP_RW2>},
    {RAVE_DEVELOP_RWL, &CreateMakerInput<RAVE_DEVELOP_RWL>},
    {RAVE_DEVELOP_SR2, &CreateMakerInput<RAVE_DEVELOP_SR2>},
    {RAVE_DEVELOP_ARW, &CreateMakerInput<RAVE_DEVELOP_ARW>},
    {RAVE_DEVELOP_TIFF4DEVELOP, &CreateTiff4DevelopInput},  // TIFF developed as image data
    {RAVE_DEVELOP_JPEG4DEVELOP, &CreateJpeg4DevelopInput},  // JPEG developed as image data
    {RAVE_DEVELOP_PHASEONE, &CreateMakerInput<RAVE_DEVELOP_PHASEONE>},
    {RAVE_DEVELOP_X3F, &CreateMakerInput<RAVE_DEVELOP_X3F>},
    {RAVE_DEVELOP_MOS, &CreateMakerInput<RAVE_DEVELOP_MOS>},
    {RAVE_DEVELOP_SRW, &CreateMakerInput<RAVE_DEVELOP_SRW>},
};

// Rewinds the caller's storage: an input reads from the storage's position.
int16_t RewindSource(RavZStorage* storage) { return RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET); }

}  // namespace

// Builds the input from the raw format held in the parameter record rather than from a table row.
// The container is assigned only after SetRawFormat has accepted the values, so every false return
// leaves it as it was.
bool RavECreateGenericRawInput(RavZObjContainer<RavEImageServerInput>* out, const RavBRawReadParam& param) {
  if (!out) return false;
  int32_t width = 0, height = 0, coding = 0, pattern = 0, white = 0, stride = 0;
  int16_t words[4] = {};
  double values[3] = {};
  const int32_t offset =
      param.GetGPRawFormat(&width, &height, &coding, &pattern, words, &white, nullptr, &stride, values);
  RavZObjContainer<RavEISInputBayerGP> input(new (std::nothrow) RavEISInputBayerGP);
  if (!input) return false;
  uint16_t black[4];
  // The record gives the black levels as signed 16-bit words and the input takes them unsigned;
  // the cast keeps the bits, so -4096 becomes 61440.
  for (int i = 0; i < 4; ++i) black[i] = static_cast<uint16_t>(words[i]);
  if (input->SetRawFormat(offset, width, height, coding, pattern, black, white, nullptr, stride, values[0],
                          values[1], values[2]) != 0)
    return false;
  out->Assign(input);
  return true;
}

// Classifies the path and creates the matching input without opening it. A null argument or a
// disabled type returns before the result is touched, whereas an enabled type for which no input
// could be made empties the result and returns -1.
int16_t RavEInputFactory(RavZObjContainer<RavEImageServerInput>* result, RavYPathSpecA* path,
                         const RavBRawReadParam* param) {
  if (!result || !path) return -1;
  const int32_t type = RavEClassifyPath(path, false);
  if (!RavEIsDevelopTypeEnabled(type)) return -1;
  InputContainer made;
  if (type == RAVE_DEVELOP_GENERIC_RAW) {
    // Without a parameter record there is no raw format to apply, so the container stays empty and
    // the call ends in -1.
    if (param) RavECreateGenericRawInput(&made, *param);
  } else {
    // The first row with the type wins, and a type without a row leaves the container empty.
    for (const FactoryRow& row : kFactoryRows) {
      if (row.type == type) {
        row.create(&made);
        break;
      }
    }
  }
  *result = made;
  if (!made) return -1;
  // The input may keep its decoded image in the process-wide cache only
  // while the keep mask holds that cache.
  void* cache = (RavEGetGlobalCacheKeepMask() & 0x01) != 0
                    ? static_cast<void*>(&RavEGetGlobalTccbCache(RavETccbCacheId::kBayerInput))
                    : nullptr;
  // Called in both cases, so the input is told explicitly when it has no shared cache: a mask of
  // 0x03 passes the cache, 0x02 passes null.
  made->SetSharedObject(cache);
  return 0;
}

// Replaces the manager's own input with a newly opened one. m_developParam must be set beforehand,
// because the factory reads the generic raw format from it.
int16_t RavEDevelopISManager::OpenDevelopSource(RavYPathSpecA* path, RavZStorage* storage, int32_t page) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineOpenDevelopSource, kRavEDevelopISManagerLockFile);
  // The lock is already held here, so the reset is called directly and not through ReleaseChain.
  // It comes before the factory call, while m_input is still the previous input.
  ResetChain();
  m_openPage = page;
  // A pseudo path opens a generated test image (while the test-image
  // switch is on); it names no file, so no storage is read.
  const bool testImage = path && RavEIsTestImagePath(*path);
  // A null path makes testImage false and is then refused by the factory, so the path dereferences
  // further down are reached only with a real path.
  int16_t status =
      testImage ? RavECreateTestImageInput(&m_input, *path) : RavEInputFactory(&m_input, path, &m_developParam);
  if (status != 0) return status;
  RavEImageServerInput* input = m_input.GetObject();
  // The input must accept the page before it is opened; a refusal skips both ways of opening and
  // ends in the cleanup below.
  status = input->AcceptOption(page);
  if (status == 0) {
    // Page 0 opens with -2 and every other page with 48; OpenSource comes here only with pages
    // above 0, so it gets 48.
    const int32_t format = page != 0 ? 48 : -2;
    if (storage && !testImage) {
      status = RewindSource(storage);
      if (status == 0) status = input->OpenInternalProfiled(storage, format);
    } else {
      status = input->OpenStorageFromPathSpec(*path, format);
    }
  }
  // A failed open drops the input, so that GetInput and GetScanSource then return -1 instead of
  // handing out an input that did not open.
  if (status != 0) m_input = static_cast<RavEImageServerInput*>(nullptr);
  return status;
}

// Tries a temporary input first and, if that yields no image, develops the page through a
// duplicate manager. This manager's m_input and chain are not replaced, but its lock is held
// throughout, including the development.
int16_t RavEDevelopISManager::OpenSource(RavEImageHolder* result, RavYPathSpecA* path, RavZStorage* storage,
                                         int32_t pageRequest, int32_t secondValue, uint8_t applyFileOrientation,
                                         int32_t orientation) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineOpenSource, kRavEDevelopISManagerLockFile);
  if (!result || !path) return -1;
  InputContainer local;
  int16_t status = RavEInputFactory(&local, path, &m_developParam);
  if (status != 0) return status;
  const bool apply = applyFileOrientation != 0;
  if (storage) {
    status = RewindSource(storage);
    if (status != 0) return status;
    status = local->OpenFromStream(result, storage, pageRequest, secondValue, apply, orientation);
  } else {
    status = local->Open(result, path->GetPathA(), pageRequest, secondValue, apply, orientation);
  }
  // The holder decides, not the status: a filled one returns at once with whatever status came
  // back, and an empty one goes on even after status 0. It should come in empty, since nothing
  // here clears it first.
  if (*result) return status;

  // The input cannot serve the request itself: develop the page it names.
  const int32_t page = local->GetDevelopPage(pageRequest);
  // With no page to develop, the input's own error is kept; a status of 0 becomes -1, so that an
  // empty result is not reported as success.
  if (page <= 0) return status != 0 ? status : -1;
  local = static_cast<RavEImageServerInput*>(nullptr);
  // The settings below are changed on the duplicate, so this manager keeps its own switches and
  // orientation.
  RavZObjContainer<RavEDevelopISManager> duplicate(Duplicate());
  if (!duplicate) return -1;
  RavEDevelopISManager* d = duplicate.GetObject();
  d->m_applyFileOrientation = applyFileOrientation;
  d->m_orientation = orientation;
  d->m_toneSwitch[0] = d->m_toneSwitch[1] = 1;
  // PlaceCachingStage turns a nonzero value into a whole-image request for the caching stages it
  // places.
  d->m_inputOption = 1;
  // With switch 0 at zero, GroupCaching1 places no caching stage at its position.
  for (int32_t& s : d->m_stageSwitch) s = 0;
  d->m_dirty = 1;
  status = d->OpenDevelopSource(path, storage, page);
  if (status == 0) {
    // The result must be fetched before the chain is released. The release also runs when the
    // fetch failed, and its own status is dropped so that the caller sees that of GetLastServer.
    status = d->GetLastServer(result, 0, 0);
    d->ReleaseChain();
  }
  return status;
}

// The container is assigned even when there is no input, so a return of -1 for that reason also
// empties what the caller held.
int16_t RavEDevelopISManager::GetInput(RavZObjContainer<RavEImageServerInput>* container) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetInput, kRavEDevelopISManagerLockFile);
  if (!container) return -1;
  *container = m_input;
  return m_input ? 0 : -1;
}

// Returns the first caching stage present, otherwise the input itself. On -1 the caller's
// container is left unchanged.
int16_t RavEDevelopISManager::GetScanSource(RavEImageHolder* container) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetScanSource, kRavEDevelopISManagerLockFile);
  if (!container || !m_input) return -1;
  // The order is the priority: with stages at 2 and 3 but none at 0, the one at 2 is returned.
  // Index 1 is not considered.
  for (int32_t i : {0, 2, 3}) {
    if (RavEImageServerFilterCache* cache = m_caching[i].GetObject()) {
      *container = cache;
      return 0;
    }
  }
  RavEImageServerInput* input = m_input.GetObject();
  // Without a caching stage, the input can stand in only when its layout is 1; any other layout
  // gives -1.
  if (input->GetCfaLayout() != 1) return -1;
  *container = input;
  return 0;
}

// The locking form of ResetChain for callers that do not hold this object's lock. OpenSource calls
// it on the duplicate, whose lock is separate from the one it holds.
int16_t RavEDevelopISManager::ReleaseChain() {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineReleaseChain, kRavEDevelopISManagerLockFile);
  return ResetChain();
}
