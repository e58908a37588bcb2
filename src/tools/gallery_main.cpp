// halvex-gallery [--write] [--prune] [--unpack] [--level N] [DIR]
//
// Makes and keeps up the lists of the gallery in DIR (default the current
// directory) from the pictures under it: one category per folder that holds
// pictures, one line per picture, the sysop's own lines kept as they are.
// Without --write it only says what it would change (exit code 1 when
// something would, 0 when nothing would); with --write it makes the
// changes. Exit code 2 when DIR cannot be read or the command line is
// wrong. --help prints the usage.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/pc.h"
#include "tools/gallery_make.h"
#include "viewer/menu.h"

namespace {

constexpr const char* kUsage = "halvex-gallery [--write] [--prune] [--unpack] [--level N] [DIR]";
constexpr const char* kHelp =
    "usage: halvex-gallery [--write] [--prune] [--unpack] [--level N] [DIR]\n"
    "Makes the door's lists in DIR (default: the current directory) from the pictures\n"
    "under it: a GALLERY.LST in every folder that holds pictures, named in CATEGORY.DAT,\n"
    "with a line per picture described by its SAUCE title, author and group.\n"
    "Lines already in the lists are kept as they are; what is new is added at their end.\n"
    "  --write    make the changes (without it: print them, exit code 1 when there are any)\n"
    "  --prune    drop the lines that name files no longer there\n"
    "  --unpack   first unpack every .ZIP that has no folder of its name beside it\n"
    "  --level N  the security level of every line added (default 0)\n"
    "  --help     this text\n"
    "Pictures are never written, moved or locked.\n";

std::string dir = ".";
GalleryOptions options;

void GalleryProgram() { pc::Halt(MakeGallery(dir, options, stdout, stderr)); }

[[noreturn]] void UsageError(const std::string& why) {
    std::fprintf(stderr, "halvex-gallery: %s (usage: %s)\n", why.c_str(), kUsage);
    std::exit(kGalleryError);
}

int16_t ParseLevel(const std::string& text) {
    int32_t level = 0;
    if (text.empty() || text[0] == ' ' || !ReadListLevel(text, level) || level < INT16_MIN || level > INT16_MAX)
        UsageError("--level must be a number from -32768 to 32767, not '" + text + "'");
    return static_cast<int16_t>(level);
}

}  // namespace

int main(int argc, char** argv) {
    bool have_dir = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help") {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : kGalleryError;
        } else if (word == "--write") {
            options.write = true;
        } else if (word == "--prune") {
            options.prune = true;
        } else if (word == "--unpack") {
            options.unpack = true;
        } else if (word == "--level") {
            if (i + 1 >= argc) UsageError("--level needs a number");
            options.level = ParseLevel(argv[++i]);
        } else if (word.rfind("--level=", 0) == 0) {
            options.level = ParseLevel(word.substr(8));
        } else if (word.size() > 1 && word[0] == '-') {
            UsageError("unknown option '" + word + "'");
        } else if (have_dir) {
            UsageError("more than one directory named");
        } else {
            dir = word;
            have_dir = true;
        }
    }
    // The door runs in its gallery and every name in the lists is relative
    // to it; so are the names this writes.
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "halvex-gallery: cannot read the gallery in %s: %s\n", dir.c_str(), std::strerror(errno));
        return kGalleryError;
    }
    setenv("HALVEX_SOUND", "none", 1);
    pc::host::Run(argc, argv, GalleryProgram, pc::host::RunOptions{25, /*headless=*/true});
}
