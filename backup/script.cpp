// The script reader: a text file of /letter+value lines turned into the run's
// settings, its include and exclude lists and its target.
#include "backup/script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "backup/display.h"
#include "backup/path_entry.h"
#include "backup/run_context.h"
#include "backupset/paths.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

namespace {

bool recorded(const char* p) {
  for (int k = 0; k < path_count && k < max_path_texts; k++)
    if (path_pointers[k] == p) return true;
  return false;
}

}  // namespace

void free_script_texts() {
  for (int k = 0; k < max_specs; k++) {
    if (include[k] && !recorded(include[k])) delete[] include[k];
    if (exclude[k] && !recorded(exclude[k])) delete[] exclude[k];
    include[k] = exclude[k] = nullptr;
    include_processed[k] = 0;
  }
  for (int k = max_path_texts - 1; k >= 0; k--) {
    delete[] path_pointers[k];
    path_pointers[k] = nullptr;
  }
  path_count = 0;
  num_includes = num_excludes = 0;
  includes_left_out = 0;
  script_loaded = 0;
}

namespace {

constexpr int line_size = 128;  // a line is read 127 characters at a time
constexpr size_t box_text_max = 74;  // the widest line of a centred box whose frame stays on the screen

bool bad_seen;    // a line was refused: the options screen is shown, whatever N says later
bool unattended;  // the script ends with /NON: no one is there to answer its boxes

// A line the reader refuses: logged whole, shown cut to the screen. -51 after
// A. A script for a run without prompting ends the run instead (-98): the
// log line says why.
int16_t bad_parameter(const char* line_text) {
  log_bad_script_line(line_text);
  if (unattended) return res_bad_end;
  no_prompt = 0;
  bad_seen = true;
  char shown[line_size + 64];
  std::snprintf(shown, sizeof shown, "%s %s", msg_text(slot_bad_value), line_text);
  if (std::strlen(shown) > box_text_max) shown[box_text_max] = 0;
  placeholders ph;
  ph.show(0, shown);
  uint16_t key = misc_msg(1, 0, 0, 1, msg_BADPARAM, attr.err_fra, attr.err_txt, pr_CONTINUE, rk_CONTINUE, 0);
  return key == 'A' ? res_abort : 0;
}

// Value of a fixed-value option: its index in `values`, or -1.
int pick(const char* value, std::initializer_list<const char*> values) {
  int k = 0;
  for (const char* v : values) {
    if (std::strcmp(value, v) == 0) return k;
    k++;
  }
  return -1;
}

int16_t largest_size(uint32_t drive) {
  if (drive < 1 || drive > size_rows) return 0;
  for (int k = size_count - 1; k >= 0; k--)
    if (disk_sizes[drive - 1][k]) return static_cast<int16_t>(k);
  return 0;
}

// A hard-disk target value as a directory path X:\DIR\...\ ending in a
// backslash, its "." components dropped. False for a drive root (in any
// spelling), a component of dots only, a value that is not an absolute path
// of its drive, or one too long to hold the set header.
bool target_directory(const char* value, char* out, size_t size) {
  char v[line_size + 4];
  std::snprintf(v, sizeof v, "%s", value);
  size_t n = std::strlen(v);
  if (n == 1 || (n == 2 && v[1] == ':')) return false;  // X or X: is the drive root
  if (n < 3 || v[1] != ':' || v[2] != '\\') return false;
  if (v[n - 1] != '\\') std::strcat(v, "\\");
  if (!drop_dot_dirs(v + 2)) return false;
  if (std::strlen(v + 2) <= 1) return false;  // nothing left but the root
  int w = std::snprintf(out, size, "%s", v);
  return w > 0 && static_cast<size_t>(w) < size && set_header_fits(out);
}

struct target_state {
  uint32_t drive;
  DRIVE_DATA data;
  int16_t hard, valid;
  char path[sizeof hard_drive_path];
};

target_state save_target() {
  target_state t{space.drive, drive_data, hard_drive, valid_bu_path, {}};
  std::memcpy(t.path, hard_drive_path, sizeof t.path);
  return t;
}

void restore_target(const target_state& t) {
  space.drive = t.drive;
  drive_data = t.data;
  hard_drive = t.hard;
  valid_bu_path = t.valid;  // a directory confirmed with F9 stays confirmed
  std::memcpy(hard_drive_path, t.path, sizeof hard_drive_path);
}

// B: the target of the backup. 0, or -51.
int16_t read_target(const char* line_text, const char* value, bool size_read, bool& hard_target,
                    char* target_line) {
  char letter = value[0];
  if (letter < 'A' || letter > 'Z') return bad_parameter(line_text);  // only A to Z name a drive
  DRIVE_DATA dd{};
  dd.drive_num = static_cast<uint16_t>(letter - 'A');
  get_drive_data(&dd);
  if (dd.drive_type == drive_none) {
    if (unattended) {  // no one to choose the first drive: the run ends, the log says why
      log_line("%s %s", msg_text(msg_ILLEGALDRIVE[0]), line_text);
      return res_bad_end;
    }
    uint16_t key = misc_msg(1, 0, 0, 1, msg_ILLEGALDRIVE, attr.err_fra, attr.err_txt, pr_ILLEGALDRIVE, rk_CONTINUE, 0);
    if (key == 'A') return res_abort;
    no_prompt = 0;
    // The first drive there is becomes the target. A floppy drive is taken as
    // a B line naming it would take it, so that an earlier hard-disk target
    // does not stay behind with its path on another drive; a first drive that
    // is a hard disk has no directory to take, and the target stays as it was.
    for (uint16_t d = 0; d < 26; d++) {
      DRIVE_DATA probe{};
      probe.drive_num = d;
      get_drive_data(&probe);
      if (probe.drive_type == drive_none) continue;
      if (probe.drive_type == drive_floppy) {
        space.drive = d + 1u;
        drive_data = probe;
        hard_drive = 0;
        hard_target = false;
        std::snprintf(hard_drive_path, sizeof hard_drive_path, "%c:\\", static_cast<char>('A' + d));
        if (!size_read) disk_size = largest_size(space.drive);
      }
      break;
    }
    return 0;
  }
  if (dd.drive_type == drive_floppy) {
    space.drive = static_cast<uint32_t>(letter - 'A' + 1);
    drive_data = dd;
    hard_drive = 0;
    hard_target = false;
    std::snprintf(hard_drive_path, sizeof hard_drive_path, "%c:\\", letter);
    if (!size_read) disk_size = largest_size(space.drive);
    return 0;
  }
  char path[sizeof hard_drive_path];
  if (!target_directory(value, path, sizeof path)) return bad_parameter(line_text);
  space.drive = static_cast<uint32_t>(letter - 'A' + 1);
  drive_data = dd;
  hard_drive = 1;
  std::memcpy(hard_drive_path, path, sizeof hard_drive_path);
  hard_target = true;
  std::snprintf(target_line, line_size, "%s", line_text);
  return 0;
}

// I and X: one more include or exclude. 0, or -51.
int16_t read_spec(bool is_include, const char* value) {
  if (!is_include && num_excludes >= max_specs) return 0;
  // On a drive that does not exist the text names it as written, and its
  // directory is found missing below.
  char text[sizeof(path_parts::dir) + 96];
  script_spec(value, text, sizeof text);
  char letter = text[0];

  // The directory must exist: accepted by DOS as a current directory, the
  // current directory of the drive left as it was.
  bool exists = false;
  bool no_drive = letter < 'A' || letter > 'Z';
  char abs[sizeof text + 80];
  if (!no_drive) {
    DRIVE_DATA dd{};
    dd.drive_num = static_cast<uint16_t>(letter - 'A');
    get_drive_data(&dd);
    no_drive = dd.drive_type == drive_none;
    if (!no_drive && spec_directory(text, abs, sizeof abs)) {
      if (std::strlen(abs) <= 3) {
        exists = true;  // the root of a drive
      } else {
        abs[std::strlen(abs) - 1] = 0;
        char saved[80] = {};
        extended_error();
        if (pc::dos::get_current_dir(static_cast<uint8_t>(dd.drive_num + 1), saved) == 0 &&
            pc::dos::set_current_dir(abs) == 0) {
          exists = true;
          char back[84];
          std::snprintf(back, sizeof back, "%c:\\%s", letter, saved[0] == '\\' ? saved + 1 : saved);
          pc::dos::set_current_dir(back);
        }
        extended_error();
      }
    }
  }
  if (!exists) {
    // The box and the log name the include whose directory is missing, or
    // say that its drive does not exist.
    if (no_drive) log_line("%s %s", msg_text(msg_ILLEGALDRIVE[0]), text);
    else log_line("%s: %s", msg_text(msg_BADPATH[0]), text);
    if (unattended) return res_bad_end;  // no one to answer: the run ends
    const uint16_t lines[] = {no_drive ? msg_ILLEGALDRIVE[0] : msg_BADPATH[0], slot_placeholder, 0};
    uint16_t key = box_with_line(lines, text, attr.err_fra, attr.err_txt, pr_CONTINUE, rk_CONTINUE, 1, 0);
    if (key == 'A' || key == pc::key::esc_char) return res_abort;
    // Continue: the include's files are left out of the set, and the run's
    // end says so (a missing exclude leaves nothing out).
    if (is_include) includes_left_out++;
    return 0;
  }
  if (is_include && num_includes >= max_specs) {
    // A 26th include is not read. Unless an include read already names the
    // same files, they are left out of the set: logged and counted.
    for (int k = 0; k < num_includes; k++)
      if (std::strcmp(include[k], text) == 0) return 0;
    char line_text[sizeof text + 80];
    slot_format(line_text, sizeof line_text, msg_text(slot_include_not_read), {arg_str(text)});
    log_line("%s", line_text);
    includes_left_out++;
    return 0;
  }
  if (path_count >= max_path_texts) return 0;
  size_t n = std::strlen(text);
  char* block = new (std::nothrow) char[n + 2];
  if (!block) panic(-1);
  std::memcpy(block, text, n + 1);
  path_pointers[path_count++] = block;
  if (is_include) {
    include[num_includes] = block;
    include_processed[num_includes] = 0;
    num_includes++;
  } else {
    exclude[num_excludes++] = block;
  }
  return 0;
}

// Includes ordered by their first character (stable), and the set's source drives.
void sort_includes() {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int k = 0; k + 1 < num_includes; k++) {
      if (static_cast<unsigned char>(include[k][0]) > static_cast<unsigned char>(include[k + 1][0])) {
        char* t = include[k];
        include[k] = include[k + 1];
        include[k + 1] = t;
        int16_t f = include_processed[k];
        include_processed[k] = include_processed[k + 1];
        include_processed[k + 1] = f;
        swapped = true;
      }
    }
  }
  std::memset(hdr.source_drives, 0, sizeof hdr.source_drives);
  size_t stored = 0;
  for (int k = 0; k < num_includes && stored < hdr_drives_len; k++)
    if (!std::strchr(hdr.source_drives, include[k][0])) hdr.source_drives[stored++] = include[k][0];
}

