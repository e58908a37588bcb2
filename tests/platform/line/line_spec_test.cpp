// Line values as a wrapper writes them: which kinds end the door when the
// line closes unless told otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/line/transport.h"

namespace {

TEST(LineSpec, HangupIsOnForSocketsAndStdioOffForDevicesAndTheLastWordWins) {
    struct Case {
        const char* text;
        bool hangup;
    };
    // The first six texts carry no hangup word and show the default for their kind. In the rest
    // the options apply left to right, so "fd:3,nohangup,hangup" ends true and
    // "stdio,hangup,nohangup" ends false.
    const Case cases[] = {
        {"fd:3", true},
        {"stdio", true},
        {"tcp:127.0.0.1:23", true},
        {"listen:0.0.0.0:2323", true},
        {"/dev/ttyS0", false},
        {"/dev/pts/7", false},
        {"fd:3,raw,nohangup", false},
        {"stdio,nohangup", false},
        {"tcp:bbs.example:23,nohangup,utf8", false},
        {"/dev/ttyUSB0,hangup", true},
        {"fd:3,nohangup,hangup", true},
        {"stdio,hangup,nohangup", false},
    };
    for (const Case& c : cases) {
        // A fresh Spec for each text, so a hangup left by one case can't pass for the default of
        // the next.
        pc::line::Spec spec;
        std::string error;
        ASSERT_TRUE(pc::line::ParseSpec(c.text, spec, error)) << c.text << ": " << error;
        EXPECT_EQ(spec.hangup, c.hangup) << c.text;
    }
}

TEST(LineSpec, AnUnknownOptionNamesTheOptionsThereAre) {
    pc::line::Spec spec;
    std::string error;
    EXPECT_FALSE(pc::line::ParseSpec("fd:3,hangupp", spec, error));
    EXPECT_NE(error.find("'hangupp'"), std::string::npos) << error;
    // The misspelt word does not contain "nohangup", so this match has to come from the message's
    // list of options.
    EXPECT_NE(error.find("nohangup"), std::string::npos) << error;
}

}  // namespace
