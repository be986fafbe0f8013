#include "RavZ/foundation/RavZInitialize.h"

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "RavZ/foundation/RavZColorBlendTables.h"
#include "RavZ/foundation/RavZRandom.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

uint8_t RavZSqrtByteTable[65026];

namespace {

std::atomic<bool> g_foundationStarted{false};

// Start-up steps of the colour subsystem, registered by it (this library
// cannot call upward); null until the colour library is linked in.
std::atomic<void (*)()> g_colorGammaTables{nullptr};
std::atomic<int16_t (*)()> g_colorPlanckianTables{nullptr};
// STUB: the spline-interpolated colour tables of the colour subsystem.
int16_t RavZInitSplineTables_stub() { return 0; }
// STUB: tristimulus values of the built-in reference illuminant.
int16_t RavZInitReferenceWhite_stub() { return 0; }

}  // namespace

void RavZInitArithmeticTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 65026; ++i) {
      const double r = std::floor(std::sqrt(static_cast<double>(i)) + 1e-10);
      RavZSqrtByteTable[i] = static_cast<uint8_t>(r > 255.0 ? 255.0 : r);
    }
  });
  RavZColorInitBlendTables();
}

bool RavZFoundationStarted() { return g_foundationStarted.load(); }

int16_t RavZSetLocale() {
  std::setlocale(LC_ALL, "");
  return std::setlocale(LC_NUMERIC, "C") != nullptr ? 0 : -1;
}

void RavZInitializeSetColorSteps(void (*gammaTables)(), int16_t (*planckianTables)()) {
  g_colorGammaTables.store(gammaTables);
  g_colorPlanckianTables.store(planckianTables);
}

int16_t RavZInitialize() {
  if (void (*gamma)() = g_colorGammaTables.load()) gamma();
  RavZInitArithmeticTables();
  if (int16_t (*planck)() = g_colorPlanckianTables.load()) planck();
  RavZInitSplineTables_stub();
  RavZInitReferenceWhite_stub();
  RavZSemaphoreXInit();
  RavZSemaphoreXInit();
  g_foundationStarted.store(true);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  RavZSRand(static_cast<uint32_t>(std::time(nullptr)));
  return RavZSetLocale();
}