// The hard-disk target once every line is read: refused when its tree holds
// the directory of an include, else made, and emptied by /EALL or when the
// user agrees. 0, -12 (its disk is full), -98 (cannot be made, or holds files
// that a run without prompting may not delete) or -51.
int16_t settle_target(const target_state& before, const char* target_line) {
  if (target_holds_include(hard_drive_path, nullptr)) {
    restore_target(before);
    return bad_parameter(target_line);
  }
  int16_t made = make_path(hard_drive_path);
  if (made == res_no_dir) made = target_dir_failed(hard_drive_path);  // a full disk says so
  if (made == res_abort || made == res_disk_full) return made;
  if (made != 0) return res_bad_end;
  valid_bu_path = 1;
  if (tree(hard_drive_path, file_found) != res_file_found) return 0;
  // The old files go before the new set is made. /EALL answers for them; a run
  // without prompting has no one to ask and ends, the files kept, the log saying why.
  if (!erase_opt) {
    if (no_prompt) {
      char text[line_size + 80];
      slot_format(text, sizeof text, msg_text(slot_files_kept), {arg_str(hard_drive_path)});
      log_line("%s", text);
      return res_bad_end;
    }
    if (erase_dir_question(pr_CONTINUE, rk_CONTINUE) != 'C') return res_abort;
  }
  return empty_target_dir();
}

