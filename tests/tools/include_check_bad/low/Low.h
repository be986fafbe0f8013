// Lowest target reaching up into the highest one: refused.
#pragma once
#include "high/High.h"
