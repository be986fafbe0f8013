/*
 * Turns image samples into 8x8 blocks of DCT coefficients. RavBHJCoefReader computes a block when
 * asked: it reads the samples, reduces subsampled components and runs the forward transform.
 * RavBHJCoefReadBuffer fills a store with every block, either within its constructor or through
 * jobs that each cover a stripe of block columns and read from their own clone of the source. Jobs
 * publish progress through one counter of finished block rows per component; GetBlock waits on
 * that counter and may run a job that has not started.
 */
#include "RavBH/RavBHJCoefReader.h"

#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

RavBHJCoefReader::RavBHJCoefReader(const RavBHJFrameHeader* frame, RavBHJImageReader* source,
                                   int32_t reductionMode)
    : m_frame(frame), m_source(source), m_mode(reductionMode)
{
    for (int32_t c = 0; c < 4 && c < frame->components; ++c) {
        const int32_t q = frame->comp[c].quantTable;
        // A table number outside 0 to 3 falls back to table 0, so the quant array is not overrun.
        m_fdct[c].Init(frame->quant[q >= 0 && q < 4 ? q : 0]);
    }
}

// The source is a parameter rather than the member so that each job can pass its own clone.
void RavBHJCoefReader::ComputeBlock(RavBHJImageReader* source, int16_t* destination, int32_t column, int32_t row,
                                    int32_t component) const
{
    const RavBHJFrameComponent& comp = m_frame->comp[component];
    const int32_t rh = comp.expandH == 2 ? 2 : 1, rv = comp.expandV == 2 ? 2 : 1;
    // Room for the largest area, 16 x 16 samples, when both directions are halved.
    alignas(16) int32_t area[256];
    alignas(16) int32_t reduced[64];
    const int32_t w = rh * 8;
    // The position is in samples before reduction: block column 3 of a component halved across
    // starts at 3 * 16 = 48 and reads 16 samples.
    source->ReadBlock(column * w, row * rv * 8, w, rv * 8, component, area);
    const int32_t* samples = area;
    if (rh == 2 || rv == 2) {
        const bool average = m_mode == 1;
        for (int32_t y = 0; y < 8; ++y) {
            const int32_t* a = area + y * rv * w;
            const int32_t* b = rv == 2 ? a + w : a;
            int32_t* d = reduced + y * 8;
            // Modes other than 1 keep the first sample of each group; mode 1 averages with integer
            // division, so 10, 11, 12 and 14 give 47 / 4 = 11.
            if (!average) {
                for (int32_t x = 0; x < 8; ++x)
                    d[x] = a[x * rh];
            } else if (rh == 2 && rv == 2) {
                for (int32_t x = 0; x < 8; ++x)
                    d[x] = (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) / 4;
            } else if (rh == 2) {
                for (int32_t x = 0; x < 8; ++x)
                    d[x] = (a[2 * x] + a[2 * x + 1]) / 2;
            } else {
                for (int32_t x = 0; x < 8; ++x)
                    d[x] = (a[x] + b[x]) / 2;
            }
        }
        samples = reduced;
    }
    m_fdct[component].Transform(samples, destination);
}

void RavBHJCoefReader::ReadBlock(int16_t* destination, int32_t column, int32_t row, int32_t component)
{
    ComputeBlock(m_source, destination, column, row, component);
}

// Here the block is computed into destination, so a null destination has no answer. The buffer's
// override ignores destination and returns a pointer into its store, so ReadMCUBlock's callers
// must use the returned pointer.
const int16_t* RavBHJCoefReader::BlockAt(int16_t* destination, int32_t column, int32_t row, int32_t component)
{
    if (!destination)
        return nullptr;
    ReadBlock(destination, column, row, component);
    return destination;
}

const int16_t* RavBHJCoefReader::ReadMCUBlock(int16_t* destination, int32_t component, int32_t mcu, int32_t block)
{
    const RavBHJFrameComponent& c = m_frame->comp[component];
    const int32_t perRow = m_frame->mcusPerRow;
    // With h = v = 2 and 10 MCUs per row, block 3 of MCU 13 lies at column 1 + 3 * 2 = 7 and row 1
    // + 1 * 2 = 3.
    const int32_t column = block % c.h + (mcu % perRow) * c.h;
    const int32_t row = block / c.h + (mcu / perRow) * c.v;
    return BlockAt(destination, column, row, component);
}

// --- the store --------------------------------------------------------------

int32_t RavBHJCoefReadBuffer::JobCountFor(int32_t mcusPerRow, int32_t processors)
{
    // 0 means no jobs: the constructor then computes the blocks on its own thread.
    if (mcusPerRow <= 4 || processors <= 1)
        return 0;
    const int32_t n = processors >= 8 ? 8 : 4;
    // Limits the split to about three MCU columns per job: 10 across give 4 jobs, 5 across give 2.
    return std::min(n, (mcusPerRow + 2) / 3);
}

