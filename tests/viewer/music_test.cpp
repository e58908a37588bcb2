// The music player on the virtual clock: what the speaker does, and when,
// for each music text; the ToneProc path with Background on; Ctrl-C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_speaker.h"
#include "support/by_name.h"
#include "support/door_test.h"
#include "viewer/door_state.h"
#include "viewer/music.h"

namespace {

// A change of the speaker written as the note table entry that sounds from
// that millisecond on (0 for silence).
struct Note {
    // Milliseconds from the start of the text, the same base Play gives the recorded changes.
    // Entries must stand in time order, because the two lists are compared element by element.
    uint64_t ms;
    // An index into NoteTable, 1 to 84. Octave 3 starts at 37 (3 * 12 + 1), so D is 39 and E is
    // 41.
    int entry;
};

// Turns the readable notes into what the test speaker reports. The table frequency goes through
// SpeakerHzFor because the speaker can sound only what a whole timer divisor gives, which may
// differ from the value asked for; silence is passed on as plain 0.
std::vector<pc::test::SpeakerChange> Expected(const std::vector<Note>& notes) {
    std::vector<pc::test::SpeakerChange> out;
    for (const Note& n : notes)
        out.push_back({n.ms, n.entry == 0 ? 0u : pc::test::SpeakerHzFor(NoteTable[static_cast<std::size_t>(n.entry)])});
    return out;
}

// The clock moves only by the delays.
const test_support::Machine kExact{.options = {.touch_advance_ns = 0}, .music = true};

// What one text did. The two parts differ at the end of a detached note: "C" has its last change
// at 438 ms but takes 500 ms, since the gap after the tone belongs to the note.
struct Played {
    std::vector<pc::test::SpeakerChange> changes;
    uint64_t elapsed_ms;
};

// Plays one text and reports it relative to its own start. The list of changes is cleared, but
// neither the speaker nor the music settings are reset, so a tone or tempo left by an earlier call
// carries over; tests that need the initial settings boot first.
Played Play(const std::string& text) {
    uint64_t start = pc::PcMillis();
    pc::test::ClearSpeakerChanges();
    PlayMusic(text);
    Played p{pc::test::SpeakerChanges(), pc::PcMillis() - start};
    // The loop takes a reference so that the stored times are shifted. The subtraction cannot go
    // below zero: start was read before the list was cleared.
    for (auto& c : p.changes) c.ms -= start;
    return p;
}

// One text with the changes it must cause. Changes are listed, not notes: two legato notes of the
// same pitch give a single entry, and a rest from silence gives none.
struct Case {
    const char* music;
    std::vector<Note> sounds;
    uint64_t elapsed_ms;
};

// The music text is the row's name.
std::string RowName(const Case& c) { return test_support::SpelledOut(c.music); }

class MusicText : public ::testing::TestWithParam<Case> {};

// The boot must come before the text, because the expected times assume the initial tempo, style,
// length and octave. The elapsed time is checked apart from the changes, as it alone shows how
// long rests and silent notes last.
TEST_P(MusicText, SoundsAtTheRightMoments) {
    test_support::BootDoor(kExact);
    const Case& c = GetParam();
    Played p = Play(c.music);
    EXPECT_EQ(p.changes, Expected(c.sounds)) << "music \"" << c.music << "\"";
    EXPECT_EQ(p.elapsed_ms, c.elapsed_ms) << "music \"" << c.music << "\"";
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u) << "the speaker is left on after \"" << c.music << "\"";
}

// Initial settings: Tempo 120, Style 7 (438 of 500 ms sound), DefaultLength 4,
// Octave 3 (C is entry 37).
INSTANTIATE_TEST_SUITE_P(
    Examples, MusicText,
    ::testing::Values(Case{"C", {{0, 37}, {438, 0}}, 500}, Case{"C8.", {{0, 37}, {328, 0}}, 375},
                      Case{"MLC", {{0, 37}, {500, 0}}, 500}, Case{"P4", {}, 480},
                      Case{"T240L8CDE", {{0, 37}, {109, 0}, {125, 39}, {234, 0}, {250, 41}, {359, 0}}, 375},
                      Case{"t240l8cde", {{0, 37}, {109, 0}, {125, 39}, {234, 0}, {250, 41}, {359, 0}}, 375},
                      Case{"", {}, 0}),
    test_support::ByName);

