// The tiled-buffer host and the prototype image information for the whole
// program: the inputs clone the prototype, and the whole-image decodes
// write tiled images.
#include "RavE/inputs/input_test_support.h"

static ::testing::Environment* const g_makerInputEnvironment =
    ::testing::AddGlobalTestEnvironment(new InputEnvironment);
