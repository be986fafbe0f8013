// The same through a relative path: refused.
#include "../high/High.h"
#include <vector>
