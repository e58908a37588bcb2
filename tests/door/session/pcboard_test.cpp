// PCBOARD.SYS with USERS: the binary fields, the record number, and the
// errors that leave the session untouched.
#include <gtest/gtest.h>

#include "door/session/dropfiles.h"
#include "door/session/harness.h"
#include "support/scratch_dir.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

using test_support::ScratchDir;

// Cuts or pads to exactly `width`, so "abc" in 5 becomes "abc" and two blanks. The replace() calls
// depend on this: a text of another length would shift every field after it.
std::string Field(const std::string& text, std::size_t width) {
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    return f;
}

// Low byte first: 2 is stored as 02 00 and -1 as FF FF. `at` counts from 0, and the record must
// reach at least to at + 1.
void PutInt16(std::string& record, std::size_t at, int16_t value) {
    record[at] = static_cast<char>(value & 0xFF);
    record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The defaults make a call that is accepted with record 1 of kThreeUsers, so a test sets only what
// it is about.
struct Call {
    char graphics = 'Y';
    std::string speed = "38400";
    int16_t record = 1;
    std::string name = "ELLEN PARK";
    int16_t minutes = 52;
    char port = '1';
};

std::string PcboardSys(const Call& c) {
    std::string r(128, ' ');
    r.replace(0, 11, "-1 0 0-1 -1");
    r[11] = c.graphics;
    // Stays 38400 whatever the test asks for. The speed under test goes to offset 18, so a reader
    // that took the rate from here would fail the 9600 row.
    r.replace(13, 5, "38400");
    r.replace(18, 5, Field(c.speed, 5));
    PutInt16(r, 23, c.record);
    r.replace(25, 15, Field("ELLEN", 15));
    // The number of the caller's record in USERS, counted from 1. It is the one link between the
    // two files.
    r.replace(84, 25, Field(c.name, 25));
    PutInt16(r, 109, c.minutes);
    r[125] = c.port;
    return r;
}

std::string UsersRecord(const std::string& city, const std::string& phone, uint8_t security) {
    std::string r(400, '\0');
    r.replace(0, 25, Field("SOMEONE", 25));
    r.replace(25, 24, Field(city, 24));
    r.replace(61, 13, Field(phone, 13));
    // One unsigned byte: 200 is stored as C8 and must come back as 200, not -56.
    r[107] = static_cast<char>(security);
    return r;
}

// Each record has its own city, phone and security, so a reader that is off by one record is
// caught by its values. The blanks around "Second Town" test the trimming.
const std::string kThreeUsers = UsersRecord("First Town", "111-1111", 10) +
                                UsersRecord("  Second Town ", "222-2222", 200) +
                                UsersRecord("Third Town", "333-3333", 30);

// A null pointer leaves that file out. The directory is made in any case, so the messages are
// about the files.
SetupOutcome RunPcboard(const std::string* pcboard, const std::string* users) {
    ScratchDir tree;
    tree.Mkdir("PCB");
    if (pcboard) tree.Write("PCB/PCBOARD.SYS", *pcboard);
    if (users) tree.Write("PCB/USERS", *users);
    return RunSetup({}, {{"HALVEX_DRIVE_D", tree.root()}}, [] {
        DoorSession.DropPath = "d:\\pcb\\";
        ReadPcboard();
    });
}

TEST(Pcboard, FieldsFromBothRecords) {
    Call call;
    call.record = 2;
    call.name = "  Ellen  Park";
    std::string sys = PcboardSys(call);
    SetupOutcome out = RunPcboard(&sys, &kThreeUsers);
    ASSERT_TRUE(out.returned) << out.messages;
    EXPECT_EQ(DoorSession.UserName, "Ellen  Park");  // padding gone, inner blanks kept
    EXPECT_EQ(DoorSession.UserCity, "Second Town");
    EXPECT_EQ(DoorSession.UserPhone, "222-2222");
    EXPECT_EQ(DoorSession.SecurityLevel, 200);  // a byte: never negative
    EXPECT_EQ(DoorSession.MinutesLeft, 52);
    EXPECT_EQ(DoorSession.BaudRate, 38400);
    EXPECT_EQ(DoorSession.ComPort, 1);
    EXPECT_EQ(DoorSession.AnsiEnabled, 1);
}

TEST(Pcboard, SpeedPortAndGraphicsFields) {
    struct Case {
        std::string speed;
        char port;
        char graphics;
        int32_t baud;
        int16_t com;
        uint8_t ansi;
    };
    // Text that is no number, "Local" or "14.4K", gives rate 0 without an error, and a blank on
    // either side of the digits does no harm. The port is the character less '0', so a blank gives
    // 32 - 48 = -16. Graphics must be a capital 'Y'.
    const Case cases[] = {
        {"Local", '0', 'Y', 0, 0, 1}, {"9600 ", '2', 'N', 9600, 2, 0},    {" 2400", '1', '7', 2400, 1, 0},
        {"14.4K", '1', 'y', 0, 1, 0}, {"38400", ' ', 'Y', 38400, -16, 1},  // a blank port: negative, so no port opens
    };
    for (const Case& c : cases) {
        Call call;
        call.speed = c.speed;
        call.port = c.port;
        call.graphics = c.graphics;
        std::string sys = PcboardSys(call);
        SetupOutcome out = RunPcboard(&sys, &kThreeUsers);
        EXPECT_TRUE(out.returned) << c.speed;
        EXPECT_EQ(DoorSession.BaudRate, c.baud) << c.speed;
        EXPECT_EQ(DoorSession.ComPort, c.com) << c.speed;
        EXPECT_EQ(DoorSession.AnsiEnabled, c.ansi) << c.speed;
    }
}

TEST(Pcboard, RecordNumberRange) {
    struct Case {
        int16_t record;
        bool ok;
        const char* city;
    };
    // Record n starts at (n - 1) * 400, so 3 begins at byte 800 and is the last one; 4 would begin
    // at 1200, the end of the file. Zero and negative numbers get the same read error.
    const Case cases[] = {{1, true, "First Town"}, {3, true, "Third Town"}, {4, false, ""},
                          {0, false, ""},          {-1, false, ""},         {32767, false, ""}};
    for (const Case& c : cases) {
        Call call;
        call.record = c.record;
        std::string sys = PcboardSys(call);
        SetupOutcome out = RunPcboard(&sys, &kThreeUsers);
        EXPECT_EQ(out.returned, c.ok) << c.record;
        if (c.ok) {
            EXPECT_EQ(DoorSession.UserCity, c.city) << c.record;
        } else {
            EXPECT_EQ(out.messages, Line(kSquare + " ERROR reading from file: D:\\PCB\\USERS!")) << c.record;
            // Nothing of the session was stored.
            EXPECT_EQ(DoorSession.UserName, "") << c.record;
            // 60 is the starting value, not the 52 of the call. PCBOARD.SYS had been read by then,
            // so nothing may be stored until the USERS record is in as well. The check also needs
            // the boot to clear what the accepted rows left.
            EXPECT_EQ(DoorSession.MinutesLeft, 60) << c.record;
            EXPECT_EQ(DoorSession.ComPort, 0) << c.record;
        }
    }
}

TEST(Pcboard, Messages) {
    std::string sys = PcboardSys(Call{});
    // One byte short of 128, and below one short of 400: a record that is nearly whole is still a
    // read error.
    std::string short_sys = sys.substr(0, 127);
    std::string short_users = kThreeUsers.substr(0, 399);
    EXPECT_EQ(RunPcboard(nullptr, &kThreeUsers).messages, Line(kSquare + " ERROR: D:\\PCB\\PCBOARD.SYS not found!"));
    EXPECT_EQ(RunPcboard(&sys, nullptr).messages, Line(kSquare + " ERROR: D:\\PCB\\USERS not found!"));
    // With both files gone PCBOARD.SYS is named, as it is looked for first.
    EXPECT_EQ(RunPcboard(nullptr, nullptr).messages, Line(kSquare + " ERROR: D:\\PCB\\PCBOARD.SYS not found!"));
    EXPECT_EQ(RunPcboard(&short_sys, &kThreeUsers).messages,
              Line(kSquare + " ERROR reading from file: D:\\PCB\\PCBOARD.SYS!"));
    EXPECT_EQ(RunPcboard(&sys, &short_users).messages, Line(kSquare + " ERROR reading from file: D:\\PCB\\USERS!"));
    SetupOutcome out = RunPcboard(&short_sys, &kThreeUsers);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.beeps, 2);
}

TEST(Pcboard, BoardHoldingUsersOpenMakesAnOpenError) {
    // The board (another process of this door's kind) has USERS open and
    // denies writing: the read/write open of the reader fails.
    ScratchDir tree;
    std::string sys = PcboardSys(Call{});
    tree.Write("PCB/PCBOARD.SYS", sys);
    tree.Write("PCB/USERS", kThreeUsers);
    // Booted directly so that USERS can be opened between the boot and the reader's run.
    test_support::BootDoor({.drive_d = tree.root()});
    uint16_t holder = 0;
    ASSERT_EQ(pc::DosOpen("D:\\PCB\\USERS", 0x20, holder), 0);  // read, deny write
    DoorSession.DropPath = "D:\\PCB\\";
    EXPECT_EQ(pc::test::Run(ReadPcboard), 0);
    EXPECT_EQ(pc::test::PlainOutput(), Line(kSquare + " ERROR opening file:  D:\\PCB\\USERS!"));
}

}  // namespace
