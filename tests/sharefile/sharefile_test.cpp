// Share-aware text files: line reading through the driver entries, opens
// that wait out sharing conflicts, whole-file locks, append; FileExists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "sharefile/fileexists.h"
#include "sharefile/sharetext.h"
#include "support/door_test.h"
#include "support/scratch_dir.h"
#include "viewer/door_state.h"

namespace {

using test_support::ScratchDir;

// Reads the file as the ANSI display does: a line, then the end test.
std::vector<std::string> ReadAll(TextFileRecord& file) {
    // The end test comes after the read, so an empty file yields one empty line rather than none.
    // The cap of 1000 lines ends the loop if the end of the file is never reported.
    std::vector<std::string> lines;
    do {
        lines.push_back(TextReadLine(file).str());
    } while (!TextEof(file) && lines.size() < 1000);
    return lines;
}

struct LinesCase {
    const char* label;
    std::string bytes;
    std::vector<std::string> expect;
};

TEST(ShareText, LineReadingRules) {
    const std::string long_line(300, 'L');
    // The reader has to remember the CR over a buffer refill and still drop the LF. Otherwise the
    // second line would be "\nb" instead of "b".
    std::string across_buffers = std::string(127, 'a') + "\r\n" + "b\r\n";  // CR at 127, LF at 128
    // Lines end at CR, and an LF is swallowed only right after one. A line holds 255 characters at
    // most, and the rest up to the next CR is thrown away: 300 L's give 255, then "next". Text
    // with LF only has no CR at all, so 200 x's, the LF and 54 y's make up the 255, and everything
    // after them is lost.
    const LinesCase cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"lone CR", "one\rtwo", {"one", "two"}},
        {"LF is a character", "one\ntwo\n", {"one\ntwo\n"}},
        {"Ctrl-Z ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
        {"empty file", "", {""}},
        {"long line cut", long_line + "\r\nnext\r\n", {std::string(255, 'L'), "next"}},
        {"LF-only text cut",
         std::string(200, 'x') + "\n" + std::string(200, 'y') + "\n",
         {std::string(200, 'x') + "\n" + std::string(54, 'y')}},
        {"byte 255 kept", "\xFF\xFE\r\n", {"\xFF\xFE"}},
        {"CR LF across the 128-byte buffer", across_buffers, {std::string(127, 'a'), "b"}},
    };
    // Each row gets its own directory and a freshly booted door, so no open handle or lock carries
    // over from the row before.
    for (const LinesCase& c : cases) {
        ScratchDir tree;
        tree.Write("ART.ANS", c.bytes);
        test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
        TextFileRecord file;
        // Access 0 is read only and 0x40 is deny none. The name is in lower case while the file on
        // disk is in upper case, so the lookup has to ignore case.
        ASSERT_TRUE(OpenSharedText(file, "D:\\art.ans", 0, 0x40)) << c.label;
        ASSERT_EQ(LockWholeFile(file), 0) << c.label;
        EXPECT_EQ(ReadAll(file), c.expect) << c.label;
        UnlockWholeFile(file);
        EXPECT_EQ(TextClose(file), 0) << c.label;
    }
}

// The record's driver is what reads the file, one buffer of 128 bytes a
// call, however the lines fall.
TEST(ShareText, LinesAreReadThroughTheDriverInCallsOfTheBuffersSize) {
    std::string bytes;
    for (int i = 0; bytes.size() < 1000; ++i)
        bytes += std::string(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26)) + "\r\n";
    // The loop can overshoot, so the text is trimmed to exactly 1000 bytes: seven full buffers
    // make 896, which leaves 104 for the last call.
    bytes.resize(1000);
    ScratchDir tree;
    tree.Write("ART.ANS", bytes);
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    TextFileRecord file;
    ASSERT_TRUE(OpenSharedText(file, "D:\\art.ans", 0, 0x40));
    // Static, so that the lambda below can reach it without a capture; it is cleared because a
    // static keeps its contents if the test is repeated in one process.
    static std::vector<uint16_t> got;
    got.clear();
    // The wrapper replaces the read entry after the open and passes each call on to
    // SharedTextRead, so reading works as before while the fill of each buffer is noted. The noted
    // sizes add up to the whole file, which shows that the open itself read nothing.
    file.InOutEntry = [](TextFileRecord& f) -> uint16_t {
        const uint16_t rc = SharedTextRead(f);
        if (f.BufEnd != 0) got.push_back(f.BufEnd);  // the end of the data may be asked again
        return rc;
    };
    ReadAll(file);
    EXPECT_EQ(got, (std::vector<uint16_t>{128, 128, 128, 128, 128, 128, 128, 104}));
    TextClose(file);
}

TEST(ShareText, EmptyFileIsAtEndAtOnce) {
    ScratchDir tree;
    tree.Write("E.ANS", "");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    TextFileRecord file;
    ASSERT_TRUE(OpenSharedText(file, "D:\\E.ANS", 0, 0x40));
    EXPECT_TRUE(TextEof(file));
    // Reading at the end of the file gives an empty line.
    EXPECT_EQ(TextReadLine(file).size(), 0u);
    TextClose(file);
}

