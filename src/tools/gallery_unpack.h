// halvex-gallery --unpack: the packs (ZIP files) under the gallery unpacked
// into folders of their names, with libarchive, refusing what could reach
// outside the folder or fill the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gallery_scan.h"

// A pack that would unpack to more than either is refused whole.
constexpr uint64_t kMaxPackBytes = 256u * 1024 * 1024;
constexpr std::size_t kMaxPackEntries = 10'000;

// Unpacks every .ZIP (any case) under root that has no file or folder of
// its name without ".ZIP" beside it (any case), into that folder. Entries
// with an absolute path, a ".." part, a link or a device are refused and
// noted; the rest of the pack is unpacked. A pack that would pass either
// limit, or that cannot be read or written whole, is noted and nothing of it
// is left behind: it is unpacked into a hidden folder first, which is
// renamed into place only once every entry is out. Without `write` nothing
// is unpacked: the packs are read through, their refused entries noted,
// and each that would be unpacked is noted. `unpacked` counts the packs
// that were, or would be.
void UnpackPacks(const std::string& root, bool write, std::vector<GalleryNote>& notes, std::size_t& unpacked);
