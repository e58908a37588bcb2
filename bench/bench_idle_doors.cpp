// Many idle doors on one machine, as a board with hundreds of telnet nodes
// has them: BM_IdleDoors/N starts N real halvex-viewer processes in one
// gallery, each with its caller on a loopback TCP connection of its own
// (handed over as fd:3, as a board passes it), waits until every caller has
// the first menu, and lets them all wait there for a little over a minute,
// so that every door passes an idle period and a minute of its time on.
// It reports, from /proc/PID/schedstat of every door:
//   cpu_percent_total    the doors' CPU time together, as a share of one core
//                        (target: under 2 % for 200 doors)
//   wakeups_per_s_total  how often the doors were scheduled in, together
//   wakeups_per_s_door   the same per door (target: under 1)
//
// HALVEX_BENCH_VIEWER names another halvex-viewer to start instead of this
// build's (an older build, for a figure before and after).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/loopback.h"
#include "sample_gallery.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A little over a minute: each door's idle period ends at 61 s and its
// minutes on change every 60 s.
constexpr auto kWatchTime = std::chrono::seconds(65);
constexpr auto kMenuDeadline = std::chrono::seconds(60);

struct Schedstat {
    double run_ns = 0;
    double timeslices = 0;
};

// Summed over the process's threads.
Schedstat ReadSchedstat(pid_t pid) {
    Schedstat total;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return total;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        double run = 0, wait = 0, slices = 0;
        if (in >> run >> wait >> slices) {
            total.run_ns += run;
            total.timeslices += slices;
        }
    }
    closedir(dir);
    return total;
}

struct IdleDoor {
    pid_t pid = -1;
    int caller = -1;
    std::string seen;
    bool in_menu = false;
};

IdleDoor StartDoor(const std::string& gallery, const std::string& viewer) {
    IdleDoor door;
    int door_end = -1;
    if (!test_support::LoopbackPair(door_end, door.caller, /*close_on_exec=*/true)) return door;
    door.pid = fork();
    if (door.pid == 0) {
        if (chdir(gallery.c_str()) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        dup2(door_end, 3);
        setenv("HALVEX_COM1", "fd:3,raw", 1);
        setenv("HALVEX_CONSOLE", "none", 1);
        setenv("HALVEX_SOUND", "none", 1);
        setenv("HALVEX_NUMLOCK", "off", 1);
        execl(viewer.c_str(), "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(door_end);
    return door;
}

// Reads every caller's connection until each has seen its first menu.
bool AllReachTheMenu(std::vector<IdleDoor>& doors) {
    const auto give_up = Clock::now() + kMenuDeadline;
    std::size_t waiting = doors.size();
    char buffer[4096];
    while (waiting > 0 && Clock::now() < give_up) {
        std::vector<pollfd> fds;
        std::vector<IdleDoor*> owners;
        for (IdleDoor& d : doors)
            if (!d.in_menu) {
                fds.push_back({d.caller, POLLIN, 0});
                owners.push_back(&d);
            }
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) return false;  // a door that ended is no idle door
            owners[i]->seen.append(buffer, static_cast<std::size_t>(n));
            if (owners[i]->seen.find("Main Category Menu") != std::string::npos) {
                owners[i]->in_menu = true;
                owners[i]->seen.clear();
                --waiting;
            }
        }
    }
    return waiting == 0;
}

void BM_IdleDoors(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const char* other = getenv("HALVEX_BENCH_VIEWER");
    const std::string viewer = other && *other ? other : HALVEX_VIEWER_BIN;
    // One gallery for every door: they only read it.
    const std::string gallery = bench_support::CopySampleGallery("halvex-bench-idle-doors");
    for (auto _ : state) {
        std::vector<IdleDoor> doors;
        for (std::size_t i = 0; i < count; ++i) doors.push_back(StartDoor(gallery, viewer));
        bool ready = AllReachTheMenu(doors);
        if (ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first frames settle
            std::vector<Schedstat> before;
            for (const IdleDoor& d : doors) before.push_back(ReadSchedstat(d.pid));
            const auto start = Clock::now();
            std::this_thread::sleep_for(kWatchTime);
            const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
            double run_ns = 0, slices = 0;
            for (std::size_t i = 0; i < doors.size(); ++i) {
                Schedstat after = ReadSchedstat(doors[i].pid);
                run_ns += after.run_ns - before[i].run_ns;
                slices += after.timeslices - before[i].timeslices;
            }
            state.SetIterationTime(wall_s);
            state.counters["cpu_percent_total"] = 100.0 * run_ns / 1e9 / wall_s;
            state.counters["wakeups_per_s_total"] = slices / wall_s;
            state.counters["wakeups_per_s_door"] = slices / wall_s / static_cast<double>(count);
            state.counters["target_cpu_percent_total"] = 2.0;
        }
        for (IdleDoor& d : doors) {
            if (d.pid > 0) kill(d.pid, SIGKILL);
        }
        for (IdleDoor& d : doors) {
            if (d.pid > 0) waitpid(d.pid, nullptr, 0);
            if (d.caller >= 0) close(d.caller);
        }
        if (!ready) {
            state.SkipWithError("not every door reached its first menu");
            break;
        }
    }
    std::error_code ec;
    fs::remove_all(gallery, ec);
}
BENCHMARK(BM_IdleDoors)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
