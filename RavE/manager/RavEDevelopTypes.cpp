/*
 * Decides which develop type a path has, whether that type is developed as raw data, and which
 * parser and input stage serve it. Classification starts from the path's file kind and opens the
 * file where that kind is ambiguous; its probes use the same parser factory that callers use
 * later. The resulting integer then drives the enable table and both factories, so a new type has
 * to be added to each of them consistently. The switches are process-wide atomics shared by
 * classification and the enable queries, and a change to them does not touch types already cached
 * in paths.
 */
#include "RavE/manager/RavEDevelopTypes.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/inputs/RavEImageServerInputFronts.h"
#include "RavE/inputs/RavEImageServerInputPSD.h"
#include "RavE/inputs/RavEImageServerInputJpeg.h"
#include "RavE/inputs/RavEImageServerInputTiff.h"
#include "RavE/manager/RavEHoldNew.h"
#include "RavY/RavYPathSpecFileKind.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/makernote/RavZTiffExifLeaf.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "RavZ/makernote/RavZTiffExifVerivaz.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "platform/rav_path.h"

namespace {

// Bytes of arguments 1..22: 1 for 1-4 and 6-17, 0 for 5 and 18-22.
std::atomic<uint8_t> g_enables[kRavEDevelopTypeEnableCount] = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1,
                                                               1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// These two bytes act twice: they make classification produce 348 or 349, and they make those
// types count as enabled. A path cached earlier keeps its old type until it is classified with
// force.
std::atomic<uint8_t> g_tiff4Develop{0};
std::atomic<uint8_t> g_jpeg4Develop{0};
std::atomic<uint8_t> g_chainBuilderOption{0};

// The engine's own maker-note signature.
constexpr char kOwnNoteSignature[16] = {'R', 'A', 'V', 'M', 'A', 'K', 'E', 'R',
                                        'N', 'O', 'T', 'E', '0', '0', '0', '\0'};

// Reads the file of the path (its text in the engine's external form) into
// exif.
int16_t ReadPath(RavZTiffExif& exif, const RavYPathSpecA& path) {
  std::string posix;
  // A path that cannot be converted, or converts to nothing, counts as a failed read. The callers
  // turn that into their own fallback: false, the plain type or the unknown type.
  if (!RavPlatformToPosixPath(path.GetPathA(), &posix) || posix.empty()) return -1;
  return exif.ReadFile(posix.c_str());
}

// A TIFF read through the Phase One parser that found a Phase One block.
bool IsPhaseOneRaw(const RavYPathSpecA& path) {
  RavZObjContainer<RavZTiffExif> parser;
  if (RavECreateMakerNoteParser(&parser, RAVE_DEVELOP_PHASEONE) != 0 || !parser) return false;
  // The factory hands back the base class, but the block test belongs to the Phase One parser. If
  // the factory's mapping for this type changed, the cast would give null and no file would be
  // recognised.
  auto* p1 = dynamic_cast<RavZTiffExifPhaseOne*>(parser.GetObject());
  return p1 && ReadPath(*p1, path) == 0 && p1->HasPhaseOneBlock();
}

// A ".raw" file the Panasonic parser reads.
bool IsPanasonicRaw(const RavYPathSpecA& path) {
  RavZObjContainer<RavZTiffExif> parser;
  if (RavECreateMakerNoteParser(&parser, RAVE_DEVELOP_PANA_RAW) != 0 || !parser) return false;
  // Reading without error is the whole test; nothing in the contents is compared.
  return ReadPath(*parser.GetObject(), path) == 0;
}

// A Canon raw TIFF: read through the Canon parser, its image-type text is
// "Canon EOS-1D", it has a raw data offset (maker-note tag 129) and IFD 1
// holds 16 bits per sample.
bool IsCanonRawTiff(const RavYPathSpecA& path) {
  RavZObjContainer<RavZTiffExif> parser;
  if (RavECreateMakerNoteParser(&parser, RAVE_DEVELOP_CANON_RAW_TIFF) != 0 || !parser) return false;
  auto* canon = dynamic_cast<RavZTiffExifCanon*>(parser.GetObject());
  if (!canon || ReadPath(*canon, path) != 0) return false;
  RavZString text;
  int32_t offset = 0;
  // The conditions run from left to right, and the IFD count has to be tested before the bits of
  // IFD 1 are asked for, since index 1 is the second IFD. A file with one IFD stops at the count.
  return canon->GetImageTypeText(text) == 0 && std::strcmp(text, "Canon EOS-1D") == 0 &&
         canon->GetNoteTagLong(129, offset) == 0 && offset > 0 && canon->GetIFDCount() > 1 &&
         canon->GetBitsPerSample(1) == 16;
}

// The maker-note kind of a TIFF (tiff set) or JPEG file, or the plain type.
int32_t ClassifyByMakerNote(const RavYPathSpecA& path, bool tiff) {
  // The answer for every failure below: an unreadable file, a missing or empty note, or a note no
  // check recognises is still an ordinary TIFF or JPEG.
  const int32_t plain = tiff ? RAVE_DEVELOP_TIFF : RAVE_DEVELOP_JPEG;
  RavZTiffExif exif;
  if (ReadPath(exif, path) != 0) return plain;
  RavZBufferINT8U note;
  if (exif.GetMakerNoteBytes(note, nullptr) != 0) return plain;
  const uint8_t* bytes = note.GetData();
  const int64_t length = note.GetCount();
  if (!bytes || length <= 0) return plain;
  // The comparison covers 16 bytes including the closing zero, yet the note must hold at least 24,
  // so a 20-byte note with the right signature is not taken as the engine's own. This test runs
  // first and wins over the maker checks.
  if (length >= 24 && std::memcmp(bytes, kOwnNoteSignature, sizeof(kOwnNoteSignature)) == 0)
    return tiff ? RAVE_DEVELOP_OWN_NOTE_TIFF : RAVE_DEVELOP_OWN_NOTE_JPEG;
  // The next check is given a 32-bit length, so a larger count is capped instead of wrapping to a
  // negative one. The two header checks also report differently: the first matches with a value of
  // 0 or more, the Olympus one with true.
  const int32_t clipped = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
  if (RavZTiffExifKorvel::CheckNoteHeader(bytes, clipped) >= 0)
    return tiff ? RAVE_DEVELOP_KORVEL_TIFF : RAVE_DEVELOP_KORVEL_JPEG;
  if (RavZTiffExifOlympus::CheckNoteHeader(bytes, length))
    return tiff ? RAVE_DEVELOP_OLYMPUS_TIFF : RAVE_DEVELOP_OLYMPUS_JPEG;
  return plain;
}

// A DNG's type from the raw IFD the DNG input chooses: CFA or LinearRaw.
int32_t ClassifyDng(const RavYPathSpecA& path) {
  RavZTiffExif exif;
  if (ReadPath(exif, path) != 0) return RAVE_DEVELOP_UNKNOWN;
  int32_t kind = -1;
  // When no raw image can be chosen the file is unknown, despite its DNG kind. On success kind 0
  // means CFA, and any other value is treated as linear.
  if (RavEISInputBayerDNG::GetRawKind(&exif, &kind) != 0) return RAVE_DEVELOP_UNKNOWN;
  return kind == 0 ? RAVE_DEVELOP_DNG_CFA : RAVE_DEVELOP_DNG_LINEAR;
}

// The per-format front input of a raw type; false for the types that are
// developed only through a manager (and when memory runs out).
bool CreateMakerFrontInput(RavZObjContainer<RavEImageServerInputRawDevelop>* out, int32_t type) {
  // Being enabled does not imply an entry here. DCR (272), for instance, has an enable byte but no
  // front input, so it ends in the default. NRW shares the NEF input, and both MEF codes share
  // one.
  switch (type) {
    case RAVE_DEVELOP_CRW: return RavEHoldNew<RavEImageServerInputCRW>(out);
    case RAVE_DEVELOP_CANON_RAW_TIFF: return RavEHoldNew<RavEImageServerInputCanonRawTiff>(out);
    case RAVE_DEVELOP_CR2: return RavEHoldNew<RavEImageServerInputCR2>(out);
    case RAVE_DEVELOP_NEF:
    case RAVE_DEVELOP_NRW: return RavEHoldNew<RavEImageServerInputNEF>(out);
    case RAVE_DEVELOP_ORF: return RavEHoldNew<RavEImageServerInputORF>(out);
    case RAVE_DEVELOP_MRW: return RavEHoldNew<RavEImageServerInputMRW>(out);
    case RAVE_DEVELOP_KVR: return RavEHoldNew<RavEImageServerInputKVR>(out);
    case RAVE_DEVELOP_RAF: return RavEHoldNew<RavEImageServerInputRAF>(out);
    case RAVE_DEVELOP_MEF:
    case RAVE_DEVELOP_MEF_PRV: return RavEHoldNew<RavEImageServerInputMEF>(out);
    case RAVE_DEVELOP_PANA_RAW: return RavEHoldNew<RavEImageServerInputPanaRAW>(out);
    case RAVE_DEVELOP_SR2: return RavEHoldNew<RavEImageServerInputSR2>(out);
    case RAVE_DEVELOP_ARW: return RavEHoldNew<RavEImageServerInputARW>(out);
    default: return false;
  }
}

}  // namespace

