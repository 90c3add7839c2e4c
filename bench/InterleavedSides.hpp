#pragma once
// Two sides of a comparison run in one process in turn (A B, B A, A B, ...: the order swapped
// every pair), so both see the same machine load. A side's figures are medians of its turns; a
// ratio is the median of the pair-by-pair ratios, with the lowest and highest pair beside it.
// Every figure carries the machine's load ("load": the 1-minute load average at its end).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The machine's load beside a benchmark's figures: the 1-minute load average as it ends.
inline void noteLoad(benchmark::State& state) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

inline double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}
inline double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
// What finished child processes used (a side that runs another program).
inline double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& v) { return double(v.tv_sec) + v.tv_usec * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// One side: a turn's work, timed in wall time and in the CPU time `cpuClock` reads; `counter`,
// when given, is read around each turn too (a count such as context switches).
struct Side {
    Side(std::function<bool()> work, std::function<double()> cpuClockIn,
         std::function<double()> counterIn = nullptr)
        : run(std::move(work)), cpuClock(std::move(cpuClockIn)), counter(std::move(counterIn)) {}
    std::function<bool()> run;  // false: the turn failed
    std::function<double()> cpuClock;
    std::function<double()> counter;
    std::vector<double> wall, cpu, counts;

    bool once() {
        const double n0 = counter ? counter() : 0;
        const double c0 = cpuClock();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = run();
        const auto t1 = std::chrono::steady_clock::now();
        cpu.push_back(cpuClock() - c0);
        wall.push_back(std::chrono::duration<double>(t1 - t0).count());
        if (counter) counts.push_back(counter() - n0);
        return ok;
    }
};

// One pair per benchmark iteration; the iteration's time is A's wall time. False (and the
// benchmark marked failed) when a turn failed.
inline bool interleave(benchmark::State& state, Side& a, Side& b) {
    bool aFirst = true;
    for (auto _ : state) {
        const bool ok = aFirst ? (a.once() && b.once()) : (b.once() && a.once());
        aFirst = !aFirst;
        if (!ok) {
            state.SkipWithError("a side failed");
            return false;
        }
        state.SetIterationTime(a.wall.back());
    }
    return true;
}

// The counters: "ours_<unit>", "ours_cpu_<unit>", "anchor_<unit>", "anchor_cpu_<unit>" (a
// turn's seconds times `scale`), "ratio", "cpu_ratio" with their "_min" and "_max", and "load".
inline void report(benchmark::State& state, const Side& ours, const Side& anchor, double scale,
                   const std::string& unit) {
    if (ours.wall.empty() || ours.wall.size() != anchor.wall.size()) return;
    std::vector<double> ratio, cpuRatio;
    for (std::size_t i = 0; i < ours.wall.size(); ++i) {
        ratio.push_back(ours.wall[i] / anchor.wall[i]);
        cpuRatio.push_back(anchor.cpu[i] > 0 ? ours.cpu[i] / anchor.cpu[i] : 0);
    }
    state.counters["ours_" + unit] = median(ours.wall) * scale;
    state.counters["ours_cpu_" + unit] = median(ours.cpu) * scale;
    state.counters["anchor_" + unit] = median(anchor.wall) * scale;
    state.counters["anchor_cpu_" + unit] = median(anchor.cpu) * scale;
    state.counters["ratio"] = median(ratio);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.counters["cpu_ratio_min"] = *std::min_element(cpuRatio.begin(), cpuRatio.end());
    state.counters["cpu_ratio_max"] = *std::max_element(cpuRatio.begin(), cpuRatio.end());
    noteLoad(state);
}

}  // namespace benchsupport
