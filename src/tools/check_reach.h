// What halvex-check tells beyond the text of the gallery's files: what the
// door meets when it opens them (a lock another program holds), what a
// list lets a caller reach (a name that leads out of the gallery, a special
// file of the system), and a drop file in the gallery that names a port the
// door cannot drive. Each gives the report's text, or an empty one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether the door would have file sharing loaded (HALVEX_SHARE as the
// sysop set it): without it the door takes no locks and waits for none.
// The checker's own opens are made with sharing unloaded, so that it takes
// no lock (not even an open's sharing markers) that a door would meet.
void SetDoorShares(bool share_loaded);
// Where the gallery is on the host (the current directory at the start).
void SetGalleryRoot();

// A lock on the open picture or list that another program holds, and what
// the door then does.
std::string PictureLockReport(uint16_t handle);
std::string ListLockReport(uint16_t handle);

// A name from a list that exists and leads outside the gallery: an
// absolute path, another drive, a climb out with "..", or a symbolic link.
std::string NameOutsideReport(const std::string& dos_name);
// A name from a list that opens but is a special file of the system (a
// file of /proc or /sys, a device, a FIFO).
std::string SpecialFileReport(const std::string& dos_name);

// "FILE:LINE: what" for a drop file in the gallery naming COM5 or above.
struct DropPortReport {
    std::string file;
    std::size_t line = 0;
    std::string what;
};
std::vector<DropPortReport> DropPortReports();