int16_t RavESetDevelopTypeEnables(const uint8_t enables[kRavEDevelopTypeEnableCount]) {
  // A null table is refused before anything is stored, so the current settings survive.
  if (!enables) return -1;
  // The bytes are stored one by one, not as a unit. A thread reading during the loop can see new
  // values for low arguments and old ones for high, so set the table before classification and
  // development run in parallel.
  for (int32_t i = 0; i < kRavEDevelopTypeEnableCount; ++i) g_enables[i].store(enables[i]);
  return 0;
}

void RavEGetDevelopTypeEnables(uint8_t out[kRavEDevelopTypeEnableCount]) {
  if (!out) return;
  for (int32_t i = 0; i < kRavEDevelopTypeEnableCount; ++i) out[i] = g_enables[i].load();
}

int16_t RavESetTiffJpegDevelopEnables(uint8_t tiff, uint8_t jpeg) {
  // Any nonzero value means on; the getter returns the byte exactly as it was stored.
  g_tiff4Develop.store(tiff);
  g_jpeg4Develop.store(jpeg);
  return 0;
}

void RavEGetTiffJpegDevelopEnables(uint8_t* tiff, uint8_t* jpeg) {
  if (tiff) *tiff = g_tiff4Develop.load();
  if (jpeg) *jpeg = g_jpeg4Develop.load();
}

