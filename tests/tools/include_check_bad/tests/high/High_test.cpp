// A test of the high target may use everything below it.
#include "high/High.h"
#include "low/Low.h"
