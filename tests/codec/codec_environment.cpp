#include "codec_test_support.h"

// One attach for the whole program, as a host process has.
static ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CodecEnvironment);