// Argument numbers follow the setter's parameter order, not the type codes, so they cannot be
// computed from a type. Types sharing a number are switched together: both MEF codes use 8,
// PANA_RAW and RW2 use 11, both DNG types use 13.
int32_t RavEGetDevelopTypeEnableArgument(int32_t type) {
  switch (type) {
    case RAVE_DEVELOP_ORF: return 1;
    case RAVE_DEVELOP_KVR: return 2;
    case RAVE_DEVELOP_NEF: return 3;
    case RAVE_DEVELOP_MRW: return 4;
    case RAVE_DEVELOP_RAF: return 5;
    case RAVE_DEVELOP_CRW: return 6;
    case RAVE_DEVELOP_CANON_RAW_TIFF: return 7;
    case RAVE_DEVELOP_MEF: case RAVE_DEVELOP_MEF_PRV: return 8;
    case RAVE_DEVELOP_ERF: return 9;
    case RAVE_DEVELOP_DCR: return 10;
    case RAVE_DEVELOP_PANA_RAW: case RAVE_DEVELOP_RW2: return 11;
    case RAVE_DEVELOP_CR2: return 12;
    case RAVE_DEVELOP_DNG_CFA: case RAVE_DEVELOP_DNG_LINEAR: return 13;
    case RAVE_DEVELOP_KDC: return 14;
    case RAVE_DEVELOP_SR2: return 15;
    case RAVE_DEVELOP_ARW: return 16;
    case RAVE_DEVELOP_PHASEONE: return 17;
    case RAVE_DEVELOP_X3F: return 18;
    case RAVE_DEVELOP_MOS: return 19;
    case RAVE_DEVELOP_NRW: return 20;
    case RAVE_DEVELOP_RWL: return 21;
    case RAVE_DEVELOP_SRW: return 22;
    default: return 0;
  }
}

