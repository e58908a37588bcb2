// halvex-gallery end to end: the real program on small trees of art made as
// sysops get them (folders, FILE_ID.DIZ, SAUCE records, packs, lists edited
// by hand), the exact lines it prints and writes, and the real door on the
// gallery it made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/viewer/door_process.h"
#include "e2e/viewer/expected_bytes.h"
#include "support/sauce_record.h"
#include "support/scratch_dir.h"
#include "support/text.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::Fields;
using test_support::Result;
using test_support::WithSauce;

Result Gallery(const std::vector<std::string>& words, const std::string& cwd = "") {
    return test_support::RunTool(HALVEX_GALLERY_BIN, words, "", {}, cwd);
}

// As an ordinary user's tool runs: without root's power to read any folder.
Result RunWithoutRootFileAccess(const std::vector<std::string>& words) {
    const test_support::ScratchDir dir("halvex-tool");
    test_support::DoorLaunch launch;
    launch.program = HALVEX_GALLERY_BIN;
    launch.args = words;
    launch.without_root_file_access = true;
    const int out = open(dir.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    launch.stdout_fd = out;
    Result r;
    {
        test_support::DoorProcess tool(launch, dir.Path("stderr"));
        close(out);
        r.exit_code = tool.Wait(20000);
    }
    r.out = dir.Read("stdout");
    r.err = dir.Read("stderr");
    return r;
}

std::vector<std::string> Lines(const std::string& text) { return test_support::Lines(text); }

// A host path as a DOS name writes it, with "\" between the names.
std::string DosPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
std::string CrLf(const std::vector<std::string>& lines) { return test_support::JoinLines(lines, "\r\n"); }

// Every file under the directory with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = test_support::ReadFile(e.path());
    return files;
}

