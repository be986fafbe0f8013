// Empty mix-in bases that the pipeline's objects carry beside their object
// base (stages, regions, the development manager), with the companions of
// the lower libraries they come with.
#pragma once

#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZStorage.h"

class RavEImageBasicFunctions {};

class RavEImageTypeDefine {};
