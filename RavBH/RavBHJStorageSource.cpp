/*
 * Adapts a storage to the byte source interface, treating a null storage as empty and a negative
 * size as 0.
 */
#include "RavBH/RavBHJStorageSource.h"

RavBHJStorageSource::RavBHJStorageSource(RavZStorage* storage) : m_storage(storage)
{
    // The block's address is taken once, so the block must stay in place while this source is
    // used.
    if (auto* browse = dynamic_cast<RavZStorageMemBrowse*>(storage))
        m_direct = static_cast<const uint8_t*>(browse->GetBlock());
    else if (auto* memory = dynamic_cast<RavZMemoryStorage*>(storage))
        m_direct = static_cast<const uint8_t*>(memory->GetBlock());
    if (m_storage && m_storage->GetSize() <= 0)
        m_direct = nullptr;
}

int64_t RavBHJStorageSource::GetPosition() const
{
    return m_storage ? m_storage->GetPosition() : 0;
}

void RavBHJStorageSource::SetPosition(int64_t position)
{
    if (m_storage)
        m_storage->Seek(RavZStorageClamp(position, 0, GetSize()), RAVZ_SEEK_SET);
}

int64_t RavBHJStorageSource::GetSize() const
{
    if (!m_storage)
        return 0;
    const LONG size = m_storage->GetSize();
    return size < 0 ? 0 : size;
}

int64_t RavBHJStorageSource::Read(uint8_t* dst, int64_t count)
{
    if (!m_storage || count <= 0)
        return 0;
    // A longer request is shortened to what the storage's count type takes, so callers must accept
    // short reads.
    LONG n = RavZStorageClamp(count, 0, RAVZ_STG_MAX);
    m_storage->Read(dst, n);
    if (n < 0)
        return 0;
    return n > count ? count : n;
}
