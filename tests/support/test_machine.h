// The machine alone, booted the one way the tests boot it: on the test
// back-end with the drive, share and line settings a sysop sets, or on a
// host of the test's own. For the tests of the platform below the door;
// door_test.h adds the door on top.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/machine.h"
#include "platform/test/test_backend.h"

namespace test_support {

// What the machine is booted with. The drive, share and line settings are
// the environment variables a sysop sets, written into options.env.
struct Machine {
    pc::test::Options options{};  // the test back-end's clock, keys, screen and environment
    std::string drive_d{};        // HALVEX_DRIVE_D: a scratch directory as drive D:; empty: none
    std::string share{};          // HALVEX_SHARE; empty: unset
    std::string com1{};           // HALVEX_COM1; empty: unset
    bool music = false;           // BootDoor: MusicInit after the door's state, as the viewer's start-up does
};

inline pc::test::Options OptionsOf(const Machine& m) {
    pc::test::Options options = m.options;
    if (!m.drive_d.empty()) options.env["HALVEX_DRIVE_D"] = m.drive_d;
    if (!m.share.empty()) options.env["HALVEX_SHARE"] = m.share;
    if (!m.com1.empty()) options.env["HALVEX_COM1"] = m.com1;
    return options;
}

// The machine alone, for the tests of the platform below the door.
inline void BootMachine(const Machine& m = {}) { pc::test::Boot(OptionsOf(m)); }

// The machine alone on a host of the test's own.
inline void BootMachineOn(std::unique_ptr<pc::Host> host, const pc::detail::BootOptions& boot = {}) {
    pc::detail::Boot(std::move(host), boot);
}

}  // namespace test_support
