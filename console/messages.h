// The message catalogue: texts loaded from the language file, the lists of
// slots and keys that boxes are built from, and the file search over the drives
// that finds the language file and the help file.
#pragma once
#include <cstdint>

#include "pc/keyboard.h"

constexpr int dos_error_count = 36;
constexpr int msg_count = 305;
constexpr int language_lines = 1 + dos_error_count + msg_count;  // version, DOS errors, slots
constexpr int month_slot = 278;      // the twelve month names
constexpr int max_text_line = 78;    // characters of a language file line
constexpr int max_fixed_width = 80;  // largest length N a text is padded or cut to

// Loaded texts (null: not loaded). dos_error[k] is the text of DOS error k + 1;
// entry 35 also stands for every error above 36. Slots 174 to 177 are
// placeholders a caller points at its own text for one box and then puts back.
extern char* dos_error[dos_error_count];
extern char* msg_array[msg_count];
extern char* months[12];  // into slot 278; January first

// The text of a slot, "" when it is not loaded or out of range.
const char* msg_text(int slot);

// Loads langfile (plain name) from the current directory, else from the first
// directory of the drive search (C: to lastdrive(); Esc stops it). Results:
// 1 loaded; 2 not found or not openable; 8 no memory; 13 the first line does not
// start with "VERSION 2.0"; 34 fewer than language_lines lines. On failure nothing stays
// loaded. A line without "|" is all text with N = 0; an empty text loads as "";
// the part of a line beyond 79 characters is skipped; |N| is at most 80.
int16_t load_msg_strings(const char* langfile);
// Frees every loaded text, from the last to the first, and empties both tables
// (a placeholder slot pointing at a caller's text is only emptied).
void free_msg_strings();
// The length rule in place: N > 0 cut or blank-fill to N; N < 0 cut to -N; 0 as is.
// text holds at least max(N, length) + 1 bytes.
void chop_string(char* text, int n);

// File search state, shared with the help viewer.
extern char lookfile[13];   // plain name looked for
extern char help_dir[100];  // directory of the last match, with its backslash
extern int16_t found;       // 0 before a search, 1 found, -1 not found / drive error

// The number (0 = A:) of the last drive in the run of drive letters from the
// current one that DOS lets the program select. The current drive is kept.
int16_t lastdrive();
// lookfile in dir (ending in a backslash): 1 found (help_dir = dir), 0 not there,
// -1 a critical error (found = -1).
int16_t filesearch(const char* dir);
// The tree under dir (a 100-byte buffer, overwritten), depth first in directory
// order, entering directories whose attribute is exactly 10h: found 1 with
// help_dir set, or -1.
int16_t dirsearch(char* dir);

// Message lists: slot numbers, ending with 0.
inline constexpr uint16_t msg_NOHELP[] = {23, 24, 0};
inline constexpr uint16_t msg_HELPTOOBIG[] = {25, 26, 0};
inline constexpr uint16_t msg_INVALIDPATH[] = {47, 0};
inline constexpr uint16_t msg_CREATEDIR[] = {29, 30, 0};
inline constexpr uint16_t msg_NEWDISK[] = {174, 0};
inline constexpr uint16_t msg_BADHDR[] = {50, 51, 0};
inline constexpr uint16_t msg_WRONGDISK[] = {174, 175, 176, 177, 0};
inline constexpr uint16_t msg_OVERWRITE[] = {174, 37, 0};
inline constexpr uint16_t msg_STOP[] = {21, 22, 0};
inline constexpr uint16_t msg_USERABORT[] = {32, 33, 0};
inline constexpr uint16_t msg_BADEND[] = {71, 72, 0};
inline constexpr uint16_t msg_DISKFULL[] = {59, 60, 0};
inline constexpr uint16_t msg_BADFILES[] = {73, 74, 0};
inline constexpr uint16_t msg_GOODEND[] = {69, 70, 0};
inline constexpr uint16_t msg_CONFIRMEXIT[] = {113, 0};
inline constexpr uint16_t msg_INVALIDDATE[] = {79, 0};
inline constexpr uint16_t msg_NOFILES[] = {45, 46, 0};
inline constexpr uint16_t msg_ABORTCOPY[] = {31, 22, 0};
inline constexpr uint16_t msg_BBADFILES[] = {77, 78, 0};
inline constexpr uint16_t msg_INTERR[] = {34, 0};
// A floppy of the set whose image another program deleted, cut or replaced during the run.
constexpr uint16_t slot_DISKLOST = 303;
inline constexpr uint16_t msg_DISKLOST[] = {slot_DISKLOST, 0};
inline constexpr uint16_t msg_BBADEND[] = {76, 72, 0};
inline constexpr uint16_t msg_BGOODEND[] = {75, 70, 0};
inline constexpr uint16_t msg_OPTIONS[] = {148, 149, 150, 184, 222, 223, 235, 251, 252, 151, 152, 0};
inline constexpr uint16_t msg_ROPTIONS[] = {148, 149, 259, 279, 151, 152, 0};
inline constexpr uint16_t msg_BADDRIVE[] = {34, 0};
inline constexpr uint16_t msg_BADFNAME[] = {178, 0};
// Slots appended after the original 293 (293 to 295: backup/display.h).
constexpr uint16_t slot_TOOMANYFILES = 296;  // "%s files are selected; ..." (%s the count)
constexpr uint16_t slot_SPLITFILES = 297;    // how to split a selection of too many files
constexpr uint16_t slot_NOSUCHDRIVE = 298;   // a letter directory of a drive the header does not name
inline constexpr uint16_t msg_TOOMANYFILES[] = {174, slot_SPLITFILES, 0};  // 174 = slot_TOOMANYFILES with the count
inline constexpr uint16_t msg_NOSUCHDRIVE[] = {174, slot_NOSUCHDRIVE, 0};  // 174 = the directory
inline constexpr uint16_t msg_NUMDISKS[] = {119, 120, 174, 120, 126, 128, 120, 0};
inline constexpr uint16_t msg_DRVNOTRDY[] = {185, 186, 0};
inline constexpr uint16_t msg_FATERROR[] = {187, 0};
inline constexpr uint16_t msg_WRONGSIZE[] = {174, 175, 0};
inline constexpr uint16_t msg_FORMATOPT[] = {174, 37, 195, 196, 197, 198, 100, 0};
inline constexpr uint16_t msg_ERASEOPT[] = {174, 37, 200, 201, 202, 203, 204, 205, 0};
inline constexpr uint16_t msg_PREVBACK[] = {206, 174, 175, 37, 208, 209, 210, 198, 100, 0};
inline constexpr uint16_t msg_BOOTERR[] = {211, 0};
inline constexpr uint16_t msg_WFATERROR[] = {212, 0};
inline constexpr uint16_t msg_FMATERR[] = {213, 0};
inline constexpr uint16_t msg_ROOTERR[] = {218, 0};
inline constexpr uint16_t msg_BADDISK[] = {174, 220, 0};
inline constexpr uint16_t msg_ROOTERR_READ[] = {221, 0};
inline constexpr uint16_t msg_BADCRC[] = {230, 174, 0};
inline constexpr uint16_t msg_DECODEERR[] = {232, 174, 0};
inline constexpr uint16_t msg_NOSCRIPT[] = {238, 0};
inline constexpr uint16_t msg_ERASEDIR[] = {254, 255, 282, 0};
inline constexpr uint16_t msg_NOFILESSCR[] = {45, 46, 0};
inline constexpr uint16_t msg_ROOTONLY[] = {268, 269, 0};
inline constexpr uint16_t msg_NOSCRIPTFN[] = {270, 0};
inline constexpr uint16_t msg_ILLEGALDRIVE[] = {271, 0};
inline constexpr uint16_t msg_BADPARAM[] = {174, 0};
inline constexpr uint16_t msg_RROOTONLY[] = {280, 269, 0};
inline constexpr uint16_t msg_NOROOT[] = {285, 286, 0};
inline constexpr uint16_t msg_USEF9[] = {285, 286, 287, 0};
inline constexpr uint16_t msg_DEFAULTUSED[] = {290, 291, 0};
inline constexpr uint16_t msg_BADPATH[] = {288, 0};

