// The message catalogue: texts loaded from the language file, their filling
// with arguments, the names of the slots the programs use, the lists of slots
// and keys that boxes are built from, the placeholder slots a box fills at run
// time, and the file search over the drives that finds the language file and
// the help file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pc/keyboard.h"

constexpr int dos_error_count = 36;
constexpr int msg_count = 305;
constexpr int language_lines = 1 + dos_error_count + msg_count;  // version, DOS errors, slots
constexpr int month_slot = 278;      // the twelve month names
constexpr int max_text_line = 78;    // characters of a language file line
constexpr int max_fixed_width = 80;  // largest length N a text is padded or cut to

// Loaded texts (null: not loaded). dos_error[k] is the text of DOS error k + 1;
// entry 35 also stands for every error above 36. Slots 174 to 177 are
// placeholders a caller points at its own text for one box and then puts back
// (class placeholders below).
extern char* dos_error[dos_error_count];
extern char* msg_array[msg_count];
extern char* months[12];  // into slot month_slot; January first

// The text of a slot, "" when it is not loaded or out of range.
const char* msg_text(int slot);

// One argument for a language-file text: a number, a text or a character.
struct slot_arg {
  char kind;  // 'd' number, 's' text, 'c' character
  long num;
  const char* str;
};
inline slot_arg arg_num(long n) { return {'d', n, nullptr}; }
inline slot_arg arg_str(const char* s) { return {'s', 0, s}; }
inline slot_arg arg_char(char c) { return {'c', static_cast<unsigned char>(c), nullptr}; }

// Fills text into out (size bytes, always terminated; the rest is cut) with
// args in order. A conversion (flags, width and precision of at most two digits
// each, an l or h size) takes the next argument only when its letter fits the
// argument's kind (d i u: number, s: text, c: character); %% gives one percent
// sign; any other % and every conversion past the arguments stay as written.
// So a language file can never make the program read an argument it lacks.
// Returns the length written.
int slot_format(char* out, size_t size, const char* text, std::initializer_list<slot_arg> args);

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

