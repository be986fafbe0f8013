// Process-wide values of the parameter layer: the application object (with
// the parameter version), the language, seven switches, the display-
// conversion slots, the exposure-bias bounds of the brightness set and the
// title translator.  The host program owns and sets them; this library only
// reads them, so without a host the version tests answer 0 or false, the
// language is Japanese and every switch keeps its initial state.
//
// Every function here is safe without an application object and from any
// thread: the values are atomics (the pointer is read once per call), so a
// record constructed on a worker thread may read the bounds while another
// constructs its own.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZString.h"

class RavG;
class RavXcmsTransform;

// --- The application object -------------------------------------------------
// Installs the host's object (null removes it).  With owned set the object is
// deleted by the next installation and at process end; a host that keeps its
// object removes it before deleting it.
void RavGSetApplication(RavG* app, bool owned);
RavG* RavGGetApplication();
bool RavGIsApplicationOwned();

// --- Language -----------------------------------------------------------------
// 0 Japanese, 2 German, 4 multi-language texts, anything else English.
inline constexpr int32_t RAVG_LANGUAGE_JAPANESE = 0;
inline constexpr int32_t RAVG_LANGUAGE_GERMAN = 2;
inline constexpr int32_t RAVG_LANGUAGE_MULTI = 4;
int32_t RavGGetLanguage();
void RavGSetLanguage(int32_t language);

// --- Switches -----------------------------------------------------------------
enum class RavGSwitch : int32_t {
  // Underwater version: raises the white-balance gain maximum to 99 and makes
  // white-balance method 4 automatic; defines "MARINE_VER".
  MarineVersion = 0,
  // Defines "VERIVAZ" in parameter files.
  SecondMaker,
  // Lets a parameter's import also paste the colour-effect set.
  ColorEffect,
  // Lets the distortion and shading camera updates take the camera's
  // correction.
  CameraCorrection,
  // Passes titles read from parameter text through the title translator.
  TitleTranslation,
  // Puts index files into the application object's cache folder.
  IndexCache,
  // Parameter files are read only while this is on (initially on).
  ParamFileReading,
};
inline constexpr int32_t RAVG_SWITCH_COUNT = 7;
bool RavGGetSwitch(RavGSwitch which);
void RavGSetSwitch(RavGSwitch which, bool on);

// --- Version tests ------------------------------------------------------------
// The parameter version / 10; 0 without an application object.
int32_t RavGGetVersionMajor();
// 15, or version / 10 above 2 (30 and higher); false without the object.
bool RavGIsVersion2OrLater();
// version / 10 >= 3; false without the object.
bool RavGIsVersion3OrLater();
bool RavGIsVersion30();

// The white-balance gain maximum: 99 with the underwater version, else 9.9.
double RavGGetMaxWBGain();

// --- Exposure-bias bounds of the brightness set -------------------------------
// Sets the process-wide bounds to -2..2 when the application object's
// parameter version is 10, else to -3..3.  Every brightness record's
// constructor calls it.
void RavGDPUpdateBiasEVBounds();
void RavGDPGetBiasEVBounds(double* lower, double* upper);

// --- Titles -------------------------------------------------------------------
// A host's translator of localisable texts ("<@KEY#default@>"): writes the
// text to show into out and answers 0; any other answer keeps the text.
using RavGTextTranslator = int16_t (*)(const char* text, RavZString* out);
void RavGSetTextTranslator(RavGTextTranslator translator);
// The text passed through the installed translator; unchanged without one.
RavZString RavGTranslateText(const char* text);

// --- Display conversion ---------------------------------------------------------
// The two process-wide display-conversion slots (which 0 or 1; any other
// value names slot 0).  Empty unless the host fills them.
RavZObjContainer<RavXcmsTransform>& RavGDisplayConversionSlot(int32_t which);