RavBHJCoefReadBuffer::RavBHJCoefReadBuffer(const RavBHJFrameHeader* frame, RavBHJImageReader* source,
                                           RavBHJProgressCounter* encoder, int32_t reductionMode, bool multiThread)
    : RavBHJCoefReader(frame, source, reductionMode), m_encoder(encoder)
{
    const RavBHJFrameHeader& f = *frame;
    // Leaving before m_ready is set makes GetBlock answer null for every request.
    if (f.components < 1 || f.components > 4 || f.mcusPerRow < 1 || f.mcuRows < 1)
        return;
    int64_t blocks = 0;
    for (int32_t c = 0; c < f.components; ++c) {
        const int64_t q = int64_t{f.comp[c].h} * f.mcusPerRow, p = int64_t{f.comp[c].v} * f.mcuRows;
        const int64_t n = q * p;
        // A block takes 128 bytes, so this caps one component at 2^40 bytes and keeps the size
        // arithmetic below from overflowing.
        if (q < 1 || p < 1 || q > INT32_MAX || p > INT32_MAX || n > (int64_t{1} << 40) / 128) {
            m_allocFailed = true;
            break;
        }
        m_blocks[c].reset(new (std::nothrow) int16_t[static_cast<size_t>(n) * 64]);
        if (!m_blocks[c]) {
            m_allocFailed = true;
            break;
        }
        m_across[c] = static_cast<int32_t>(q);
        m_down[c] = static_cast<int32_t>(p);
        blocks += n;
    }
    if (m_allocFailed) {
        for (auto& b : m_blocks)
            b.reset();
        return;
    }
    // A step advances all components together. With 10 MCU rows and v of 2 and 1 there are 20 and
    // 10 block rows, hence 10 steps of 2 rows and 1 row.
    m_steps = *std::min_element(m_down, m_down + f.components);
    for (int32_t c = 0; c < f.components; ++c)
        m_rowsPerStep[c] = m_down[c] / m_steps;
    // The total is in blocks, the same unit that AdvanceProgress is given later.
    if (m_encoder)
        m_encoder->AddProgressTotal(blocks);
    m_ready = true;

    const int32_t processors = multiThread ? RavYGetProcessorCount() : 1;
    const int32_t n = multiThread ? JobCountFor(f.mcusPerRow, processors) : 0;
    if (n >= 2) {
        m_multi = true;
        m_jobs.reserve(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            auto job = std::make_unique<Job>();
            job->owner = this;
            for (int32_t c = 0; c < f.components; ++c) {
                // The width is rounded up, so the last stripes can be short or empty: 25 columns
                // over 8 jobs give six stripes of 4, one of 1 and one of 0, where max() stops the
                // count going negative.
                const int32_t width = (m_across[c] + n - 1) / n;
                job->first[c] = k * width;
                job->count[c] = std::max(0, std::min(m_across[c] - job->first[c], width));
            }
            m_jobs.push_back(std::move(job));
        }
        for (int32_t c = 0; c < f.components; ++c)
            m_stripe[c] = m_jobs[0]->count[c];
        // Posting starts only after every job and stripe is set up, because a running job reads
        // m_jobs from another thread and the vector must not grow any more.
        for (int32_t k = 0; k < n; ++k) {
            // A job the service does not take runs when its first block is needed.
            m_jobs[k]->posted =
                RavYThreadServiceAddCall(&m_jobs[k]->job, &JobEntry, this, k, RAVZ_JOB_CLASS_IMMEDIATE, 0, -1) == 0;
        }
        return;
    }
    // One thread: step by step, every block row of every component.
    for (int32_t t = 0; t < m_steps && m_ready; ++t)
        for (int32_t c = 0; c < f.components && m_ready; ++c)
            for (int32_t r = 0; r < m_rowsPerStep[c] && m_ready; ++r) {
                const int32_t row = t * m_rowsPerStep[c] + r;
                for (int32_t x = 0; x < m_across[c]; ++x)
                    ComputeBlock(m_source, Block(c, x, row), x, row, c);
                // A false answer clears m_ready, so a partly filled store is never handed out.
                if (m_encoder && !m_encoder->AdvanceProgress(m_across[c]))
                    m_ready = false;
            }
}

RavBHJCoefReadBuffer::~RavBHJCoefReadBuffer()
{
    // Running jobs still write into the block store and use this object, so they must have ended
    // before any member is destroyed.
    StopJobs();
    m_jobs.clear();
}

// Withdraws the jobs still queued and flags the others, which look at the flag before each block
// row. All flags are set before the first wait, so the jobs wind down side by side.
void RavBHJCoefReadBuffer::StopJobs()
{
    for (auto& job : m_jobs) {
        if (job->posted && RavYThreadServiceCancelJob(job->job) == 0)
            continue;
        job->cancel.store(true, std::memory_order_release);
    }
    for (auto& job : m_jobs)
        if (RavZThreadServiceJob* j = job->job.GetObject())
            j->WaitFinished(-1);
}