// One line of a script as the reader takes it: line end removed, upper-cased.
// False for a line that does not count (shorter than three, no leading '/').
bool script_line(char* buffer) {
  size_t n = std::strlen(buffer);
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
  if (n < 3 || buffer[0] != '/') return false;
  for (size_t k = 0; k < n; k++)
    if (buffer[k] >= 'a' && buffer[k] <= 'z') buffer[k] = static_cast<char>(buffer[k] - 32);
  return true;
}

}  // namespace

bool script_says_no_prompt(const char* script_pathname) {
  pc::dos::text_file* f = pc::dos::text_open(script_pathname, "r");
  if (!f) return false;
  bool on = false;
  char buffer[line_size];
  while (pc::dos::text_gets(buffer, line_size, f))
    if (script_line(buffer) && buffer[1] == 'N') {
      int v = pick(buffer + 2, {"OFF", "ON"});
      if (v >= 0) on = v == 1;
    }
  pc::dos::text_close(f);
  return on;
}

bool target_holds_include(const char* target, const char* offered) {
  // DOS names match in either case: the include's directory begins with the target's.
  auto holds = [target](const char* spec) {
    char dir[256];
    if (!spec || !spec[0] || !spec_directory(spec, dir, sizeof dir)) return false;
    size_t k = 0;
    for (; target[k]; k++)
      if (std::toupper(static_cast<unsigned char>(dir[k])) != std::toupper(static_cast<unsigned char>(target[k])))
        return false;
    return true;
  };
  for (int k = 0; k < num_includes; k++)
    if (holds(include[k])) return true;
  return holds(offered);
}