// Notes and rests are computed differently. A note is factor / tempo / length * 240 with one
// rounding at the end, the factor being 1000 and half as much again for a dot: C is 500 ms. A rest
// multiplies two whole quotients, 240 div length and factor div tempo: P4 is 60 * 8 = 480 ms. A
// comma counts as a dot, so "C," lasts 750 ms.
INSTANTIATE_TEST_SUITE_P(LengthsAndDots, MusicText,
                         ::testing::Values(
                             // 3375 / 120 / 4 * 240 = 1687.5 rounds up; 7/8 of 1688 is 1477.
                             Case{"C...", {{0, 37}, {1477, 0}}, 1688}, Case{"C,", {{0, 37}, {656, 0}}, 750},
                             Case{"C16", {{0, 37}, {109, 0}}, 125}, Case{"L8C", {{0, 37}, {219, 0}}, 250},
                             Case{"L8C2", {{0, 37}, {875, 0}}, 1000}, Case{"C1", {{0, 37}, {1750, 0}}, 2000},
                             Case{"T32C", {{0, 37}, {1641, 0}}, 1875},
                             Case{"T255C", {{0, 37}, {206, 0}}, 235},    // 235.29
                             Case{"P8", {}, 240}, Case{"P4.", {}, 720},  // 60 * (1500 div 120 = 12)
                             Case{"T200P4", {}, 300},                    // 60 * 5
                             Case{"P0", {}, 480},                        // outside 1..64: DefaultLength
                             Case{"P65", {}, 480}, Case{"L2P", {}, 960},
                             // A length of 0 plays as DefaultLength.
                             Case{"L8C0", {{0, 37}, {219, 0}}, 250}, Case{"L8P0", {}, 240}),
                         test_support::ByName);

// The entry is octave * 12 plus 1 for C up to 12 for B, then one up or down for the sign. O6B#
// gives 6 * 12 + 12 + 1 = 85, past the table, and is silent for its full 500 ms. Octaves and note
// numbers are held at the edge instead: O9 plays as octave 6, N99 as entry 84 and N0 as entry 1.
INSTANTIATE_TEST_SUITE_P(
    NotesAndOctaves, MusicText,
    ::testing::Values(Case{"C#", {{0, 38}, {438, 0}}, 500}, Case{"C+", {{0, 38}, {438, 0}}, 500},
                      Case{"D-", {{0, 38}, {438, 0}}, 500},
                      Case{"C#-", {{0, 38}, {438, 0}}, 500},  // only one sign is read; "-" is then skipped
                      Case{"F", {{0, 42}, {438, 0}}, 500}, Case{"B", {{0, 48}, {438, 0}}, 500},
                      Case{"O0C-", {}, 500},  // below entry 1: silence
                      Case{"O6B#", {}, 500},  // above entry 84: silence
                      Case{"O6B", {{0, 84}, {438, 0}}, 500}, Case{"O9C", {{0, 73}, {438, 0}}, 500},
                      Case{"OC", {{0, 1}, {438, 0}}, 500},  // no digits: octave 0
                      Case{"O0<C", {{0, 1}, {438, 0}}, 500}, Case{"O6>C", {{0, 73}, {438, 0}}, 500},
                      Case{"O3>C<<C", {{0, 49}, {438, 0}, {500, 25}, {938, 0}}, 1000},
                      Case{"N0", {{0, 1}, {438, 0}}, 500}, Case{"N99", {{0, 84}, {438, 0}}, 500},
                      Case{"O0N34", {{0, 34}, {438, 0}}, 500},  // whatever the octave
                      Case{"N34.", {{0, 34}, {656, 0}}, 750}, Case{"L8N37", {{0, 37}, {219, 0}}, 250}),
    test_support::ByName);

