// What the caller has been told while the door reads a picture: the door
// reads a picture of the most it reads, a few hundred host calls long, and
// what it said before, it has said by the time it is caught reading. The
// test back-end pauses the door at each of its host calls, so the moment
// in the middle of the reading is found every time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "viewer/display.h"
#include "viewer/picture_lines.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

// Coloured rows of 70 letters until the picture holds `bytes`, then a last line.
std::string BigPicture(std::size_t bytes) {
    std::string picture;
    for (int row = 0; picture.size() < bytes; ++row)
        picture +=
            "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, static_cast<char>('A' + row % 26)) + "\r\n";
    return picture + "THE LAST LINE\r\n";
}

// This process's read position in the file, or -1 when it is not open.
long ReadPosition(const std::string& file) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path(), link_ec) != file) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long position = -1;
        while (info >> key)
            if (key == "pos:" && info >> position) return position;
    }
    return -1;
}

TEST(ReadingAPicture, TheCallerIsAlreadyToldSo) {
    Scratch dir;
    const std::string picture = BigPicture(kMaxAnsiTextBytes);
    dir.Write("BIG.ANS", picture);
    const std::string path = std::filesystem::canonical(dir.Path("BIG.ANS")).string();
    BootViewer({.remote = true});
    pc::test::SetCallerLineBatched(1, true);  // as the socket of a telnet caller
    bool caught = false;
    std::string sent;
    pc::test::PauseAtHandOver([&] {
        if (caught) return;
        const long position = ReadPosition(path);
        if (position <= 0 || position >= static_cast<long>(picture.size())) return;
        caught = true;
        sent = pc::test::CallerReceived(1);
    });
    pc::test::PushKeys(" ");
    pc::test::Run([] {
        OpenCallerLine();
        ViewAnsiFile("BIG.ANS");
    });
    pc::test::PauseAtHandOver({});
    ASSERT_TRUE(caught) << "the door was never paused in the middle of reading";
    EXPECT_NE(sent.find("Reading ANSI file..."), std::string::npos) << "still held while the picture is read";
}

}  // namespace