TEST(ShareText, MissingFileFailsAtOnce) {
    ScratchDir tree;
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    TextFileRecord file;
    uint64_t before = pc::PcMillis();
    EXPECT_FALSE(OpenSharedText(file, "D:\\NONE.ANS", 0, 0x40));
    // A single retry would cost 1000 ms, so staying below that proves that a missing file is not
    // retried as a sharing conflict is.
    EXPECT_LT(pc::PcMillis() - before, 1000u);
    EXPECT_EQ(file.State, TextFileState::Closed);
}

TEST(ShareText, OpenWaitsOutAConflictForAboutAMinuteThenFails) {
    ScratchDir tree;
    tree.Write("ART.ANS", "x\r\n");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    uint16_t holder = 0;
    ASSERT_EQ(pc::DosOpen("D:\\ART.ANS", 0x12, holder), 0);  // read/write, deny all
    TextFileRecord file;
    uint64_t before = pc::PcMillis();
    EXPECT_FALSE(OpenSharedText(file, "D:\\ART.ANS", 0, 0x40));
    uint64_t waited = pc::PcMillis() - before;
    EXPECT_GE(waited, 60'000u);  // 60 attempts, each failure followed by 1000 ms
    // The upper bound rules out a 61st wait.
    EXPECT_LT(waited, 61'000u);
    pc::DosClose(holder);
    // The same record opens once the holder is gone, so a failed open leaves it fit for another
    // try.
    EXPECT_TRUE(OpenSharedText(file, "D:\\ART.ANS", 0, 0x40));
    TextClose(file);
}

TEST(ShareText, WithoutShareOneOpenAndLocksGrantedUnasked) {
    ScratchDir tree;
    tree.Write("ART.ANS", "x\r\n");
    test_support::BootDoor({.drive_d = tree.root(), .share = "off"});
    EXPECT_FALSE(ShareInstalled());
    uint16_t holder = 0;
    ASSERT_EQ(pc::DosOpen("D:\\ART.ANS", 0x12, holder), 0);  // deny all means nothing without SHARE
    TextFileRecord file;
    uint64_t before = pc::PcMillis();
    ASSERT_TRUE(OpenSharedText(file, "D:\\ART.ANS", 0, 0x40));
    // Without SHARE the lock call still answers 0, so callers need no separate path for that case.
    EXPECT_EQ(LockWholeFile(file), 0);
    EXPECT_LT(pc::PcMillis() - before, 1000u);
    EXPECT_EQ(ReadAll(file), std::vector<std::string>{"x"});
    TextClose(file);
    // Without SHARE nothing waits: a missing file is one attempt.
    before = pc::PcMillis();
    EXPECT_FALSE(OpenSharedText(file, "D:\\NONE.ANS", 0, 0x40));
    EXPECT_LT(pc::PcMillis() - before, 1000u);
}

TEST(ShareText, LockHeldElsewhereGives33AfterAboutAMinute) {
    ScratchDir tree;
    tree.Write("ART.ANS", "line\r\n");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    uint16_t other = 0;
    // Both handles open with deny none, so the opens do not conflict and only the lock below can
    // keep the other one out.
    ASSERT_EQ(pc::DosOpen("D:\\ART.ANS", 0x40, other), 0);
    // The region reaches far past the six bytes of the file, so it overlaps any range
    // LockWholeFile may ask for from the start.
    ASSERT_EQ(pc::DosLockRegion(other, 0, 999'999'999), 0);
    TextFileRecord file;
    ASSERT_TRUE(OpenSharedText(file, "D:\\ART.ANS", 0, 0x40));
    uint64_t before = pc::PcMillis();
    // 33 is the DOS error for a lock violation.
    EXPECT_EQ(LockWholeFile(file), 33);
    EXPECT_GE(pc::PcMillis() - before, 60'000u);
    EXPECT_LT(pc::PcMillis() - before, 61'000u);
    // DOS releases a region only when offset and length match those it was locked with.
    pc::DosUnlockRegion(other, 0, 999'999'999);
    EXPECT_EQ(LockWholeFile(file), 0);
    // Now the other handle is the one kept out, and this one still reads.
    EXPECT_EQ(pc::DosLockRegion(other, 0, 1), 33);
    EXPECT_EQ(ReadAll(file), std::vector<std::string>{"line"});
    UnlockWholeFile(file);
    // The request refused above is now granted, so UnlockWholeFile really released the region.
    EXPECT_EQ(pc::DosLockRegion(other, 0, 1), 0);
    TextClose(file);
    pc::DosClose(other);
}

TEST(ShareText, AccessAndSharingMayComeInEitherOrder) {
    ScratchDir tree;
    tree.Write("ART.ANS", "x\r\n");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    uint16_t writer = 0;
    ASSERT_EQ(pc::DosOpen("D:\\ART.ANS", 0x41, writer), 0);  // a writer, deny none
    // The two values are combined into one mode, so 0x40 with 0 and 0 with 0x40 both store 0x40.
    // Deny none matters here: the writer is already open, and a mode that denied writing would be
    // refused.
    for (auto [access, sharing] : {std::pair<uint16_t, uint16_t>{0x40, 0}, {0, 0x40}}) {
        TextFileRecord file;
        EXPECT_TRUE(OpenSharedText(file, "D:\\ART.ANS", access, sharing));
        EXPECT_EQ(ShareText.ShareOpenMode, 0x40);
        TextClose(file);
    }
    pc::DosClose(writer);
}

TEST(ShareText, LongNamesAreNeverCut) {
    ScratchDir tree;
    std::string dir = "very-long-directory-name-for-the-art-of-one-category/and-another-level";
    tree.Write(dir + "/PICTURE.ANS", "pic\r\n");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    String255 name("D:\\" + dir + "\\picture.ans");
    // The name is 85 characters long. The assertion keeps the test meaningful if the directory is
    // ever shortened to where a 79-character limit would no longer cut it.
    ASSERT_GT(name.size(), 79u);
    TextFileRecord file;
    ASSERT_TRUE(OpenSharedText(file, name, 0, 0x40));
    EXPECT_EQ(ReadAll(file), std::vector<std::string>{"pic"});
    TextClose(file);
}

TEST(ShareText, AppendCutsAtCtrlZAndRewriteCreates) {
    ScratchDir tree;
    tree.Write("LOG.TXT", "abc\x1A\x1A\x1A");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    TextFileRecord file;
    AssignSharedText(file, "D:\\LOG.TXT");
    // Read/write with deny none: appending has to read the end of the file to find the Ctrl-Z
    // before it can write.
    ShareText.ShareOpenMode = 0x42;
    // The state set before the call tells the open entry what to do. InOut asks for an append, and
    // the entry changes it to Output once the file is ready for writing.
    file.State = TextFileState::InOut;
    ASSERT_EQ(file.OpenEntry(file), 0);
    EXPECT_EQ(file.State, TextFileState::Output);
    // The text goes straight into the buffer, and BufPos says how many bytes are waiting;
    // TextClose writes them out. They land on the first Ctrl-Z, so "abc" and these five bytes make
    // up the eight-byte file.
    std::memcpy(file.Buffer, "def\r\n", 5);
    file.BufPos = 5;
    EXPECT_EQ(TextClose(file), 0);
    EXPECT_EQ(tree.Read("LOG.TXT"), "abcdef\r\n");

    AssignSharedText(file, "D:\\NEW.TXT");
    // Output asks for a new file, where InOut above asked for an append. The result is exactly
    // "hi", so closing adds neither a line end nor a Ctrl-Z.
    file.State = TextFileState::Output;
    ASSERT_EQ(file.OpenEntry(file), 0);
    std::memcpy(file.Buffer, "hi", 2);
    file.BufPos = 2;
    EXPECT_EQ(TextClose(file), 0);
    EXPECT_EQ(tree.Read("NEW.TXT"), "hi");
}

TEST(FileExistsTest, WhatCountsAsAFileToRead) {
    ScratchDir tree;
    tree.Write("ART/CAT.ANS", "c");
    tree.Write("ART/RO.ANS", "r");
    chmod(tree.Path("ART/RO.ANS").c_str(), 0444);
    tree.Mkdir("ART/SUB");
    test_support::BootDoor({.drive_d = tree.root(), .share = "on"});
    // A recognisable value, checked again below, to show that FileExists does not leave its own
    // mode behind.
    ShareText.ShareOpenMode = 0x22;
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists("D:\\ART\\SUB"));
    EXPECT_FALSE(FileExists("D:\\ART\\NONE.ANS"));
    // A wildcard is no file name, even though two files here would match it.
    EXPECT_FALSE(FileExists("D:\\ART\\*.ANS"));
    EXPECT_TRUE(FileExists("d:\\art\\cat.ans"));
    EXPECT_TRUE(FileExists("D:\\ART\\RO.ANS"));
    // Asking again must give the same answer, so the first call may leave nothing behind that
    // changes it.
    EXPECT_TRUE(FileExists("D:\\ART\\RO.ANS"));
    EXPECT_EQ(ShareText.ShareOpenMode, 0x22);  // the share layer's open mode is left alone

    uint16_t holder = 0;
    ASSERT_EQ(pc::DosOpen("D:\\ART\\CAT.ANS", 0x10, holder), 0);  // deny all
    // The file is there but cannot be opened, so the answer means "can be read now" rather than
    // "has a directory entry".
    EXPECT_FALSE(FileExists("D:\\ART\\CAT.ANS"));
    pc::DosClose(holder);
    // The holder has write access itself, so the check must also put up with a writer that is
    // already open.
    ASSERT_EQ(pc::DosOpen("D:\\ART\\CAT.ANS", 0x22, holder), 0);  // deny write only
    EXPECT_TRUE(FileExists("D:\\ART\\CAT.ANS"));
    pc::DosClose(holder);
}

}  // namespace
