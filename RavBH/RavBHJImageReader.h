// Pixel sources of the JPEG encoder.  A source describes the image (frame
// header) and delivers one component's samples of a small rectangle,
// converted from stored blue, green, red bytes into Y, Cb or Cr, 256 times
// the level-shifted value, the form the forward DCT takes; in line mode it
// delivers whole rows of the stored pixels (lossless encoder).
//
// RavBHJTccbReader reads a private copy of a tiled image, so the caller's
// image may change while the encoder runs.  Blocks are converted straight
// out of locked tiles; the last 4 tiles (tiles of multiples of 16 pixels
// with the rectangle on the tile grid: a block never crosses a tile) or 8
// tiles (any other layout: blocks are cut at tile borders) stay locked in a
// most-recently-used cache, so that the blocks of an MCU row reuse them.
// One reader serves one thread; each forward-DCT job works on a clone.  A
// tile that cannot be locked leaves its part of the destination
// cleared and marks the reader failed (Failed()), which fails the encode.
#pragma once

#include "RavBH/RavBHJFrameHeader.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"

#include <atomic>
#include <cstdint>
#include <memory>

class RavZTccb;
class RavZTccbLineAccess;

class RavBHJImageReader {
public:
    RavBHJImageReader() = default;
    virtual ~RavBHJImageReader() = default;
    RavBHJImageReader(const RavBHJImageReader&) = delete;
    RavBHJImageReader& operator=(const RavBHJImageReader&) = delete;

    // width x height samples of component 0..2 at (x, y) of the source
    // rectangle, rows of `width` samples.
    virtual void ReadBlock(int32_t x, int32_t y, int32_t width, int32_t height, int32_t component,
                           int32_t* destination) = 0;
    virtual bool GetFrameHeader(RavBHJFrameHeader* header) = 0;
    virtual void SetDensity(int32_t first, int32_t second)
    {
        m_firstDensity = first;
        m_secondDensity = second;
    }
    // One row of the source rectangle in the stored pixel format.
    virtual int16_t ReadLine(int32_t row, void* destination)
    {
        (void)row;
        (void)destination;
        return -1;
    }
    virtual std::unique_ptr<RavBHJImageReader> Clone() = 0;

    // Whether a read could not deliver its pixels (sticky).
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    void MarkFailed() { m_failed.store(true, std::memory_order_release); }

protected:
    int32_t m_firstDensity = 72;
    int32_t m_secondDensity = 72;
    std::atomic<bool> m_failed{false};
};

// Delivers nothing: no header, no lines, no clone.
class RavBHJImageReaderDummy : public RavBHJImageReader {
public:
    void ReadBlock(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*) override {}
    bool GetFrameHeader(RavBHJFrameHeader*) override { return false; }
    std::unique_ptr<RavBHJImageReader> Clone() override { return nullptr; }
};

class RavBHJTccbReader : public RavBHJImageReader {
public:
    // A null Tccb (or one that cannot be copied) raises RavBHJXERR 4096.
    // The rectangle defaults to the Tccb's valid rectangle.
    RavBHJTccbReader(RavZTccb* tccb, const RavZRect* rect, bool lineMode);
    ~RavBHJTccbReader() override;

    void ReadBlock(int32_t x, int32_t y, int32_t width, int32_t height, int32_t component,
                   int32_t* destination) override;
    // Fills width and height (of the rectangle) and, by pixel size: 4 bytes
    // YCbCr 4:2:0 8-bit with the standard base tables; 6 bytes 16-bit RGB;
    // 2 bytes two 16-bit components of half the width.  False for null.
    bool GetFrameHeader(RavBHJFrameHeader* header) override;
    int16_t ReadLine(int32_t row, void* destination) override;
    std::unique_ptr<RavBHJImageReader> Clone() override;
    // Unlocks every cached tile and closes the line accessor.
    void ReleaseAll();

    bool IsAligned() const { return m_aligned; }
    int32_t CacheSize() const { return m_cacheSize; }
    const RavZRect& Rect() const { return m_rect; }
    RavZTccb* Image() const { return m_copy; }

protected:
    // Locks one tile for reading (0 on success); tests replace it.
    virtual int16_t LockTile(RavZTccbPixelBlock* block, int32_t tileX, int32_t tileY);

private:
    struct CachedTile {
        RavZTccbPixelBlock block;
        int32_t tileX = 0;
        int32_t tileY = 0;
        bool used = false;
    };
    const uint8_t* GetPixelBlock(int32_t tileX, int32_t tileY);
    void Release();

    RavZTccb* m_copy = nullptr;
    RavZRect m_rect;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
    int32_t m_bytesPerPixel = 0;
    bool m_aligned = false;
    bool m_lineMode = false;
    int32_t m_cacheSize = 0;
    CachedTile m_cache[8];
    int32_t m_order[8] = {};  // most recently used first
    std::unique_ptr<RavZTccbLineAccess> m_lines;
    int32_t m_lineRow = -1;   // row the accessor delivers next
    RavZSemaphoreXSpin m_lock;
};
