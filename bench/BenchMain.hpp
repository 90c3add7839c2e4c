#pragma once
// The main of every benchmark program: Google Benchmark's options, plus
//   --busy N     keeps N cores busy for the whole run ("half": half the machine's cores), to
//                see how the figures move on a loaded machine;
// and the context names the busy threads (each comparison's "load" counter gives the machine's
// load beside its figures: InterleavedSides.hpp).
//
// The busy threads spin in a child process of their own, so they never count in this
// process's CPU time (which some figures compare) nor in its children's (ImageMagick's, a
// started program's): the child is reaped only at the end of the run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "InterleavedSides.hpp"

namespace benchsupport {

// The spinning child, started before any thread of the benchmark program.
class BusyCores {
public:
    explicit BusyCores(int threads) : threads_(threads) {
        if (threads_ <= 0) return;
        const pid_t parent = ::getpid();
        child_ = ::fork();
        if (child_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
        if (::getppid() != parent) _exit(0);
        std::vector<std::thread> spinners;
        for (int i = 0; i < threads_; ++i)
            spinners.emplace_back([] {
                volatile unsigned long n = 0;
                while (true) n = n + 1;
            });
        for (auto& t : spinners) t.join();
        _exit(0);
    }
    ~BusyCores() {
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    int threads() const { return child_ > 0 ? threads_ : 0; }

private:
    int threads_;
    pid_t child_ = -1;
};

// Takes "--busy N" / "--busy=N" out of the arguments; -1 when it is malformed.
inline int takeBusyOption(int& argc, char** argv) {
    int busy = 0;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (arg == "--busy" && i + 1 < argc) value = argv[++i];
        else if (arg.rfind("--busy=", 0) == 0) value = arg.substr(7);
        else {
            argv[out++] = argv[i];
            continue;
        }
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        if (value == "half") busy = cores / 2;
        else {
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || n < 0 || n > 1024) return -1;
            busy = static_cast<int>(n);
        }
    }
    argc = out;
    argv[argc] = nullptr;
    return busy;
}

// `setup` runs after the options are read, before the benchmarks.
template <class Setup>
int benchmarkMain(int argc, char** argv, Setup&& setup) {
    const int busy = takeBusyOption(argc, argv);
    if (busy < 0) {
        std::fprintf(stderr, "--busy takes a number of threads or \"half\"\n");
        return 1;
    }
    BusyCores spinners(busy);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("busy_threads", std::to_string(spinners.threads()));
    setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport

// In place of BENCHMARK_MAIN(); the declaration at its end takes the semicolon.
#define NORVANTA_BENCHMARK_MAIN()                                                          \
    int main(int argc, char** argv) { return benchsupport::benchmarkMain(argc, argv, [] {}); } \
    int main(int, char**)