uint8_t RavEIsDevelopTypeEnabled(int32_t type) {
  // Types 111, 348 and 349 have no argument number and must be answered before the table lookup,
  // which would report them as disabled.
  if (type == RAVE_DEVELOP_OWN_RAW) return 1;
  if (type == RAVE_DEVELOP_TIFF4DEVELOP) return g_tiff4Develop.load() != 0 ? 1 : 0;
  if (type == RAVE_DEVELOP_JPEG4DEVELOP) return g_jpeg4Develop.load() != 0 ? 1 : 0;
  const int32_t argument = RavEGetDevelopTypeEnableArgument(type);
  // Zero has to leave here, since the index below would become -1. With the initial table CR2 maps
  // to 12, reads g_enables[11] and is enabled; RAF maps to 5, reads g_enables[4] and is not.
  if (argument == 0) return 0;
  return g_enables[argument - 1].load() != 0 ? 1 : 0;
}

// These three compare the group of a code rather than the code itself, so several types can
// satisfy one of them.
bool RavEIsFileKind100(int32_t code) { return RavYFileKindGroup(code) == 100; }
bool RavEIsFileKind101(int32_t code) { return RavYFileKindGroup(code) == 101; }
bool RavEIsFileKind150(int32_t code) { return RavYFileKindGroup(code) == 150; }

// Both the type and the switch must agree: type 100 gives false even while the TIFF switch is on.
bool RavEIsTiff4DevelopEnabled(int32_t type) {
  return type == RAVE_DEVELOP_TIFF4DEVELOP && g_tiff4Develop.load() != 0;
}

bool RavEIsJpeg4DevelopEnabled(int32_t type) {
  return type == RAVE_DEVELOP_JPEG4DEVELOP && g_jpeg4Develop.load() != 0;
}

int16_t RavESetChainBuilderOption(uint8_t option) {
  // Stored and handed back unchanged; neither classification nor the factories here read it.
  g_chainBuilderOption.store(option);
  return 0;
}

uint8_t RavEGetChainBuilderOption() { return g_chainBuilderOption.load(); }

