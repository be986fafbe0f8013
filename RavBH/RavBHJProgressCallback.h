// Progress callback of the JPEG decoders: told (rows done, total rows) as a
// decode goes on; answering false stops the decode.
#pragma once

#include <cstdint>

class RavBHJProgressCallback {
public:
    virtual ~RavBHJProgressCallback() = default;
    virtual bool Report(int32_t done, int32_t total) = 0;
};
