// The category menu of a large board, as a whole process: the real
// halvex-viewer started as a board starts it (a configuration file, a
// DOOR.SYS, the caller's socket as descriptor 3) in a gallery whose
// CATEGORY.DAT holds 100,000 entries, against the same door with 1,000
// entries, in rounds of one start of each back to back.
//
// Each start is timed from fork until the caller has the menu's selection
// arrows (the first screen is whole then) and its peak resident memory is
// read from wait4. Printed: each size's lowest and median time and largest
// peak memory, and the median, lowest and highest ratio of the rounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kArrows = "<\xC4\xC4";

struct Gallery {
    std::string root;
    explicit Gallery(int entries) {
        char pattern[] = "/tmp/halvex-bench-menu-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/node1");
        std::ofstream(root + "/door.cfg", std::ios::binary) << "GAP\r\n" << root << "/node1\r\nHalvex BBS\r\n\r\n0\r\n";
        std::string door_sys;
        const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Dana Whitfield", "Portland, OR",
                               "503-555-0142", "503-555-0142", "", "60", "17", "12/22/26", "2820", "47", "GR"};
        for (const char* l : lines) door_sys += std::string(l) + "\n";
        std::ofstream(root + "/node1/DOOR.SYS", std::ios::binary) << door_sys << std::string(32, '\n');
        // Names and descriptions of the lengths boards use; every third
        // entry is for a higher level than the caller's and is not listed.
        std::ofstream list(root + "/CATEGORY.DAT", std::ios::binary);
        for (int i = 0; i < entries; ++i)
            list << "CAT" << i << ".LST,Category " << i << " of the board's files," << (i % 3 == 2 ? 100 : 0) << "\r\n";
    }
    ~Gallery() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

double NowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Shown {
    bool ok = false;
    double seconds = 0;
    long peak_kb = 0;
};

Shown ShowMenu(const Gallery& gallery) {
    Shown shown;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return shown;
    const double forked = NowSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(gallery.root.c_str()) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        dup2(pair[0], 3);
        for (int fd = 4; fd < 1024; ++fd) close(fd);
        setenv("HALVEX_COM1", "fd:3,raw", 1);
        setenv("HALVEX_CONSOLE", "none", 1);
        setenv("HALVEX_SOUND", "none", 1);
        execl(HALVEX_VIEWER_BIN, "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[0]);
    std::string seen;
    for (int waits = 0; waits < 500 && !shown.ok; ++waits) {
        pollfd p{pair[1], POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[65536];
        ssize_t n = read(pair[1], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(kArrows) != std::string::npos) {
            shown.seconds = NowSeconds() - forked;
            shown.ok = true;
        }
    }
    kill(pid, SIGSTOP);
    rusage usage{};
    kill(pid, SIGKILL);
    wait4(pid, nullptr, 0, &usage);
    close(pair[1]);
    shown.peak_kb = usage.ru_maxrss;
    return shown;
}

void BM_MenuOfHundredThousandAgainstThousand(benchmark::State& state) {
    static Gallery small(1000), large(100000);
    std::vector<double> small_s, large_s, ratios;
    long small_kb = 0, large_kb = 0;
    for (auto _ : state) {
        Shown l = ShowMenu(large);
        Shown s = ShowMenu(small);
        if (!l.ok || !s.ok) {
            state.SkipWithError("the menu never came");
            return;
        }
        state.SetIterationTime(l.seconds);
        large_s.push_back(l.seconds);
        small_s.push_back(s.seconds);
        ratios.push_back(l.seconds / s.seconds);
        large_kb = std::max(large_kb, l.peak_kb);
        small_kb = std::max(small_kb, s.peak_kb);
    }
    std::sort(small_s.begin(), small_s.end());
    std::sort(large_s.begin(), large_s.end());
    std::sort(ratios.begin(), ratios.end());
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    state.counters["large_ms_min"] = large_s.front() * 1e3;
    state.counters["large_ms_median"] = median(large_s) * 1e3;
    state.counters["large_peak_kb"] = static_cast<double>(large_kb);
    state.counters["small_ms_min"] = small_s.front() * 1e3;
    state.counters["small_ms_median"] = median(small_s) * 1e3;
    state.counters["small_peak_kb"] = static_cast<double>(small_kb);
    state.counters["ratio_median"] = median(ratios);
    std::printf("category menu, 100,000 entries against 1,000 in rounds of both: 100,000 %.1f ms lowest, %.1f median, "
                "%ld kB peak; 1,000 %.1f ms lowest, %.1f median, %ld kB peak; ratio %.2f median (%.2f-%.2f)\n",
                large_s.front() * 1e3, median(large_s) * 1e3, large_kb, small_s.front() * 1e3, median(small_s) * 1e3,
                small_kb, median(ratios), ratios.front(), ratios.back());
}
BENCHMARK(BM_MenuOfHundredThousandAgainstThousand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
