// Helpers of the benchmarks that set one of our decoders beside a system
// library on the same bytes.
//
// PhotoScene: a photograph-like picture made in code (no file committed):
// smooth light falling across the frame, textures at several scales, hard-
// edged objects of their own colour, and sensor grain, as 16-bit RGB samples.
// Its entropy is close to a real photograph's, so entropy decoders see code
// lengths, runs and magnitudes like those of real files rather than the short
// codes of a synthetic pattern.
//
// Interleaved: the two sides run alternately in one process (the order
// flips every repetition so neither always runs on a warm cache), one
// warm-up run each, then the median of each side's thread CPU times.  On a
// shared, loaded machine this keeps load changes from landing on one side
// only; pin the process to one core (taskset -c N) for steady figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace rav_bench {

struct PhotoScene {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgb;  // red, green, blue per pixel, row-major

    uint16_t At16(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
    uint8_t At8(int x, int y, int c) const { return static_cast<uint8_t>(At16(x, y, c) >> 8); }
};

namespace detail {

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// Smooth noise of one octave: random values on a lattice of `cell` pixels,
// interpolated with a smooth step; -1..1.
class Octave {
public:
    Octave(int width, int height, int cell, uint32_t seed) : m_cell(cell)
    {
        m_across = width / cell + 2;
        const int down = height / cell + 2;
        m_values.resize(size_t(m_across) * down);
        for (int j = 0; j < down; ++j)
            for (int i = 0; i < m_across; ++i)
                m_values[size_t(j) * m_across + i] = float(Hash(i, j, seed) >> 8) / float(1 << 23) - 1.0f;
        m_weights.resize(cell);
        for (int t = 0; t < cell; ++t) {
            const float f = float(t) / float(cell);
            m_weights[t] = f * f * (3 - 2 * f);
        }
    }
    float At(int x, int y) const
    {
        const int i = x / m_cell, j = y / m_cell;
        const float fx = m_weights[x % m_cell], fy = m_weights[y % m_cell];
        const float* r0 = &m_values[size_t(j) * m_across + i];
        const float* r1 = r0 + m_across;
        const float top = r0[0] + (r0[1] - r0[0]) * fx;
        const float bottom = r1[0] + (r1[1] - r1[0]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    int m_cell;
    int m_across = 0;
    std::vector<float> m_values;
    std::vector<float> m_weights;
};

}  // namespace detail

inline PhotoScene MakePhotoScene(int width, int height, uint32_t seed = 1)
{
    using detail::Hash;
    using detail::Octave;
    PhotoScene s;
    s.width = width;
    s.height = height;
    s.rgb.resize(size_t(width) * height * 3);
    // Luminance texture: broad shapes down to fine detail.
    const int cells[] = {900, 260, 70, 19, 5, 2};
    const float weights[] = {0.30f, 0.16f, 0.09f, 0.06f, 0.045f, 0.03f};
    std::vector<Octave> light;
    for (int o = 0; o < 6; ++o)
        light.emplace_back(width, height, cells[o], seed * 16 + o);
    // Colour varies slowly, as lighting and surfaces do.
    const Octave tintA(width, height, 600, seed * 16 + 8), tintB(width, height, 150, seed * 16 + 9);
    // Objects: discs and boxes of their own colour and texture strength.
    struct Object {
        int kind, cx, cy, r;
        float colour[3];
        float texture;
    };
    std::vector<Object> objects;
    const int count = 60;
    for (int i = 0; i < count; ++i) {
        Object o;
        o.kind = int(Hash(i, 1, seed) & 1);
        o.cx = int(Hash(i, 2, seed) % uint32_t(width));
        o.cy = int(Hash(i, 3, seed) % uint32_t(height));
        o.r = int(40 + Hash(i, 4, seed) % uint32_t(std::max(1, std::min(width, height) / 6)));
        for (int c = 0; c < 3; ++c)
            o.colour[c] = float(Hash(i, 5 + c, seed) % 1000) / 1000.0f;
        o.texture = 0.3f + float(Hash(i, 9, seed) % 100) / 50.0f;
        objects.push_back(o);
    }
    std::vector<const Object*> rowObjects;
    for (int y = 0; y < height; ++y) {
        rowObjects.clear();
        for (const Object& o : objects)
            if (y >= o.cy - o.r && y <= o.cy + o.r)
                rowObjects.push_back(&o);
        for (int x = 0; x < width; ++x) {
            float l = 0.45f + 0.25f * float(x + y) / float(width + height);
            float fine = 0;
            for (int k = 0; k < 6; ++k)
                (k < 3 ? l : fine) += weights[k] * light[k].At(x, y);
            float colour[3] = {1.0f + 0.25f * tintA.At(x, y), 1.0f, 1.0f + 0.25f * tintB.At(x, y)};
            float texture = 1.0f;
            for (const Object* o : rowObjects) {
                const int dx = x - o->cx, dy = y - o->cy;
                const bool inside = o->kind ? (dx * dx + dy * dy <= o->r * o->r)
                                            : (std::abs(dx) <= o->r && std::abs(dy) <= o->r * 2 / 3);
                if (inside) {
                    l = 0.15f + 0.7f * (o->colour[0] + o->colour[1] + o->colour[2]) / 3 + 0.1f * light[1].At(x, y);
                    for (int c = 0; c < 3; ++c)
                        colour[c] = 0.6f + 0.8f * o->colour[c];
                    texture = o->texture;
                }
            }
            l += texture * fine;
            const uint32_t grain = Hash(uint32_t(x), uint32_t(y), seed + 77);
            for (int c = 0; c < 3; ++c) {
                // Grain of about three 8-bit steps, differing per channel.
                const float g = (float((grain >> (8 * c)) & 0xFF) - 127.5f) * (1.0f / 65536.0f) * 3.0f;
                float v = l * colour[c] + g;
                v = std::clamp(v, 0.0f, 1.0f);
                s.rgb[(size_t(y) * width + x) * 3 + c] = static_cast<uint16_t>(std::lround(v * 65535.0f));
            }
        }
    }
    return s;
}

// Repetitions of an interleaved comparison: RAV_BENCH_REPS, else 9.
inline int Repetitions()
{
    const char* env = std::getenv("RAV_BENCH_REPS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 9;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU seconds of the calling thread (user and system: page faults count).
inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds of one call on this thread.  Both sides decode on the calling
// thread only, so this is their whole cost, and time spent waiting for the
// core on a loaded machine is left out.
template <class F>
double Seconds(F&& f)
{
    const double start = ThreadSeconds();
    f();
    return ThreadSeconds() - start;
}

// Runs ours and theirs alternately inside a benchmark whose iterations are
// the repetitions (register it with ->Iterations(Repetitions())
// ->UseManualTime()); each callable answers false on failure.  The
// benchmark's time is ours; the counters give both medians in milliseconds,
// `ratio` = their median over ours (above 1: ours is faster) and, when
// `units` is above 0, ours in millions of units per second.
template <class Ours, class Theirs>
void Interleaved(benchmark::State& state, Ours&& ours, Theirs&& theirs, double units = 0)
{
    bool ok = true;
    if (!ours() || !theirs()) {
        state.SkipWithError("warm-up failed");
        return;
    }
    std::vector<double> a, b;
    bool oursFirst = true;
    for (auto _ : state) {
        double ta = 0, tb = 0;
        if (oursFirst) {
            ta = Seconds([&] { ok = ok && ours(); });
            tb = Seconds([&] { ok = ok && theirs(); });
        } else {
            tb = Seconds([&] { ok = ok && theirs(); });
            ta = Seconds([&] { ok = ok && ours(); });
        }
        oursFirst = !oursFirst;
        a.push_back(ta);
        b.push_back(tb);
        state.SetIterationTime(ta);
    }
    if (!ok) {
        state.SkipWithError("a repetition failed");
        return;
    }
    const double ma = Median(a), mb = Median(b);
    state.counters["ours_ms"] = ma * 1e3;
    state.counters["lib_ms"] = mb * 1e3;
    state.counters["ratio"] = ma > 0 ? mb / ma : 0;
    if (units > 0)
        state.counters["M/s"] = units / ma / 1e6;
}

}  // namespace rav_bench