int32_t RavEGetDevelopType(const RavYPathSpecA& path, bool force) {
  // The unknown type doubles as the mark for "nothing cached", so a path that came out unknown is
  // examined again on the next call, even without force.
  if (!force && path.GetKindCode() != RAVE_DEVELOP_UNKNOWN) return path.GetKindCode();
  const int32_t code = path.GetFileKind().GetKind();
  switch (code) {
    case RAVE_DEVELOP_TIFF:
    case RAVE_DEVELOP_JPEG: {
      const bool tiff = code == RAVE_DEVELOP_TIFF;
      if (tiff) {
        // The raw probes come before the switch, so a camera raw stored in a TIFF keeps its own
        // type whether or not TIFFs are developed. Each probe reads the file with a fresh parser,
        // and a plain TIFF can therefore be read three times before its type is settled.
        if (IsCanonRawTiff(path)) return RAVE_DEVELOP_CANON_RAW_TIFF;
        if (IsPhaseOneRaw(path)) return RAVE_DEVELOP_PHASEONE;
        // With the switch on, the maker note is not looked at: a TIFF carrying the engine's own
        // note becomes 348 rather than 400. JPEG files follow the same rule with 349.
        if (g_tiff4Develop.load() != 0) return RAVE_DEVELOP_TIFF4DEVELOP;
      } else if (g_jpeg4Develop.load() != 0) {
        return RAVE_DEVELOP_JPEG4DEVELOP;
      }
      return ClassifyByMakerNote(path, tiff);
    }
    // For these kinds the code is already the final type, so the file is not opened and need not
    // be readable.
    case RAVE_DEVELOP_THM:
    case RAVE_DEVELOP_OWN_RAW:
    case RAVE_DEVELOP_PSD:
    case RAVE_DEVELOP_CRW:
    case RAVE_DEVELOP_CR2:
    case RAVE_DEVELOP_NEF:
    case RAVE_DEVELOP_NRW:
    case RAVE_DEVELOP_ORF:
    case RAVE_DEVELOP_MRW:
    case RAVE_DEVELOP_KVR:
    case RAVE_DEVELOP_RAF:
    case RAVE_DEVELOP_DCR:
    case RAVE_DEVELOP_KDC:
    case RAVE_DEVELOP_ERF:
    case RAVE_DEVELOP_RW2:
    case RAVE_DEVELOP_RWL:
    case RAVE_DEVELOP_SR2:
    case RAVE_DEVELOP_ARW:
    case RAVE_DEVELOP_PHASEONE:
    case RAVE_DEVELOP_X3F:
    case RAVE_DEVELOP_MOS:
    case RAVE_DEVELOP_SRW:
    case 500:
    case 501:
    case 502:
    case 503:
    case 510:
      return code;
    case RAVE_DEVELOP_MEF:
    case RAVE_DEVELOP_MEF_PRV:
      // Both codes are merged, so a fresh classification does not yield 283. The parser and input
      // factories accept it all the same.
      return RAVE_DEVELOP_MEF;
    case RAVE_DEVELOP_GENERIC_RAW:
      // A ".raw" file the parser cannot read stays at 110, which has no enable argument and so is
      // not developed.
      return IsPanasonicRaw(path) ? RAVE_DEVELOP_PANA_RAW : RAVE_DEVELOP_GENERIC_RAW;
    case RAVE_DEVELOP_DNG_CFA:
      // The kind code 120 stands for any DNG at this point; type 121 comes solely from looking
      // into the file.
      return ClassifyDng(path);
    default:
      return RAVE_DEVELOP_UNKNOWN;
  }
}

int32_t RavEClassifyPath(RavYPathSpecA* path, bool force) {
  if (!path) return RAVE_DEVELOP_UNKNOWN;
  const int32_t type = RavEGetDevelopType(*path, force);
  // Stored even when it is unknown, so a forced call that fails also clears an older cached type.
  path->SetKindCode(type);
  return type;
}

int16_t RavECreateMakerNoteParser(RavZObjContainer<RavZTiffExif>* container, int32_t type) {
  if (!container) return -1;
  bool made = false;
  // Most branches test a range that starts at the maker's first code, so they also take in that
  // maker's TIFF and JPEG types: 221 falls in 220 to 222 and gets the Olympus parser. Makers with
  // a second parser class are split by exact code, such as 272 and 273 for Kodak. When adding a
  // type, check that no earlier range already covers it.
  if (type >= RAVE_DEVELOP_KORVEL_TIFF && type <= RAVE_DEVELOP_KVR) {
    made = RavEHoldNew<RavZTiffExifKorvel>(container);
  } else if (type == RAVE_DEVELOP_DNG_CFA || type == RAVE_DEVELOP_DNG_LINEAR) {
    made = RavEHoldNew<RavZTiffExifDNG>(container);
  } else if (type == RAVE_DEVELOP_OWN_NOTE_TIFF || type == RAVE_DEVELOP_OWN_NOTE_JPEG) {
    made = RavEHoldNew<RavZTiffExifRAV>(container);
  } else if (type >= 200 && type <= RAVE_DEVELOP_CR2) {
    made = RavEHoldNew<RavZTiffExifCanon>(container);
  } else if (type >= 210 && type <= RAVE_DEVELOP_NRW) {
    made = RavEHoldNew<RavZTiffExifNikon>(container);
  } else if (type == RAVE_DEVELOP_SR2) {
    made = RavEHoldNew<RavZTiffExifSony>(container);
  } else if (type == RAVE_DEVELOP_ARW) {
    made = RavEHoldNew<RavZTiffExifSonyARW>(container);
  } else if (type >= 220 && type <= RAVE_DEVELOP_ORF) {
    made = RavEHoldNew<RavZTiffExifOlympus>(container);
  } else if (type >= 230 && type <= RAVE_DEVELOP_MRW) {
    made = RavEHoldNew<RavZTiffExifMinolta>(container);
  } else if (type >= 250 && type <= RAVE_DEVELOP_RAF) {
    made = RavEHoldNew<RavZTiffExifFuji>(container);
  } else if (type >= 270 && type <= RAVE_DEVELOP_DCR) {
    made = RavEHoldNew<RavZTiffExifKodak>(container);
  } else if (type == RAVE_DEVELOP_KDC) {
    made = RavEHoldNew<RavZTiffExifKodakKDC>(container);
  } else if (type >= 280 && type <= RAVE_DEVELOP_MEF_PRV) {
    made = RavEHoldNew<RavZTiffExifMamiya>(container);
  } else if (type >= 300 && type <= RAVE_DEVELOP_ERF) {
    made = RavEHoldNew<RavZTiffExifEpson>(container);
  } else if (type >= 310 && type <= RAVE_DEVELOP_RWL) {
    made = RavEHoldNew<RavZTiffExifPanasonic>(container);
  } else if (type == RAVE_DEVELOP_PHASEONE) {
    made = RavEHoldNew<RavZTiffExifPhaseOne>(container);
  } else if (type == RAVE_DEVELOP_X3F) {
    made = RavEHoldNew<RavZTiffExifSigma>(container);
  } else if (type == RAVE_DEVELOP_MOS) {
    made = RavEHoldNew<RavZTiffExifLeaf>(container);
  } else if (type == RAVE_DEVELOP_SRW) {
    made = RavEHoldNew<RavZTiffExifVerivaz>(container);
  } else {
    // Types without a maker, such as 100, 101, 348 and even -1, get the general parser. An
    // unfamiliar type is therefore not an error here.
    made = RavEHoldNew<RavZTiffExif>(container);
  }
  return made ? 0 : -1;
}

