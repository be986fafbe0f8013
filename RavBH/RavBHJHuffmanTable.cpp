/*
 * Builds and copies the arrays that turn the next bits of a stream into a symbol and its code
 * length. Both builds, from counts or from explicit codes, set lookup last, so a table whose build
 * failed has a null lookup. BuildFast then condenses lookup into a smaller array that also holds
 * decoded values; it must run again after each build, because Reset drops both pointers. The
 * pointers refer to the table's own buffers.
 */
#include "RavBH/RavBHJHuffmanTable.h"

#include <algorithm>

void RavBHJHuffmanTable::Reset()
{
    lookup = nullptr;
    fast = nullptr;
    maxLength = 1;
    std::fill(std::begin(codeLength), std::end(codeLength), 0);
    std::fill(std::begin(extraMask), std::end(extraMask), 0);
}

RavBHJHuffmanTable& RavBHJHuffmanTable::operator=(const RavBHJHuffmanTable& other)
{
    // Without this test, self-assignment would free the entries before copying them.
    if (&other == this)
        return *this;
    std::copy(std::begin(other.codeLength), std::end(other.codeLength), std::begin(codeLength));
    std::copy(std::begin(other.extraMask), std::end(other.extraMask), std::begin(extraMask));
    maxLength = other.maxLength;
    lookup = nullptr;
    fast = nullptr;
    storage.Free();
    fastStorage.Free();
    // The pointers must lead into this object's buffers, not the other's. If memory runs short,
    // lookup stays null and IsBuilt answers false; a lost fast array is tolerated.
    if (other.lookup && storage.AllocWithRetry(other.storage.GetCount(), true, -1)) {
        std::copy_n(other.storage.GetData(), other.storage.GetCount(), storage.GetData());
        lookup = storage.GetData();
        if (other.fast && fastStorage.AllocWithRetry(other.fastStorage.GetCount(), true, -1)) {
            std::copy_n(other.fastStorage.GetData(), other.fastStorage.GetCount(), fastStorage.GetData());
            fast = fastStorage.GetData();
        }
    }
    return *this;
}

void RavBHJHuffmanTable::Clear()
{
    Reset();
    storage.Free();
    fastStorage.Free();
}

// Treats s as a DC category and needs the final codeLength and maxLength. With maxLength 9 and
// 4-bit codes, category 3 needs 7 bits and gets mask 7, category 6 needs 10 and gets 0.
void RavBHJHuffmanTable::FillExtraMask()
{
    extraMask[0] = 0;
    for (int s = 1; s <= 16; ++s)
        extraMask[s] = (codeLength[s] != 0 && codeLength[s] + s <= maxLength && s < maxLength)
                           ? static_cast<int32_t>((1u << s) - 1)
                           : 0;
}

bool RavBHJHuffmanTable::Allocate()
{
    // The retry count follows the process-wide setting at every allocation.
    const int32_t count = 1 << maxLength;
    if (!storage.AllocWithRetry(count, true, -1))
        return false;
    // 0 marks entries that no code reaches, and BuildFromCodeTable detects overlaps by it.
    std::fill_n(storage.GetData(), count, uint16_t(0));
    return true;
}

bool RavBHJHuffmanTable::BuildFromCounts(const RavBHJHuffmanCounts& counts)
{
    Reset();
    // Count check (Kraft): the codes of each length must fit the code space
    // left by the shorter ones.
    int64_t total = 0;
    int64_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        const int32_t n = counts.counts[len - 1];
        if (n < 0)
            return false;
        total += n;
        // code is the next free code of this length. One code of length 1 and three of length 2
        // give 1 * 2 + 3 = 5 > 4 and are refused. The check also keeps the fill below inside the
        // lookup array.
        code += n;
        if (total > 256 || code > (int64_t(1) << len))
            return false;
        if (n)
            maxLength = std::max(maxLength, len);
        code <<= 1;
    }
    int index = 0;
    for (int len = 1; len <= 16; ++len)
        for (int32_t i = 0; i < counts.counts[len - 1]; ++i)
            codeLength[counts.symbols[index++]] = len;
    FillExtraMask();
    if (!Allocate())
        return false;
    // Canonical codes ascend, so their spans lie end to end and no code value is needed. Two codes
    // of length 2 and one of length 3 take entries 0-1, 2-3 and 4; 5-7 stay 0.
    uint32_t offset = 0;
    index = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int32_t i = 0; i < counts.counts[len - 1]; ++i) {
            const uint16_t entry = static_cast<uint16_t>((len << 8) | counts.symbols[index++]);
            const uint32_t span = 1u << (maxLength - len);
            std::fill_n(storage.GetData() + offset, span, entry);
            offset += span;
        }
    }
    // A symbol listed twice keeps its last length in codeLength but the lookup
    // entries carry each code's own length, so decoding stays consistent.
    lookup = storage.GetData();
    return true;
}

