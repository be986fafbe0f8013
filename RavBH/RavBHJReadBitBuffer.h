// Bit reader of the JPEG decoders over a RavBHJReadBuffer.  Bits are held
// left-aligned in 64 bits.  The data is byte-stuffed (0xFF 0x00 stands for
// 0xFF); a marker stops the refill.
//
// Fill never throws: at a marker or at the end of the data it adds no more
// bits and the missing low bits read as zero.  FillStrict throws: a marker
// that ends the scan (DHT, RSTn, EOI, SOS, DQT, DNL) as RavBHJXMARKER, the end
// of the data as RavBHJXPROBLEM 8197.
//
// In strict-end mode (lossless scans) consuming bits that were not in the
// data fails with RavBHJXPROBLEM 8197 instead of decoding the zero padding,
// and FillStrict fails at any marker inside the data (RavBHJXMARKER) where
// the other scans step over one that does not end them.
#pragma once

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJReadBuffer.h"

#include <cstdint>

class RavBHJReadBitBuffer {
public:
    explicit RavBHJReadBitBuffer(RavBHJReadBuffer* source, bool strictEnd = false)
        : m_source(source), m_strictEnd(strictEnd) {}

    void Fill()
    {
        if (m_count > 56 || m_marker || m_ended)
            return;
        if (FillFast())
            return;
        FillSlow();
    }
    // Refills when fewer than 32 bits are held; true when 32 or more are
    // held then (false only at a marker or the end of the data).
    bool Ensure32()
    {
        if (m_count < 32)
            Fill();
        return m_count >= 32;
    }
    void FillStrict(int n);

    // Next n bits (0..16), strict read.
    uint32_t GetBits(int n)
    {
        if (n <= 0)
            return 0;
        if (m_count < n)
            FillStrict(n);
        const uint32_t v = static_cast<uint32_t>(m_bits >> (64 - n));
        m_bits <<= n;
        m_count -= n;
        return v;
    }
    // Drops n bits (n < 64) that a lookahead looked at.
    void Drop(int n)
    {
        if (m_count < n) {
            if (m_strictEnd)
                RavBHError::Problem(kRavBHCodeEndOfData);
            m_bits = 0;
            m_count = 0;
            return;
        }
        m_bits <<= n;
        m_count -= n;
    }
    // Drops n bits known to be held (after Ensure32, n < 32).
    void DropHeld(int n)
    {
        m_bits <<= n;
        m_count -= n;
    }
    // Top n bits (1..32) without consuming them.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_bits >> (64 - n)); }

    // One symbol through the lookup table (plain refill).
    int DecodeSymbol(const RavBHJHuffmanTable& table)
    {
        if (m_count < table.maxLength)
            Fill();
        const uint32_t e = table.lookup[m_bits >> (64 - table.maxLength)];
        if (!e)
            RavBHError::Problem(kRavBHCodeBadData);
        Drop(static_cast<int>(e >> 8));
        return static_cast<int>(e & 0xFF);
    }

    // Forgets the bits held and any pending marker (after a restart marker).
    void Reset()
    {
        m_bits = 0;
        m_count = 0;
        m_marker = 0;
        m_ended = false;
    }
    // Drops the bits up to the next byte boundary of the data.
    void AlignToByte()
    {
        const int r = m_count & 7;
        m_bits <<= r;
        m_count -= r;
    }
    uint8_t PendingMarker() const { return m_marker; }
    void ClearMarker() { m_marker = 0; }
    int Count() const { return m_count; }
    bool Ended() const { return m_ended; }
    RavBHJReadBuffer* Source() const { return m_source; }
    // Bytes read from the source but not consumed as bits (whole bytes held).
    int HeldBytes() const { return m_count >> 3; }