int16_t load_script(const char* script_pathname) {
  // save_verify keeps the flag found when the program started: the run has
  // switched verify on by now.
  free_script_texts();
  bad_seen = false;
  unattended = script_says_no_prompt(script_pathname);
  if (unattended) no_prompt = 1;  // the last N line decides; the run knows it from the start
  bool size_read = false, hard_target = false;
  char target_line[line_size] = {};
  const target_state before = save_target();

  pc::dos::text_file* f = pc::dos::text_open(script_pathname, "r");
  if (!f) return res_no_script;
  char buffer[line_size];
  int16_t result = 0;
  while (result == 0 && pc::dos::text_gets(buffer, line_size, f)) {
    if (!script_line(buffer)) continue;
    const char letter = buffer[1];
    const char* value = buffer + 2;
    int v;
    switch (letter) {
      case 'C':
        if ((v = pick(value, {"OFF", "ON"})) < 0) result = bad_parameter(buffer);
        else compression = static_cast<int16_t>(v);
        break;
      case 'E':
        if ((v = pick(value, {"PROMPT", "ALL"})) < 0) result = bad_parameter(buffer);
        else erase_opt = static_cast<int16_t>(v);
        break;
      case 'F':
        if ((v = pick(value, {"PROMPT", "ALL"})) < 0) result = bad_parameter(buffer);
        else format_opt = static_cast<int16_t>(v);
        break;
      case 'N':
        if ((v = pick(value, {"OFF", "ON"})) < 0) result = bad_parameter(buffer);
        else no_prompt = static_cast<int16_t>(v);
        break;
      case 'S':
        if ((v = pick(value, {"360K", "720K", "1.2M", "1.4M"})) < 0) {
          result = bad_parameter(buffer);
        } else {
          disk_size = static_cast<int16_t>(v);
          size_read = true;
        }
        break;
      case 'V':
        if ((v = pick(value, {"OFF", "ON"})) < 0) {
          result = bad_parameter(buffer);
        } else {
          verify_flag = static_cast<int16_t>(v);
          pc::dos::set_verify(verify_flag != 0);
        }
        break;
      case 'D':
        std::snprintf(datestr, sizeof datestr, "%.8s", value);
        back_date = convdate(datestr);
        date_flag = back_date != 0xFFFF ? 1 : 0;
        break;
      case 'B':
        result = read_target(buffer, value, size_read, hard_target, target_line);
        break;
      case 'I':
      case 'X':
        result = read_spec(letter == 'I', value);
        break;
      default:
        break;  // not an option: a comment
    }
  }
  pc::dos::text_close(f);
  if (result != 0) return result;
  sort_includes();
  if (hard_target && hard_drive) {
    result = settle_target(before, target_line);
    if (result != 0) return result;
  }
  if (bad_seen) no_prompt = 0;
  script_loaded = 1;
  return 0;
}
