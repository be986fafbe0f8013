// Develop types: one integer per kind of source file, the classification of
// a path into one, the process-wide table of the types that are developed
// as raw data, and the factories of the matching maker-note parser and
// front input stage.
//
// A path's develop type comes from its extension; TIFF and JPEG files are
// refined by their maker note (the engine's own, the maker's, an Olympus
// one), DNG files by the photometric interpretation of their raw image.
// The type is cached in the path specification, so a second classification
// reads nothing.  An enabled type is developed through a development
// manager, whose input factory makes the raw input; any other type opens a
// front input (the TIFF and JPEG readers) directly.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

class RavBRawReadParam;

// Develop types (-1: the file is not known).
enum : int32_t {
  RAVE_DEVELOP_UNKNOWN = -1,
  RAVE_DEVELOP_TIFF = 100,
  RAVE_DEVELOP_JPEG = 101,
  RAVE_DEVELOP_THM = 102,
  RAVE_DEVELOP_GENERIC_RAW = 110,
  RAVE_DEVELOP_OWN_RAW = 111,
  RAVE_DEVELOP_DNG_CFA = 120,
  RAVE_DEVELOP_DNG_LINEAR = 121,
  RAVE_DEVELOP_PSD = 150,
  RAVE_DEVELOP_CRW = 202,
  RAVE_DEVELOP_CANON_RAW_TIFF = 203,
  RAVE_DEVELOP_CR2 = 204,
  RAVE_DEVELOP_NEF = 212,
  RAVE_DEVELOP_NRW = 213,
  RAVE_DEVELOP_OLYMPUS_TIFF = 220,
  RAVE_DEVELOP_OLYMPUS_JPEG = 221,
  RAVE_DEVELOP_ORF = 222,
  RAVE_DEVELOP_MRW = 232,
  RAVE_DEVELOP_KORVEL_TIFF = 240,
  RAVE_DEVELOP_KORVEL_JPEG = 241,
  RAVE_DEVELOP_KVR = 242,
  RAVE_DEVELOP_RAF = 252,
  RAVE_DEVELOP_DCR = 272,
  RAVE_DEVELOP_KDC = 273,
  RAVE_DEVELOP_MEF = 282,
  RAVE_DEVELOP_MEF_PRV = 283,
  RAVE_DEVELOP_ERF = 302,
  RAVE_DEVELOP_PANA_RAW = 312,
  RAVE_DEVELOP_RW2 = 313,
  RAVE_DEVELOP_RWL = 314,
  RAVE_DEVELOP_SR2 = 322,
  RAVE_DEVELOP_ARW = 332,
  RAVE_DEVELOP_TIFF4DEVELOP = 348,
  RAVE_DEVELOP_JPEG4DEVELOP = 349,
  RAVE_DEVELOP_PHASEONE = 352,
  RAVE_DEVELOP_X3F = 360,
  RAVE_DEVELOP_MOS = 370,
  RAVE_DEVELOP_SRW = 384,
  RAVE_DEVELOP_OWN_NOTE_TIFF = 400,
  RAVE_DEVELOP_OWN_NOTE_JPEG = 401,
};

// --- Enable table -----------------------------------------------------------------------
// The 22 bytes of RavESetDevelopTypeEnables: enables[n - 1] is argument n.
inline constexpr int32_t kRavEDevelopTypeEnableCount = 22;
int16_t RavESetDevelopTypeEnables(const uint8_t enables[kRavEDevelopTypeEnableCount]);
void RavEGetDevelopTypeEnables(uint8_t out[kRavEDevelopTypeEnableCount]);
// The bytes of 348 (TIFF developed as image data) and 349 (JPEG).  0.
int16_t RavESetTiffJpegDevelopEnables(uint8_t tiff, uint8_t jpeg);
void RavEGetTiffJpegDevelopEnables(uint8_t* tiff, uint8_t* jpeg);
// The argument (1..22) of RavESetDevelopTypeEnables that governs a type; 0
// for a type without one.
int32_t RavEGetDevelopTypeEnableArgument(int32_t type);
// 1 for 111 and for a type whose byte is set; 0 otherwise.
uint8_t RavEIsDevelopTypeEnabled(int32_t type);
// File-kind groups of a kind code: TIFF family, JPEG family, PSD.
bool RavEIsFileKind100(int32_t code);
bool RavEIsFileKind101(int32_t code);
bool RavEIsFileKind150(int32_t code);
// True only for 348 / 349 with their byte set.
bool RavEIsTiff4DevelopEnabled(int32_t type);
bool RavEIsJpeg4DevelopEnabled(int32_t type);
// A process-wide byte kept for the chain builder.  0.
int16_t RavESetChainBuilderOption(uint8_t option);
uint8_t RavEGetChainBuilderOption();

// --- Classification -----------------------------------------------------------------------
// The develop type of the path; the cached one unless force is set or none
// is cached.  Reads the file only for TIFF, JPEG, ".raw" and DNG kinds.
int32_t RavEGetDevelopType(const RavYPathSpecA& path, bool force);
// RavEGetDevelopType, stored as the path's cached type.  -1 without a path.
int32_t RavEClassifyPath(RavYPathSpecA* path, bool force);

// --- Factories ---------------------------------------------------------------------------------
// The maker-note parser of the type's range into container.  0, or -1 when
// none could be made.
int16_t RavECreateMakerNoteParser(RavZObjContainer<RavZTiffExif>* container, int32_t type);
// The per-format front input of an enabled raw type, given the record.  -1
// for a type that is not enabled or has none.
int16_t RavECreateFrontInputByType(RavZObjContainer<RavEImageServerInput>* container, int32_t type,
                                   const RavBRawReadParam* record);
// An enabled type: RavECreateFrontInputByType.  Otherwise the JPEG, TIFF or
// PSD front input of the type's file-kind group, with the type's maker-note
// parser as its TIFF/EXIF structure; the parser factory's status.  -1 for
// any other group.
int16_t RavECreateFrontInput(RavZObjContainer<RavEImageServerInput>* container, int32_t type,
                             const RavBRawReadParam* record);