bool RavBHJHuffmanTable::BuildFromCodeTable(const RavBHJHuffmanCodeTable& codes)
{
    Reset();
    if (codes.count < 0 || (codes.count > 0 && !codes.entries))
        return false;
    int32_t used = codes.count;
    if (codes.limit >= 0 && codes.limit <= codes.count)
        used = codes.limit;
    if (used > 256)
        return false;
    for (int32_t i = 0; i < used; ++i) {
        const int len = codes.entries[i] & 0xF;
        if (len > 12) {
            Reset();
            return false;
        }
        codeLength[i] = len;
        if (len)
            maxLength = std::max(maxLength, len);
    }
    FillExtraMask();
    if (!Allocate())
        return false;
    for (int32_t i = 0; i < used; ++i) {
        const int len = codes.entries[i] & 0xF;
        if (!len)
            continue;
        // Only the code's own bits count: bits past its length are cleared.
        const uint32_t code = codes.entries[i] & (0xFFFFu << (16 - len)) & 0xFFFFu;
        // Entry 0xA003 is the 3-bit code 101; with maxLength 5 it starts at 0xA000 >> 11 = 20 and
        // fills 20..23, the numbers it prefixes.
        const uint32_t start = code >> (16 - maxLength);
        const uint32_t span = 1u << (maxLength - len);
        const uint16_t entry = static_cast<uint16_t>((len << 8) | i);
        for (uint32_t k = start; k < start + span; ++k) {
            if (storage[k] != 0) {  // two codes overlap
                Reset();
                return false;
            }
            storage[k] = entry;
        }
    }
    lookup = storage.GetData();
    return true;
}

bool RavBHJHuffmanTable::BuildFast(bool ac)
{
    fast = nullptr;
    if (!lookup)
        return false;
    constexpr int32_t count = 1 << kFastBits;
    if (fastStorage.GetCount() != count && !fastStorage.AllocWithRetry(count, true, -1))
        return false;
    uint32_t* out = fastStorage.GetData();
    for (int32_t i = 0; i < count; ++i) {
        // The full entry of the lookahead followed by zero bits: it names the
        // code when the code lies within the lookahead.
        const uint32_t e = maxLength >= kFastBits ? lookup[uint32_t(i) << (maxLength - kFastBits)]
                                                  : lookup[i >> (kFastBits - maxLength)];
        const int len = static_cast<int>(e >> 8);
        if (!e || len > kFastBits) {
            out[i] = 0;
            continue;
        }
        const uint32_t symbol = e & 0xFF;
        const int s = static_cast<int>(symbol & 15);
        uint32_t entry = static_cast<uint32_t>(len) | (symbol << 8);
        // AC symbols of size 0 (end of block or band, sixteen zeros) and DC
        // categories above 15 carry no value here.
        const bool valued = ac ? s > 0 : symbol <= 15;
        const int size = ac ? s : static_cast<int>(symbol);
        if (valued && len + size <= kFastBits) {
            // For AC symbol 0x02 with a 3-bit code followed by 01, the value is 1 - 3 = -2, five
            // bits are taken and the entry is 0xFFFE0285. Bit counts up to kFastBits stay clear of
            // bit 7.
            const uint32_t bits = (uint32_t(i) >> (kFastBits - len - size)) & ((1u << size) - 1);
            const int32_t value = RavBHJExtend(bits, size);
            entry = static_cast<uint32_t>(len + size) | kFastValue | (symbol << 8) |
                    (static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16);
        }
        out[i] = entry;
    }
    fast = out;
    return true;
}