// Prompt lists: slot numbers, ending with 0.
inline constexpr uint16_t pr_ABORT[] = {19, 0};
inline constexpr uint16_t pr_NOFILES[] = {82, 0};
inline constexpr uint16_t pr_CREATEDIR[] = {81, 82, 0};
inline constexpr uint16_t pr_CONTINUE[] = {17, 0};
inline constexpr uint16_t pr_RETRY[] = {18, 0};
inline constexpr uint16_t pr_OVERWRITE[] = {83, 84, 85, 86, 87, 0};
inline constexpr uint16_t pr_ABORTCOPY[] = {80, 0};
inline constexpr uint16_t pr_CONTABORT[] = {20, 0};
inline constexpr uint16_t pr_CONFIRMEXIT[] = {114, 0};
inline constexpr uint16_t pr_OPTIONS[] = {0};
inline constexpr uint16_t pr_ERASEDIR[] = {253, 82, 0};
inline constexpr uint16_t pr_CONTONLY[] = {253, 0};
inline constexpr uint16_t pr_ILLEGALDRIVE[] = {272, 82, 0};
inline constexpr uint16_t pr_WRONGSIZE[] = {274, 18, 0};
inline constexpr uint16_t pr_BADDISK[] = {175, 18, 0};

// Key lists: upper-case characters, the Esc character, the BIOS words of F3 to
// F9; ending with 0. An empty list accepts any key.
inline constexpr uint16_t rk_ABORT[] = {0};
inline constexpr uint16_t rk_NOFILES[] = {'A', 'R', pc::key::esc_char, 0};
inline constexpr uint16_t rk_CREATEDIR[] = {'A', 'R', 'C', pc::key::esc_char, 0};
inline constexpr uint16_t rk_CONTINUE[] = {'A', 'C', pc::key::esc_char, 0};
inline constexpr uint16_t rk_RETRY[] = {'R', 'A', pc::key::esc_char, 0};
inline constexpr uint16_t rk_OVERWRITE[] = {'1', '2', '3', '4', 'A', 0};
inline constexpr uint16_t rk_ABORTCOPY[] = {'Y', 'N', 0};
inline constexpr uint16_t rk_CONFIRMEXIT[] = {'Y', 'N', 0};
inline constexpr uint16_t rk_DEL[] = {'1', '2', '3', '4', pc::key::esc_char, 0};
inline constexpr uint16_t rk_OPTIONS[] = {pc::key::f3, pc::key::f4, pc::key::f5, pc::key::f6, pc::key::f7,
                                          pc::key::f8, pc::key::f9, 'C', pc::key::esc_char, 0};
inline constexpr uint16_t rk_ROPTIONS[] = {pc::key::f3, pc::key::f4, pc::key::f5, 'C', pc::key::esc_char, 0};
inline constexpr uint16_t rk_ERASEOPT[] = {'1', '2', '3', '4', '5', pc::key::esc_char, 0};
inline constexpr uint16_t rk_CONTONLY[] = {'C', 0};
inline constexpr uint16_t rk_WRONGSIZE[] = {'U', 'A', 'R', pc::key::esc_char, 0};
inline constexpr uint16_t rk_BADDISK[] = {'T', 'A', 'R', pc::key::esc_char, 0};
