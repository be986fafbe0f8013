// Byte source over a storage.  Memory storages are read in place; any other
// storage through its read operation.
#pragma once

#include "RavBH/RavBHJByteSource.h"
#include "RavZ/foundation/RavZStorage.h"

class RavBHJStorageSource final : public RavBHJByteSource {
public:
    explicit RavBHJStorageSource(RavZStorage* storage);

    int64_t GetPosition() const override;
    void SetPosition(int64_t position) override;
    int64_t GetSize() const override;
    int64_t Read(uint8_t* dst, int64_t count) override;
    const uint8_t* DirectData() const override { return m_direct; }

private:
    RavZStorage* m_storage;
    const uint8_t* m_direct = nullptr;
};