    // A reader's bits in locals, for hot loops: its reads behave exactly as
    // the reader's own (the same fills at the same points, the same errors,
    // thrown with the bits given back).  Put gives the bits back; it must run
    // before the reader is used again.
    class Held {
    public:
        explicit Held(RavBHJReadBitBuffer& reader) : m_reader(reader), m_bits(reader.m_bits), m_count(reader.m_count)
        {
        }
        void Put()
        {
            m_reader.m_bits = m_bits;
            m_reader.m_count = m_count;
        }
        uint32_t GetBits(int n)
        {
            if (n <= 0)
                return 0;
            if (m_count < n) {
                Put();
                m_reader.FillStrict(n);
                Take();
            }
            const uint32_t v = static_cast<uint32_t>(m_bits >> (64 - n));
            m_bits <<= n;
            m_count -= n;
            return v;
        }
        // A symbol and its coefficient in one step, as DecodeSymbol, then
        // GetBits of its size and RavBHJExtend: true when the short lookahead
        // holds both; false, having read nothing, otherwise.
        __attribute__((always_inline)) bool DecodeValue(const RavBHJHuffmanTable& table, int& sym, int32_t& value)
        {
            FillFor(table.maxLength);
            if (!table.fast)
                return false;
            const uint32_t f = table.fast[m_bits >> (64 - RavBHJHuffmanTable::kFastBits)];
            const int n = static_cast<int>(f & 0x7F);
            sym = static_cast<int>((f >> 8) & 0xFF);
            if (!(f & RavBHJHuffmanTable::kFastValue) || m_count < n)
                return false;
            m_bits <<= n;
            m_count -= n;
            value = static_cast<int16_t>(f >> 16);
            return true;
        }
        // As the reader's DecodeSymbol, through the short lookahead where
        // the table has one.
        __attribute__((always_inline)) int DecodeSymbol(const RavBHJHuffmanTable& table)
        {
            FillFor(table.maxLength);
            int len;
            int sym;
            const uint32_t f = table.fast ? table.fast[m_bits >> (64 - RavBHJHuffmanTable::kFastBits)] : 0;
            if (f) {
                sym = static_cast<int>((f >> 8) & 0xFF);
                // A value entry's length includes the magnitude bits.
                len = static_cast<int>(f & 0x7F) - ((f & RavBHJHuffmanTable::kFastValue) ? (sym & 15) : 0);
            } else {
                const uint32_t e = table.lookup[m_bits >> (64 - table.maxLength)];
                if (!e) {
                    Put();
                    RavBHError::Problem(kRavBHCodeBadData);
                }
                len = static_cast<int>(e >> 8);
                sym = static_cast<int>(e & 0xFF);
            }
            if (m_count < len) {
                if (m_reader.m_strictEnd) {
                    Put();
                    RavBHError::Problem(kRavBHCodeEndOfData);
                }
                m_bits = 0;
                m_count = 0;
            } else {
                m_bits <<= len;
                m_count -= len;
            }
            return sym;
        }

    private:
        // The reader's plain refill when fewer than n bits are held, from
        // the window's plain bytes without leaving the registers where it
        // can.  (When the refill happens matters: a strict read that meets a
        // marker the refill has not seen yet fails, one the refill has seen
        // steps over it.)
        __attribute__((always_inline)) void FillFor(int n)
        {
            if (m_count >= n) [[likely]]
                return;
            if (!m_reader.m_marker && !m_reader.m_ended &&
                RavBHJReadBitBuffer::FillFast(m_bits, m_count, *m_reader.m_source))
                return;
            Put();
            m_reader.Fill();
            Take();
        }
        void Take()
        {
            m_bits = m_reader.m_bits;
            m_count = m_reader.m_count;
        }
        RavBHJReadBitBuffer& m_reader;
        uint64_t m_bits;
        int m_count;
    };

private:
    // The block decoders' hot loops keep the held bits in registers.
    friend class RavBHJHuffmanDecoder;

    bool FillFast() { return FillFast(m_bits, m_count, *m_source); }
    // Takes the whole bytes that fit (count at most 56) from the next 8 bytes
    // of the window; false, taking nothing, when the window holds fewer or
    // one of them is 0xFF (stuffing or a marker: the careful path's work).
    static bool FillFast(uint64_t& bits, int& count, RavBHJReadBuffer& source)
    {
        uint64_t w;
        if (!source.Peek64(w))
            return false;
        const uint64_t t = ~w;
        if (((t - 0x0101010101010101ull) & ~t & 0x8080808080808080ull) != 0)
            return false;
        const int n = (64 - count) >> 3;
        const uint64_t take = n == 8 ? w : (w >> (64 - 8 * n));
        bits |= take << (64 - count - 8 * n);
        count += 8 * n;
        source.Advance(n);
        return true;
    }
    void FillSlow();

    RavBHJReadBuffer* m_source;
    uint64_t m_bits = 0;
    int m_count = 0;
    uint8_t m_marker = 0;
    bool m_ended = false;
    bool m_strictEnd;
};
