// A transitive dependency and a header of its own: allowed.
#pragma once
#include "low/Low.h"
#include "high/HighPart.h"