// A pack made with Python's zipfile, whose entries are {name, bytes} (the
// bytes go in hex, since a word of a command line holds no NUL); a name
// ending in "@" is stored as a link to its bytes.
void MakePack(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script =
        "import sys, zipfile, stat\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "args = sys.argv[2:]\n"
        "for name, hex in zip(args[0::2], args[1::2]):\n"
        "    data = bytes.fromhex(hex)\n"
        "    if name.endswith('@'):\n"
        "        i = zipfile.ZipInfo(name[:-1]); i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "        z.writestr(i, data)\n"
        "    else:\n"
        "        z.writestr(name, data)\n"
        "z.close()\n";
    std::vector<std::string> words = {"-c", script, path};
    for (const auto& [name, data] : entries) {
        words.push_back(name);
        std::string hex;
        for (char c : data) {
            static const char kDigits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        words.push_back(hex);
    }
    Result r = test_support::RunTool("/usr/bin/python3", words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// The art of one small board: a picture in the gallery itself, a pack's
// folder with its FILE_ID.DIZ, SAUCE records filled in every way editors
// leave them, files that are no pictures, and names the door cannot read.
void SmallTree(const test_support::ScratchDir& scratch, const std::string& at) {
    auto d = [&](const std::string& name, const std::string& bytes) { scratch.Write(at + name, bytes); };
    d("welcome.ans", "\x1b[1;33mWelcome\r\n");
    d("ACID-96/FILE_ID.DIZ", "\r\n   ACiD Productions, Summer 1996\r\n  (c) ACiD\r\n\x1a");
    struct Art {
        const char* name;
        test_support::RecordFields sauce;
    };
    const Art art[] = {
        {"ACID-96/sunset.ans", Fields("Sunset", "Jane Doe", "ACiD")},
        {"ACID-96/Blank.ANS", Fields("", "", "")},
        {"ACID-96/comma.ice", Fields("Sun, sea and sand", "", "iCE")},
        {"ACID-96/nul.asc", Fields("Night", "Me", "", 1, 80, 0, "", '\0')},
        {"ACID-96/untitled.nfo", Fields("", "Joe", "")},
        {"ACID-96/long.ans", Fields(std::string(35, 'T'), "Some Artist", "Some Group")},
        {"ACID-96/tabbed.txt", Fields("Tab\there", "", "")},
        // No picture by its name, but character data by its record.
        {"ACID-96/logo.bin", Fields("Logo", "", "")},
    };
    for (const Art& a : art) d(a.name, WithSauce("\x1b[0;31mart\r\n", a.sauce));
    d("ACID-96/photo.gif", WithSauce("GIF89a", Fields("Photo", "", "", 2)));
    d("ACID-96/readme", "not a picture\r\n");
    d("ACID-96/.hidden.ans", "skipped\r\n");
    d(".git/x.ans", "skipped\r\n");
    d("misc/a,b.ans", "a comma in the name\r\n");
    d("misc/caf\xe9.ans", "a byte a list line cannot carry\r\n");
    d("misc/plain.diz", "plain\r\n");
}

const std::vector<std::string> kSmallTreeLists = {
    "CATEGORY.DAT",
    "+ GALLERY.LST,ROOT,0",
    "+ ACID-96\\GALLERY.LST,ACiD Productions; Summer 1996,0",
    "+ misc\\GALLERY.LST,misc,0",
    "GALLERY.LST",
    "+ welcome.ans,welcome,0",
    "ACID-96\\GALLERY.LST",
    "+ ACID-96\\Blank.ANS,Blank,0",
    "+ ACID-96\\comma.ice,Sun; sea and sand / iCE,0",
    "+ ACID-96\\logo.bin,Logo,0",
    "+ ACID-96\\long.ans,TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT by Some Artist,0",
    "+ ACID-96\\nul.asc,Night by Me,0",
    "+ ACID-96\\sunset.ans,Sunset by Jane Doe / ACiD,0",
    "+ ACID-96\\tabbed.txt,Tabhere,0",
    "+ ACID-96\\untitled.nfo,untitled by Joe,0",
    "misc\\GALLERY.LST",
    "+ misc\\plain.diz,plain,0",
};

TEST(HalvexGallery, MakesTheListsOfATreeAndThenHasNothingToDo) {
    test_support::ScratchDir root("halvex-e2e-gallery");
    SmallTree(root, "ROOT/");
    const std::string dir = root.Path("ROOT");
    const auto before = Tree(dir);

    Result dry = Gallery({dir});
    EXPECT_EQ(dry.exit_code, 1) << dry.err;
    std::vector<std::string> expected = {
        "misc\\a,b.ans: a comma in the name ends the list line's name field: left out",
        "misc\\caf\u0398.ans: a byte that is not printable ASCII in the name: left out"};
    expected.insert(expected.end(), kSmallTreeLists.begin(), kSmallTreeLists.end());
    expected.push_back(
        "halvex-gallery: 13 lines to add and 0 to drop in 4 files (10 pictures in 3 folders, 2 reports)");
    EXPECT_EQ(Lines(dry.out), expected) << dry.out;
    EXPECT_EQ(Tree(dir), before) << "a dry run writes nothing";

    Result write = Gallery({"--write"}, dir);
    EXPECT_EQ(write.exit_code, 0) << write.err;
    EXPECT_EQ(test_support::ReadFile(dir + "/CATEGORY.DAT"),
              CrLf({"GALLERY.LST,ROOT,0", "ACID-96\\GALLERY.LST,ACiD Productions; Summer 1996,0",
                    "misc\\GALLERY.LST,misc,0"}));
    EXPECT_EQ(test_support::ReadFile(dir + "/ACID-96/GALLERY.LST").substr(0, 30), "ACID-96\\Blank.ANS,Blank,0\r\nACI");
    // Only the lists are new; every picture keeps its bytes.
    auto after = Tree(dir);
    for (const char* list : {"CATEGORY.DAT", "GALLERY.LST", "ACID-96/GALLERY.LST", "misc/GALLERY.LST"})
        EXPECT_EQ(after.erase(list), 1u) << list;
    EXPECT_EQ(after, before);

    Result again = Gallery({dir});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(Lines(again.out).back(), "halvex-gallery: nothing to change (10 pictures in 3 folders, 2 reports)");
}

// A list the sysop edited by hand: odd lines of every kind stay as they
// are, byte for byte and in their place, pictures named in another case or
// with "/" count as listed, and the new picture goes at the end, before the
// Ctrl-Z that ends the text.
TEST(HalvexGallery, KeepsTheSysopsLinesByteForByte) {
    test_support::ScratchDir d("halvex-e2e-gallery");
    d.Write("ART/ONE.ANS", "one\r\n");
    d.Write("ART/two.ans", "two\r\n");
    d.Write("ART/new.ans", WithSauce("new\r\n", Fields("Brand new", "", "")));
    d.Write("ART/other.gif", "GIF89a");
    d.Write("ART/three.ans", "three\r\n");
    const std::string category = CrLf({"ART.LST,  My own art  ,10", "", "; a comment line", "ART\\GALLERY.LST,x,0"});
    const std::string other_list = "ART\\ONE.ANS,Listed twice,0\r";
    const std::string own =
        "art\\one.ans,The first one I drew, in 1994,-5\r\n"
        "ART/TWO.ANS," +
        std::string(70, 'd') +
        ",$1F\r\n"
        "\r\n"
        "no comma at all\r\n"
        "ART\\OTHER.GIF,Not ANSI but listed,0\r\n"
        // By its full DOS name: drive C: is the host's root.
        "C:" +
        DosPath(d.Path("ART/THREE.ANS")) + ",By drive and path,0\r\n";
    d.Write("CATEGORY.DAT", category);
    d.Write("ART.LST", other_list);
    d.Write("ART/GALLERY.LST", own + "\x1a");

    Result dry = Gallery({d.root()});
    EXPECT_EQ(dry.exit_code, 1) << dry.err;
    EXPECT_EQ(Lines(dry.out), (std::vector<std::string>{
                                  "ART\\GALLERY.LST", "+ ART\\new.ans,Brand new,0",
                                  "halvex-gallery: 1 line to add and 0 to drop in 1 file (4 pictures in 1 folder)"}));
    Result write = Gallery({"--write", "--level", "20", d.root()});
    EXPECT_EQ(write.exit_code, 0) << write.err;
    EXPECT_EQ(d.Read("CATEGORY.DAT"), category);
    EXPECT_EQ(d.Read("ART.LST"), other_list);
    EXPECT_EQ(d.Read("ART/GALLERY.LST"), own + "ART\\new.ans,Brand new,20\r\n\x1a");
}

// A picture that is gone is reported at every run; only --prune drops its
// line, and the line then goes whole, leaving the others as they are.
TEST(HalvexGallery, AVanishedPictureIsDroppedOnlyWithPrune) {
    struct Row {
        std::vector<std::string> words;
        int exit_code;
        std::vector<std::string> out;
        std::string list_after;
    };
    const std::string list = CrLf({"KEPT.ANS,Kept,0", "GONE.ANS,Gone,5", "GONE.ANS,Gone again,0"});
    const std::string pruned = CrLf({"KEPT.ANS,Kept,0"});
    const std::vector<std::string> reports = {
        "GALLERY.LST:2: GONE.ANS not found: the door shows \"FILE ERROR!\"; --prune drops the line",
        "GALLERY.LST:3: GONE.ANS not found: the door shows \"FILE ERROR!\"; --prune drops the line"};
    const std::vector<std::string> pruning = {"GALLERY.LST:2: GONE.ANS not found: the door shows \"FILE ERROR!\"",
                                              "GALLERY.LST:3: GONE.ANS not found: the door shows \"FILE ERROR!\""};
    auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const std::vector<std::string> drops = {"GALLERY.LST", "- GONE.ANS,Gone,5", "- GONE.ANS,Gone again,0"};
    const Row rows[] = {
        {{}, 0, with(reports, {"halvex-gallery: nothing to change (1 picture in 1 folder, 2 reports)"}), list},
        {{"--write"}, 0, with(reports, {"halvex-gallery: nothing to change (1 picture in 1 folder, 2 reports)"}), list},
        {{"--prune"},
         1,
         with(with(pruning, drops),
              {"halvex-gallery: 0 lines to add and 2 to drop in 1 file (1 picture in 1 folder, 2 reports)"}),
         list},
        {{"--prune", "--write"},
         0,
         with(with(pruning, drops),
              {"halvex-gallery: 0 lines added and 2 dropped in 1 file (1 picture in 1 folder, 2 reports)"}),
         pruned},
    };
    for (const Row& row : rows) {
        test_support::ScratchDir d("halvex-e2e-gallery");
        d.Write("CATEGORY.DAT", CrLf({"GALLERY.LST,Pictures,0"}));
        d.Write("GALLERY.LST", list);
        d.Write("KEPT.ANS", "kept\r\n");
        Result r = Gallery(row.words, d.root());
        const std::string label = test_support::JoinLines(row.words, " ");
        EXPECT_EQ(r.exit_code, row.exit_code) << label << r.err;
        EXPECT_EQ(Lines(r.out), row.out) << label;
        EXPECT_EQ(d.Read("GALLERY.LST"), row.list_after) << label;
    }
}

// Packs: the good entries come out into a folder of the pack's name, the
// hostile ones never do; a pack past the limits or not a pack at all leaves
// nothing behind; a pack already unpacked is left alone.
TEST(HalvexGallery, UnpacksPacksAndRefusesWhatLeadsOutside) {
    test_support::ScratchDir outside("halvex-e2e-gallery");
    const std::string dir = outside.Mkdir("gallery");
    MakePack(dir + "/BLOCKS.ZIP", {{"FILE_ID.DIZ", "Blocks pack\r\n"},
                                   {"blocks.ans", WithSauce("art\r\n", Fields("Blocks", "Ann", ""))},
                                   {"sub\\deeper.ans", "deeper\r\n"},
                                   {"../escaped.ans", "out"},
                                   {"/tmp/absolute.ans", "out"},
                                   {"link.ans@", "/etc/passwd"}});
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i <= 10'000; ++i) many.push_back({"f" + std::to_string(i) + ".ans", ""});
    MakePack(dir + "/many.zip", many);
    outside.Write("gallery/broken.zip", "PK\x03\x04 not really a pack");
    MakePack(dir + "/done.zip", {{"x.ans", "x\r\n"}});
    outside.Write("gallery/DONE/old.ans", "already here\r\n");

    // Without --write the packs are read through and nothing is unpacked.
    const auto before = Tree(dir);
    Result dry = Gallery({"--unpack", dir});
    EXPECT_EQ(dry.exit_code, 1) << dry.err;
    EXPECT_EQ(Lines(dry.out),
              (std::vector<std::string>{
                  "BLOCKS.ZIP: entry '../escaped.ans' refused: a '..' part, never unpacked",
                  "BLOCKS.ZIP: entry '/tmp/absolute.ans' refused: an absolute path, never unpacked",
                  "BLOCKS.ZIP: entry 'link.ans' refused: a link, never unpacked",
                  "BLOCKS.ZIP: --write unpacks it into BLOCKS, and lists its pictures then",
                  "broken.zip: cannot be read: Truncated ZIP file header: refused, nothing unpacked",
                  "many.zip: holds more than 10,000 entries: refused, nothing unpacked", "CATEGORY.DAT",
                  "+ DONE\\GALLERY.LST,DONE,0", "DONE\\GALLERY.LST", "+ DONE\\old.ans,old,0",
                  "halvex-gallery: 2 lines to add and 0 to drop in 2 files (1 picture in 1 folder, 1 pack to unpack, 6 "
                  "reports)"}));
    EXPECT_EQ(Tree(dir), before);

    Result r = Gallery({"--unpack", "--write", dir});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    const std::vector<std::string> reports(lines.begin(), lines.begin() + 5);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "BLOCKS.ZIP: entry '../escaped.ans' refused: a '..' part, never unpacked",
                           "BLOCKS.ZIP: entry '/tmp/absolute.ans' refused: an absolute path, never unpacked",
                           "BLOCKS.ZIP: entry 'link.ans' refused: a link, never unpacked",
                           "broken.zip: cannot be read: Truncated ZIP file header: refused, nothing unpacked",
                           "many.zip: holds more than 10,000 entries: refused, nothing unpacked",
                       }))
        << r.out;
    EXPECT_EQ(lines.back(),
              "halvex-gallery: 6 lines added and 0 dropped in 4 files (3 pictures in 3 folders, 1 pack "
              "unpacked, 5 reports)");
    EXPECT_EQ(outside.Read("gallery/BLOCKS/GALLERY.LST"), "BLOCKS\\blocks.ans,Blocks by Ann,0\r\n");
    EXPECT_EQ(outside.Read("gallery/BLOCKS/sub/deeper.ans"), "deeper\r\n");
    EXPECT_EQ(outside.Read("gallery/CATEGORY.DAT"),
              CrLf({"BLOCKS\\GALLERY.LST,Blocks pack,0", "BLOCKS\\sub\\GALLERY.LST,BLOCKS\\sub,0",
                    "DONE\\GALLERY.LST,DONE,0"}));
    EXPECT_FALSE(outside.Exists("escaped.ans"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.ans"));
    EXPECT_FALSE(outside.Exists("gallery/BLOCKS/link.ans"));
    // Nothing of the refused packs, and no half-made folder.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"BLOCKS", "BLOCKS.ZIP", "CATEGORY.DAT", "DONE", "broken.zip",
                                                 "done.zip", "many.zip"}));
    EXPECT_FALSE(outside.Exists("gallery/DONE/x.ans"));
}

