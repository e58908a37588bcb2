// Whatever platform call the door makes next that spends host time (a file
// or directory call, a program run, a delay), the bytes it wrote before
// have reached the caller by the time that call returns: nothing of the
// door's output waits on the call, even when the call comes before the
// line's batch would otherwise be due.
#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"
#include "line_fixture.h"
#include "platform/pc.h"
#include "support/by_name.h"

namespace {

using namespace line_test;

// What the caller's descriptor holds right now, without waiting and without
// letting the door run.
std::string ReadableNow(int fd) {
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return got;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// A picture and the gallery it lies in, and a handle the door opened on it
// before it wrote anything.
struct Files {
    test_support::ScratchDir tree;
    std::string picture = tree.Write("art/sunset.ans", "\x1b[31mSunset\r\n");
    uint16_t handle = 0;
};

struct HostCallRow {
    const char* name;
    void (*call)(Files& files);
};

const HostCallRow kHostCalls[] = {
    {"OpenAFile",
     [](Files& f) {
         uint16_t other = 0;
         EXPECT_EQ(pc::DosOpen(f.picture, 0x40, other), 0);
     }},
    {"CreateAFile",
     [](Files& f) {
         uint16_t created = 0;
         EXPECT_EQ(pc::DosCreate(f.tree.Path("new.txt"), 0, created), 0);
     }},
    {"ReadAFile",
     [](Files& f) {
         char buffer[64];
         uint16_t got = 0;
         EXPECT_EQ(pc::DosRead(f.handle, buffer, sizeof buffer, got), 0);
     }},
    {"LockARegion", [](Files& f) { EXPECT_EQ(pc::DosLockRegion(f.handle, 0, 8), 0); }},
    {"CloseAFile", [](Files& f) { EXPECT_EQ(pc::DosClose(f.handle), 0); }},
    {"SearchADirectory",
     [](Files& f) {
         pc::DosSearchRec found;
         EXPECT_EQ(pc::DosFindFirst(f.tree.Path("art/*.ANS"), 0, found), 0);
     }},
    {"ChangeDirectory", [](Files& f) { EXPECT_EQ(pc::DosChDir(f.tree.Path("art")), 0); }},
    {"RunAProgram", [](Files&) { EXPECT_NE(pc::DosExec("/nonexistent/command.com", ""), 0); }},
    {"DelayNoTime", [](Files&) { pc::Delay(0); }},
};

class HostCall : public testing::TestWithParam<HostCallRow> {};

TEST_P(HostCall, FindsWhatTheDoorWroteBeforeItAlreadyWithTheCaller) {
    SocketPairLine line(",raw");
    ASSERT_TRUE(SerialDriver.PortOpen);
    Files files;
    ASSERT_EQ(pc::DosOpen(files.picture, 0x40, files.handle), 0);
    // The door's first bytes start a fresh batch, which would wait for its
    // delay at the next look.
    DoorSends("Reading ANSI file...\r\n");
    GetParam().call(files);
    EXPECT_EQ(ReadableNow(line.sv[1]), "Reading ANSI file...\r\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, HostCall, testing::ValuesIn(kHostCalls), test_support::ByName);

}  // namespace
