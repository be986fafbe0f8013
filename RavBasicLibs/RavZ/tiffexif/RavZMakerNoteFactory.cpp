/*
 * Picks a maker-note parser for a TIFF structure and lets it read the note's directory from
 * storage. The note's signature is tried first, then the Make text selects a slot in a shared
 * table of creators. A slot must be registered beforehand, as an empty one makes the factory
 * return -1. The parser checks the header, reports byte order and offset base, and reaches the
 * caller only after its directory has been read.
 */
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"

#include <atomic>
#include <cstring>

#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"

namespace {

struct Row {
  const char* make;
  int length;
};

// Order, prefixes and compared lengths of the Make table.
constexpr Row kRows[static_cast<int>(RavZMakerNoteRow::Count)] = {
    {"CANON", 5},  {"NIKON", 5},          {"KORVEL", 5},          {"VERIVAZ", 6},
    {"OLYMPUS", 6}, {"Minolta Co., Ltd.", 17}, {"KONICA MINOLTA", 14}, {"SONY", 4},
};

constexpr char kOmDigitalMake[] = "OM Digital Solutions";
// Only the first 10 characters, "OM Digital", take part in the comparison.
constexpr int kOmDigitalMakeLength = 10;

// Creator slots, filled by the maker-note library at start-up.  Empty slots
// choose no parser.
std::atomic<RavZMakerNoteCreator> g_creators[static_cast<int>(RavZMakerNoteRow::Count)];

constexpr char kRavSignature[] = "RAVMAKERNOTE";
constexpr int kRavSignatureLength = 12;

RavZTiffExifWithMakerNote* CreateRav(const RavZTiffExif& source) {
  // Turns an exception from the allocation or the constructor into null, which the factory checks
  // for.
  try {
    return new RavZTiffExifRAV(source);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

int16_t RavZMakerNoteFactoryRegister(RavZMakerNoteRow row, RavZMakerNoteCreator creator) {
  const int i = static_cast<int>(row);
  if (i < 0 || i >= static_cast<int>(RavZMakerNoteRow::Count)) return -1;
  // The release store pairs with the acquire loads, so a thread that sees the creator also sees
  // what was written before its registration. A null creator empties the slot.
  g_creators[i].store(creator, std::memory_order_release);
  return 0;
}

RavZMakerNoteCreator RavZMakerNoteFactoryGetCreator(RavZMakerNoteRow row) {
  const int i = static_cast<int>(row);
  if (i < 0 || i >= static_cast<int>(RavZMakerNoteRow::Count)) return nullptr;
  return g_creators[i].load(std::memory_order_acquire);
}

void RavZMakerNoteFactoryClear() {
  for (auto& slot : g_creators) slot.store(nullptr, std::memory_order_release);
}

// The first row whose text begins the Make wins, ignoring case: "Nikon Corporation" matches NIKON
// over 5 characters. Count means no match and must not be used as an index.
RavZMakerNoteRow RavZMakerNoteFactoryChooseRow(const char* make) {
  if (make == nullptr) return RavZMakerNoteRow::Count;
  for (int i = 0; i < static_cast<int>(RavZMakerNoteRow::Count); ++i) {
    if (RavZStringNCompareNoCase(make, kRows[i].make, kRows[i].length) == 0) return static_cast<RavZMakerNoteRow>(i);
  }
  // The newest cameras of the Olympus line carry their maker's new name and
  // write the same note (under the "OM SYSTEM" header).
  if (RavZStringNCompareNoCase(make, kOmDigitalMake, kOmDigitalMakeLength) == 0) return RavZMakerNoteRow::Olympus;
  return RavZMakerNoteRow::Count;
}

int16_t RavZMakerNoteFactory(RavZTiffExif* source, RavZStorage* storage, RavZObjContainer<RavZTiffExif>& out) {
  if (source == nullptr || storage == nullptr) return -1;
  RavZString make;
  if (source->GetMake(make, 0) != 0) return -1;
  RavZTiffExifTag note;
  // Only an UNDEFINED MakerNote carries a maker's block, as in the parsers'
  // own attachment.
  if (source->GetExifTag(&note, 0, 37500, nullptr) != 0 || !note.HasValueBytes() ||
      note.GetType() != RAVZ_TIFF_UNDEFINED)
    return -1;
  const RavZByteView bytes = note.GetValueBytes();
  if (bytes.size() > 0x7FFFFFFFu) return -1;
  const int32_t length = static_cast<int32_t>(bytes.size());

  RavZMakerNoteCreator creator = nullptr;
  // The length test comes first so that the comparison does not run past a short note.
  if (length > kRavSignatureLength &&
      RavZStringNCompareNoCase(reinterpret_cast<const char*>(bytes.data()), kRavSignature, kRavSignatureLength) == 0) {
    creator = CreateRav;
  } else {
    const RavZMakerNoteRow row = RavZMakerNoteFactoryChooseRow(static_cast<const char*>(make));
    if (row == RavZMakerNoteRow::Count) return -1;
    creator = g_creators[static_cast<int>(row)].load(std::memory_order_acquire);
  }
  if (creator == nullptr) return -1;

  RavZTiffExifWithMakerNote* parser = creator(*source);
  if (parser == nullptr) return -1;
  // The container takes the parser at once, as the early returns below contain no delete.
  RavZObjContainer<RavZTiffExif> holder(parser);

  // The header check may read the note's own byte order, so the order is
  // taken after it.
  const int32_t e = parser->CheckMakerNoteHeader(bytes.data(), length);
  const bool order = parser->GetMakerNoteByteOrder();
  const int32_t base = parser->GetMakerNoteOffsetBase(source->GetTiffBaseOffset(), note.GetValuePosition());
  // e is the directory's offset in the note, and its 2-byte entry count must fit: in 100 bytes an
  // e of 98 passes and 99 is refused.
  if (e < 0 || e == RAVZ_MAKERNOTE_NO_IFD || static_cast<int64_t>(e) + 2 > length) return -1;

  // Base, value position and header offset add up to the storage position: 12 + 500 + 10 = 522.
  // The uint32_t step keeps a base with its top bit set from being sign-extended to 64 bits.
  const uint64_t position = static_cast<uint64_t>(static_cast<uint32_t>(source->GetTiffBaseOffset())) +
                            note.GetValuePosition() + static_cast<uint64_t>(e);
  int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, position);
  if (st != 0) return st;
  st = parser->ReadMakerNoteIFD(storage, order, base, false, 0, true);
  if (st != 0) return st;
  // Set only here, so out keeps its former content on every failure above.
  out = holder;
  return 0;
}
