// Any bytes as an ANSI file. The file's lines are the same whether the
// splitter gets the bytes at once or one by one. The lines as the display
// keeps them ("@" lines
// emptied, at least one line) and the music cutting must follow the rules:
// a music text never holds 0Eh and is the tail of its line after the first
// introducer (or the whole line inside a sequence); a sequence ends exactly
// on a line that holds 0Eh; only non-empty lines outside music are text.
// The display's reading of the same bytes as a file must give the same
// lines. Then the lines are sent to the local screen, whose cursor must stay
// in the door's window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/display.h"
#include "viewer/menu.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::string_view kIntro = "\x1b[M";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The file's lines by the DOS text rules; the display reads at least one.
    std::vector<std::string> raw;
    TextLineSplitter splitter;
    auto take = [&](const String255& l) { raw.push_back(l.str()); };
    if (splitter.Feed(data, size, take)) splitter.Finish(take);

    // Fed a byte at a time, the splitter finds the same lines as in one run.
    std::vector<std::string> bytewise;
    TextLineSplitter single;
    auto take_single = [&](const String255& l) { bytewise.push_back(l.str()); };
    bool open = true;
    for (std::size_t i = 0; i < size && open; ++i) open = single.Feed(data + i, 1, take_single);
    if (open) single.Finish(take_single);
    Check(bytewise == raw);
    if (raw.empty()) raw.push_back("");

    AnsiLines store;
    for (const std::string& line : raw) Check(AppendAnsiLine(store, String255(line)));
    Check(store.Count() == raw.size());

    bool in_music = false;
    for (std::size_t i = 0; i < store.Count(); ++i) {
        String255 line = store.Line(i);
        Check(line.empty() ? true : raw[i][0] != '@');
        Check(raw[i].empty() || raw[i][0] == '@' || line.view() == raw[i]);
        std::string_view text = line.view();
        bool was_in_music = in_music;
        AnsiLineCut cut = CutAnsiLine(line, in_music);
        std::size_t intro = text.find(kIntro);
        bool music = was_in_music || intro != std::string_view::npos;
        if (music) {
            Check(cut.kind == AnsiLineCut::Kind::Music);
            std::string_view tail = intro != std::string_view::npos ? text.substr(intro + 3) : text;
            Check(cut.music.view().find('\x0e') == std::string_view::npos);
            Check(tail.substr(0, cut.music.len) == cut.music.view());
            Check(cut.music.len == tail.size() || tail[cut.music.len] == '\x0e');
            Check(in_music == (text.find('\x0e') == std::string_view::npos));
        } else {
            Check(!in_music);
            Check(cut.kind == (text.empty() ? AnsiLineCut::Kind::Skip : AnsiLineCut::Kind::Text));
        }
    }

    pc::test::Options options;
    options.touch_advance_ns = 0;
    pc::test::Boot(options);
    DoorSession = DoorSessionRecord{};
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
    int code = pc::test::Run([&] { ReadAnsiFile(String255(path), read); });
    Check(code == 0);
    Check(read.text == store.text && read.lines == store.lines);

    code = pc::test::Run([&] { SendAnsiLines(store); });
    Check(code == 0);
    Check(pc::ConWhereY() >= 1 && pc::ConWhereY() <= 23);
    Check(pc::ConWhereX() >= 1 && pc::ConWhereX() <= 80);
    return 0;
}