// A list saved by a Linux editor is read by the door as one line; the
// gallery reads its lines as meant and writes it back with CR LF.
TEST(HalvexGallery, MendsAListWithLfLineEnds) {
    test_support::ScratchDir d("halvex-e2e-gallery");
    d.Write("CATEGORY.DAT", "GALLERY.LST,Pictures,0\n");
    d.Write("GALLERY.LST", "A.ANS,First,0\nB.ANS,Second,0\n");
    d.Write("A.ANS", "a\r\n");
    d.Write("B.ANS", "b\r\n");
    Result dry = Gallery({d.root()});
    EXPECT_EQ(dry.exit_code, 1);
    EXPECT_EQ(Lines(dry.out),
              (std::vector<std::string>{
                  "CATEGORY.DAT: lines end in LF alone: read by the door as one line: --write saves it with CR LF "
                  "line ends",
                  "GALLERY.LST: lines end in LF alone: read by the door as one line: --write saves it with CR LF "
                  "line ends",
                  "CATEGORY.DAT", "GALLERY.LST",
                  "halvex-gallery: 0 lines to add and 0 to drop in 2 files (2 pictures in 1 folder, 2 reports)"}));
    EXPECT_EQ(Gallery({"--write", d.root()}).exit_code, 0);
    EXPECT_EQ(d.Read("CATEGORY.DAT"), "GALLERY.LST,Pictures,0\r\n");
    EXPECT_EQ(d.Read("GALLERY.LST"), "A.ANS,First,0\r\nB.ANS,Second,0\r\n");
}