// A length or tempo out of range goes back to the initial value; it is neither held at the edge
// nor ignored. M takes the next character whatever it is, so in "MCD" the C is lost and D is the
// first note, while an M at the very end does no harm. MS sounds 6/8 of a note: 375 of 500 ms.
INSTANTIATE_TEST_SUITE_P(
    SettingsCommands, MusicText,
    ::testing::Values(Case{"L8L0C", {{0, 37}, {438, 0}}, 500},  // back to 4, not to 8
                      Case{"L8L65C", {{0, 37}, {438, 0}}, 500},
                      Case{"T60T20C", {{0, 37}, {438, 0}}, 500},  // back to 120, not to 60
                      Case{"T300C", {{0, 37}, {438, 0}}, 500}, Case{"T60C", {{0, 37}, {875, 0}}, 1000},
                      Case{"MSC", {{0, 37}, {375, 0}}, 500}, Case{"MSMNC", {{0, 37}, {438, 0}}, 500},
                      Case{"MXC", {{0, 37}, {438, 0}}, 500}, Case{"MCD", {{0, 39}, {438, 0}}, 500},  // M consumes the C
                      Case{"CM", {{0, 37}, {438, 0}}, 500},
                      Case{"X C!9H?", {{0, 37}, {438, 0}}, 500},  // skipped: blanks, letters, digits, punctuation
                      Case{"\x01\xff"
                           "C",
                           {{0, 37}, {438, 0}},
                           500}),
    test_support::ByName);

// A legato tone is left on at the end of its note, and whatever follows decides when it stops. In
// "MLCMNO0C-" the silent note has style 7, so its own cut-off after 438 ms ends the old tone at
// 500 + 438 = 938. With nothing following, the end of the text stops it.
INSTANTIATE_TEST_SUITE_P(LegatoAndSilence, MusicText,
                         ::testing::Values(Case{"MLCD", {{0, 37}, {500, 39}, {1000, 0}}, 1000},
                                           Case{"MLCC", {{0, 37}, {1000, 0}}, 1000},  // the same tone runs on
                                           // A silent note after a legato one: the old tone goes on sounding.
                                           Case{"MLCO0C-", {{0, 37}, {1000, 0}}, 1000},
                                           Case{"MLCMNO0C-", {{0, 37}, {938, 0}}, 1000},
                                           Case{"MLCP4", {{0, 37}, {500, 0}}, 980},  // a rest stops it first
                                           Case{"MSCMLD", {{0, 37}, {375, 0}, {500, 39}, {1000, 0}}, 1000}),
                         test_support::ByName);

// The number wraps before its range is checked. T65596 therefore becomes a valid tempo of 60 and
// doubles the note to 1000 ms, while L65536 becomes 0 and is refused.
INSTANTIATE_TEST_SUITE_P(NumbersWrapAt16Bits, MusicText,
                         ::testing::Values(Case{"L8C65540", {{0, 37}, {438, 0}}, 500},  // 65540 is 4
                                           Case{"O65538C", {{0, 25}, {438, 0}}, 500},   // 65538 is 2
                                           Case{"T65596C", {{0, 37}, {875, 0}}, 1000},  // 65596 is 60
                                           Case{"N65573", {{0, 37}, {438, 0}}, 500},    // 65573 is 37
                                           Case{"L65536C", {{0, 37}, {438, 0}}, 500},   // 0 is out of range: 4
                                           Case{"P65540", {}, 480}),
                         test_support::ByName);

// The factor drops its fraction at every dot: 1000, 1500, 2250, 3375, 5062, 7593, 11389. Factor
// and duration are each limited to 65535. For the last rest 240 div 64 is 3 and 65535 div 255 is
// 257, giving 771 ms, where a note with the same dots lasts 964.
INSTANTIATE_TEST_SUITE_P(LongNotesClamp, MusicText,
                         ::testing::Values(
                             // 11389 / 32 * 240 = 85417 ms: clamped to 65535, 7/8 of it sounds.
                             Case{"T32L1C......", {{0, 37}, {57343, 0}}, 65535}, Case{"T32P1......", {}, 65535},
                             // Ten dots give the factor 57654; more dots stop at 65535 and never
                             // wrap into a short note: 65535 / 255 / 64 * 240 = 963.75.
                             Case{"T255L64C..........", {{0, 37}, {742, 0}}, 848},
                             Case{"T255L64C...........", {{0, 37}, {844, 0}}, 964},
                             Case{"T255L64C........................................", {{0, 37}, {844, 0}}, 964},
                             Case{"T255P64...........", {}, 3 * 257}),
                         test_support::ByName);

