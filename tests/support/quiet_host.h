// A host back-end for tests that boot the machine inside the test program:
// the environment comes from a map, plain lines are kept for the test to
// read, the clock starts at noon, and the terminal, keyboard, speaker beep
// and programs do nothing (a program cannot be found). The clock's source
// and its waits are the deriving test's choice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/machine.h"

namespace test_support {

class QuietHost : public pc::Host {
public:
    explicit QuietHost(std::map<std::string, std::string> env) : env_(std::move(env)) {}
    void WallClockAtBoot(uint32_t& seconds, uint32_t& fraction_ns) override {
        seconds = 12 * 3600;
        fraction_ns = 0;
    }
    void PumpKeys() override {}
    void Present() override {}
    void PlainWrite(const uint8_t* bytes, std::size_t count) override {
        plain.append(reinterpret_cast<const char*>(bytes), count);
    }
    void TakeOver() override {}
    void Restore() override {}
    uint8_t ShiftState() override { return 0; }
    void Beep() override {}
    uint16_t RunProgram(const std::string&, const std::string&) override { return 2; }
    std::string GetEnv(const std::string& name) override {
        auto it = env_.find(name);
        return it == env_.end() ? std::string() : it->second;
    }
    // Everything written as plain lines since the test cleared it.
    static inline std::string plain;

private:
    std::map<std::string, std::string> env_;
};

}  // namespace test_support
