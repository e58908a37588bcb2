// The caller's Esc against a big picture on a paced line, with the real
// door: BM_SkipOnPacedLine/RATE starts halvex-viewer as a board starts it
// (fd:3,raw,pace, HALVEX_PAGING=on, HALVEX_PICTURES=whole, DOOR.SYS at RATE
// bps), goes through the menus to a 60 KB picture that never scrolls (frames
// drawn by cursor position, which would take 16 s at 38400 bps), sends Esc
// once 1,000 bytes of the picture have come, and times from the Esc to
//   - reset_ms: the colour reset that closes the skipped picture (the
//     picture has stopped: the lone ESC's 50 ms to tell it from a cursor
//     key, and what the transmitter still held);
//   - prompt_ms: the closing prompt's last byte (its own bytes at the line's
//     rate besides).
// Reports the medians of the rounds; the iteration time is prompt_ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/tall_pictures.h"
#include "bench_support.h"
#include "door_start.h"

namespace {

const std::string kArrows = "\x1b[10;12H\xC4\xC4>";
const std::string kReading = "Reading ANSI file...";
const std::string kPrompt = "Press <any key> to return to Selection Menu";
constexpr std::size_t kPictureBytesBeforeEsc = 1000;

// The board with its gallery in the board's directory, and DOOR.SYS at the
// rate given.
void Gallery(const bench_support::BoardDirectory& board, int rate) {
    std::ofstream(board.root + "/CATEGORY.DAT", std::ios::binary) << "PICS.LST,Pictures,0\r\n";
    std::ofstream(board.root + "/PICS.LST", std::ios::binary) << "BIG.ANS,Big picture,0\r\n";
    std::ofstream(board.root + "/BIG.ANS", std::ios::binary) << test_support::Frames(60'000);
    const std::string path = board.root + "/node1/DOOR.SYS";
    std::string door_sys;
    {
        std::ifstream in(path, std::ios::binary);
        door_sys.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string rate_line = "\n" + std::to_string(rate) + "\n";
    for (std::size_t at = 0; (at = door_sys.find("\n38400\n", at)) != std::string::npos; at += rate_line.size() - 1)
        door_sys.replace(at, 7, rate_line);
    std::ofstream(path, std::ios::binary) << door_sys;
}

struct Caller {
    int fd = -1;
    std::string seen;
    // Reads until `text` has come after byte `from`; false at the deadline.
    bool Until(const std::string& text, std::size_t from = 0, int timeout_ms = 60'000) {
        const double deadline = bench_support::NowSeconds() + timeout_ms / 1000.0;
        while (seen.find(text, from) == std::string::npos) {
            if (bench_support::NowSeconds() > deadline) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Has(std::size_t count) {
        while (seen.size() < count) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    void Send(const std::string& keys) const {
        if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("write");
    }
};

struct Skip {
    bool ok = false;
    double reset_ms = 0, prompt_ms = 0;
};

Skip OneSkip(int rate) {
    Skip skip;
    bench_support::BoardDirectory board;
    Gallery(board, rate);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return skip;
    const pid_t pid = bench_support::ForkForCaller(board, HALVEX_VIEWER_BIN, /*door=*/true, pair[0], "raw,pace",
                                                   {{"HALVEX_PAGING", "on"}, {"HALVEX_PICTURES", "whole"}});
    close(pair[0]);
    Caller caller{pair[1], {}};
    bool ready = caller.Until(kArrows);
    caller.Send("\r");
    ready = ready && caller.Until(kArrows, caller.seen.rfind(kArrows) + 1);
    caller.Send("\r");
    ready = ready && caller.Until(kReading) && caller.Until("\x1b[2J", caller.seen.find(kReading));
    const std::size_t picture_at = caller.seen.find("\x1b[2J", caller.seen.find(kReading)) + 4;
    if (ready && caller.Has(picture_at + kPictureBytesBeforeEsc)) {
        const std::size_t esc_seen = caller.seen.size();
        const double esc_at = bench_support::NowSeconds();
        caller.Send("\x1b");
        if (caller.Until("\x1b[0m", esc_seen)) {
            skip.reset_ms = (bench_support::NowSeconds() - esc_at) * 1000;
            if (caller.Until(kPrompt, esc_seen)) {
                skip.prompt_ms = (bench_support::NowSeconds() - esc_at) * 1000;
                skip.ok = true;
            }
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pair[1]);
    return skip;
}

void BM_SkipOnPacedLine(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    std::vector<double> resets, prompts;
    for (auto _ : state) {
        const Skip skip = OneSkip(rate);
        if (!skip.ok) {
            state.SkipWithError("the skip did not come");
            return;
        }
        resets.push_back(skip.reset_ms);
        prompts.push_back(skip.prompt_ms);
        state.SetIterationTime(skip.prompt_ms / 1000);
    }
    std::sort(resets.begin(), resets.end());
    std::sort(prompts.begin(), prompts.end());
    state.counters["reset_ms"] = bench_support::Quantile(resets, 0.5);
    state.counters["prompt_ms"] = bench_support::Quantile(prompts, 0.5);
}
BENCHMARK(BM_SkipOnPacedLine)->Arg(9600)->Arg(38400)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
