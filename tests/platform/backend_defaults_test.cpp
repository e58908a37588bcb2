// A back-end that provides only an environment and its plain lines: every
// other call of the seam is the do-nothing default, and the machine runs on
// it as a machine with nothing attached.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "support/quiet_host.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t kCom1LineStatusPort = 0x3FD;

std::unique_ptr<pc::Host> BareHost(std::map<std::string, std::string> env) {
    return std::make_unique<test_support::QuietHost>(std::move(env));
}

// A serial line needs a back-end that opens one: the first access to the
// port ends the door with the port's setting and the reason, rather than
// talking to nobody.
TEST(BackEndDefaults, OpenNoLineAndSaySo) {
    test_support::BootMachineOn(BareHost({{"HALVEX_COM1", "stdio"}}));
    EXPECT_THROW(pc::PortIn(kCom1LineStatusPort), pc::Halted);
    EXPECT_NE(
        test_support::QuietHost::plain.find("\xFE ERROR: HALVEX_COM1=stdio: this program opens no serial lines\r\n"),
        std::string::npos)
        << test_support::QuietHost::plain;
}

TEST(BackEndDefaults, KeepNoKeysAndRunNoProgram) {
    test_support::BootMachineOn(BareHost({}));
    EXPECT_FALSE(pc::KbdKeyPressed());
    EXPECT_EQ(pc::DosExec("C:\\COMMAND.COM", ""), pc::dos::kFileNotFound);
    EXPECT_EQ(pc::detail::CurrentHost().MakeSpeakerSink(), nullptr);
}

// What a back-end gives the machine comes with its boot and goes with the
// next: a signal's end wakes the waker of the boot it lands in, and a later
// boot without one wakes nobody, whatever the earlier back-end left.
int wakes = 0;
void CountWake() { ++wakes; }

TEST(BackEndDefaults, AnEndWakesOnlyTheWakerOfItsOwnBoot) {
    wakes = 0;
    pc::detail::BootOptions with_waker;
    with_waker.end_waker = CountWake;
    test_support::BootMachineOn(BareHost({}), with_waker);
    pc::detail::RequestHalt(1);
    EXPECT_EQ(wakes, 1);
    test_support::BootMachineOn(BareHost({}));
    pc::detail::RequestHalt(1);
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(pc::detail::HaltPending());
}

}  // namespace
