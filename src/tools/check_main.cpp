// halvex-check [DIR]
//
// Reads the gallery in DIR (default the current directory) as the door reads
// it and prints every place where the door would show something other than
// the files say, or nothing at all, then a one-line summary. Exit code 0
// when nothing would be shown wrong, 1 otherwise, 2 when DIR has no
// CATEGORY.DAT or the command line is wrong. --help prints the usage.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/pc.h"
#include "tools/check_reach.h"
#include "tools/gallery_check.h"

namespace {

constexpr const char* kHelp =
    "usage: halvex-check [DIR]\n"
    "Reads the door's gallery in DIR (default: the current directory) as the door\n"
    "reads it: CATEGORY.DAT, every list file it names and every picture they name.\n"
    "Prints one line per place the door would show wrong or not at all, then a\n"
    "summary. Exit code 0: nothing wrong; 1: problems; 2: no CATEGORY.DAT in DIR.\n"
    "HALVEX_PICTURES decides the picture line rules, as for the door.\n";

std::string dir = ".";

void CheckProgram() {
    // What a lock does to the door depends on the sysop's HALVEX_SHARE; the
    // check's own opens are made with sharing unloaded, so that it takes no
    // lock at all, not even the sharing markers an open would hold.
    SetDoorShares(pc::ShareLoaded());
    setenv("HALVEX_SHARE", "off", 1);
    pc::Halt(CheckGallery(dir, stdout, stderr));
}

[[noreturn]] void UsageError(const std::string& why) {
    std::fprintf(stderr, "halvex-check: %s (usage: halvex-check [DIR])\n", why.c_str());
    std::exit(kCheckNoGallery);
}

}  // namespace

int main(int argc, char** argv) {
    bool have_dir = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (word.size() > 1 && word[0] == '-') UsageError("unknown option '" + word + "'");
        if (have_dir) UsageError("more than one directory named");
        dir = word;
        have_dir = true;
    }
    // The door runs in its gallery (its wrapper changes there first), and
    // every name in the lists is relative to it; so does the check.
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "halvex-check: cannot read the gallery in %s: %s\n", dir.c_str(), std::strerror(errno));
        return kCheckNoGallery;
    }
    // A checker makes no sound and needs no terminal.
    setenv("HALVEX_SOUND", "none", 1);
    pc::host::Run(argc, argv, CheckProgram, pc::host::RunOptions{25, /*headless=*/true});
}
