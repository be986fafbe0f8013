// The tiled-buffer host for the whole program: the scan-max stage renders
// its source into a tiled image.
#include "RavE/pipeline/pipeline_test_support.h"

static ::testing::Environment* const g_awbHostEnvironment =
    ::testing::AddGlobalTestEnvironment(new PipelineHostEnvironment);
