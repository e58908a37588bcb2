// Start-up to the first screen: the real halvex-viewer started as a board
// starts it (a configuration file, a DOOR.SYS, the caller's line a socket
// handed over as descriptor 3), until the caller receives the viewer's
// title. The figure is the door process's own CPU time (user + system, from
// wait4) for that stretch, exec and dynamic linking included; the door is
// ended with SIGTERM as soon as the title has arrived.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>


namespace {

const std::string kTitle = "Halvex Online ANSI Viewer v3.3";

struct Scratch {
    std::string root;
    Scratch() {
        char pattern[] = "/tmp/halvex-bench-startup-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/node1");
        std::ofstream(root + "/door.cfg", std::ios::binary) << "GAP\r\n" << root << "/node1\r\nHalvex BBS\r\n\r\n0\r\n";
        std::string door_sys;
        const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Dana Whitfield", "Portland, OR",
                               "503-555-0142", "503-555-0142", "", "60", "17", "12/22/26", "2820", "47", "GR"};
        for (const char* l : lines) door_sys += std::string(l) + "\n";
        for (int i = 0; i < 32; ++i) door_sys += "\n";
        std::ofstream(root + "/node1/DOOR.SYS", std::ios::binary) << door_sys;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// One start: CPU seconds of the door up to the title, or a negative value
// when the title never came.
double StartOnce(const Scratch& scratch) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(scratch.root.c_str()) != 0) _exit(126);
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
    bool titled = false;
    for (int waits = 0; waits < 500 && !titled; ++waits) {
        pollfd p{pair[1], POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t n = read(pair[1], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        titled = seen.find(kTitle) != std::string::npos;
    }
    // SIGSTOP first so the CPU time counted is that of the way to the title,
    // not of the shut-down.
    kill(pid, SIGSTOP);
    rusage usage{};
    int status = 0;
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    close(pair[1]);
    if (!titled) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_StartupToFirstScreenCpu(benchmark::State& state) {
    Scratch scratch;
    double worst = 0, total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        double cpu = StartOnce(scratch);
        if (cpu < 0) {
            state.SkipWithError("the door never showed its title");
            break;
        }
        state.SetIterationTime(cpu);
        total += cpu;
        worst = std::max(worst, cpu);
        ++runs;
    }
    if (runs > 0) {
        state.counters["cpu_ms_mean"] = total / static_cast<double>(runs) * 1e3;
        state.counters["cpu_ms_worst"] = worst * 1e3;
    }
}
BENCHMARK(BM_StartupToFirstScreenCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
