// The sysop terminal's sequences from terminfo (ncurses' tinfo library).
// <term.h> defines a macro for every capability name (clear_screen,
// columns, bell...), which would rewrite ordinary identifiers, so the four
// functions used here are declared instead of including it.
#include <string>

#include "platform/host/terminal_render.h"

extern "C" {
int setupterm(const char* term, int fd, int* error);
char* tigetstr(const char* name);
int tigetnum(const char* name);
char* tiparm(const char* capability, ...);
struct term;
struct term* set_curterm(struct term* terminal);
int del_curterm(struct term* terminal);
}

namespace pc::host {
namespace {

// terminfo's padding ("$<5>") is for terminals of the 1980s; a write()
// cannot honour it, so it is dropped.
std::string WithoutPadding(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && *end != '>') ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

std::string Capability(const char* name) {
    char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<char*>(-1)) return {};
    return WithoutPadding(value);
}

std::string Parameterised(const std::string& capability, int a, int b = 0) {
    if (capability.empty()) return {};
    return WithoutPadding(tiparm(capability.c_str(), a, b));
}

}  // namespace

bool LoadTerminfoCaps(const char* term, int fd, TerminalCaps& caps) {
    int error = 0;
    if (!term || !*term || setupterm(term, fd, &error) != 0) return false;
    // Everything is copied out, so terminfo's own copy goes when this ends.
    struct Release {
        ~Release() { del_curterm(set_curterm(nullptr)); }
    } release;
    std::string setaf = Capability("setaf"), setab = Capability("setab"), cup = Capability("cup");
    int colors = tigetnum("colors");
    if (cup.empty()) return false;  // cannot address the screen: not a terminal to draw on
    // Terminals that speak ANSI colours (all the usual ones) get the compact
    // combined SGR; others get terminfo's strings one after the other.
    bool ansi_colors = Parameterised(setaf, 1) == "\x1b[31m" && Parameterised(setab, 1) == "\x1b[41m";
    TerminalCaps ansi = TerminalCaps::Ansi(colors >= 16 ? 16 : 8);
    caps = ansi;
    caps.enter_screen = Capability("smcup");
    caps.leave_screen = Capability("rmcup");
    caps.clear_screen = Capability("clear");
    if (caps.clear_screen.empty()) caps.clear_screen = ansi.clear_screen;
    caps.hide_cursor = Capability("civis");
    caps.show_cursor = Capability("cnorm");
    caps.reset_attributes = Capability("sgr0");
    caps.colors = colors < 0 ? 0 : colors;
    std::string bold = Capability("bold"), blink = Capability("blink"), reverse = Capability("rev");
    if (!ansi_colors) {
        for (int a = 0; a < 256; ++a) {
            int fg = a & 15, bg = (a >> 4) & 7;
            std::string s = caps.reset_attributes;
            if (fg >= 8) s += bold;
            if (a & 0x80) s += blink;
            if (caps.colors >= 8 && !setaf.empty() && !setab.empty()) {
                s += Parameterised(setaf, caps.colors >= 16 && fg >= 8 ? 8 + AnsiColorOfPc(fg) : AnsiColorOfPc(fg));
                s += Parameterised(setab, AnsiColorOfPc(bg));
            } else if (bg != 0) {
                s += reverse;  // a terminal without colours: light backgrounds as reverse video
            }
            caps.attribute[static_cast<std::size_t>(a)] = s;
        }
        // Bright backgrounds: the attribute without blink, then its
        // background again in its bright colour where there are 16.
        for (int a = 0; a < 256; ++a) {
            std::string s = caps.attribute[static_cast<std::size_t>(a & 0x7F)];
            if (a >= 0x80 && caps.colors >= 16 && !setab.empty())
                s += Parameterised(setab, 8 + AnsiColorOfPc((a >> 4) & 7));
            caps.bright_background_attribute[static_cast<std::size_t>(a)] = s;
        }
    } else if (blink.empty()) {
        // No blink: the attribute's blink bit is left out rather than sent as
        // a sequence the terminal would show some other way.
        TerminalCaps no_blink = TerminalCaps::Ansi(caps.colors >= 16 ? 16 : 8);
        for (int a = 128; a < 256; ++a)
            caps.attribute[static_cast<std::size_t>(a)] = no_blink.attribute[static_cast<std::size_t>(a & 0x7F)];
    }
    if (cup != "\x1b[%i%p1%d;%p2%dH") {
        caps.move_to = [cup](std::string& out, int row, int column) { out += Parameterised(cup, row, column); };
    }
    return true;
}

}  // namespace pc::host