// Slot names: every slot the programs use by itself, outside the lists below,
// named for what its text says (docs/messages.md has the texts); 278 is
// month_slot above, 296 to 298 and 303 are named beside their lists. A name
// that ends in _first is the first of a run of slots, one for each index.
constexpr int slot_no_memory = 1;             // "Not enough memory to continue"
constexpr int slot_forty_columns = 2;         // "Cannot run in 40 column mode"
constexpr int slot_layout_incomplete = 3;     // "The main screen layout is incomplete"
constexpr int slot_old_dos = 4;               // "Needs MS-DOS 3.0 or later"
constexpr int slot_help_not_opened = 5;       // "The help file cannot be opened"
constexpr int slot_help_title = 8;            // " Help " in the top frame
constexpr int slot_help_keys = 9;             // " PgUp PgDn  A-Z Topic  Esc Exit "
constexpr int slot_help_last_page = 10;       // "  Last page "
constexpr int slot_help_first_page = 11;      // " First page "
constexpr int slot_help_other_page = 12;      // " PgUp  PgDn "
constexpr int slot_disk_or_file_error = 13;   // "A disk or file error occurred:"
constexpr int slot_internal_error = 34;       // "Internal error: a DOS request failed unexpectedly."
constexpr int slot_file_exists = 38;          // "This file exists already:"
constexpr int slot_of_disks = 44;             // " of " between disk number and number of disks
constexpr int slot_invalid_path = 47;         // "This path is not valid or cannot be used."
constexpr int slot_target_full = 59;          // "The target disk is full;"
constexpr int slot_cannot_go_on = 60;         // "the run cannot go on."
constexpr int slot_insert_disk = 64;          // "Insert backup disk " (then "# n")
constexpr int slot_of_set_made = 65;          // "of the set made " (then a set time stamp)
constexpr int slot_disk_in_drive_is = 66;     // "The disk in the drive is disk " (then "# n")
constexpr int slot_restore_complete = 69;     // "The restore is complete"
constexpr int slot_without_errors = 70;       // "without errors."
constexpr int slot_restore_stopped = 71;      // "The restore stopped because of an error;"
constexpr int slot_run_not_complete = 72;     // "the run is not complete"
constexpr int slot_backup_stopped = 76;       // "The backup stopped because of an error;"
constexpr int slot_create_header = 104;       // "Cannot create or open the set header"
constexpr int slot_write_header = 105;        // "Cannot write the set header file"
constexpr int slot_read_header = 106;         // "Cannot read the set header file"
constexpr int slot_skipped = 117;             // "Skipped": an existing file kept
constexpr int slot_disks_of_size_first = 121; // " disk(s) of 360K" to " disk(s) of 1.44M", by size index
constexpr int slot_files_to_back_up = 131;    // "Enter the files to back up"
constexpr int slot_enter_accept = 133;        // "Enter - Accept"
constexpr int slot_esc_cancel_help = 134;     // "Esc - Cancel   F1 - Help"
constexpr int slot_total_bytes = 141;         // "Total bytes"
constexpr int slot_bytes_backed_up = 142;     // "Bytes backed up"
constexpr int slot_share_backed_up = 143;     // "backed up", after "% "
constexpr int slot_disk_number = 144;         // "Disk number"
constexpr int slot_verify_on = 145;           // "Verify ON"
constexpr int slot_files_selected = 146;      // "Files selected"
constexpr int slot_target_drive = 147;        // "Target drive"
constexpr int slot_verify_off = 153;          // "Verify OFF"
constexpr int slot_date_context = 154;        // "date": the help context of the date window
constexpr int slot_date_window_first = 155;   // the four lines of the date window
constexpr int slot_files_dated_from = 159;    // "Files dated from"
constexpr int slot_stored = 164;              // "Stored": a file stored unchanged
constexpr int slot_continued = 165;           // "Continued": a file continued on a new disk
constexpr int slot_bytes_restored = 166;      // "Bytes restored"
constexpr int slot_share_restored = 167;      // "restored", after "% "
constexpr int slot_source_drive = 168;        // "Source drive"
constexpr int slot_restored = 171;            // "Restored": a file restored as stored
constexpr int slot_goes_on = 172;             // "Continued": a split file goes on on the next disk
constexpr int slot_placeholder = 174;         // slots 174 to 177: texts built for one box
constexpr int placeholder_count = 4;
constexpr int slot_disk_size = 179;           // "Disk size"
constexpr int slot_size_name_first = 180;     // "360K" to "1.44M", by size index
constexpr int slot_files_on_disk = 188;       // "Files on the disk"
constexpr int slot_in_drive = 189;            // "in drive %c:"
constexpr int slot_more = 190;                // "M - More"
constexpr int slot_close = 191;               // "Esc - Close"
constexpr int slot_formatted_other = 192;     // "The disk in drive %c: is formatted"
constexpr int slot_other_size_than = 193;     // "at another size than %s."
constexpr int slot_not_formatted = 194;       // "The disk in drive %c: is not formatted."
constexpr int slot_holds_files = 199;         // "The disk in drive %c: holds files."
constexpr int slot_the_disk_in_drive = 207;   // "(the disk in drive %c:)"
constexpr int slot_formatting_in = 214;       // "Formatting %s in drive %c:"
constexpr int slot_track_progress = 215;      // "%s head %d, track %d"
constexpr int slot_formatting = 216;          // "Formatting"
constexpr int slot_verifying = 217;           // "Verifying"
constexpr int slot_cannot_be_formatted = 219; // "The disk in drive %c: cannot be"
constexpr int slot_compression_off = 224;     // "Compression OFF"
constexpr int slot_compression_on = 225;      // "Compression ON"
constexpr int slot_compressed = 226;          // "Compressed": a file stored compressed
constexpr int slot_share_saved = 227;         // "saved", after "% "
constexpr int slot_expanded = 228;            // "Expanded": a compressed file restored
constexpr int slot_crc_error = 229;           // "CRC error": the check value does not match
constexpr int slot_the_file = 231;            // "the file %s."
constexpr int slot_script_file_name = 236;    // "Enter the script file name"
constexpr int slot_restore_files_of = 239;    // "Restore the files of"
constexpr int slot_root_puts_back = 240;      // "(%c:\ puts them back)"
constexpr int slot_type_directory = 241;      // "Type a directory path."
constexpr int slot_disk_holds_no_files = 242; // "This disk holds no files"
constexpr int slot_backup_ended_skipped = 243;  // "Backup ended; %d file(s) skipped after errors."
constexpr int slot_aborted_by_user = 244;     // "The run was aborted by the user."
constexpr int slot_ended_from_options = 245;  // "The run was ended from the options screen."
constexpr int slot_backup_completed = 246;    // "Backup completed without errors."
constexpr int slot_skipped_after_error = 247; // "Skipped after an error: %s"
constexpr int slot_disk_ready = 248;          // "Disk %d of %d is ready."
constexpr int slot_restore_ended_bad = 249;   // "Restore ended; %d file(s) not restored."
constexpr int slot_not_restored = 250;        // "Not restored after an error: %s"
constexpr int slot_target_floppy = 256;       // "Target type Floppy disk"
constexpr int slot_target_hard = 257;         // "Target type Hard disk"
constexpr int slot_target_directory = 258;    // "Enter the target directory"
constexpr int slot_directory_that = 260;      // "Enter the directory that"
constexpr int slot_holds_the_set = 261;       // "holds the backup set"
constexpr int slot_source_floppy = 262;       // "Source type Floppy disk"
constexpr int slot_source_hard = 263;         // "Source type Hard disk"
constexpr int slot_files_example = 266;       // "e.g. C:\DOC\*.TXT"
constexpr int slot_scr_added = 267;           // "No extension: .SCR added"
constexpr int slot_bad_value = 273;           // "Bad value in script line:"
constexpr int slot_try_other_size = 275;      // "T - Try formatting it as %s"
constexpr int slot_nothing_selected = 276;    // "Nothing selected by"
constexpr int slot_bad_script_line = 277;     // "Bad script line:"
constexpr int slot_not_the_root = 281;        // "not the root, e.g. \SAVE\"
constexpr int slot_unknown_option = 283;      // "Unknown option /%c, value '%s', ignored."
constexpr int slot_option_refused = 284;      // "Option /%c: value '%s' is not allowed."
constexpr int slot_needs_directory = 285;     // "A hard-disk target needs a directory"
constexpr int slot_not_drive_root = 286;      // "of its own, not the root of the drive."
constexpr int slot_directory_not_found = 288; // "Directory not found or not usable"
constexpr int slot_source_drive_missing = 289;  // "Source drive not found; drive A: is used."
constexpr int slot_source_drive_into = 292;   // "source drive %c: into:"
constexpr int slot_old_files_deleted = 293;   // "Old files deleted below %s"
constexpr int slot_files_kept = 294;          // "Holds files, and the script has no /EALL: %s"
constexpr int slot_cannot_create = 295;       // "Cannot create %s:"
constexpr int slot_short_set = 299;           // "Only %d of the set's %d files were found."
constexpr int slot_tmp_left = 300;            // "Maybe left by a restore cut short: %s"
constexpr int slot_data_kept = 301;           // "Its restored data is kept in %s"
constexpr int slot_stray_piece = 302;         // "A piece of a split file that no header continues: %s"
constexpr int slot_include_not_read = 304;    // "Not read, a script holds at most 25 includes: %s"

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

// Points the placeholder slots 174 to 177 at texts for one box while it lives,
// and gives them back the texts they had when it goes. Placeholder i is slot
// slot_placeholder + i (i from 0 to 3).
class placeholders {
 public:
  placeholders();
  ~placeholders();
  placeholders(const placeholders&) = delete;
  placeholders& operator=(const placeholders&) = delete;
  // Placeholder i = text filled with args (slot_format), cut to max_fixed_width characters.
  void set(int i, const char* text, std::initializer_list<slot_arg> args = {});
  // Placeholder i = the text of `slot` followed by "# n", cut alike.
  void set_numbered(int i, int slot, int n);
  // Placeholder i = the caller's own text, which must outlive this object.
  void show(int i, char* text);
  // The text placeholder i stands for now.
  const char* text(int i) const;

 private:
  char* kept_[placeholder_count];
  char texts_[placeholder_count][max_fixed_width + 1];
};
