// The tiled-buffer host for the whole program: the filter stages pull their
// lines into tiled images (the JPEG and final stages among them).
#include "RavE/pipeline/pipeline_test_support.h"

static ::testing::Environment* const g_hostEnvironment =
    ::testing::AddGlobalTestEnvironment(new PipelineHostEnvironment);
