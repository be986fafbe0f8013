// The entry of every test program: Google Test's, with the engine's debug
// log sent to the build folder first, so that a test program run from any
// folder (the source tree among them) leaves no log there.
#include <gtest/gtest.h>

#include "RavZ/foundation/RavZDebug.h"

int main(int argc, char** argv) {
  RavZDebugLogSetFolder(RAV_TEST_DEBUG_LOG_FOLDER);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
