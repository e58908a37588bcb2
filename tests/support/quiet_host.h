// A host back-end for tests that boot the machine inside the test program:
// the environment comes from a map, plain lines are kept for the test to
// read, and the clock starts at noon. Everything else is the seam's
// default (no terminal, no keys, no lines, a silent speaker, no program
// found), so a deriving test adds what it needs: its clock and waits, the
// host's lines or its sound.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/backend.h"

namespace test_support {

class QuietHost : public pc::Host {
public:
    explicit QuietHost(std::map<std::string, std::string> env) : env_(std::move(env)) { plain.clear(); }
    void WallClockAtBoot(uint32_t& seconds, uint32_t& fraction_ns) override {
        seconds = 12 * 3600;
        fraction_ns = 0;
    }
    void PlainWrite(const uint8_t* bytes, std::size_t count) override {
        plain.append(reinterpret_cast<const char*>(bytes), count);
    }
    std::string GetEnv(const std::string& name) override {
        auto it = env_.find(name);
        return it == env_.end() ? std::string() : it->second;
    }
    // Everything written as plain lines since the last host was made (a
    // machine boots with a new one).
    static inline std::string plain;

private:
    std::map<std::string, std::string> env_;
};

}  // namespace test_support
