// Running the session set-up on the test back-end: a command line, an
// environment, a body; what it printed on the console before the screen was
// taken over, the beeps and the exit code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/door_state.h"
#include "support/door_test.h"

struct SetupOutcome {
    int exit_code = -1;
    bool returned = false;  // the body ran to its end
    std::string messages;   // plain console output
    int beeps = 0;
};

inline SetupOutcome RunSetup(const std::vector<std::string>& words, const std::map<std::string, std::string>& env,
                             const std::function<void()>& body, const std::string& keys = "") {
    pc::test::Options options;
    options.args = {"halvex-viewer"};
    for (const auto& w : words) options.args.push_back(w);
    options.env = env;
    // With no speaker the set-up messages' BELs ring the host's bell, where
    // they are counted one by one.
    options.env.emplace("HALVEX_SOUND", "none");
    test_support::BootDoor({.options = options});
    if (!keys.empty()) pc::test::PushKeys(keys);
    SetupOutcome out;
    out.exit_code = pc::test::Run([&] {
        body();
        out.returned = true;
    });
    out.messages = pc::test::PlainOutput();
    out.beeps = pc::test::Beeps();
    return out;
}

// The message line FatalSetupError writes: the text and a line end.
inline std::string Line(const std::string& text) { return text + "\r\n"; }

// "■" is byte FEh.
inline const std::string kSquare = "\xFE";