// The door on the gallery the tool made: the categories under their
// FILE_ID.DIZ lines, the pictures under their SAUCE titles, a picture shown;
// and halvex-check finds nothing the door would misread in it.
TEST(HalvexGallery, TheDoorShowsTheGalleryItMade) {
    e2e::Board board;
    board.Write("ART/FILE_ID.DIZ", "Art of the week\r\n");
    board.Write("ART/one.ans", WithSauce("\x1b[0;32mGreen\r\n", Fields("Green, and more", "Jo", "Grp")));
    board.Write("ART/two.ans", "plain\r\n");
    ASSERT_EQ(Gallery({"--write", board.Gallery()}).exit_code, 0);
    // The checker, reading the gallery as the door will, finds no line the
    // door would misread.
    Result check = test_support::RunTool(HALVEX_CHECK_BIN, {board.Gallery()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out, "halvex-check: no problems (1 list file and 2 pictures read, HALVEX_PICTURES=classic)\n");
    board.WriteDoorSys(10, /*ansi=*/true);
    e2e::Door door(board);
    ASSERT_TRUE(door.Started());
    using namespace expect;
    EXPECT_NE(door.TakeThrough(Arrows(10)).find(Category({"Art of the week"})), std::string::npos);
    door.Send("\r");
    EXPECT_EQ(door.Take(Files({"Green; and more by Jo / Grp", "two"}).size()),
              Files({"Green; and more by Jo / Grp", "two"}));
    door.Send("\r");
    EXPECT_NE(door.TakeThrough(kPrompt).find("Green"), std::string::npos);
    door.Send(" ");
    door.TakeThrough(Arrows(10));
    door.Send("\x1b");
    door.TakeThrough(Arrows(10));
    door.Send("\x1b");
    EXPECT_EQ(door.Wait(), 0);
}

TEST(HalvexGallery, WrongCommandLinesAndUnreadableGalleries) {
    test_support::ScratchDir d("halvex-e2e-gallery");
    struct Row {
        std::vector<std::string> words;
        std::string err;
    };
    const std::string usage = " (usage: halvex-gallery [--write] [--prune] [--unpack] [--level N] [DIR])\n";
    const Row rows[] = {
        {{"--sideways"}, "halvex-gallery: unknown option '--sideways'" + usage},
        {{"--level"}, "halvex-gallery: --level needs a number" + usage},
        {{"--level", "40000"}, "halvex-gallery: --level must be a number from -32768 to 32767, not '40000'" + usage},
        {{"--level=1x"}, "halvex-gallery: --level must be a number from -32768 to 32767, not '1x'" + usage},
        {{d.root(), d.root()}, "halvex-gallery: more than one directory named" + usage},
        {{d.root() + "/nowhere"},
         "halvex-gallery: cannot read the gallery in " + d.root() + "/nowhere: No such file or directory\n"},
        {{d.root() + "/locked"},
         "halvex-gallery: cannot read the gallery in " + d.root() + "/locked: Permission denied\n"},
    };
    // A folder that can be entered but not listed (run as an ordinary
    // user, which the tests are not always).
    d.Mkdir("locked");
    chmod(d.Path("locked").c_str(), 0100);
    for (const Row& row : rows) {
        Result r = RunWithoutRootFileAccess(row.words);
        EXPECT_EQ(r.exit_code, 2) << row.words[0];
        EXPECT_EQ(r.out, "") << row.words[0];
        EXPECT_EQ(r.err, row.err);
    }
    Result help = Gallery({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: halvex-gallery [--write]", 0), 0u) << help.out;
}

}  // namespace
