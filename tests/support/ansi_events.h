// A sink of the ANSI tokenizer that writes down every event as text, for
// tests and the tokenizer's fuzz target: runs are joined with the run before
// them, so the record of the same bytes is the same however they were split.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ansi/tokenizer.h"

namespace ansi_events {

struct Recorder : ansi::SinkDefaults {
    std::string log;

    // C0 controls and DEL come alone; everything else is text.
    const uint8_t* Text(const uint8_t* p, const uint8_t* end) {
        const uint8_t* q = p;
        while (q < end && *q >= 0x20 && *q != 0x7F) ++q;
        if (q > p) Run("text", p, q);
        return q;
    }
    void Control(uint8_t b) { Event("ctl", b); }
    void Escape() { Add("esc"); }
    void EscapeFinal(uint8_t b) { Event("escfin", b); }
    void CsiOpen() { Add("csi"); }
    void CsiParameters(const uint8_t* p, std::size_t n) { Run("par", p, p + n); }
    void CsiIntermediate(uint8_t b) { Event("int", b); }
    void CsiControl(uint8_t b) { Event("csictl", b); }
    void CsiFinal(uint8_t b, const ansi::Csi& csi) {
        std::string e = "fin(" + Shown(b);
        if (csi.marker) e += "," + Shown(csi.marker);
        Add(e + ")");
    }
    void CsiCut(uint8_t b) { Event("cut", b); }
    void MusicOpen(const uint8_t*) { Add("music"); }
    void Music(const uint8_t* p, std::size_t n) { Run("tune", p, p + n); }
    void MusicEnd() { Add("end"); }

    static std::string Shown(uint8_t b) {
        if (b > 0x20 && b < 0x7F && b != '(' && b != ')' && b != ',') return std::string(1, static_cast<char>(b));
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", b);
        return hex;
    }

private:
    std::string open_run_;  // the kind of the last event when it was a run

    void Add(const std::string& e) {
        if (!log.empty()) log += ' ';
        log += e;
        open_run_.clear();
    }
    void Event(const char* kind, uint8_t b) { Add(std::string(kind) + "(" + Shown(b) + ")"); }
    void Run(const char* kind, const uint8_t* p, const uint8_t* end) {
        std::string bytes;
        for (; p < end; ++p) bytes += Shown(*p) + (Shown(*p).size() > 1 ? "." : "");
        if (open_run_ == kind) {
            log.insert(log.size() - 1, bytes);
            return;
        }
        Add(std::string(kind) + "(" + bytes + ")");
        open_run_ = kind;
    }
};

// Takes every whole sequence in one event and writes it down as the four
// events it stands for, so its record must equal the plain one's.
struct WholeRecorder : Recorder {
    bool WholeCsi(const uint8_t* params, std::size_t n, uint8_t final_byte, const ansi::Csi& csi, const uint8_t*) {
        Escape();
        CsiOpen();
        if (n > 0) CsiParameters(params, n);
        CsiFinal(final_byte, csi);
        return true;
    }
};

}  // namespace ansi_events
