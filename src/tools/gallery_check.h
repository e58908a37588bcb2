// halvex-check's work: the gallery in the door's current directory read as
// the door reads it, with the door's own readers, and every place reported
// where the door would show something other than the file says, or nothing.
#pragma once

#include <cstdio>
#include <string>

constexpr int kCheckClean = 0;
constexpr int kCheckProblems = 1;
constexpr int kCheckNoGallery = 2;

// Prints one line per problem to `out` ("NAME:LINE: what the door does", or
// "NAME: ..." where no line applies), then a one-line summary. Returns
// kCheckClean, kCheckProblems, or kCheckNoGallery (with a line on `err`)
// when the directory has no CATEGORY.DAT (dir is its name in that line).
// Changes no file, takes no lock, and opens nothing that is not a plain
// file.
int CheckGallery(const std::string& dir, std::FILE* out, std::FILE* err);
