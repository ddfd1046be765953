// Path, wildcard, directory-tree and date routines shared by the backup and the
// restore program, and the one completion of a typed or read path
// (complete_path) that their path fields and the script reader use. Paths are NUL-terminated DOS paths (drive letter, colon,
// backslash-separated directories, 8.3 names); a directory path built for these
// routines ends in a backslash. DOS trouble is put to the user in the
// critical-error box; Abort always gives -51.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/dos.h"

constexpr size_t dos_path_max = 66;  // the longest full path DOS takes: X:\ and 63 characters

// The parts of a DOS path as the DOS path-splitting rule finds them: leading
// blanks skipped, at most 80 characters looked at; drive = letter and colon at
// the start; dir = up to and including the last backslash or slash; ext = the
// last dot of the rest and at most three characters after it; name = what comes
// before it, at most eight characters. "." and ".." are names.
struct path_parts {
  char drive[3];  // "C:" or ""
  char dir[81];   // "\DIR\SUB\" or ""
  char name[9];   // "NAME" or ""
  char ext[5];    // ".EXT" (with its dot) or ""
};
void split_path(const char* path, path_parts& out);

// The letter of the drive part `drive` ("C:", either case, as split_path
// gives it), upper-cased; the current drive's letter when it is empty.
char drive_letter(const char* drive);

// What complete_path made of a path.
enum class completion : uint8_t {
  as_given,   // drive and absolute directory were both there
  completed,  // the drive, the current directory or both were put in
  too_long,   // the result does not fit: `out` is empty
  no_drive,   // no such drive: `out` is empty
};
inline bool completed_ok(completion c) { return c == completion::as_given || c == completion::completed; }

// The one completion of a DOS path to a full one: `path` is read as an
// optional drive (a character and a colon at its start) and a directory,
// which is all the rest. In `out`, upper-case letter, colon, directory:
// - drive: `drive` when it is a letter (one named in `path` is replaced, and
//   does not count as completed), else the one `path` names, else the current
//   drive; a drive that is not a letter is no drive;
// - a directory that begins with a backslash is absolute and taken as written;
//   any other, an empty one too, is relative and put after the drive's current
//   directory from its root backslash, with a backslash between them unless the
//   current directory is the root;
// - "." and ".." are kept as written: the callers' checks refuse ".." or drop
//   them (drop_dot_dirs);
// - a trailing backslash is kept and none is added, so a directory text that
//   ends in one, or an empty one, gives a directory path that ends in one;
// - a relative directory on a drive whose current directory DOS cannot give (it
//   does not exist) is not completed (no_drive), never put below the root: that
//   would name another directory than the one meant. An absolute one needs no
//   current directory and is completed whether or not the drive exists.
// Reads the current directory only for a relative directory; shows nothing.
completion complete_path(const char* path, char drive, char* out, size_t size);

// The drive and directory of the file specification `spec` (split_path) as an
// absolute directory path ending in a backslash, completed by complete_path.
// False when that fails (no such drive, or longer than `size` - 1).
bool spec_directory(const char* spec, char* out, size_t size);

// A file specification as a script keeps an include or an exclude: a missing
// drive is the current drive, a missing directory that drive's current
// directory (complete_path); a relative directory stays as written, read
// against the current directory where it is used. complete_path's answer for
// what was put in; no_drive (the drive has no current directory) leaves the
// specification in `out` with its drive and as written, too_long leaves `out`
// empty.
completion script_spec(const char* value, char* out, size_t size);

// Drops the "." components of the absolute directory `dir` (from its root
// backslash on) in place. False, `dir` unchanged, when a component is made of
// dots only ("..", "..."), so that no spelling of a directory reaches above
// another or stands for the drive root.
bool drop_dot_dirs(char* dir);

// The DOS attribute query on `path` as an existence test, bracketed by the
// captured critical-error code: 0 it exists, else that code, or -1 when the
// query failed without one (no such file or directory). Shows nothing.
int attribute_test(const char* path);

// 1 if the full path `filename` matches the file specification `wildcard`, else
// 0. Both sides are upper-cased; drive and directory must be equal (with
// `global` non-zero an empty drive or directory in `wildcard` matches any);
// name and extension are compared by wild_comp.
int16_t wild_match(const char* wildcard, const char* filename, uint8_t global);
// 1 if the full path `filename` matches the file specification `spec` as DOS's
// directory search matches it: drive and directory equal (upper-cased; with
// `global` non-zero an empty drive or directory in `spec` matches any), name
// and extension compared position by position in their 8 and 3 places, '?'
// any character or none, '*' the rest of its part. HOST is the name HOST
// without an extension; HOST*.* takes HOSTS too.
int16_t dos_match(const char* spec, const char* filename, uint8_t global);
// 1 if the name or extension part `file` matches the pattern part `wild`: a
// leading dot is skipped on both; an empty pattern matches only an empty part;
// '*' accepts the rest; '?' accepts any character or none; a pattern matches
// every part that begins with it (not the DOS rule: DOC matches DOCUMENT).
int16_t wild_comp(const char* wild, const char* file);

// One step of a directory search (find first when `first`, else find next) in
// the program's way: a device error shows the critical-error box (Retry,
// Abort; colours fra, txt) and Retry repeats the step. The DOS result (0 an
// entry in `fd`, else no more), or -51 after Abort.
int16_t search_step(bool first, const char* spec, uint16_t attr_mask, pc::dos::find_data& fd, uint8_t fra,
                    uint8_t txt);

// Creates every directory of `path` that does not exist yet (the drive root is
// never searched or created; a last component without a backslash is created
// too). 0; -1 no memory; -51 Abort; -58 a directory cannot be created (also a
// path longer than 128 characters or a component holding a wildcard).
// Directories made before a failure stay.
int16_t make_path(const char* path);

// Calls `func` with the full path of every file below the directory `path`
// (ending in a backslash), depth first, in directory order, hidden and system
// files too (a set's files keep their sources' bits); directories are
// walked, never passed to `func`. Returns 0 when the whole tree was walked, the
// first non-zero result of `func`, or the critical-error code captured during a
// directory search (a missing directory is an empty one). Shows nothing.
int16_t tree(const char* path, int16_t (*func)(const char* path));
// The walk's probe: always -60, so tree(path, file_found) is -60 as soon as one
// file exists anywhere below `path`, and 0 for a tree without files.
int16_t file_found(const char* path);
// Deletes the file `path`: 0, or the critical-error code captured while
// deleting (0 when it failed without one, as for a read-only file).
int16_t delete_file(const char* path);

// Month lengths, entry 0 unused; February is 29 while a year divisible by four
// is being converted by convdate, 28 otherwise.
extern int16_t month_arr[13];
// The date text MM/DD/YY as a DOS file date ((year - 1980) << 9 | month << 5 |
// day), or FFFFh when it is invalid: a missing part, a year below 80 (the year
// is 1900 + YY), a month outside 1-12, a day outside the month. A three-digit
// year from 208 on does not fit the seven year bits and is invalid too. The
// text is not changed.
uint16_t convdate(const char* datestr);

// Sets `bu_path` to the current drive and directory, ending in a backslash (the
// drive root when the directory text is over 75 characters). 0, or -51 after
// the critical-error box (Abort) or the bad-drive box.
int16_t default_dir();

// Copies the blank-padded field `s` of `len` characters into `t` (room for
// len + 1): stops at a NUL in `s`, fills the rest with NULs, terminates, and
// drops trailing blanks. Returns `t`.
char* from_padded_strcpy(char* t, const char* s, size_t len);