// Runs on the calling thread any job still queued or never queued, then waits for those the
// service started. The exchange on claimed lets just one thread take a job that was never queued.
void RavBHJCoefReadBuffer::WaitJobs()
{
    for (int32_t k = 0; k < JobCount(); ++k) {
        Job& job = *m_jobs[static_cast<size_t>(k)];
        if (job.posted ? RavYThreadServiceCancelJob(job.job) == 0 : !job.claimed.exchange(true))
            RunJob(k);
    }
    for (auto& job : m_jobs)
        if (RavZThreadServiceJob* j = job->job.GetObject())
            j->WaitFinished(-1);
}

bool RavBHJCoefReadBuffer::SourceFailed() const
{
    // Jobs read through clones, so a clone's failure is kept in m_sourceFailed; the second test
    // covers reads made through the original source.
    return m_sourceFailed.load(std::memory_order_acquire) || (m_source && m_source->Failed());
}

int16_t RavBHJCoefReadBuffer::JobEntry(void* user, int32_t index)
{
    return static_cast<RavBHJCoefReadBuffer*>(user)->RunJob(index);
}

int16_t RavBHJCoefReadBuffer::RunJob(int32_t index)
{
    Job& job = *m_jobs[static_cast<size_t>(index)];
    const int32_t components = m_frame->components;
    std::unique_ptr<RavBHJImageReader> clone = m_source->Clone();
    bool go = clone != nullptr;
    // A missing clone skips all the work but still reaches the ended flag below, so waiting
    // consumers are released.
    if (!clone)
        m_sourceFailed.store(true, std::memory_order_release);
    for (int32_t t = 0; t < m_steps && go; ++t)
        for (int32_t c = 0; c < components && go; ++c)
            for (int32_t r = 0; r < m_rowsPerStep[c] && go; ++r) {
                if (job.cancel.load(std::memory_order_acquire)) {
                    go = false;
                    break;
                }
                const int32_t row = t * m_rowsPerStep[c] + r;
                const int32_t end = job.first[c] + job.count[c];
                for (int32_t x = job.first[c]; x < end; ++x)
                    ComputeBlock(clone.get(), Block(c, x, row), x, row, c);
                // Raising the counter publishes the row: a consumer that loads the new value also
                // sees the coefficients written before it. Empty stripes count their rows too.
                job.finished[c].fetch_add(1, std::memory_order_acq_rel);
                if (job.count[c] && m_encoder && !m_encoder->AdvanceProgress(job.count[c]))
                    go = false;
            }
    if (clone && clone->Failed())
        m_sourceFailed.store(true, std::memory_order_release);
    // Must come after the last counter update, because GetBlock takes ended to mean that the
    // counters are final.
    job.ended.store(true, std::memory_order_release);
    return job.cancel.load(std::memory_order_acquire) ? 1 : -1;
}

const int16_t* RavBHJCoefReadBuffer::GetBlock(int32_t column, int32_t row, int32_t component)
{
    if (!m_ready || component < 0 || component >= m_frame->components || column < 0 || row < 0 ||
        column >= m_across[component] || row >= m_down[component])
        return nullptr;
    if (m_multi) {
        const int32_t stripe = m_stripe[component];
        // With stripes of 3 columns, column 7 belongs to job 2.
        const int32_t k = stripe > 0 ? std::min<int32_t>(column / stripe, JobCount() - 1) : 0;
        Job& job = *m_jobs[static_cast<size_t>(k)];
        // The counter holds the number of finished rows: a value of 5 means rows 0 to 4 are ready
        // and row 5 is not.
        if (job.finished[component].load(std::memory_order_acquire) <= row) {
            // Consumers may be several (entropy slices): only the one that
            // withdraws the queued job (or claims one never queued) runs it.
            if (job.finished[component].load(std::memory_order_acquire) == 0) {
                if (job.posted ? RavYThreadServiceCancelJob(job.job) == 0 : !job.claimed.exchange(true))
                    RunJob(k);
            }
            while (job.finished[component].load(std::memory_order_acquire) <= row) {
                if (job.ended.load(std::memory_order_acquire)) {
                    // The job may have finished this row between the loop test and the load of
                    // ended, so the counter is read once more. If the row is still missing it will
                    // never come, and null is the answer.
                    if (job.finished[component].load(std::memory_order_acquire) > row)
                        break;
                    return nullptr;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    return Block(component, column, row);
}

void RavBHJCoefReadBuffer::ReadBlock(int16_t* destination, int32_t column, int32_t row, int32_t component)
{
    const int16_t* b = GetBlock(column, row, component);
    // When the block is unavailable, destination is left as it was.
    if (b && destination)
        std::copy_n(b, 64, destination);
}

const int16_t* RavBHJCoefReadBuffer::BlockAt(int16_t*, int32_t column, int32_t row, int32_t component)
{
    return GetBlock(column, row, component);
}
