// Any bytes as an ANSI file, under both line rules (the first byte picks
// them). The file's lines are the same whether the text reader gets the
// bytes at once or one by one. The lines as the display keeps them ("@" lines
// emptied and hidden, classic lines cut at 255, at least one line) and the
// music cutting must follow the rules: a music text never holds 0Eh and is
// the tail of its line after the first introducer (or the whole line inside
// a sequence); a sequence ends exactly on a line that holds 0Eh; only
// non-empty lines outside music are text. The display's reading of the same
// bytes as a file must give the same lines. Then the lines are sent to the
// local screen, whose cursor must stay in the door's window; when the first
// byte's second bit is set, they are sent again with HALVEX_PAGING=on, every
// pause answered at the console, and the screen must end the same, cell for
// cell, with the same cursor and colour: a pause leaves no trace.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "door/io/current_attr.h"
#include "door/io/dual_output.h"
#include "door/io/paging.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "sharefile/dos_text.h"
#include "viewer/display.h"
#include "viewer/door_state.h"
#include "viewer/picture_lines.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::string_view kIntro = "\x1b[M";

// Whole lines by the DOS text rules: cut from the bytes in one run, or
// taken a line at a time from windows of one byte.
std::vector<std::string> WholeLines(const uint8_t* data, std::size_t size, bool bytewise) {
    DosTextBytes source{data, size, bytewise ? 1u : 0u};
    std::vector<std::string> lines;
    std::string line;
    auto chars = [&](const uint8_t* run, std::size_t n) { line.append(reinterpret_cast<const char*>(run), n); };
    auto end = [&] {
        lines.push_back(line);
        line.clear();
        return true;
    };
    if (bytewise)
        while (ReadDosLine(source, chars)) end();
    else
        CutDosLines(source, chars, end);
    return lines;
}

// The window's cells, the cursor and the colour.
std::string Screen() {
    std::string screen;
    for (int y = 1; y <= 23; ++y) {
        screen += pc::test::ScreenRow(y);
        for (int x = 1; x <= 80; ++x) screen += static_cast<char>(pc::test::ScreenAttr(x, y));
    }
    return screen + static_cast<char>(pc::ConWhereX()) + static_cast<char>(pc::ConWhereY()) +
           static_cast<char>(CurrentAttr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const PictureLines rules = (data[0] & 1) ? PictureLines::Whole : PictureLines::Classic;
    const bool paged_too = (data[0] & 2) != 0;
    ++data;
    --size;

    // A byte at a time, the rules find the same lines as in one run; the
    // door's String255 lines are the whole lines cut at 255.
    std::vector<std::string> raw = WholeLines(data, size, false);
    Check(WholeLines(data, size, true) == raw);
    std::vector<std::string> cut;
    DosTextBytes source{data, size};
    String255 cut_line;
    while (ReadDosLine(source, cut_line)) cut.push_back(cut_line.str());
    Check(cut.size() == raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) Check(cut[i] == raw[i].substr(0, 255));
    if (raw.empty()) raw.push_back("");

    AnsiLines store;
    store.rules = rules;
    for (const std::string& line : raw) Check(AppendAnsiLine(store, line));
    Check(store.Count() == raw.size());

    bool in_music = false;
    for (std::size_t i = 0; i < store.Count(); ++i) {
        std::string_view text = store.Line(i);
        const bool at_line = !raw[i].empty() && raw[i][0] == '@';
        Check(store.lines[i].hidden == at_line);
        Check(at_line ? text.empty()
                      : text == std::string_view(raw[i]).substr(0, rules == PictureLines::Whole ? raw[i].size() : 255));
        bool was_in_music = in_music;
        AnsiLineCut line_cut = CutAnsiLine(text, in_music);
        std::size_t intro = text.find(kIntro);
        bool music = was_in_music || intro != std::string_view::npos;
        if (music) {
            Check(line_cut.kind == AnsiLineCut::Kind::Music);
            std::string_view tail = intro != std::string_view::npos ? text.substr(intro + 3) : text;
            Check(line_cut.music.find('\x0e') == std::string_view::npos);
            Check(tail.substr(0, line_cut.music.size()) == line_cut.music);
            Check(line_cut.music.size() == tail.size() || tail[line_cut.music.size()] == '\x0e');
            Check(in_music == (text.find('\x0e') == std::string_view::npos));
        } else {
            Check(!in_music);
            Check(line_cut.kind == (text.empty() ? AnsiLineCut::Kind::Blank : AnsiLineCut::Kind::Text));
        }
    }

    pc::test::Options options;
    options.touch_advance_ns = 0;
    pc::test::Boot(options);
    ResetDoorState();
    DoorSession.AnsiEnabled = 1;
    pc::ConTakeOver();
    pc::ConWindow(1, 1, 80, 23);

    // The display's own reading of the bytes as a file gives the same lines.
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/halvex-fuzz-display-XXXXXX";
        path = std::string(mkdtemp(pattern)) + "/PIC.ANS";
    }
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    AnsiLines read;
    PictureRules = rules;
    int code = pc::test::Run([&] { ReadAnsiFile(String255(path), read); });
    Check(code == 0);
    Check(read.rules == rules && read.text == store.text && read.lines == store.lines);

    code = pc::test::Run([&] { SendAnsiLines(store); });
    Check(code == 0);
    Check(pc::ConWhereY() >= 1 && pc::ConWhereY() <= 23);
    Check(pc::ConWhereX() >= 1 && pc::ConWhereX() <= 80);
    if (!paged_too) return 0;

    const std::string unpaged = Screen();
    pc::test::Boot(options);
    ResetDoorState();
    DoorSession.AnsiEnabled = 1;
    pc::ConTakeOver();
    pc::ConWindow(1, 1, 80, 23);
    Paging.Setting = PagingSetting::On;
    // A page needs 22 scrolls and a scroll at least one byte of its own.
    pc::test::PushKeys(std::string(size / kScrollsPerPage + 1, '\r'));
    code = pc::test::Run([&] { SendAnsiLines(store); });
    Check(code == 0);
    Check(Screen() == unpaged);
    return 0;
}
