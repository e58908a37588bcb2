// halvex-gallery's look at the art: every folder under the gallery that
// holds pictures, each picture with the description its list line gets, and
// every name a list line could not give the door. Only host file calls: a
// picture is opened for reading, its last 128 bytes read and closed, never
// locked (no DOS sharing marker either), so a door showing it never waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sharefile/sauce.h"

struct GalleryPicture {
    std::string name;         // the file's name as the folder spells it
    std::string description;  // what the menu shows
};

struct GalleryFolder {
    std::string host;         // the path from the gallery, "/" between names; empty for the gallery itself
    std::string dos;          // the same with "\" between names, as a list line names it
    std::string description;  // its FILE_ID.DIZ's first line with text, else its path (or the gallery's name)
    std::vector<GalleryPicture> pictures;  // in name order
};

struct GalleryNote {
    std::string file;  // as a list would name it, from the gallery
    std::string what;
};

struct GalleryScan {
    std::vector<GalleryFolder> folders;  // only those that hold a picture, in name order
    std::vector<GalleryNote> notes;      // names left out, folders that could not be read
    std::size_t pictures = 0;
    std::string unreadable;  // why the gallery itself cannot be read; empty when it can
};

// The longest name a list line may carry: the line holds 255 characters,
// and a comma, an empty description, a comma and the level still follow.
std::size_t MaxListedNameChars(std::string_view level_text);

// Walks the tree under `root` (the gallery as a host path). Names starting
// with "." are skipped; links to folders are not followed (a link may lead
// back up the tree); a name a list line cannot carry for the door (a comma,
// a byte that is not printable ASCII, a DOS separator, drive mark or
// wildcard, too long for the line) is noted and left out, a folder with its
// whole tree.
GalleryScan ScanGallery(const std::string& root, std::string_view level_text);

// A picture's menu text: from its SAUCE record the title (or, when that is
// blank, the file's name without its extension), " by " the author and
// " / " the group where they are filled in; without a record, the name
// without its extension. Then cleaned as every description is.
std::string PictureDescription(const std::optional<SauceRecord>& sauce, std::string_view file_name);

// A text made fit for the description field: control bytes dropped, every
// comma turned into ";" (a comma would end the field), blanks trimmed at
// both ends, cut to the menu's 50 characters.
std::string CleanDescription(std::string_view text);

// Whether the name is a picture by its ending (.ANS .ASC .ICE .TXT .NFO
// .DIZ in any case, FILE_ID.DIZ excepted).
bool HasPictureExtension(std::string_view name);

// Why a list line cannot carry the name for the door; empty when it can.
std::string WhyNotNameable(std::string_view name);
