// tools/gen/gen_songs_data.h — the ten songs as data for gen_songs.cpp: keys, tempi, sounds, grooves,
// bass lines, melody motifs and the order of sections. Included once, inside gen_songs.cpp.
//
// Reading the notation:
//   chords    roman numerals on the key's scale, upper case major, lower case minor, "o" dim
//   grooves   16 rows; main: k kick, s snare, b both, g/G ghost snares; hats: h closed, o open,
//             c crash
//   bass      16 rows; 1-9 scale degree above the chord root, a a step into the next root, - off
//   motifs    one bar each, "degree:rows" (degree from the chord root, or from the tonic after @),
//             r a rest; ' and , move an octave, # and b a semitone. Melodies are written as
//             eight-bar phrases of absolute bars; a section cycles through its letters.
//   sections  {bars, chords, groove, fill, bass, melody bars, chord style, transpose, level,
//             counter-melody bars}
//   mix_*     MOD only: bass, melody and chords against the drums in dB, and the loudest the
//             song may be
#pragma once

// Builds the whole song list in memory: each block fills a fresh SongDef by plain assignment and
// appends a copy, so list order is block order. Inside a song the tables are tied together by
// position and letter. A section picks its groove, fill and bass line by index into the vectors
// above it, and its melody bars by motif letter, so inserting a groove in the middle shifts the
// sections that point past it. The function is not inline, so including this header in a second
// source file of the same program would define it twice.
std::vector<SongDef> Songs() {
  std::vector<SongDef> songs;

  // 1 — anthem in A minor, 135 beats a minute; a pad intro, a rising verse, a hook on VI–VII–i.
  {
    // The empty braces value-initialise the definition, so a field this block does not assign
    // keeps the default from SongDef and nothing leaks over from another song. That matters for
    // the volume and mix fields, which many of the songs leave out.
    SongDef s{};
    s.file = "MOD01.xm";
    s.title = "Marrow Anthem";
    // The flag and the file extension go together: this is the one song that sets xm, and the one
    // whose file name does not end in .mod.
    s.xm = true;
    // Tracker timing: a tick lasts 2.5 / bpm seconds and a row lasts speed ticks. With four rows
    // to the beat the heard tempo is bpm * 6 / speed, here 113 * 6 / 5 = 135.6. The stored length
    // agrees with the sections below: 65 bars * 16 rows * 5 * 2.5 / 113 = 115.04 seconds. Changing
    // either tempo number, or the bars of a section, moves that length.
    s.seconds = 115, s.bpm = 113, s.speed = 5;
    // Note numbers follow MIDI, where 69 is the A at 440 Hz; tonic and scale together decide which
    // pitch a degree in the motifs stands for.
    s.tonic = 69, s.scale = kMinor;
    s.drums = DrumTone{};
    s.bass_tone = {Wave::kSaw, 10, 3.0, 20};
    s.lead_tone = {Wave::kPwm, 10, 0, 0};
    s.arp_tone = {Wave::kPulse25, 9, 0, 0};
    s.pad_cutoff = 7.5;
    s.bass_low = 33, s.arp_low = 57, s.pad_low = 50, s.vibrato = 0x43, s.lead_cycle = 32;
    // The two strings of a groove run side by side: character n of each belongs to row n, so beats
    // start at rows 0, 4, 8 and 12. In the verse groove the snare sits on rows 4 and 12 and the
    // kicks on 0, 8 and 10.
    s.grooves = {
        {"................", "h.h.h.h.h.h.h.ho"},  // 0 hats only
        {"k.......k.......", "..h...h...h...h."},  // 1 intro pulse
        {"k...s...k.k.s...", "h.h.h.h.h.h.h.h."},  // 2 verse
        {"k...s...k...s..k", "h.o.h.o.h.o.h.o."},  // 3 hook
        {"k...s...s.s.ssss", "h.h.h.h.h.h.h.h."},  // 4 fill
        {"........s.......", "h.h.h.h.h.h.h.h."},  // 5 breakdown
        {"k.s.s.k.s.sgssbs", "h.h.h.h........."},  // 6 turnaround
    };
    // The pitch of "a" depends on the chord that follows, so reordering a section's chords also
    // changes the bass. In i VI III VII the "a" on row 14 of the first line, played under i, leads
    // towards F, the root of VI.
    s.bass_lines = {"1..1..8.1..1.8a.", "1-1-8-1-5-1-8-a-", "1.......5......."};
    // The row counts of a motif have to add up to 16 to fill its bar: A is 4 + 4 + 2 + 2 + 4.
    // Letters are case-sensitive, so A and a are two different bars. A comma drops the degree an
    // octave, which makes "7," the G just below the tonic A and "5," the E below that.
    s.motifs = {
        {'A', "@ 5,:4 1:4 7,:2 1:2 5,:4"},
        {'B', "@ 6,:6 5,:2 3,:4 1,:4"},
        {'C', "@ 7,:4 5,:2 3,:2 5,:4 7,:4"},
        {'D', "@ 2:6 1:2 7,:4 r:4"},
        {'E', "@ 5,:4 1:4 7,:2 1:2 3:4"},
        {'F', "@ 3:6 2:2 1:4 6,:4"},
        {'G', "@ 7,:2 1:2 7,:2 5,:2 3,:4 5,:4"},
        {'M', "@ 2:4 4:4 2:8"},
        {'a', "@ 1:4 3:4 2:2 1:2 7,:4"},
        {'b', "@ 6,:4 1:4 3:8"},
        {'c', "@ 2:2 1:2 7,:4 5,:4 3,:4"},
        {'d', "@ 2:4 4:2 5:2 7:8"},
        {'H', "@ 8:3 7:3 6:2 5:4 3:4"},
        {'I', "@ 7:3 6:3 5:2 4:4 2:4"},
        {'J', "@ 5:3 3:3 5:2 8:8"},
        {'K', "@ 9:2 8:2 7:2 5:2 8:6 r:2"},
        {'N', "@ 8:3 6:3 3:2 6:4 8:4"},
        {'O', "@ 9:3 7:3 4:2 7:4 9:4"},
        {'P', "@ 8:3 5:3 3:2 5:8"},
        {'L', "@ 9:2 8:2 7:2 9:2 8:6 r:2"},
        {'U', "@ 3:8 1:8"},
        {'V', "@ 2:8 4:8"},
        {'W', "@ 3:4 2:4 1:8"},
        {'X', "@ 5,:8 7,:8"},
    };
    s.arp_rhythm = "x.......x.......";
    // Six channels mix quieter each than four, so every part sits higher.
    s.vol_snare = 58, s.vol_hat = 38, s.vol_bass = 60, s.vol_lead = 64, s.vol_arp = 50,
    s.vol_pad = 54;
    // Melody letters are spent one per bar. The 16-bar verse has 16 letters and plays them once,
    // while the hook has eight and goes round twice; the four counter-melody letters go round four
    // times. A groove, fill or bass of -1 stands where there is no table entry to use. Level 100
    // is written out in the second hook because the values are positional: the counter-melody
    // cannot be given without the ones before it.
    s.sections = {
        {4, "i VI III VII", 0, -1, 2, "", kPad, 0, 85},
        {4, "i VI III VII", 1, 4, 2, "", kPad},
        {16, "i VI III VII", 2, 4, 0, "ABCD EFGM ABCD abcd", kPad, 0, 88},
        {16, "VI VII i i", 3, 4, 1, "HIJK NOPL", kArp},
        {8, "i VI III VII", 5, 4, 2, "EFGM", kPad, 0, 70},
        {16, "VI VII i i", 3, 4, 1, "HIJK NOPL", kArp, 0, 100, "UVWX"},
        {1, "VII", 6, -1, 1, "D", kArp},
    };
    // The list receives its own copy here, so an assignment to s placed after this line would be
    // lost.
    songs.push_back(s);
  }

  // 2 — electro breakbeat in D minor, 107 beats a minute.
  {
    SongDef s{};
    s.file = "MOD02.mod";
    s.title = "Broken Circuit";
    // At 125 a tick is exactly 20 ms, so seven ticks make a row of 0.14 s and the tempo is 125 * 6
    // / 7 = 107.1. The 62 bars below last 992 * 0.14 = 138.88 seconds, stored rounded.
    s.seconds = 139, s.bpm = 125, s.speed = 7;
    s.tonic = 62, s.scale = kMinor;
    s.drums = DrumTone{170, 45, 8, 2.2, 210, 0.9, 70};
    s.bass_tone = {Wave::kSquare, 6, 4.0, 16};
    s.lead_tone = {Wave::kPulse25, 8, 0, 0};
    s.arp_tone = {Wave::kSaw, 6, 0, 0};
    s.pad_cutoff = 4;
    s.bass_low = 33, s.arp_low = 57, s.pad_low = 50, s.vibrato = 0x34, s.lead_cycle = 32;
    s.grooves = {
        {"................", "h.h.h.h.h.h.h.hh"},  // 0 hats
        {"k...s.k...k.s..g", "h.h.h.h.h.h.h.h."},  // 1 break
        {"k.g.s.k.g.k.s.gs", "h.h.h.h.h.h.h.h."},  // 2 busier break
        {"k...s.k.s.s.ssss", "h.h.h.h.h.h.h.h."},  // 3 fill
        {"....s.......s...", "h...h...h...h..."},  // 4 breakdown
    };
    // The dash ends a note before the next one starts. In the first line the note from row 8 stops
    // at row 9, leaving a gap ahead of the 1 on row 10, where a dot would let it ring on.
    s.bass_lines = {"1..8..1.-.1.8.a.", "1.18.-1.5.8-1.a.", "1.......1......."};
    s.motifs = {
        {'A', "@ 1:2 r:1 1:1 3:2 5:3 4:1 3:2 1:4"},
        {'B', "@ 7,:3 2:3 4:2 3:4 2:4"},
        {'C', "@ 6,:2 r:1 6,:1 1:2 3:3 2:1 1:2 6,:4"},
        {'D', "@ 7,:3 2:3 4:2 2:8"},
        {'E', "@ 1:2 r:1 1:1 3:2 5:3 6:1 5:2 8:4"},
        {'F', "@ 7:3 5:3 4:2 2:4 7,:4"},
        {'G', "@ 6,:2 1:2 3:2 6:2 5:3 4:1 3:4"},
        {'M', "@ 2:4 4:4 7,:8"},
        {'a', "@ 8:2 r:1 8:1 6:2 5:3 3:1 5:2 1:4"},
        {'H', "@ 5:4 4:2 3:2 4:4 5:4"},
        {'I', "@ 4:4 3:2 2:2 1:8"},
        {'J', "@ 3:2 4:2 5:4 6:4 5:4"},
        {'K', "@ 5:6 2:2 7,:6 r:2"},
        {'L', "@ 5:4 4:2 3:2 2:4 7,:4"},
        {'N', "@ 8:4 7:2 6:2 5:4 3:4"},
        {'O', "@ 4:4 6:2 5:2 4:4 2:4"},
        {'P', "@ 3:2 4:2 6:4 8:4 6:4"},
        {'U', "@ 1:8 3:8"},
        {'V', "@ 4:8 2:8"},
        {'W', "@ 3:4 4:4 6:8"},
        {'X', "@ 7,:8 5,:8"},
    };
    // Onsets fall on rows 0, 6 and 12, so the gaps are 6, 6 and 4 rows: a 3 + 3 + 2 pattern in
    // eighths that pulls against the straight beat.
    s.arp_rhythm = "x.....x.....x...";
    s.vol_kick = 54, s.vol_snare = 44, s.vol_bass = 38, s.vol_lead = 36, s.vol_arp = 27;
    // The closing two bars reuse J and K because those motifs already stand over VI and V in the
    // chorus, as bars three and four of i iv VI V. Moving a motif to a different chord position
    // needs the same check, since tonic-based notes do not follow the chord.
    s.sections = {
        {4, "i VII VI VII", 0, -1, 2, "", kPad, 0, 80},
        {16, "i VII VI VII", 1, 3, 0, "ABCD EFGM ABCD aFGM", kArp, 0, 88},
        {16, "i iv VI V", 2, 3, 1, "HIJK NOPL", kArp},
        {8, "i VII VI VII", 4, -1, 2, "A.C.", kPad, 0, 70},
        {16, "i iv VI V", 2, 3, 1, "HIJK NOPL", kArp, 0, 100, "UVWX"},
        {2, "VI V", 1, 3, 0, "JK", kPad},
    };
    // These are decibels, not factors: +1.0 is about 1.12 times the amplitude and -1.0 about 0.89
    // times.
    s.mix_bass = 1.0, s.mix_lead = 0.5, s.mix_chords = -1.0;
    songs.push_back(s);
  }

  // 3 — long epic in F minor, 150 beats a minute, with a lift to G minor for the last choruses.
  {
    SongDef s{};
    s.file = "MOD03.mod";
    s.title = "Long Night Crossing";
    // Six ticks at 150 give a row of exactly 0.1 s, so the 185 bars below come to 2960 rows and
    // 296 seconds.
    s.seconds = 296, s.bpm = 150, s.speed = 6;
    s.tonic = 65, s.scale = kMinor;
    s.drums = DrumTone{140, 50, 8, 1.8, 190, 0.8, 55};
    s.bass_tone = {Wave::kSaw, 8, 2.5, 24};
    s.lead_tone = {Wave::kSuperSaw, 7, 0, 0};
    s.arp_tone = {Wave::kPulse25, 7, 0, 0};
    s.pad_cutoff = 5;
    s.bass_low = 29, s.arp_low = 56, s.pad_low = 48, s.vibrato = 0x44, s.lead_cycle = 32;
    s.grooves = {
        {"................", "c..............."},  // 0 swell
        {"k.......s.......", "h.h.h.h.h.h.h.h."},  // 1 half-time
        {"k...s...k.k.s...", "h.h.h.h.h.h.h.h."},  // 2 full
        {"k...s...s.s.sGss", "h.h.h.h.h.h.h.h."},  // 3 fill
        {"s.s.s.s.ssssssss", "................"},  // 4 build roll
        {"........s.......", "h...h...h...h..."},  // 5 breakdown
    };
    s.bass_lines = {"1.......1...5...", "1.1.8.1.1.1.8.a.", "1-1-8-5-1-1-8-a-"};
    // P and Q carry no "@", so their degrees move with the chord. In the bridge PQPQ over iv i V
    // i, P starts on B flat under iv and on C under V, while Q meets i both times. The motifs with
    // "@" keep the same notes whatever chord lies beneath them.
    s.motifs = {
        {'A', "@ 5:4 3:2 1:2 2:4 3:4"},
        {'B', "@ 6,:4 1:4 3:4 1:4"},
        {'C', "@ 3:6 5:2 6:4 5:4"},
        {'D', "@ 4:4 2:4 7,:8"},
        {'E', "@ 5:4 6:2 5:2 8:4 5:4"},
        {'F', "@ 6:6 5:2 3:4 1:4"},
        {'G', "@ 3:4 5:4 8:4 7:4"},
        {'M', "@ 7:6 5:2 4:4 2:4"},
        {'H', "@ 8:6 7:2 6:4 5:4"},
        {'I', "@ 6:6 5:2 4:4 3:4"},
        {'J', "@ 5:6 3:2 4:4 2:4"},
        {'K', "@ 3:4 2:4 1:8"},
        {'L', "@ 3:4 5:4 8:8"},
        {'N', "@ 6:4 8:4 6:4 4:4"},
        {'O', "@ 5:4 8:4 7:4 5:4"},
        {'R', "@ 4:6 5:2 7:4 5:4"},
        {'P', "1:4 5:4 4:4 3:4"},
        {'Q', "3:8 2:4 1:4"},
        {'U', "@ 6,:8 1:8"},
        {'V', "@ 3:8 5,:8"},
        {'W', "@ 4:8 2:8"},
        {'X', "@ 1:4 3:4 5:8"},
    };
    s.arp_rhythm = "x...x...x...x...";
    // A transpose of 2 semitones turns F minor into G minor. It belongs to the section alone and
    // does not carry over, so each lifted section repeats it: two choruses and the bridge after
    // them. The breakdown that follows leaves it out and is back in F minor, where the final V is
    // the dominant.
    s.sections = {
        {8, "i VI III VII", 0, -1, 0, "", kPad, 0, 70},
        {16, "i VI III VII", 1, 3, 1, "ABCD EFGM", kPad, 0, 88},
        {16, "VI III VII i", 2, 3, 2, "HIJK NORL", kArp},
        {8, "i VI III VII", 5, -1, 0, "A.C.", kPad, 0, 70},
        {4, "iv VI V V", 4, -1, 2, "", kArp},
        {16, "VI III VII i", 2, 3, 2, "HIJK NORL", kArp},
        {16, "iv i V i", 1, 3, 1, "PQPQ", kPad},
        {16, "i VI III VII", 2, 3, 1, "EFGM ABCD", kArp, 0, 88},
        {16, "VI III VII i", 2, 3, 2, "HIJK NORL", kArp, 0, 100, "UVWX"},
        {8, "i VI III VII", 5, -1, 0, "A.C.", kPad, 0, 70},
        {4, "iv VI V V", 4, -1, 2, "", kArp},
        {16, "VI III VII i", 2, 3, 2, "HIJK NORL", kArp, 2},
        {16, "VI III VII i", 2, 3, 2, "HIJK NORL", kArp, 2, 100, "UVWX"},
        {16, "iv i V i", 1, 3, 1, "PQPQ", kPad, 2},
        {8, "i VI III VII", 5, -1, 0, "A.C.", kPad, 0, 70},
        {1, "V", 1, -1, 0, "", kPad},
    };
    s.mix_bass = 1.5, s.mix_lead = 1.5, s.mix_chords = -0.5;
    songs.push_back(s);
  }

  // 4 — rave in A minor, 180 beats a minute: four to the floor, fast arpeggios, stabbing lead.
  {
    SongDef s{};
    s.file = "MOD04.mod";
    s.title = "Strobe Cathedral";
    // Five ticks at 150 make a row of 1/12 s, and 150 * 6 / 5 = 180 beats a minute. The 99 bars
    // below are 1584 rows, which is 132 seconds.
    s.seconds = 132, s.bpm = 150, s.speed = 5;
    s.tonic = 69, s.scale = kMinor;
    s.drums = DrumTone{180, 52, 10, 2.5, 230, 1.0, 75};
    s.bass_tone = {Wave::kSaw, 12, 3.0, 12};
    s.lead_tone = {Wave::kSquare, 9, 2.0, 12};
    s.arp_tone = {Wave::kPulse12, 10, 0, 0};
    s.pad_cutoff = 6;
    s.bass_low = 33, s.arp_low = 57, s.pad_low = 50, s.vibrato = 0, s.lead_cycle = 32;
    s.grooves = {
        {"k...k...k...k...", "..h...h...h...h."},  // 0 floor
        {"k...b...k...b...", "..h...h...h...h."},  // 1 floor and clap
        {"b.b.b.b.bbbbbbbb", "................"},  // 2 roll
        {"................", "h.h.h.h.h.h.h.h."},  // 3 break
        {"k...b...k.b.bbbb", "..h...h...h...h."},  // 4 fill
    };
    // The first line plays on odd rows only, so it never starts a note together with the floor
    // kicks on rows 0, 4, 8 and 12. The second line does the opposite and puts the upper octave on
    // those four rows.
    s.bass_lines = {".1.1.1.1.1.1.1.8", "81.181.181.181.a", "1..............."};
    // F and G are built around fixed notes that match their chords: F keeps returning to "6,", the
    // root of VI, and G to "7,", the root of VII. The verse string AEFB AEFG over i i VI VII puts
    // them on those bars. B also lands on VII but has no "@", so its degrees count from that
    // chord's root.
    s.motifs = {
        {'A', "@ 1:2 1:2 8:2 1:2 5:2 1:2 4:2 3:2"},
        {'E', "@ 1:2 1:2 8:2 1:2 7:2 5:2 3:2 5:2"},
        {'F', "@ 6,:2 6,:2 6:2 6,:2 5:2 6,:2 3:2 1:2"},
        {'B', "5:2 5:2 8:2 5:2 7:2 5:2 4:2 2:2"},
        {'G', "@ 7,:2 7,:2 7:2 7,:2 2:2 4:2 5:2 7:2"},
        {'H', "@ 8:2 r:2 8:2 7:2 r:2 5:2 7:4"},
        {'I', "@ 5:2 r:2 5:2 3:2 r:2 2:2 1:4"},
        {'J', "@ 8:2 r:2 8:2 9:2 r:2 10:2 8:4"},
        {'N', "@ 8:2 r:2 8:2 6:2 r:2 5:2 6:4"},
        {'U', "@ 3:16"},
        {'V', "@ 2:16"},
        {'W', "@ 1:16"},
        {'X', "@ 2:8 4:8"},
    };
    s.arp_rhythm = "x...x...x...x...";
    // The roll, groove 2, serves here as a section's main groove, for two bars before the second
    // hook and for one bar at the end, with no fill on top. Letters repeat freely: HIHI HINJ needs
    // four motifs for eight bars.
    s.sections = {
        {8, "i i VI VII", 0, -1, -1, "", kArp},
        {16, "i i VI VII", 1, 4, 0, "AEFB AEFG", kArp, 0, 88},
        {16, "i VII VI VII", 1, 4, 1, "HIHI HINJ", kArp},
        {8, "i i VI VII", 3, -1, 2, "A.F.", kPad, 0, 70},
        {2, "VI VII", 2, -1, 0, "", kArp},
        {16, "i VII VI VII", 1, 4, 1, "HIHI HINJ", kArp},
        {16, "i i VI VII", 1, 4, 0, "AEFB AEFG", kPad, 0, 88},
        {16, "i VII VI VII", 1, 4, 1, "HIHI HINJ", kArp, 0, 100, "UVWX"},
        {1, "VII", 2, -1, 0, "", kArp},
    };
    // The bass, lead and chord offsets are left at the defaults from SongDef; this song sets just
    // the ceiling on total loudness. Values are negative decibels, so a number further below zero
    // makes the song quieter.
    s.mix_total = -17.5;
    songs.push_back(s);
  }

  // 5 — synth-pop in E minor, 125 beats a minute, lifted a tone for the last choruses.
  {
    SongDef s{};
    s.file = "MOD05.mod";
    s.title = "Glass Horizon";
    // With six ticks to the row the heard tempo equals bpm. The 135 bars below are 2160 rows of
    // 0.12 s, or 259.2 seconds.
    s.seconds = 259, s.bpm = 125, s.speed = 6;
    s.tonic = 64, s.scale = kMinor;
    s.drums = DrumTone{150, 48, 9, 1.6, 200, 0.7, 60};
    s.bass_tone = {Wave::kSquare, 8, 3.0, 20};
    s.lead_tone = {Wave::kPwm, 9, 0, 0};
    s.arp_tone = {Wave::kPulse25, 8, 0, 0};
    s.pad_cutoff = 5;
    s.bass_low = 28, s.arp_low = 56, s.pad_low = 48, s.vibrato = 0x33, s.lead_cycle = 32;
    s.grooves = {
        {"k.......k.......", "h.h.h.h.h.h.h.h."},  // 0 intro
        {"k...s...k...s...", "h.o.h.o.h.o.h.o."},  // 1 main
        {"k...s..kk...s...", "hhh.hhh.hhh.hhh."},  // 2 chorus
        {"k...s...k.s.s.ss", "h.h.h.h.h.h.h.h."},  // 3 fill
        {"................", "h...h...h...h..."},  // 4 break
    };
    s.bass_lines = {"1.1.1.1.1.1.1.a.", "1.8.1.8.5.8.1.8.", "1.......1......."};
    // Y has no "@", so it spells out whichever chord it meets: C E G over VI and D F# A over VII
    // in this key. That is why the bridge can repeat one letter while its chords alternate.
    s.motifs = {
        {'A', "@ 3:2 3:2 2:2 1:2 2:4 3:4"},
        {'B', "@ 4:2 4:2 3:2 1:2 3:4 4:4"},
        {'C', "@ 5:2 5:2 4:2 2:2 7,:4 2:4"},
        {'D', "@ 3:4 2:4 7,:4 5,:4"},
        {'E', "@ 3:2 3:2 2:2 1:2 5:4 8:4"},
        {'F', "@ 8:2 8:2 7:2 6:2 4:4 6:4"},
        {'G', "@ 7:2 7:2 6:2 5:2 4:4 2:4"},
        {'M', "@ 3:6 2:2 3:8"},
        {'H', "@ 5:2 5:2 6:2 5:2 3:4 1:4"},
        {'I', "@ 3:2 3:2 4:2 3:2 1:8"},
        {'J', "@ 2:2 3:2 5:4 7:4 5:4"},
        {'K', "@ 3:4 2:4 1:6 r:2"},
        {'L', "@ 5:2 5:2 6:2 5:2 8:6 r:2"},
        {'N', "@ 8:2 8:2 6:2 5:2 6:4 8:4"},
        {'O', "@ 5:2 5:2 6:2 8:2 7:8"},
        {'P', "@ 7:2 6:2 5:4 4:4 2:4"},
        {'Y', "1:4 3:4 5:8"},
        {'U', "@ 4:8 3:8"},
        {'V', "@ 3:8 1:8"},
        {'W', "@ 2:8 4:8"},
        {'X', "@ 1:4 5,:4 1:8"},
    };
    s.arp_rhythm = "x.......x.......";
    // Both final choruses ask for the 2-semitone lift themselves, and the closing sections drop
    // back to E minor by leaving it out. The four-bar build before the lift uses the fill pattern,
    // groove 3, as its main groove as well as its fill.
    s.sections = {
        {8, "i iv VII III", 0, -1, 2, "", kPad, 0, 75},
        {16, "i iv VII III", 1, 3, 0, "ABCD EFGM", kArp, 0, 88},
        {16, "iv VI VII i", 2, 3, 1, "HIJK NOPL", kArp},
        {8, "i iv VII III", 4, -1, 2, "A.C.", kPad, 0, 70},
        {16, "i iv VII III", 1, 3, 0, "EFGM ABCD", kArp, 0, 88},
        {16, "iv VI VII i", 2, 3, 1, "HIJK NOPL", kArp},
        {8, "VI VII VI VII", 0, -1, 2, "YY", kPad},
        {4, "VI VII VI VII", 3, 3, 1, "", kArp},
        {16, "iv VI VII i", 2, 3, 1, "HIJK NOPL", kArp, 2},
        {16, "iv VI VII i", 2, 3, 1, "HIJK NOPL", kArp, 2, 100, "UVWX"},
        {8, "i iv VII III", 0, -1, 2, "ABCD", kPad, 0, 88},
        {3, "iv VII VII", 1, 3, 0, "", kPad},
    };
    s.mix_bass = 1.5, s.mix_lead = 1.5, s.mix_chords = -0.5;
    songs.push_back(s);
  }

  // 6 — ballad in C minor, 94 beats a minute: half-time drums, long bass, a singing lead.
  {
    SongDef s{};
    s.file = "MOD06.mod";
    s.title = "Candle For The Lost";
    // Eight ticks of 20 ms make a row of 0.16 s and a bar of 2.56 s, giving 125 * 6 / 8 = 93.75
    // beats a minute. The 50 bars last exactly 128 seconds.
    s.seconds = 128, s.bpm = 125, s.speed = 8;
    s.tonic = 60, s.scale = kMinor;
    s.drums = DrumTone{120, 45, 7, 1.4, 180, 0.6, 45};
    s.bass_tone = {Wave::kTriangle, 6, 0, 0};
    s.lead_tone = {Wave::kPulse25, 5, 0, 0};
    s.arp_tone = {Wave::kTriangle, 6, 0, 0};
    s.pad_cutoff = 3.5;
    s.bass_low = 31, s.arp_low = 55, s.pad_low = 48, s.vibrato = 0x45, s.lead_cycle = 32;
    s.grooves = {
        {"k.........k.s...", "h...h...h...h..."},  // 0 half-time
        {"k.........k.s.g.", "h.h.h.h.h.h.h.h."},  // 1 fuller
        {"k.......s.s.sGss", "h...h...h...h..."},  // 2 fill
    };
    s.bass_lines = {"1.......5.......", "1.......1...8.a.", "1..............."};
    s.motifs = {
        {'A', "@ 5:6 4:2 3:4 1:4"},
        {'B', "@ 4:6 3:2 1:4 6,:4"},
        {'C', "@ 2:4 4:4 7:6 6:2"},
        {'D', "@ 5:8 3:8"},
        {'E', "@ 5:6 6:2 5:4 8:4"},
        {'F', "@ 8:6 6:2 4:4 3:4"},
        {'G', "@ 4:4 2:4 4:4 6:4"},
        {'M', "@ 7:4 5:4 3:8"},
        {'H', "@ 5:4 6:2 5:2 3:8"},
        {'I', "@ 4:4 5:2 4:2 1:8"},
        {'J', "@ 3:4 2:2 3:2 5:8"},
        {'K', "@ 2:6 7,:2 1:8"},
        {'N', "@ 8:4 6:2 5:2 3:8"},
        {'O', "@ 6:4 5:2 4:2 1:8"},
        {'P', "@ 5:4 3:2 5:2 8:8"},
        {'Q', "@ 7:6 5:2 2:8"},
        {'U', "@ 1:8 3:8"},
        {'V', "@ 4:8 6,:8"},
        {'W', "@ 5,:8 3:8"},
        {'X', "@ 7,:8 2:8"},
    };
    s.arp_rhythm = "x...x...x...x...";
    // At this tempo the verses and choruses are eight bars, so an eight-letter phrase is heard
    // once per section. The six-bar breakdown cuts both cycles short: its letters run A . C . A .
    // and its chords stop on iv, from where the next verse starts again on i. The dots name no
    // motif.
    s.sections = {
        {4, "i iv VII III", -1, -1, 2, "", kPad, 0, 80},
        {8, "i iv VII III", 0, 2, 0, "ABCD EFGM", kPad, 0, 88},
        {8, "VI iv i V", 1, 2, 1, "HIJK NOPQ", kArp},
        {6, "i iv VII III", -1, -1, 2, "A.C.", kPad, 0, 75},
        {8, "i iv VII III", 0, 2, 0, "EFGM ABCD", kArp, 0, 88},
        {8, "VI iv i V", 1, 2, 1, "HIJK NOPQ", kPad, 0, 100, "UVWX"},
        {8, "i iv VII V", 0, -1, 2, "ABCD", kPad, 0, 88},
    };
    s.mix_bass = 3.0, s.mix_lead = 3.5, s.mix_chords = 0.5;
    songs.push_back(s);
  }

  // 7 — funk in G Dorian, 115 beats a minute: ghost-note groove, busy bass, a chord stab riff.
  {
    SongDef s{};
    s.file = "MOD07.mod";
    s.title = "Rubber Staircase";
    // Speed has to be a whole number of ticks. At 125 this row length would need 6.5 ticks, so
    // both numbers are doubled: 250 * 6 / 13 = 115.4 beats a minute with rows of 0.13 s. Tracker
    // tempo is a single byte with a top of 255, so there is hardly any room left to go higher. The
    // 62 bars come to 128.96 seconds.
    s.seconds = 129, s.bpm = 250, s.speed = 13;
    // Dorian raises the sixth degree of the minor scale, here E flat to E. That E is the third of
    // the major IV chord the verses rest on, so a melody 6 agrees with it; under kMinor it would
    // be a semitone lower and clash.
    s.tonic = 67, s.scale = kDorian;
    s.drums = DrumTone{160, 50, 11, 2.0, 220, 0.9, 80};
    s.bass_tone = {Wave::kSaw, 7, 4.0, 10};
    s.lead_tone = {Wave::kPulse25, 9, 1.6, 10};
    s.arp_tone = {Wave::kSquare, 8, 2.0, 6};
    s.pad_cutoff = 5;
    s.bass_low = 31, s.arp_low = 55, s.pad_low = 48, s.vibrato = 0x24, s.lead_cycle = 32;
    s.grooves = {
        {"k..g..s.gk.g..s.", "h.hhh.h.h.hhh.ho"},  // 0 funk
        {"k..g..s.gkk...sG", "h.hhh.h.h.hhh.h."},  // 1 funk 2
        {"k..g..s.s.sGssss", "h.h.h.h.h.h.h.h."},  // 2 fill
        {"................", "h.h.h.h.h.h.h.h."},  // 3 hats
    };
    // The dashes shape the groove as much as the notes do. In the first line the note from row 3
    // is cut at row 5, so the upper octave on row 6 lands together with the snare after a gap.
    s.bass_lines = {"1..1.-8.-71.5.4.", "1.-18.-1.3.4.5.a", "1...-...1...-..."};
    // Many motifs are cut up with rests, and a rest counts towards the 16 rows like a note: A is 2
    // + 1 + 1 + 2 + 2 + 2 + 1 + 1 + 2 + 2.
    s.motifs = {
        {'A', "@ 5:2 r:1 5:1 7:2 8:2 r:2 7:1 5:1 4:2 r:2"},
        {'B', "@ 3:2 r:1 3:1 6:2 5:2 r:2 3:2 2:4"},
        {'C', "@ 5:2 r:1 5:1 7:2 8:2 r:2 9:1 8:1 7:2 r:2"},
        {'D', "@ 6:2 r:1 6:1 5:2 3:2 r:2 2:1 1:1 2:4"},
        {'E', "@ 8:3 r:1 7:2 6:2 5:4 r:4"},
        {'H', "@ 8:3 r:1 7:2 5:2 7:4 r:4"},
        {'I', "@ 6:3 r:1 5:2 3:2 5:4 r:4"},
        {'J', "@ 5:3 r:1 4:2 3:2 1:4 r:4"},
        {'K', "@ 1:2 3:2 4:2 5:2 7:2 r:2 8:4"},
        {'U', "@ 3:4 r:4 3:4 r:4"},
        {'V', "@ 3:4 r:4 2:4 r:4"},
        {'W', "@ 1:4 r:4 7,:4 r:4"},
        {'X', "@ 1:2 r:2 1:2 r:2 5,:4 r:4"},
    };
    // The stabs start on rows 2, 6, 11 and 14, leaving the downbeat free, and each "x" is followed
    // by its own "-" before the next one. The gaps between them are 2, 2, 1 and 1 rows.
    s.arp_rhythm = "..x.-.x.-..x-.x-";
    // The second verse swaps the motifs in pairs, CDAB for ABCD. That keeps A and C on the i bars
    // and B, D and E on the IV bars; a swap by a single bar would put each of them over the other
    // chord.
    s.sections = {
        {4, "i IV i IV", 3, -1, 0, "", kArp},
        {16, "i IV i IV", 0, 2, 0, "ABCD ABCE", kArp, 0, 88},
        {8, "III IV i i", 1, 2, 1, "HIJK HIJJ", kPad},
        {16, "i IV i IV", 1, 2, 0, "CDAB CDAE", kArp, 0, 88},
        {8, "i IV i IV", 3, -1, 2, "A.C.", kArp, 0, 75},
        {8, "III IV i i", 1, 2, 1, "HIJK HIJJ", kPad, 0, 100, "UVWX"},
        {2, "IV VII", 0, 2, 1, "E", kArp},
    };
    s.mix_bass = 2.5, s.mix_lead = 2.0, s.mix_chords = 0.5;
    s.mix_total = -17.6;
    songs.push_back(s);
  }

  // 8 — synthwave in B minor, 129 beats a minute, super-saw lead over a driving bass.
  {
    SongDef s{};
    s.file = "MOD08.mod";
    s.title = "Neon Undertow";
    // Seven ticks at 150 make 150 * 6 / 7 = 128.6 beats a minute. The 111 bars below are 1776 rows
    // of 0.1167 s, or 207.2 seconds.
    s.seconds = 207, s.bpm = 150, s.speed = 7;
    s.tonic = 71, s.scale = kMinor;
    s.drums = DrumTone{130, 46, 7, 1.7, 185, 0.9, 50};
    s.bass_tone = {Wave::kSaw, 6, 2.5, 16};
    s.lead_tone = {Wave::kSuperSaw, 6, 0, 0};
    s.arp_tone = {Wave::kPulse25, 6, 0, 0};
    s.pad_cutoff = 4;
    s.bass_low = 35, s.arp_low = 54, s.pad_low = 47, s.vibrato = 0x34, s.lead_cycle = 16;
    s.grooves = {
        {"k.......k.......", "....o.......o..."},  // 0 intro
        {"k...s...k...s...", "h.h.h.h.h.h.h.h."},  // 1 drive
        {"k...s...k...s.k.", "h.o.h.o.h.o.h.o."},  // 2 chorus
        {"k...s...s.ss.sss", "h.h.h.h.h.h.h.h."},  // 3 fill
        {"................", "h...h...h...h..."},  // 4 break
    };
    // The first line strikes the root anew on each of the 16 rows, where dots would hold one long
    // note. No line here uses "a", so the chords can be reordered without altering any lead-in
    // note.
    s.bass_lines = {"1111111111111111", "1.1.8.1.1.1.8.1.", "1..............."};
    // K and L end the two halves of the chorus phrase HIJK HIJL: K stops on degree 5 and sounds
    // open, L returns to 8, the tonic, and closes it.
    s.motifs = {
        {'A', "@ 5:6 4:2 3:4 2:4"},
        {'B', "@ 3:6 2:2 1:8"},
        {'C', "@ 5:4 3:4 7,:4 3:4"},
        {'D', "@ 2:6 3:2 4:8"},
        {'E', "@ 5:6 4:2 3:4 5:4"},
        {'F', "@ 8:6 7:2 6:4 5:4"},
        {'G', "@ 7:4 5:4 3:4 5:4"},
        {'M', "@ 4:6 2:2 7,:8"},
        {'H', "@ 8:4 7:4 5:4 3:4"},
        {'I', "@ 4:6 3:2 2:8"},
        {'J', "@ 3:4 5:4 7:4 8:4"},
        {'K', "@ 7:6 5:2 5:8"},
        {'L', "@ 8:6 7:2 8:8"},
        {'U', "@ 4:8 3:8"},
        {'V', "@ 3:8 1:8"},
        {'W', "@ 2:16"},
        {'X', "@ 2:8 4:8"},
    };
    s.arp_rhythm = "x.x.x.x.x.x.x.x.";
    // A chord list shorter than its section is repeated as well: VI VII goes round twice in the
    // four-bar break.
    s.sections = {
        {8, "i VI III VII", 0, -1, 2, "", kPad, 0, 75},
        {16, "i VI III VII", 1, 3, 0, "ABCD EFGM", kArp, 0, 88},
        {16, "iv VI VII VII", 2, 3, 1, "HIJK HIJL", kPad},
        {8, "i VI III VII", 4, -1, 2, "A.C.", kPad, 0, 70},
        {16, "i VI III VII", 1, 3, 0, "EFGM ABCD", kArp, 0, 88},
        {16, "iv VI VII VII", 2, 3, 1, "HIJK HIJL", kArp},
        {4, "VI VII", 4, -1, 2, "", kPad},
        {16, "iv VI VII VII", 2, 3, 1, "HIJK HIJL", kPad, 0, 100, "UVWX"},
        {8, "i VI III VII", 0, -1, 0, "ABCD", kPad, 0, 88},
        {3, "VI VII VII", 1, 3, 1, "", kArp},
    };
    songs.push_back(s);
  }

  // 9 — arpeggio showcase in E harmonic minor, 100 beats a minute.
  {
    SongDef s{};
    s.file = "MOD09.mod";
    s.title = "Sixty Four Lanterns";
    // Nine ticks at 150 make a row of 0.15 s and exactly 100 beats a minute; the 65 bars below
    // last 156 seconds.
    s.seconds = 156, s.bpm = 150, s.speed = 9;
    // Harmonic minor raises the seventh degree, here D to D sharp, which is the third of the major
    // V chord. The 7s in the motifs therefore agree with V; with kMinor they would sound a
    // semitone below its third.
    s.tonic = 64, s.scale = kHarmonic;
    s.drums = DrumTone{140, 50, 9, 1.8, 210, 0.8, 65};
    s.bass_tone = {Wave::kPulse25, 6, 3.0, 12};
    s.lead_tone = {Wave::kPulse12, 8, 0, 0};
    s.arp_tone = {Wave::kSquare, 9, 0, 0};
    s.pad_cutoff = 4;
    s.bass_low = 28, s.arp_low = 52, s.pad_low = 48, s.vibrato = 0x46, s.lead_cycle = 32;
    s.grooves = {
        {"k.......s.......", "h.h.h.h.h.h.h.h."},  // 0 half
        {"k...s...k.k.s...", "h.h.h.h.h.h.h.h."},  // 1 full
        {"k...s...s.s.ssss", "h.h.h.h.h.h.h.h."},  // 2 fill
    };
    s.bass_lines = {"1...5...8...5...", "1.1.5.5.8.8.5.a.", "1..............."};
    // The bars meant for V spell that chord out: C moves through B, D sharp and F sharp, and L is
    // D sharp, F sharp, B. In the chorus, VI iv V V puts J and then K or L on the two V bars.
    s.motifs = {
        {'A', "@ 8:4 7:2 5:2 3:4 5:4"},
        {'B', "@ 6:4 4:2 3:2 1:4 4:4"},
        {'C', "@ 5:4 7:2 9:2 7:4 5:4"},
        {'D', "@ 3:4 2:4 1:8"},
        {'E', "@ 8:4 9:2 8:2 7:4 5:4"},
        {'F', "@ 6:4 8:2 6:2 4:4 3:4"},
        {'G', "@ 7:6 2:2 4:4 2:4"},
        {'M', "@ 1:8 r:8"},
        {'H', "@ 5:4 6:4 5:4 3:4"},
        {'I', "@ 4:4 6:4 4:4 1:4"},
        {'J', "@ 7,:4 2:4 4:4 2:4"},
        {'K', "@ 7,:8 5,:8"},
        {'L', "@ 7,:4 2:4 5,:8"},
    };
    s.arp_rhythm = "x...x...x...x...";
    // The intro and the break have neither groove nor bass, so chords stand alone there, joined in
    // the break by the motifs A and C. The last bar plays groove 2, the fill, as its main pattern
    // over V, the dominant of the opening i.
    s.sections = {
        {4, "i iv V i", -1, -1, -1, "", kArp},
        {16, "i iv V i", 0, 2, 0, "ABCD EFGM", kArp, 0, 88},
        {16, "VI iv V V", 1, 2, 1, "HIJK HIJL", kArp},
        {8, "i iv V i", -1, -1, 2, "A.C.", kArp, 0, 70},
        {16, "VI iv V V", 1, 2, 1, "HIJK HIJL", kArp},
        {4, "i iv V i", 0, -1, 0, "EFGM", kArp, 0, 88},
        {1, "V", 2, -1, 0, "", kArp},
    };
    s.mix_bass = 3.0, s.mix_lead = 3.0, s.mix_chords = 1.0;
    songs.push_back(s);
  }

  // 10 — happy chip-pop in G major, 188 beats a minute.
  {
    SongDef s{};
    s.file = "MOD10.mod";
    s.title = "Sunday Sprite Parade";
    // Four ticks of 20 ms give a row of 0.08 s and 125 * 6 / 4 = 187.5 beats a minute. The
    // start-up jingle in gen_sounds.cpp writes the same 187.5 and its G major notes into its own
    // code, so a new tempo or tonic here would no longer match it. The 147 bars last 188.16
    // seconds.
    s.seconds = 188, s.bpm = 125, s.speed = 4;
    s.tonic = 67, s.scale = kMajor;
    s.drums = DrumTone{160, 55, 10, 1.8, 230, 0.8, 75};
    s.bass_tone = {Wave::kSquare, 7, 2.0, 8};
    s.lead_tone = {Wave::kPulse25, 9, 1.5, 8};
    s.arp_tone = {Wave::kPulse12, 9, 0, 0};
    s.pad_cutoff = 5;
    s.bass_low = 31, s.arp_low = 55, s.pad_low = 48, s.vibrato = 0x26, s.lead_cycle = 32;
    s.grooves = {
        {"k.......k.......", "....h.......h..."},  // 0 intro
        {"k...s...k...s...", "..h...h...h...h."},  // 1 main
        {"k...s...k.k.s...", "h.h.h.h.h.h.h.h."},  // 2 chorus
        {"k...s...s.s.ssss", "h.h.h.h.h.h.h.h."},  // 3 fill
        {"................", "h.h.h.h.h.h.h.h."},  // 4 break
    };
    s.bass_lines = {"1.8.1.8.1.8.1.8.", "1.5.8.5.1.5.8.a.", "1.......5......."};
    s.motifs = {
        {'A', "@ 1:2 3:2 5:2 3:2 6:4 5:4"},
        {'B', "@ 5:2 6:2 5:2 2:2 7,:8"},
        {'C', "@ 3:2 5:2 6:2 5:2 3:4 1:4"},
        {'D', "@ 1:2 2:2 3:4 4:8"},
        {'E', "@ 1:2 3:2 5:2 8:2 7:4 5:4"},
        {'F', "@ 5:2 6:2 7:2 6:2 5:8"},
        {'G', "@ 6:2 5:2 3:2 5:2 6:4 8:4"},
        {'M', "@ 4:4 3:4 2:8"},
        {'H', "@ 3:2 5:2 8:4 7:2 6:2 5:4"},
        {'I', "@ 5:2 7:2 9:4 8:2 7:2 5:4"},
        {'J', "@ 3:2 5:2 6:4 5:2 3:2 2:4"},
        {'K', "@ 3:4 2:4 1:8"},
        {'Y', "1:4 2:4 3:8"},
        {'L', "@ 3:2 2:2 1:4 r:8"},
        {'U', "@ 1:8 4:8"},
        {'V', "@ 2:8 5,:8"},
        {'W', "@ 3:8 5,:8"},
        {'X', "@ 6,:8 7,:8"},
    };
    s.arp_rhythm = "x...x...x...x...";
    s.sections = {
        {8, "I V vi IV", 0, -1, 2, "", kPad},
        {16, "I V vi IV", 1, 3, 0, "ABCD EFGM", kArp, 0, 88},
        {16, "IV V iii vi", 2, 3, 1, "HIJK HIJL", kArp},
        {16, "I V vi IV", 1, 3, 0, "EFGM ABCD", kPad, 0, 88},
        {8, "I V vi IV", 4, -1, 2, "A.C.", kPad, 0, 70},
        {16, "IV V iii vi", 2, 3, 1, "HIJK HIJL", kArp},
        {8, "ii V I I", 1, 3, 0, "YY", kPad},
        {16, "IV V iii vi", 2, 3, 1, "HIJK HIJL", kArp},
        {16, "I V vi IV", 1, 3, 0, "ABCD EFGM", kArp, 0, 88},
        {16, "IV V iii vi", 2, 3, 1, "HIJK HIJL", kArp, 0, 100, "UVWX"},
        {8, "I V vi IV", 0, -1, 2, "ABCD", kPad, 0, 88},
        {3, "IV V V", 1, 3, 1, "", kArp},
    };
    s.mix_total = -17.3;
    songs.push_back(s);
  }
  return songs;
}
