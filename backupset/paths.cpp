/*
 * Takes DOS paths apart, completes them, matches them against file specifications, and creates,
 * walks and deletes what they name. spec_directory, script_spec and both matchers work on the
 * parts split_path finds, and the first two leave a missing directory to complete_path. The calls
 * that search, create and delete stand between two extended_error calls: the first result is
 * thrown away, the second tells a device error from a plain DOS failure. make_path and tree build
 * full names from a directory text, so that text has to end in its backslash where a name is to
 * follow. Two results stay in shared variables: default_dir fills bu_path, and convdate sets
 * February in month_arr.
 */
#include "backupset/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "backupset/run_context.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/dos.h"

namespace {

constexpr size_t split_look = 80;     // characters of a path the splitting rule looks at
constexpr size_t wild_max = 128;      // wild_match: each string is shorter than this
constexpr size_t make_path_buf = 129; // make_path: work buffer
constexpr uint16_t search_dirs = 0x10;  // normal files and directories
constexpr uint16_t search_every = 0x16; // and hidden and system files: every file of a tree

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool has_wildcard(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '*' || s[i] == '?') return true;
  return false;
}

// `to` needs room + 1 bytes, since the NUL goes in after the cut; `from` need not be terminated.
void copy_cut(char* to, const char* from, size_t n, size_t room) {
  if (n > room) n = room;
  std::memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

// "C:\DOS\README.TEXT" gives "C:", "\DOS\", "README" and ".TEX". Parts that are too long are cut
// silently, so the parts put together again may be shorter than the path.
void split_path(const char* path, path_parts& out) {
  out.drive[0] = out.dir[0] = out.name[0] = out.ext[0] = 0;
  while (*path == ' ') ++path;
  size_t n = strnlen(path, split_look);
  const char* p = path;
  const char* end = path + n;
  if (n >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
    copy_cut(out.drive, p, 2, 2);
    p += 2;
  }
  const char* last_sep = nullptr;
  for (const char* q = p; q < end; ++q)
    if (*q == '\\' || *q == '/') last_sep = q;
  if (last_sep) {
    copy_cut(out.dir, p, static_cast<size_t>(last_sep + 1 - p), sizeof out.dir - 1);
    p = last_sep + 1;
  }
  size_t rest = static_cast<size_t>(end - p);
  // Without this test ".." would be split at its last dot into the name "." and the extension ".".
  bool dots_only = (rest == 1 && p[0] == '.') || (rest == 2 && p[0] == '.' && p[1] == '.');
  const char* dot = nullptr;
  if (!dots_only)
    for (const char* q = p; q < end; ++q)
      if (*q == '.') dot = q;
  // The last dot decides: "A.B.C" has the name "A.B" and the extension ".C".
  if (dot) {
    copy_cut(out.ext, dot, static_cast<size_t>(end - dot), 4);  // the dot and three characters
    copy_cut(out.name, p, static_cast<size_t>(dot - p), 8);
  } else {
    copy_cut(out.name, p, rest, 8);
  }
}

char drive_letter(const char* drive) {
  if (!drive[0]) return static_cast<char>('A' + pc::dos::current_disk());
  return upper(drive[0]);
}

completion complete_path(const char* path, char drive, char* out, size_t size) {
  if (size) out[0] = 0;
  bool named = path[0] && path[1] == ':';
  const char* dir = named ? path + 2 : path;
  // The order of choice is the caller's drive, then the one in the path, then the current one. The
  // letter test below also keeps the drive number passed to DOS within 1 to 26.
  char letter = upper(drive ? drive : named ? path[0] : drive_letter(""));
  if (letter < 'A' || letter > 'Z') return completion::no_drive;
  bool relative = dir[0] != '\\';
  char cur[68] = "";  // a backslash, DOS's 64 characters, a backslash
  if (relative) {
    char got[80] = {};
    if (pc::dos::get_current_dir(static_cast<uint8_t>(letter - 'A' + 1), got) != 0) return completion::no_drive;
    got[64] = 0;
    const char* d = got[0] == '\\' ? got + 1 : got;  // without its root backslash
    size_t n = std::strlen(d);
    if (n && d[n - 1] == '\\') --n;  // nor a backslash of its own at the end
    // Both "DOS" and "\DOS" become "\DOS\", and an empty text, the root, becomes a single
    // backslash. The longest case is 1 + 64 + 1 characters and the NUL, which fits `cur`.
    std::snprintf(cur, sizeof cur, "\\%.*s%s", static_cast<int>(n), d, n ? "\\" : "");
  }
  int w = std::snprintf(out, size, "%c:%s%s", letter, cur, dir);
  // snprintf returns the length the whole text would have had, so a cut path is noticed and
  // emptied instead of naming another directory.
  if (w < 0 || static_cast<size_t>(w) >= size) {
    if (size) out[0] = 0;
    return completion::too_long;
  }
  // A drive replaced by the caller's still counts as given, because `named` looks only at the
  // path.
  return relative || !named ? completion::completed : completion::as_given;
}

bool spec_directory(const char* spec, char* out, size_t size) {
  path_parts parts;
  split_path(spec, parts);
  char where[sizeof parts.drive + sizeof parts.dir];
  // The file name is left out here: for "C:*.TXT" only "C:" is passed on, which complete_path
  // turns into drive C's current directory.
  std::snprintf(where, sizeof where, "%s%s", parts.drive, parts.dir);
  return completed_ok(complete_path(where, 0, out, size));
}

completion script_spec(const char* value, char* out, size_t size) {
  path_parts parts;
  split_path(value, parts);
  char drive[3] = {drive_letter(parts.drive), ':', 0};
  char where[sizeof drive + sizeof parts.dir];  // drive and directory
  completion c = parts.drive[0] ? completion::as_given : completion::completed;
  if (parts.dir[0]) {
    std::snprintf(where, sizeof where, "%s%s", drive, parts.dir);  // a relative one as written
  } else {
    // `drive` is always filled by now, so this looks up the current directory of that very drive,
    // and success gives `completed` even when the value named its drive.
    c = complete_path(drive, 0, where, sizeof where);
    // complete_path has emptied `where`; the drive is put back so that the specification keeps it.
    if (c == completion::no_drive) std::memcpy(where, drive, sizeof drive);
  }
  int w = std::snprintf(out, size, "%s%s%s", where, parts.name, parts.ext);
  if (c == completion::too_long || w < 0 || static_cast<size_t>(w) >= size) {
    if (size) out[0] = 0;
    return completion::too_long;
  }
  return c;
}

bool drop_dot_dirs(char* dir) {
  // The result is built apart, so `dir` is still untouched when a later component makes the call
  // fail. "\A\.\B\" comes out as "\A\B\".
  std::string out;
  for (const char* p = dir;;) {
    const char* end = std::strchr(p, '\\');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // An empty component, as before the root backslash, is not a dots component; it adds only its
    // backslash.
    bool dots = n > 0 && std::strspn(p, ".") == n;
    if (dots && n > 1) return false;
    if (!dots) out.append(p, n);
    if (end && (!dots || out.empty())) out += '\\';  // a component kept, and the root's backslash always
    if (!end) break;
    p = end + 1;
  }
  std::memcpy(dir, out.c_str(), out.size() + 1);  // never longer than `dir` was
  return true;
}

int attribute_test(const char* path) {
  extended_error();
  uint16_t a = 0;
  uint16_t rc = pc::dos::get_attributes(path, a);
  int code = extended_error();
  // The DOS result decides first: a code captured during a query that succeeded is ignored.
  if (rc == 0) return 0;
  return code ? code : -1;
}

int16_t wild_comp(const char* wild, const char* file) {
  if (*wild == '.') ++wild;
  if (*file == '.') ++file;
  if (!*wild) return *file ? 0 : 1;
  size_t file_len = std::strlen(file);
  for (size_t i = 0; wild[i]; ++i) {
    if (wild[i] == '*') return 1;
    // The end of `file` is not tested for '?', so "A?" accepts "A"; the next literal character
    // would fail on the length test, which also keeps file[i] inside the string.
    if (wild[i] == '?') continue;
    if (i >= file_len || wild[i] != file[i]) return 0;
  }
  return 1;
}

int16_t wild_match(const char* wildcard, const char* filename, uint8_t global) {
  // wild_comp compares characters exactly, so both sides are upper-cased first, in copies that
  // leave the arguments unchanged.
  char w[wild_max], f[wild_max];
  size_t i = 0;
  for (; i < wild_max - 1 && wildcard[i]; ++i) w[i] = upper(wildcard[i]);
  w[i] = 0;
  for (i = 0; i < wild_max - 1 && filename[i]; ++i) f[i] = upper(filename[i]);
  f[i] = 0;
  path_parts wp, fp;
  split_path(w, wp);
  split_path(f, fp);
  if (std::strcmp(wp.drive, fp.drive) != 0 && !(global && !wp.drive[0])) return 0;
  if (std::strcmp(wp.dir, fp.dir) != 0 && !(global && !wp.dir[0])) return 0;
  if (!wild_comp(wp.name, fp.name)) return 0;
  if (!wild_comp(wp.ext, fp.ext)) return 0;
  return 1;
}

namespace {

// One part (name or extension, without its dot) in its `width` blank-padded
// places, upper-cased; a '*' fills the rest of the part with '?'.
void fcb_field(const char* s, char* out, int width) {
  int i = 0;
  for (; *s && i < width; s++) {
    if (*s == '*') {
      while (i < width) out[i++] = '?';
      break;
    }
    out[i++] = upper(*s);
  }
  while (i < width) out[i++] = ' ';
}

bool same_text(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (upper(*a) != upper(*b)) return false;
  // The loop stops at the end of the shorter text; the two are equal only if both ended there.
  return *a == *b;
}

}  // namespace

int16_t dos_match(const char* spec, const char* filename, uint8_t global) {
  path_parts a, b;
  split_path(spec, a);
  split_path(filename, b);
  if (!same_text(a.drive, b.drive) && !(global && !a.drive[0])) return 0;
  if (!same_text(a.dir, b.dir) && !(global && !a.dir[0])) return 0;
  // The 8 name and 3 extension places side by side, without a terminator. Blanks fill short parts,
  // so HOST differs from HOSTS at the fifth place, while the '?' places of HOST* accept blank and
  // S alike.
  char pa[11], pb[11];
  fcb_field(a.name, pa, 8);
  fcb_field(a.ext[0] ? a.ext + 1 : a.ext, pa + 8, 3);
  fcb_field(b.name, pb, 8);
  fcb_field(b.ext[0] ? b.ext + 1 : b.ext, pb + 8, 3);
  for (int i = 0; i < 11; i++)
    if (pa[i] != '?' && pa[i] != pb[i]) return 0;
  return 1;
}

int16_t search_step(bool first, const char* spec, uint16_t attr_mask, pc::dos::find_data& fd, uint8_t fra,
                    uint8_t txt) {
  char no_text[1] = "";
  for (;;) {
    extended_error();
    uint16_t r = first ? pc::dos::find_first(spec, attr_mask, fd) : pc::dos::find_next(fd);
    uint16_t e = extended_error();
    // A DOS failure without a captured code is the normal end of a search, so it goes back to the
    // caller without a box.
    if (!e) return static_cast<int16_t>(r);
    // Any answer but Abort repeats the same step. For find next, `fd` has to be the record the
    // earlier steps of this search used.
    if (critical_error(fra, txt, 0, 1, pr_RETRY, e, no_text) == 'A') return res_abort;
  }
}

// One component of make_path: is there a directory of the name in `work`?
// 1 yes, 0 no, -51 Abort.
static int16_t directory_exists(const char* work) {
  pc::dos::find_data fd{};
  for (bool first = true;; first = false) {
    int16_t r = search_step(first, work, search_dirs, fd, err_fra, err_txt);
    if (r < 0) return r;
    if (r > 0) return 0;
    // A search for directories also returns normal files, so an entry without the directory bit
    // does not count and the search goes on.
    if (fd.attrib & pc::dos::attr_directory) return 1;
  }
}

int16_t make_path(const char* path) {
  char shown[make_path_buf];
  char* work = new (std::nothrow) char[make_path_buf];
  if (!work) return res_no_memory;
  int16_t result = res_ok;
  size_t len = std::strlen(path);
  // The walk begins after the first backslash; a path without one creates nothing and gives
  // res_ok.
  const char* root = std::strchr(path, '\\');
  if (len >= make_path_buf) {
    result = res_no_dir;  // the path does not fit the work buffer: it cannot be made
  } else if (root) {
    size_t at = static_cast<size_t>(root - path) + 1;
    std::memcpy(work, path, at);
    while (at < len) {
      const char* next = std::strchr(path + at, '\\');
      size_t end = next ? static_cast<size_t>(next - path) : len;
      std::memcpy(work + at, path + at, end - at);
      // `work` ends after the component in hand: for "C:\A\B\" it is "C:\A", then "C:\A\B". Each
      // parent thus exists before its child is tried.
      work[end] = 0;
      if (has_wildcard(path + at, end - at)) {  // a search would find another name
        result = res_no_dir;
        break;
      }
      int16_t exists = directory_exists(work);
      if (exists < 0) {
        result = exists;
        break;
      }
      while (!exists) {  // create it; Retry comes round again
        extended_error();
        uint16_t r = pc::dos::make_dir(work);
        uint16_t e = extended_error();
        if (r == 0) break;
        // A refusal without a device error, as when a file already has the name, would not change
        // on a retry, so no box is shown.
        if (!e) {
          result = res_no_dir;
          break;
        }
        // The box names the directory (a copy: the box may cut its line).
        std::snprintf(shown, sizeof shown, "%s", work);
        uint16_t key = critical_error(err_fra, err_txt, 0, 5, pr_CONTABORT, e, shown);
        if (key == 'A') result = res_abort;
        else if (key == 'C') result = res_no_dir;
        if (key != 'R') break;
      }
      if (result != res_ok) break;
      if (!next) break;
      // Puts the backslash back over the NUL so that the next component is added behind it.
      work[end] = '\\';
      at = end + 1;
    }
  }
  // Failures inside the walk break out instead of returning, so that the buffer is freed here on
  // every path.
  delete[] work;
  return result;
}

int16_t tree(const char* path, int16_t (*func)(const char* path)) {
  std::string dir = path;
  std::string spec = dir + "*.*";
  // Each level of the recursion has its own search record, so a walk below does not disturb the
  // search above it.
  pc::dos::find_data fd{};
  extended_error();
  uint16_t r = pc::dos::find_first(spec.c_str(), search_every, fd);
  while (r == 0) {
    // Leaves out "." and "..": walking into "." would never end.
    if (fd.name[0] != '.') {
      int16_t sub;
      if (fd.attrib & pc::dos::attr_directory)
        sub = tree((dir + fd.name + "\\").c_str(), func);
      else
        sub = func((dir + fd.name).c_str());
      // A non-zero result passes up through all levels and ends the whole walk.
      if (sub) return sub;
    }
    extended_error();
    r = pc::dos::find_next(fd);
  }
  // Reads the code of the search that ended the loop, so no other DOS call may come in between.
  return static_cast<int16_t>(extended_error());
}

int16_t file_found(const char*) { return res_file_found; }

// Fits as the `func` of tree; the 0 for a file that could not be deleted without a device error
// lets such a walk go on.
int16_t delete_file(const char* path) {
  extended_error();
  if (pc::dos::delete_file(path) == 0) return 0;
  return static_cast<int16_t>(extended_error());
}

int16_t month_arr[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A decimal number as a string-to-long conversion reads it: leading blanks,
// an optional sign, digits up to the first non-digit; no digits give 0.
static long read_number(const char* s, const char* end) {
  while (s < end && (*s == ' ' || *s == '\t')) ++s;
  bool neg = false;
  if (s < end && (*s == '+' || *s == '-')) neg = *s++ == '-';
  long v = 0;
  // The value stops growing at six digits, so a long row of digits cannot overflow.
  for (; s < end && *s >= '0' && *s <= '9'; ++s)
    if (v < 100000) v = v * 10 + (*s - '0');  // beyond any date: stays invalid
  return neg ? -v : v;
}

// 12/25/95 gives (15 << 9) + (12 << 5) + 25 = 7680 + 384 + 25 = 8089. A third slash ends the year,
// and text after it is ignored.
uint16_t convdate(const char* datestr) {
  constexpr uint16_t invalid = 0xFFFF;
  const char* end = datestr + std::strlen(datestr);
  const char* slash1 = std::strchr(datestr, '/');
  if (!slash1) return invalid;
  const char* slash2 = std::strchr(slash1 + 1, '/');
  if (!slash2) return invalid;
  const char* slash3 = std::strchr(slash2 + 1, '/');
  long month = read_number(datestr, slash1);
  long day = read_number(slash1 + 1, slash2);
  long year = read_number(slash2 + 1, slash3 ? slash3 : end);
  // Tested before 1900 is added, so a year typed as 1995 passes here, becomes 3895 and fails the
  // 127 limit.
  if (year < 80) return invalid;
  year += 1900;
  month_arr[2] = (year % 4 == 0) ? 29 : 28;
  if (year - 1980 > 127) return invalid;  // no room in the seven year bits
  // Has to come before the day test, which uses the month as an index into month_arr.
  if (month < 1 || month > 12) return invalid;
  if (day < 1 || day > month_arr[month]) return invalid;
  return static_cast<uint16_t>(((year - 1980) << 9) + (month << 5) + day);
}

int16_t default_dir() {
  char dir[65];
  char no_text[1] = "";
  for (;;) {
    dir[0] = 0;
    extended_error();
    uint16_t r = pc::dos::get_current_dir(0, dir);
    uint16_t e = extended_error();
    if (r == 0) break;
    if (e) {
      if (critical_error(err_fra, err_txt, 0, 1, pr_RETRY, e, no_text) == 'A') return res_abort;
      continue;
    }
    misc_msg(1, 0, 0, 2, msg_BADDRIVE, err_fra, err_txt, pr_ABORT, rk_NOFILES, 0);
    return res_abort;
  }
  dir[64] = 0;
  size_t n = std::strlen(dir);
  bu_path[0] = static_cast<char>('A' + pc::dos::current_disk());
  bu_path[1] = ':';
  bu_path[2] = 0;
  if (n && dir[0] != '\\') std::strcat(bu_path, "\\");
  // 75 is what bu_path's 80 bytes can hold: drive and colon, a leading backslash, 75 characters, a
  // closing backslash and the NUL.
  if (n <= 75) {
    std::strcat(bu_path, dir);
    if (bu_path[std::strlen(bu_path) - 1] != '\\') std::strcat(bu_path, "\\");
  } else {
    bu_path[2] = '\\';
    bu_path[3] = 0;
  }
  return res_ok;
}

char* from_padded_strcpy(char* t, const char* s, size_t len) {
  size_t i = 0;
  for (; i < len && s[i]; ++i) t[i] = s[i];
  for (; i < len; ++i) t[i] = 0;
  t[len] = 0;
  // Works back from the end over the NUL fill as well, so blanks before an early NUL go too;
  // blanks inside the text stay.
  for (size_t j = len; j > 0 && (t[j - 1] == ' ' || t[j - 1] == 0); --j) t[j - 1] = 0;
  return t;
}
