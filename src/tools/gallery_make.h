// halvex-gallery's work: the gallery in the current directory brought up to
// date with the pictures under it, keeping every line the sysop wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kGalleryUnchanged = 0;
constexpr int kGalleryWouldChange = 1;
constexpr int kGalleryError = 2;

struct GalleryOptions {
    bool write = false;   // make the changes; otherwise only say them
    bool prune = false;   // drop lines naming files that are not there
    bool unpack = false;  // unpack the packs first
    int16_t level = 0;    // the level of every line added
};

// Runs in a booted machine whose current directory is the gallery (the
// names in the lists are relative to it, as for the door); dir is how the
// sysop named it, for the messages. Prints the reports, the changes per
// file and a summary on `out`; a failure that stops the work on `err`.
// Returns one of the codes above.
int MakeGallery(const std::string& dir, const GalleryOptions& options, std::FILE* out, std::FILE* err);
