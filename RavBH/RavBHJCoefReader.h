// Coefficient blocks of the JPEG encoder.
//
// RavBHJCoefReader computes one quantised 8x8 block on request: it reads the
// component's samples from the pixel source, reduces a subsampled
// component's area to 8x8 (averaging or decimation), and runs the
// component's forward DCT and quantiser.
//
// RavBHJCoefReadBuffer computes every block of the image once, before the
// entropy coder runs, so that the statistics pass and every progressive scan
// read ready blocks.  With the thread service and at least two processors
// it fills in vertical stripes (4 or 8 jobs, each over its own clone of the
// source, walking the image top to bottom); a consumer that needs a block of
// a stripe whose job is still queued withdraws the job and runs it itself,
// otherwise it polls the job's finished-row counter with 1 ms sleeps.  A job
// that stopped (progress answer or a source that failed) records that it
// ended, so a consumer waiting for a row the job will never reach gets no
// block instead of waiting forever.
#pragma once

#include "RavBH/RavBHJFDCT.h"
#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJImageReader.h"
#include "RavZ/foundation/RavZThreadService.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The encoder's progress as the coefficient store sees it; thread-safe.
class RavBHJProgressCounter {
public:
    virtual ~RavBHJProgressCounter() = default;
    virtual void AddProgressTotal(int64_t units) = 0;
    // Counts units done; false when the progress operation said stop.
    virtual bool AdvanceProgress(int64_t units) = 0;
};

class RavBHJCoefReader {
public:
    // reductionMode 1 averages subsampled areas, any other value decimates.
    RavBHJCoefReader(const RavBHJFrameHeader* frame, RavBHJImageReader* source, int32_t reductionMode);
    virtual ~RavBHJCoefReader() = default;
    RavBHJCoefReader(const RavBHJCoefReader&) = delete;
    RavBHJCoefReader& operator=(const RavBHJCoefReader&) = delete;

    // The block at (column, row) of the component's block grid.
    virtual void ReadBlock(int16_t* destination, int32_t column, int32_t row, int32_t component);
    // Block b of the component in MCU n; the address of the block (for the
    // store, the stored block; destination is then not used), null when the
    // store cannot deliver it.
    const int16_t* ReadMCUBlock(int16_t* destination, int32_t component, int32_t mcu, int32_t block);
    const RavBHJFrameHeader& Frame() const { return *m_frame; }

protected:
    // The block through the given source.
    void ComputeBlock(RavBHJImageReader* source, int16_t* destination, int32_t column, int32_t row,
                      int32_t component) const;
    virtual const int16_t* BlockAt(int16_t* destination, int32_t column, int32_t row, int32_t component);

    const RavBHJFrameHeader* m_frame;
    RavBHJImageReader* m_source;
    int32_t m_mode;
    RavBHJFDCT m_fdct[4];
};

class RavBHJCoefReadBuffer : public RavBHJCoefReader {
public:
    // Allocates the block rows (checked in 64 bits; any failure: not ready,
    // no partial store), adds the block count to the progress total, and
    // computes the blocks (one thread: before returning) or starts the jobs.
    RavBHJCoefReadBuffer(const RavBHJFrameHeader* frame, RavBHJImageReader* source, RavBHJProgressCounter* encoder,
                         int32_t reductionMode, bool multiThread);
    // Withdraws queued jobs, stops running ones and waits for them.
    ~RavBHJCoefReadBuffer() override;

    bool IsReady() const { return m_ready; }
    // Completes every block: jobs still queued run on the caller, running
    // ones are waited for.
    void WaitJobs();
    // Withdraws queued jobs, stops running ones and waits for them; no job
    // touches the encoder afterwards.
    void StopJobs();
    // Whether the allocation failed (as opposed to a stop).
    bool AllocationFailed() const { return m_allocFailed; }
    // Whether a block could not be computed from its pixels.
    bool SourceFailed() const;
    int32_t JobCount() const { return static_cast<int32_t>(m_jobs.size()); }

    // The stored block, after waiting for it; null when it will never come.
    const int16_t* GetBlock(int32_t column, int32_t row, int32_t component);
    void ReadBlock(int16_t* destination, int32_t column, int32_t row, int32_t component) override;

    // Job count for a store of mcusPerRow MCUs per row on this many
    // processors: 0 (one thread) for 4 MCUs or fewer or one processor.
    static int32_t JobCountFor(int32_t mcusPerRow, int32_t processors);

protected:
    const int16_t* BlockAt(int16_t* destination, int32_t column, int32_t row, int32_t component) override;

private:
    struct Job {
        RavBHJCoefReadBuffer* owner = nullptr;
        int32_t first[4] = {};
        int32_t count[4] = {};
        std::atomic<int32_t> finished[4] = {};
        std::atomic<bool> ended{false};
        std::atomic<bool> cancel{false};
        std::atomic<bool> claimed{false};  // a consumer runs a job that was never queued
        bool posted = false;
        RavZThreadServiceJobContainer job;
    };
    static int16_t JobEntry(void* user, int32_t index);
    int16_t RunJob(int32_t index);
    int16_t* Block(int32_t component, int32_t column, int32_t row) const
    {
        return m_blocks[component].get() +
               (static_cast<size_t>(row) * static_cast<size_t>(m_across[component]) + static_cast<size_t>(column)) *
                   64;
    }

    RavBHJProgressCounter* m_encoder;
    std::unique_ptr<int16_t[]> m_blocks[4];
    int32_t m_across[4] = {};  // q: blocks per block row
    int32_t m_down[4] = {};    // p: block rows
    int32_t m_rowsPerStep[4] = {};
    int32_t m_steps = 0;
    int32_t m_stripe[4] = {};  // columns of job 0
    bool m_ready = false;
    bool m_allocFailed = false;
    bool m_multi = false;
    std::atomic<bool> m_sourceFailed{false};
    std::vector<std::unique_ptr<Job>> m_jobs;
};
