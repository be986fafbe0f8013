/*
 * Holds the process-wide settings of the parameter layer in atomics and answers queries about
 * them. The version tests and the bias bounds depend on the installed application object, which is
 * loaded once per call through CurrentVersion. The bounds are stored values: they follow a new
 * application only when RavGDPUpdateBiasEVBounds runs again.
 */
#include "parameters/devparam/RavGSettings.h"

#include <atomic>

#include "host/RavXcmsTransform.h"
#include "parameters/devparam/RavG.h"

namespace {

std::atomic<RavG*> g_ravGApplication{nullptr};
std::atomic<bool> g_ravGApplicationOwned{false};
std::atomic<int32_t> g_ravGLanguage{RAVG_LANGUAGE_JAPANESE};
// The initial values follow the order of RavGSwitch, so only the last one, ParamFileReading,
// starts on.
std::atomic<bool> g_ravGSwitches[RAVG_SWITCH_COUNT] = {false, false, false, false, false, false, true};
std::atomic<double> g_ravGBiasLower{-3.0};
std::atomic<double> g_ravGBiasUpper{3.0};
std::atomic<RavGTextTranslator> g_ravGTranslator{nullptr};

// Deletes an owned application object at process end.
struct RavGApplicationReleaser {
  // Installing null runs the ordinary replacement path, which deletes the object only if it was
  // installed as owned.
  ~RavGApplicationReleaser() { RavGSetApplication(nullptr, false); }
};
RavGApplicationReleaser g_ravGApplicationReleaser;

// Reports presence apart from the version, so that an object with version 0 differs from no
// object. Both answers come from the same load.
int32_t CurrentVersion(bool* present) {
  const RavG* app = g_ravGApplication.load(std::memory_order_acquire);
  *present = app != nullptr;
  return app ? app->GetVersion() : 0;
}

}  // namespace

void RavGSetApplication(RavG* app, bool owned) {
  RavG* old = g_ravGApplication.exchange(app, std::memory_order_acq_rel);
  const bool oldOwned = g_ravGApplicationOwned.exchange(app != nullptr && owned, std::memory_order_acq_rel);
  // Reinstalling the same pointer does not delete it but does apply the new ownership flag. The
  // flag is stored as false for null.
  if (old && old != app && oldOwned) delete old;
}

RavG* RavGGetApplication() { return g_ravGApplication.load(std::memory_order_acquire); }

bool RavGIsApplicationOwned() { return g_ravGApplicationOwned.load(std::memory_order_acquire); }

int32_t RavGGetLanguage() { return g_ravGLanguage.load(std::memory_order_relaxed); }

void RavGSetLanguage(int32_t language) { g_ravGLanguage.store(language, std::memory_order_relaxed); }

bool RavGGetSwitch(RavGSwitch which) {
  const auto i = static_cast<int32_t>(which);
  return i >= 0 && i < RAVG_SWITCH_COUNT && g_ravGSwitches[i].load(std::memory_order_relaxed);
}

void RavGSetSwitch(RavGSwitch which, bool on) {
  const auto i = static_cast<int32_t>(which);
  if (i >= 0 && i < RAVG_SWITCH_COUNT) g_ravGSwitches[i].store(on, std::memory_order_relaxed);
}

int32_t RavGGetVersionMajor() {
  bool present = false;
  // Integer division: version 15 gives 1 and version 30 gives 3.
  return CurrentVersion(&present) / 10;
}

bool RavGIsVersion2OrLater() {
  bool present = false;
  const int32_t version = CurrentVersion(&present);
  return present && (version == 15 || version / 10 > 2);
}

bool RavGIsVersion3OrLater() {
  bool present = false;
  const int32_t version = CurrentVersion(&present);
  return present && version / 10 >= 3;
}

bool RavGIsVersion30() {
  bool present = false;
  const int32_t version = CurrentVersion(&present);
  return present && version == 30;
}

double RavGGetMaxWBGain() { return RavGGetSwitch(RavGSwitch::MarineVersion) ? 99.0 : 9.9; }

void RavGDPUpdateBiasEVBounds() {
  bool present = false;
  const int32_t version = CurrentVersion(&present);
  // Only version 10 narrows the range; 15, 30 or no application all give -3 to 3.
  const double bound = present && version == 10 ? 2.0 : 3.0;
  g_ravGBiasLower.store(-bound, std::memory_order_relaxed);
  g_ravGBiasUpper.store(bound, std::memory_order_relaxed);
}

void RavGDPGetBiasEVBounds(double* lower, double* upper) {
  if (lower) *lower = g_ravGBiasLower.load(std::memory_order_relaxed);
  if (upper) *upper = g_ravGBiasUpper.load(std::memory_order_relaxed);
}

void RavGSetTextTranslator(RavGTextTranslator translator) {
  g_ravGTranslator.store(translator, std::memory_order_release);
}

RavZString RavGTranslateText(const char* text) {
  RavZString out(text);
  const RavGTextTranslator translator = g_ravGTranslator.load(std::memory_order_acquire);
  if (translator && text) {
    // The translator writes into a string of its own, so text left behind by a failed call does
    // not replace the original.
    RavZString translated;
    if (translator(text, &translated) == 0) out = translated;
  }
  return out;
}

RavZObjContainer<RavXcmsTransform>& RavGDisplayConversionSlot(int32_t which) {
  // Created on the first call and shared by all callers; the returned reference lets a host fill
  // the slot in place.
  static RavZObjContainer<RavXcmsTransform> slots[2];
  return slots[which == 1 ? 1 : 0];
}
