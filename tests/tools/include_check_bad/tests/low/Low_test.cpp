// A test of the low target may not reach the high one.
#include "high/High.h"
#include "low/Low.h"
