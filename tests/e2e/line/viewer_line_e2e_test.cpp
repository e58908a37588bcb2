// The real halvex-viewer on the line kinds and options a sysop sets in the
// wrapper: a telnet caller with a UTF-8 terminal on a handed-over socket,
// the door listening for its caller itself, and `hangup` ending the door in
// the middle of a tune as soon as the caller goes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <map>
#include <string>

#include "e2e/viewer/door_process.h"
#include "support/door_launch.h"
#include "support/wait.h"

namespace {

using e2e::Board;
using e2e::NowMs;

const std::string kOffer("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);

void Gallery(const Board& b) {
    b.WriteLines("CATEGORY.DAT", {"PICS.LST,Pictures,0"});
    b.WriteLines("pics.lst", {"ART\\BOX.ANS,A box,0", "ART\\LONG.ANS,A long tune,0"});
    b.Write("art/box.ans", "\xC9\xCD\xBB\r\n\xC8\xCD\xBC\r\n");
    // Eight whole notes at tempo 120: 16 seconds of music.
    b.Write("art/long.ans", "Tune\r\n\x1b[MT120L1CCCCCCCC\x0e\r\n");
    b.WriteDoorSys(10, /*ansi=*/true);
}

// The door started by the test; the caller's end is `caller` once connected.
// The caller's end is read only when the test reads it (a caller who stops
// reading takes nothing).
class RealDoor {
public:
    RealDoor(const Board& board, const std::string& line, int handed_over,
             const std::map<std::string, std::string>& env = {})
        : process_(Launch(board, line, handed_over, env)) {}
    ~RealDoor() {
        if (caller >= 0) close(caller);
    }
    // Reads until the text has come (or the deadline); everything read.
    std::string ReadThrough(const std::string& text, uint64_t timeout_ms = 5000) {
        uint64_t deadline = NowMs() + timeout_ms;
        while (got_.find(text) == std::string::npos && NowMs() < deadline) {
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[65536];
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n <= 0) break;
            got_.append(buffer, static_cast<std::size_t>(n));
        }
        return got_;
    }
    void Send(const std::string& bytes) {
        if (write(caller, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
    }
    void Signal(int signal_number) const { process_.Signal(signal_number); }
    int Wait(int timeout_ms) { return process_.Wait(timeout_ms); }
    int caller = -1;

private:
    static test_support::DoorLaunch Launch(const Board& board, const std::string& line, int handed_over,
                                           const std::map<std::string, std::string>& env) {
        test_support::DoorLaunch launch;
        launch.cwd = board.Gallery();
        launch.args = {"door.cfg"};
        launch.env = env;
        launch.env["HALVEX_COM1"] = line;
        if (handed_over >= 0) launch.handed = {{handed_over, 3}};
        return launch;
    }

    test_support::DoorProcess process_;
    std::string got_;
};

// Whether every byte of 80h and above belongs to a well-formed UTF-8
// character; and how many such characters there are.
bool WellFormedUtf8(const std::string& s, int& characters) {
    characters = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<uint8_t>(s[i]);
        std::size_t length = b < 0x80                 ? 1
                             : b >= 0xC2 && b <= 0xDF ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF4 ? 4
                                                      : 0;
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        if (length > 1) ++characters;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

TEST(ViewerOnTheLine, ATelnetCallerWithAUtf8TerminalGetsTheOfferThenUnicodeAndCrNulIsEnter) {
    Board board;
    Gallery(board);
    int door_end = -1, caller = -1;
    ASSERT_TRUE(e2e::LoopbackPair(door_end, caller));
    RealDoor door(board, "fd:3,telnet,utf8", door_end);
    close(door_end);
    door.caller = caller;
    std::string menu = door.ReadThrough("Pictures");
    ASSERT_EQ(menu.substr(0, kOffer.size()), kOffer);
    int characters = 0;
    EXPECT_TRUE(WellFormedUtf8(menu.substr(kOffer.size()), characters));
    door.Send(std::string("\r\0", 2));  // Enter as a telnet client sends it
    std::string files = door.ReadThrough("A long tune");
    ASSERT_NE(files.find("A box"), std::string::npos);
    door.Send(std::string("\r\0", 2));
    // The box's frame: CP437 C9h CDh BBh as the caller's terminal wants them.
    std::string shown = door.ReadThrough("\xE2\x95\x9D");
    EXPECT_NE(shown.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"), std::string::npos);
    EXPECT_TRUE(WellFormedUtf8(shown.substr(kOffer.size()), characters));
    EXPECT_GT(characters, 0);
}

// A loopback port that was free a moment ago; another program may take it
// before the door listens, so the test tries again with a new one then.
sockaddr_in LoopbackPortFreeJustNow() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    close(probe);
    return a;
}

TEST(ViewerOnTheLine, ListensForItsCallerItself) {
    Board board;
    Gallery(board);
    for (int attempt = 0; attempt < 5; ++attempt) {
        sockaddr_in a = LoopbackPortFreeJustNow();
        // With hangup, as the guide recommends for a door whose board waits for
        // it: a caller who leaves during a key wait ends the door at once.
        RealDoor door(board, "listen:127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ",hangup", -1);
        uint64_t deadline = NowMs() + 20000;
        bool door_gone = false;
        while (door.caller < 0 && NowMs() < deadline && !door_gone) {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                door.caller = s;
            } else {
                close(s);
                door_gone = door.Wait(5) >= 0;  // it could not listen there: the port was taken meanwhile
            }
        }
        if (door_gone) continue;
        ASSERT_GE(door.caller, 0);
        std::string menu = door.ReadThrough("Pictures");
        EXPECT_EQ(menu.substr(0, kOffer.size()), kOffer) << "telnet is on for a listening line";
        EXPECT_NE(menu.find("Pictures"), std::string::npos);
        close(door.caller);
        door.caller = -1;
        EXPECT_EQ(door.Wait(10000), 0);
        return;
    }
    FAIL() << "every port tried was taken before the door could listen on it";
}

// The tune would hold the door some 16 seconds; the bound below is far from
// that and far from what a loaded machine takes to notice the hangup.
TEST(ViewerOnTheLine, HangupEndsTheDoorInTheMiddleOfATuneAtOnce) {
    Board board;
    Gallery(board);
    int door_end = -1, caller = -1;
    ASSERT_TRUE(e2e::LoopbackPair(door_end, caller));
    RealDoor door(board, "fd:3,raw,hangup", door_end, {{"HALVEX_NUMLOCK", "on"}});
    close(door_end);
    door.caller = caller;
    door.ReadThrough("Pictures");
    door.Send("\r");
    door.ReadThrough("A long tune");
    door.Send("2\r");
    // After the line before it, the door plays the tune locally for 16
    // seconds without looking at the caller.
    std::string shown = door.ReadThrough("Tune");
    ASSERT_NE(shown.find("Tune"), std::string::npos);
    close(door.caller);
    door.caller = -1;
    uint64_t closed_at = NowMs();
    EXPECT_EQ(door.Wait(10000), 0);
    EXPECT_LT(NowMs() - closed_at, 5000u);
}

// A picture far larger than the socket holds, with a last line of its own.
void BigPictureGallery(const Board& b, std::size_t bytes = 2'000'000) {
    b.WriteLines("CATEGORY.DAT", {"PICS.LST,Pictures,0"});
    b.WriteLines("pics.lst", {"ART\\BIG.ANS,A big one,0"});
    std::string picture;
    for (int row = 0; picture.size() < bytes; ++row)
        picture +=
            "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, static_cast<char>('A' + row % 26)) + "\r\n";
    b.Write("art/big.ans", picture + "THE LAST LINE\r\n");
    b.WriteDoorSys(10, /*ansi=*/true);
}

// The caller picks the big picture, then reads no more.
void ShowTheBigPictureToACallerWhoStopsReading(RealDoor& door) {
    door.ReadThrough("Pictures");
    door.Send("\r");
    door.ReadThrough("A big one");
    door.Send("\r");
    door.ReadThrough("Reading ANSI file...");
}

// Everything still on its way to the caller, read to the end.
std::string ReadToTheEnd(int caller) {
    std::string rest;
    while (test_support::ReadAvailable(caller, rest, 1000)) {
    }
    return rest;
}

// With HALVEX_TIMESCALE the idle limit passes in seconds; each byte's own
// budget would still hold the door for hours.
TEST(ViewerOnTheLine, ACallerWhoTakesNothingForTheIdleLimitIsGoneAndGetsNothingMore) {
    Board board;
    BigPictureGallery(board);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RealDoor door(board, "fd:3,raw", sv[0], {{"HALVEX_TIMESCALE", "60"}});
    close(sv[0]);
    door.caller = sv[1];
    ShowTheBigPictureToACallerWhoStopsReading(door);
    EXPECT_EQ(door.Wait(30000), 0);
    std::string rest = ReadToTheEnd(door.caller);
    EXPECT_EQ(rest.find("THE LAST LINE"), std::string::npos);
    EXPECT_EQ(rest.find("Press <any key>"), std::string::npos);
}

TEST(ViewerOnTheLine, SigtermEndsTheDoorPromptlyWhileTheCallerTakesNothing) {
    Board board;
    BigPictureGallery(board);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RealDoor door(board, "fd:3,raw", sv[0]);
    close(sv[0]);
    door.caller = sv[1];
    ShowTheBigPictureToACallerWhoStopsReading(door);
    // The socket full and no longer filling: the door's bytes wait for the
    // caller, its own batch full too.
    int queued = 0, before = -1;
    ASSERT_TRUE(test_support::WaitFor([&] {
        before = queued;
        return ioctl(door.caller, FIONREAD, &queued) == 0 && queued > 100'000 && queued == before;
    }));
    uint64_t signalled_at = NowMs();
    door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(10000), 0);
    // Far below the twelve seconds the exit procedure's colour reset once
    // waited on the dead line, and well above the half second it now gets.
    EXPECT_LT(NowMs() - signalled_at, 3000u);
}

}  // namespace