int16_t RavECreateFrontInputByType(RavZObjContainer<RavEImageServerInput>* container, int32_t type,
                                   const RavBRawReadParam* record) {
  // The enable check comes first, so a disabled type fails even though an input class exists for
  // it.
  if (!container || !RavEIsDevelopTypeEnabled(type)) return -1;
  // Held by its raw-develop class because the record is set through that class. It moves to the
  // caller's container after the record is accepted; until then a failure leaves that container
  // unchanged.
  RavZObjContainer<RavEImageServerInputRawDevelop> input;
  if (!CreateMakerFrontInput(&input, type) || input->SetRawReadParam(record) != 0) return -1;
  container->Assign(input);
  return 0;
}

int16_t RavECreateFrontInput(RavZObjContainer<RavEImageServerInput>* container, int32_t type,
                             const RavBRawReadParam* record) {
  if (!container) return -1;
  // There is no falling back from this route: an enabled type without a front input, such as 272
  // or an enabled 348, returns -1 instead of trying the readers below.
  if (RavEIsDevelopTypeEnabled(type)) return RavECreateFrontInputByType(container, type, record);
  RavZObjContainer<RavEImageServerInput> local;
  // The group picks the reader, while the exact type later picks the parser, so one reader serves
  // files of different makers. The record plays no part on this route.
  const int32_t group = RavYFileKindGroup(type);
  bool made = false;
  if (group == RAVE_DEVELOP_JPEG || group == RAVE_DEVELOP_THM) {
    made = RavEHoldNew<RavEImageServerInputJpeg>(&local);
  } else if (group == RAVE_DEVELOP_TIFF) {
    made = RavEHoldNew<RavEImageServerInputTiff>(&local);
  } else if (group == RAVE_DEVELOP_PSD) {
    made = RavEHoldNew<RavEImageServerInputPSD>(&local);
  }
  if (!made || !local) return -1;
  RavZObjContainer<RavZTiffExif> parser;
  // A parser that cannot be made does not stop the hand-over: container then holds a reader
  // without one, and the result is -1. Callers have to go by the status, not by whether container
  // is filled.
  const int16_t status = RavECreateMakerNoteParser(&parser, type);
  if (parser) local->SetTiffExif(parser.GetObject());
  *container = local;
  return status;
}
