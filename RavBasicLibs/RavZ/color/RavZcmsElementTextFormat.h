// Text helpers of the tag renderings: printf-style appending to a std::string
// (the renderings can be large, so they are built there and handed to the
// caller's RavZString once) and the four characters of a signature.
#pragma once

#include <cstdint>
#include <string>

void RavZcmsAppendF(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void RavZcmsAppendSig(std::string& out, uint32_t sig);