// One boot and four separate texts: the first three make no sound and must still shape the fourth.
TEST(MusicSettings, LastFromOneTextToTheNext) {
    test_support::BootDoor(kExact);
    Play("T240");
    Play("L8");
    Play("O5MS");
    Played p = Play("C");
    // 1000 / 240 / 8 * 240 = 125 ms, 6/8 of it sounding, octave 5.
    EXPECT_EQ(p.changes, Expected({{0, 61}, {94, 0}}));
    EXPECT_EQ(p.elapsed_ms, 125u);
    EXPECT_EQ(Music.Tempo, 240);
    EXPECT_EQ(Music.DefaultLength, 8);
    EXPECT_EQ(Music.Octave, 5);
    EXPECT_EQ(Music.Style, 6);
}

// The text moves tempo, length, octave, style and Background all away from their initial values,
// so a field MusicInit forgot would show.
TEST(MusicSettings, MusicInitStartsFromTheInitialValues) {
    test_support::BootDoor(kExact);
    Play("T60L2O6MLMB");
    MusicInit();
    EXPECT_EQ(Music.Tempo, 120);
    EXPECT_EQ(Music.DefaultLength, 4);
    EXPECT_EQ(Music.Octave, 3);
    EXPECT_EQ(Music.Style, 7);
    EXPECT_FALSE(Music.Background);
    EXPECT_EQ(ToneProc, &DefaultToneProc);
}

// DefaultToneProc waits out its time but leaves the tone on, which the ASSERT confirms before the
// empty text is played. Without it the last check could pass on a speaker that was never on.
TEST(MusicSettings, EmptyTextStopsASoundingTone) {
    test_support::BootDoor(kExact);
    DefaultToneProc(440, 10);
    ASSERT_NE(pc::test::SpeakerFrequency(), 0u);
    Play("");
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
}

// Entries 12 apart are an octave, so 10, 34 and 46 give 110, 440 and 880. The loop covers the
// entries between these samples: a swapped or repeated value breaks the strict rise.
TEST(NoteTableValues, MatchTheEqualTemperedScale) {
    EXPECT_EQ(NoteTable[0], 0);
    EXPECT_EQ(NoteTable[1], 65);
    EXPECT_EQ(NoteTable[10], 110);
    EXPECT_EQ(NoteTable[34], 440);
    EXPECT_EQ(NoteTable[37], 523);
    EXPECT_EQ(NoteTable[46], 880);
    EXPECT_EQ(NoteTable[84], 7902);
    for (std::size_t n = 2; n <= 84; ++n) EXPECT_GT(NoteTable[n], NoteTable[n - 1]) << n;
}

// ToneProc replaced by a recorder: the calls the Background path makes.
struct ToneCall {
    uint16_t frequency;
    uint16_t ms;
    // Needed to compare whole vectors of calls with EXPECT_EQ.
    bool operator==(const ToneCall&) const = default;
};
// Kept outside the tests because ToneProc is a plain function pointer and its replacement has
// nowhere else to record. It must be cleared before each use.
std::vector<ToneCall> tone_calls;
// The delay is part of the job: on this path the player leaves the waiting to ToneProc. Without it
// the clock would stand still and the note after MF in "MBCMFC" would not start at 500 ms.
void RecordTone(uint16_t frequency, uint16_t ms) {
    tone_calls.push_back({frequency, ms});
    pc::Delay(ms);
}

struct BackgroundCase {
    const char* music;
    std::vector<ToneCall> calls;
};
std::string RowName(const BackgroundCase& c) { return test_support::SpelledOut(c.music); }
class Background : public ::testing::TestWithParam<BackgroundCase> {};

