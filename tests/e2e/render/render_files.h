// A scratch directory per test for the files halvex-render reads and the
// pictures it writes; removed after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

class RenderFile : public ::testing::Test {
protected:
    // Writes the file in the directory; its path.
    std::string File(const std::string& name, const std::string& bytes) { return scratch_.Write(name, bytes); }
    test_support::ScratchDir scratch_{"halvex-render-files"};
    std::filesystem::path dir_ = scratch_.root();
};
