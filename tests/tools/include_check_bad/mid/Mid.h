// A direct dependency: allowed.
#pragma once
#include "low/Low.h"