// The recorder never touches the speaker, so any change seen would come from the player. ToneProc
// is not put back afterwards; a test that needs DefaultToneProc relies on its own boot.
TEST_P(Background, NotesAndRestsGoThroughToneProc) {
    test_support::BootDoor(kExact);
    ToneProc = RecordTone;
    tone_calls.clear();
    Played p = Play(GetParam().music);
    EXPECT_EQ(tone_calls, GetParam().calls) << GetParam().music;
    EXPECT_TRUE(p.changes.empty()) << "the player sounded the speaker itself";
}

// A detached note makes two calls, the tone and then frequency 0 for the gap, which add up to the
// note: 438 + 62 = 500. A legato note has no gap and makes one call. A silent note keeps its
// style's split, with frequency 0 in both.
INSTANTIATE_TEST_SUITE_P(Calls, Background,
                         ::testing::Values(BackgroundCase{"MBC", {{523, 438}, {0, 62}}},
                                           BackgroundCase{"MBMLC", {{523, 500}}},
                                           BackgroundCase{"MBMSN34", {{440, 375}, {0, 125}}},
                                           BackgroundCase{"MBP4", {{0, 480}}},
                                           BackgroundCase{"MBO0C-", {{0, 438}, {0, 62}}},
                                           BackgroundCase{"MBMLCO0C-", {{523, 500}, {0, 500}}}),
                         test_support::ByName);

// The recorder stays in ToneProc throughout, so the second C is missing from its calls because MF
// bypasses it, not because it was removed.
TEST(BackgroundOff, MFGivesTheSpeakerPathBack) {
    test_support::BootDoor(kExact);
    ToneProc = RecordTone;
    tone_calls.clear();
    Played p = Play("MBCMFC");
    EXPECT_EQ(tone_calls, (std::vector<ToneCall>{{523, 438}, {0, 62}}));
    EXPECT_EQ(p.changes, Expected({{500, 37}, {938, 0}}));
}

TEST(BackgroundDefault, DefaultToneProcStopsForASilentNoteAfterLegato) {
    test_support::BootDoor(kExact);
    // With Background on, frequency 0 stops the tone even after a legato
    // note, unlike the direct path.
    Played p = Play("MBMLCO0C-");
    EXPECT_EQ(p.changes, Expected({{0, 37}, {500, 0}}));
    // The silent note still takes its full 500 ms, though the tone ended with the first.
    EXPECT_EQ(p.elapsed_ms, 1000u);
}

TEST(BackgroundDefault, SoundsLikeTheDirectPath) {
    test_support::BootDoor(kExact);
    Played p = Play("MBT240L8CDE");
    EXPECT_EQ(p.changes, Expected({{0, 37}, {109, 0}, {125, 39}, {234, 0}, {250, 41}, {359, 0}}));
}

// The PC timer divides about 1.19 MHz by a 16-bit number. 18 Hz would need about 66288, more than
// 65535, so no tone is started and the one sounding goes on; 19 Hz fits. Frequency 0 is a request
// to stop, not a low tone.
TEST(DefaultTone, LowFrequenciesStartNothingAndLeaveTheSpeakerAsItIs) {
    test_support::BootDoor(kExact);
    DefaultToneProc(440, 10);
    DefaultToneProc(18, 10);
    EXPECT_EQ(pc::test::SpeakerFrequency(), pc::test::SpeakerHzFor(440));
    DefaultToneProc(1, 10);
    EXPECT_EQ(pc::test::SpeakerFrequency(), pc::test::SpeakerHzFor(440));
    DefaultToneProc(19, 10);  // divisor 62799
    EXPECT_EQ(pc::test::SpeakerFrequency(), 19u);
    DefaultToneProc(0, 10);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
    DefaultToneProc(18, 10);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
    // Six calls of 10 ms: those that start nothing wait their time as well.
    EXPECT_EQ(pc::PcMillis(), 60u);
    std::vector<pc::test::SpeakerChange> want = {{0, pc::test::SpeakerHzFor(440)}, {30, 19}, {40, 0}};
    EXPECT_EQ(pc::test::SpeakerChanges(), want);
}

// A whole divisor of 18 gives more than the frequency asked for. A duration of 0 still leaves the
// tone on.
TEST(DefaultTone, HighestFrequency) {
    test_support::BootDoor(kExact);
    DefaultToneProc(65535, 0);  // divisor 18
    EXPECT_EQ(pc::test::SpeakerFrequency(), 66288u);
}

// Ctrl-C and other keys at the local keyboard while a tune plays.
// Keys pressed while a text plays: Ctrl-C ends the text after the current
// note (and stops a legato tone), other keys are read and dropped, and
// numbered notes never look at the keyboard.
struct KeyPress {
    // Virtual clock time. The boot leaves the clock at 0, so it can be read against the times in
    // the expected notes.
    uint64_t at_ms;
    uint8_t character;
    // Matters for extended keys, which have character 0 and are told apart by this code.
    uint8_t scan_code = 0;
};

struct MusicKeyCase {
    const char* name;
    std::vector<KeyPress> keys;
    const char* music;
    std::vector<Note> sounds;
    uint64_t elapsed_ms;
    // An int, so that -1 cannot be mistaken for a key byte.
    int key_left;  // the key still waiting afterwards, -1 for none
};

class MusicKeys : public ::testing::TestWithParam<MusicKeyCase> {};

// The keys are queued before the text starts and come due as its delays move the clock. What is
// left in the keyboard afterwards tells a key that was read and dropped from one that was never
// looked at.
TEST_P(MusicKeys, AreSeenBetweenNotes) {
    const MusicKeyCase& c = GetParam();
    test_support::BootDoor(kExact);
    for (const KeyPress& k : c.keys) pc::test::PushKeyAt(k.at_ms, k.character, k.scan_code);
    Played p = Play(c.music);
    EXPECT_EQ(p.changes, Expected(c.sounds));
    EXPECT_EQ(p.elapsed_ms, c.elapsed_ms);
    if (c.key_left < 0) {
        EXPECT_FALSE(pc::KbdKeyPressed());
    } else {
        ASSERT_TRUE(pc::KbdKeyPressed());
        EXPECT_EQ(pc::KbdReadKey(), c.key_left);
    }
}

// The keyboard is looked at after a lettered note, not after a rest: in "P4CDE" the key pressed at
// 100 ms waits through the rest and the whole of C, and the text ends at 480 + 500 = 980. An
// extended key is read as a pair, so its second byte, even 3, is dropped with the first.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, MusicKeys,
    ::testing::Values(
        MusicKeyCase{"CtrlCEndsTheTextAfterTheCurrentNote", {{100, 3}}, "CDE", {{0, 37}, {438, 0}}, 500, -1},
        MusicKeyCase{"CtrlCStopsALegatoTone", {{100, 3}}, "MLCDE", {{0, 37}, {500, 0}}, 500, -1},
        MusicKeyCase{"CtrlCDuringARestIsSeenAfterTheNextNote", {{100, 3}}, "P4CDE", {{480, 37}, {918, 0}}, 980, -1},
        MusicKeyCase{"NumberedNotesDoNotLookAtTheKeyboard",
                     {{100, 3}},
                     "N37N39",
                     {{0, 37}, {438, 0}, {500, 39}, {938, 0}},
                     1000,
                     3},
        // x after C, F1 (both halves: 0, then its scan code) after D, Ctrl-C after E.
        MusicKeyCase{"OtherKeysAreReadAndDropped",
                     {{100, 'x'}, {700, 0, 0x3B}, {1200, 3}},
                     "CDEF",
                     {{0, 37}, {438, 0}, {500, 39}, {938, 0}, {1000, 41}, {1438, 0}},
                     1500,
                     -1},
        MusicKeyCase{"ScanCodeThreeOfAnExtendedKeyIsNotCtrlC",
                     {{100, 0, 3}},
                     "CD",
                     {{0, 37}, {438, 0}, {500, 39}, {938, 0}},
                     1000,
                     -1}),
    test_support::ByName);

}  // namespace
