// The disks of a set: the disk prompt and the header check, the space check,
// the walk of a disk and of its directories, and the checks of every name the
// walk reads from the set.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "backupset/paths.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "restore/disk_walk.h"
#include "restore/display.h"
#include "restore/flopload.h"
#include "restore/restore_file.h"
#include "restore/run_context.h"

namespace {

constexpr uint16_t search_attr = 0x36;  // directories, archive, hidden and system files
constexpr uint16_t msg_BADNAME[] = {slot_placeholder, slot_invalid_path, 0};
constexpr uint16_t rk_CONTABORT[] = {'C', 'A', 0};
constexpr uint16_t msg_STRAY[] = {slot_placeholder, 0};

// The set header's bad-header box: A, R or Esc.
uint16_t bad_header_box() {
  return misc_msg(1, 0, 0, 2, msg_BADHDR, attr.err_fra, attr.err_txt, pr_RETRY, rk_RETRY, 0);
}

// The Continue-or-Abort box on a damaged part of the set, `text` shown as
// slot 174: false after Abort. A run without prompting shows none: true.
bool continue_box(const uint16_t* msg, char* text) {
  if (no_prompt) return true;
  placeholders ph;
  ph.show(0, text);
  return misc_msg(1, 0, 0, 2, msg, attr.err_fra, attr.err_txt, pr_CONTINUE, rk_CONTABORT, 0) != 'A';
}

// The header file of the source into name (141 bytes).
void source_header_name(const struct space& sp, char* name) {
  if (hard_drive) std::snprintf(name, 141, "%s%s", source_path, header_file_name);
  else std::snprintf(name, 141, "%c:\\%s", static_cast<char>('A' + sp.drive - 1), header_file_name);
}

// One step of a directory search of the walk. With prompting, search_step
// (a device error asks Retry or Abort); without, a device error is logged
// with the searched path and ends the run (-98). The DOS result, or -51.
int16_t walk_step(bool first, const char* spec, pc::dos::find_data& fd) {
  if (!no_prompt) return search_step(first, spec, search_attr, fd, attr.err_fra, attr.err_txt);
  extended_error();
  uint16_t r = first ? pc::dos::find_first(spec, search_attr, fd) : pc::dos::find_next(fd);
  int code = extended_error();
  if (!code) return static_cast<int16_t>(r);
  log_unanswered(code, msg_text(slot_disk_or_file_error), spec);
  return rs_bad_end;
}

// Every text field must end inside its bytes.
bool fields_terminated(const uint8_t* raw) {
  const struct {
    size_t off, size;
  } fields[] = {{hdr_off_path, hdr_path_len},
                {hdr_off_est, hdr_est_len},
                {hdr_off_split_start_path, hdr_split_len},
                {hdr_off_split_end_path, hdr_split_len}};
  for (const auto& f : fields)
    if (!std::memchr(raw + f.off, 0, f.size)) return false;
  return true;
}

// A split path must lie under the source root: the root, a drive letter
// directory, then plain names, the last one the file.
bool split_path_ok(const char* path) {
  char root[93];
  if (hard_drive) std::snprintf(root, sizeof root, "%s", source_path);
  else std::snprintf(root, sizeof root, "%c:\\", static_cast<char>('A' + space.drive - 1));
  size_t rl = std::strlen(root);
  if (std::strncmp(path, root, rl) != 0) return false;
  const char* p = path + rl;
  if (p[0] < 'A' || p[0] > 'Z' || p[1] != '\\') return false;
  p += 2;
  if (!*p) return false;
  for (;;) {
    const char* end = std::strchr(p, '\\');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    char name[16];
    if (n == 0 || n >= sizeof name) return false;
    std::memcpy(name, p, n);
    name[n] = 0;
    if (!safe_dos_name(name)) return false;
    if (!end) return true;
    p = end + 1;
  }
}

bool is_letter_dir(const pc::dos::find_data& fd) {
  return (fd.attrib & pc::dos::attr_directory) && fd.name[0] >= 'A' && fd.name[0] <= 'Z' && fd.name[1] == 0;
}

// The directory part of a path (up to and with its last backslash).
void dir_of(const char* path, char* out, size_t size) {
  const char* slash = std::strrchr(path, '\\');
  size_t n = slash ? static_cast<size_t>(slash - path + 1) : 0;
  if (n >= size) n = size - 1;
  std::memcpy(out, path, n);
  out[n] = 0;
}

// The drive letter of the target of a source drive letter, 0 when the set has
// no target for it.
char target_drive_of(char letter) {
  for (int i = 0; i < 26; ++i) {
    if (hdr.source_drives[i] != letter || !target_paths[i]) continue;
    char d = target_paths[i][0] ? target_paths[i][0] : letter;
    if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
    return d >= 'A' && d <= 'Z' ? d : 0;
  }
  return 0;
}

bool target_drive_missing(char letter) {
  char d = target_drive_of(letter);
  return d && drive_missing[d - 'A' + 1];
}

// Every file below the disk directory `dir` that the walk would restore
// (split pieces restored from another disk are left to that disk), each
// logged as not restored and counted as met (the set holds it): their
// number, or -51 after Abort in a search (-98: a failed search of a run
// without prompting).
int count_not_restored(const char* dir) {
  char pattern[target_path_size + 16];
  std::snprintf(pattern, sizeof pattern, "%s*.*", dir);
  int count = 0;
  pc::dos::find_data fd{};
  int16_t r = walk_step(true, pattern, fd);
  for (; r == 0; r = walk_step(false, pattern, fd)) {
    if (fd.name[0] == '.') continue;
    char full[target_path_size + 16];
    bool is_dir = fd.attrib & pc::dos::attr_directory;
    std::snprintf(full, sizeof full, "%s%s%s", dir, fd.name, is_dir ? "\\" : "");
    if (is_dir) {
      int n = count_not_restored(full);
      if (n < 0) return n;
      count += n;
      continue;
    }
    if (hdr.status & hs_split_middle) continue;
    if ((hdr.status & hs_split_end) && !std::strcmp(full, hdr.split_end_path)) continue;
    log_slot(slot_not_restored, {arg_str(full)});
    ++count;
    ++files_met;
  }
  return r == res_abort || r == rs_bad_end ? r : count;
}

// A letter directory whose target drive the machine lacks: its files are
// counted as bad and logged with the cause. 0, -51 or -98.
int16_t pass_over_missing_drive(const char* dir, char letter) {
  char target[4] = {target_drive_of(letter), ':', '\\', 0};
  log_line("%s %s", dos_error[pc::dos::err_invalid_drive - 1] ? dos_error[pc::dos::err_invalid_drive - 1] : "",
           target);
  int n = count_not_restored(dir);
  if (n < 0) return static_cast<int16_t>(n);
  bad_files = static_cast<int16_t>(bad_files + n);
  return 0;
}

// A letter directory of a drive the set header does not name: not restored
// (a name read from the set never chooses a drive the user was not asked
// about). The box says why; Continue counts its files as bad (at least one,
// the directory itself); so does a run without prompting. 0, -51 or -98.
int16_t refuse_letter_dir(const char* dir) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.63s", dir);
  if (!continue_box(msg_NOSUCHDRIVE, shown)) return res_abort;
  log_line("%s %s", msg_text(slot_NOSUCHDRIVE), dir);
  int n = count_not_restored(dir);
  if (n < 0) return static_cast<int16_t>(n);
  bad_files = static_cast<int16_t>(bad_files + (n > 0 ? n : 1));
  return 0;
}

// "Disk N of M is ready." A hard-disk set's header counts no disks (0): its
// one directory is disk 1 of 1.
void log_disk_ready() {
  int total = hard_drive ? disk_wanted : hdr.numDisks;
  log_slot(slot_disk_ready, {arg_num(disk_wanted), arg_num(total)});
}

// A piece found where the set's headers say no split file goes on: a
// damaged set. Shown (Continue or Abort; a run without prompting goes on),
// logged, counted; never restored.
int16_t stray_piece(const char* path) {
  char text[hdr_split_len + 80];
  slot_format(text, sizeof text, msg_text(slot_stray_piece), {arg_str(path)});
  log_line("%s", text);
  if (!continue_box(msg_STRAY, text)) return res_abort;
  ++bad_files;
  log_slot(slot_not_restored, {arg_str(path)});
  return rs_passed_over;
}

}  // namespace

bool safe_dos_name(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 12 || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
  const char* dot = std::strchr(name, '.');
  size_t base = dot ? static_cast<size_t>(dot - name) : n;
  if (base == 0 || base > 8) return false;
  if (dot && (std::strchr(dot + 1, '.') || n - base - 1 == 0 || n - base - 1 > 3)) return false;
  for (const char* c = name; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (u <= 0x20 || u == 0x7F || (u >= 'a' && u <= 'z') || std::strchr("\"*+,/:;<=>?[\\]|", u)) return false;
  }
  static const char* const devices[] = {"CON", "NUL", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4",
                                        "LPT1", "LPT2", "LPT3", "CLOCK$"};
  char upper[9];
  for (size_t i = 0; i < base; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  upper[base] = 0;
  for (const char* d : devices)
    if (!std::strcmp(upper, d)) return false;
  return true;
}

bool target_of(const char* src_dir, int16_t prefix_len, const char* name, char* out) {
  size_t dl = std::strlen(src_dir);
  if (prefix_len < 0 || static_cast<size_t>(prefix_len) + 1 >= dl || src_dir[prefix_len + 1] != '\\') return false;
  char letter = src_dir[prefix_len];
  if (letter < 'A' || letter > 'Z') return false;
  for (int i = 0; i < 26; ++i) {
    if (hdr.source_drives[i] != letter || !target_paths[i]) continue;
    const char* t = target_paths[i];
    size_t tl = std::strlen(t);
    const char* sep = tl && t[tl - 1] == '\\' ? "" : "\\";
    int n = std::snprintf(out, target_path_size, "%s%s%s%s", t, sep, src_dir + prefix_len + 2, name);
    return n >= 0 && n < target_path_size;
  }
  return false;
}

int16_t refuse_name(const char* what) {
  if (no_prompt) log_unanswered(0, msg_text(slot_invalid_path), what);
  char shown[64];
  std::snprintf(shown, sizeof shown, "%s", what);
  if (!continue_box(msg_BADNAME, shown)) return res_abort;
  ++bad_files;
  log_slot(slot_not_restored, {arg_str(what)});
  return rs_passed_over;
}

int16_t readHeaderRS(struct space& sp, struct hdr& h, attributes& a) {
  // 1. The header file of the source.
  char name[141];
  source_header_name(sp, name);
  // Without prompting, a header that cannot be had is logged with its cause
  // and taken as no valid header.
  auto invalid = [&](int code, int slot) -> int16_t {
    if (no_prompt) log_unanswered(code, msg_text(slot), name);
    return res_bad_header;
  };
  // 2. Open it.
  uint16_t handle = 0;
  for (;;) {
    extended_error();
    uint16_t rc = pc::dos::open_file(name, pc::dos::open_read, handle);
    if (rc == 0) break;
    if (no_prompt) {
      int code = extended_error();
      return invalid(code ? code : rc, slot_create_header);
    }
    char text[80];
    std::snprintf(text, sizeof text, "%s", msg_text(slot_create_header));
    if (critical_error(a.err_fra, a.err_txt, 0, 1, pr_RETRY, 0, text) == 'A')
      return res_abort;
  }
  // 3. One record from the start of the file, every time it is read.
  uint8_t raw[hdr_size];
  uint16_t done = 0;
  for (;;) {
    uint32_t at = 0;
    extended_error();
    uint16_t rc = pc::dos::seek_file(handle, 0, pc::dos::seek_set, at);
    if (rc == 0) rc = pc::dos::read_file(handle, raw, hdr_size, done);
    int code = extended_error();
    if (rc == 0 && code == 0) break;
    if (no_prompt) {
      pc::dos::close_file(handle);
      return invalid(code, slot_read_header);
    }
    char text[80];
    std::snprintf(text, sizeof text, "%s", msg_text(slot_read_header));
    if (critical_error(a.err_fra, a.err_txt, 0, 1, pr_RETRY, code, text) == 'A') {
      pc::dos::close_file(handle);
      return res_abort;
    }
  }
  pc::dos::close_file(handle);
  if (done < hdr_size || !fields_terminated(raw)) return invalid(0, msg_BADHDR[0]);
  struct hdr got;
  hdr_load(raw, got);
  // 4, 5. The counts on diskettes; the set text always.
  if (hdr_check(got, hard_drive ? hk_hard_disk : hk_floppy) != hf_none) return invalid(0, msg_BADHDR[0]);
  // 6. The split paths on the drive the set is read from, and under its root.
  char letter = static_cast<char>(sp.drive + 64);
  if (got.split_start_path[0]) got.split_start_path[0] = letter;
  if (got.split_end_path[0]) got.split_end_path[0] = letter;
  if ((got.status & hs_split_start) && !split_path_ok(got.split_start_path)) return invalid(0, msg_BADHDR[0]);
  if ((got.status & hs_split_end) && !split_path_ok(got.split_end_path)) return invalid(0, msg_BADHDR[0]);
  h = got;
  return 0;
}

int16_t nextDiskRS() {
  std::strcpy(context_page, "insert");
  int16_t result = 0;
  int16_t program_cycle = 1;
  while (program_cycle != 0) {
    switch (program_cycle) {
      case 1: {  // ask for the disk
        if (hard_drive && no_prompt) {  // a set directory is there: no one need be asked
          program_cycle = 2;
          break;
        }
        pc::screen::set_attribute(attr.main);
        placeholders ph;
        ph.set_numbered(0, slot_insert_disk, disk_wanted);
        uint16_t k = misc_msg(1, 0, 0, 2, msg_NEWDISK, attr.dc1_fra, attr.dc1_txt, pr_CONTINUE, rk_CONTINUE, 0);
        if (k == pc::key::esc_char) {
          result = rs_esc;
          program_cycle = 0;
        } else if (k == 'A') {
          result = res_abort;
          program_cycle = 0;
        } else {
          program_cycle = 2;
        }
        break;
      }
      case 2: {  // read its header
        int16_t r = readHeaderRS(space, hdr, attr);
        program_cycle = 3;
        if (r == res_abort) {
          result = r;
          program_cycle = 0;
        } else if (r == res_bad_header && no_prompt) {
          // Logged by readHeaderRS. A set directory stays as it is: the run
          // ends; a floppy can be changed: it is asked for again.
          if (hard_drive) result = rs_bad_end;
          program_cycle = hard_drive ? 0 : 1;
        } else if (r == res_bad_header) {
          uint16_t k = bad_header_box();
          if (k == 'A') result = res_abort;
          else if (k == pc::key::esc_char) result = rs_esc;
          program_cycle = k == 'R' ? 1 : 0;
        }
        break;
      }
      case 3:  // disk 1 names the set
        if (disk_wanted == 1) {
          std::strcpy(set_est, hdr.est);
          log_line("%s", hdr.est);
        }
        display_rstats();
        program_cycle = 4;
        break;
      case 4: {  // the disk wanted, of this set
        if (hdr.diskNum == disk_wanted && !std::strcmp(hdr.est, set_est)) {
          program_cycle = 5;
          break;
        }
        uint16_t k;
        {
          placeholders ph;
          ph.set_numbered(0, slot_insert_disk, disk_wanted);
          ph.set(1, "%s%s", {arg_str(msg_text(slot_of_set_made)), arg_str(set_est)});
          ph.set_numbered(2, slot_disk_in_drive_is, hdr.diskNum);
          ph.set(3, "%s%s", {arg_str(msg_text(slot_of_set_made)), arg_str(hdr.est)});
          if (hard_drive && no_prompt) {  // a set directory holds no other disk: the run ends
            char name[141];
            source_header_name(space, name);
            log_unanswered(0, ph.text(2), name);
            result = rs_bad_end;
            program_cycle = 0;
            break;
          }
          k = misc_msg(1, 0, 0, 2, msg_WRONGDISK, attr.dc1_fra, attr.dc1_txt, pr_CONTINUE, rk_CONTINUE, 0);
        }
        if (k == 'A') {
          result = res_abort;
          program_cycle = 0;
          break;
        }
        if (k == pc::key::esc_char) {
          program_cycle = 1;
          break;
        }
        for (;;) {  // read the disk again
          int16_t r = readHeaderRS(space, hdr, attr);
          if (r == res_abort) {
            result = r;
            program_cycle = 0;
            break;
          }
          if (r != res_bad_header) break;
          if (no_prompt) {  // logged: the disk is asked for again
            program_cycle = 1;
            break;
          }
          uint16_t b = bad_header_box();
          if (b == 'A') {
            result = res_abort;
            program_cycle = 0;
            break;
          }
          if (b == pc::key::esc_char) {
            program_cycle = 1;
            break;
          }
        }
        break;
      }
      case 5:  // accepted
        log_disk_ready();
        display_rstats();
        result = 0;
        program_cycle = 0;
        break;
    }
  }
  context_page[0] = 0;
  return result;
}

int16_t disk_changed() {
  struct hdr now;
  int16_t r = readHeaderRS(space, now, attr);
  if (r == res_abort) return r;
  if (r != 0) return 1;
  uint8_t a[hdr_size], b[hdr_size];
  hdr_store(now, a);
  hdr_store(hdr, b);
  return std::memcmp(a, b, hdr_size) == 0 ? 0 : 1;
}

int16_t check_source_header() {
  for (;;) {
    int16_t r = readHeaderRS(space, hdr, attr);
    if (r == res_abort) return r;
    if (r == 0) break;
    uint16_t k = bad_header_box();
    if (k == 'A') return res_abort;
    if (k == pc::key::esc_char) return rs_esc;
  }
  std::strcpy(set_est, hdr.est);
  log_line("%s", hdr.est);
  log_disk_ready();
  display_rstats();
  return 0;
}

int16_t check_space() {
  // Every drive that a target directory lies on, each once.
  bool measured[27] = {};
  int count = 0;
  for (int i = 0; i < 26; ++i) {
    char letter = hdr.source_drives[i];
    if (letter < 'A' || letter > 'Z') continue;
    char d = target_paths[i] && target_paths[i][0] ? target_paths[i][0] : letter;
    if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
    if (d < 'A' || d > 'Z' || measured[d - 'A' + 1]) continue;
    measured[d - 'A' + 1] = true;
    ++count;
  }
  if (count == 0) measured[pc::dos::current_disk() + 1] = true;  // no targets: the current drive
  for (int d = 1; d <= 26; ++d) {
    drive_missing[d] = false;
    if (!measured[d]) continue;
    // A drive DOS does not know (no device error behind the answer): its
    // files are passed over by the walk, the others restored.
    extended_error();
    pc::dos::free_space_info probe = pc::dos::get_free_space(static_cast<uint8_t>(d));
    int code = probe.sectors_per_cluster == 0xFFFF ? extended_error() : 0;
    if (probe.sectors_per_cluster == 0xFFFF && code == 0) {
      drive_missing[d] = true;
      continue;
    }
    if (code && no_prompt) {  // a device error no one can retry: the run ends
      char drive[4] = {static_cast<char>('A' + d - 1), ':', '\\', 0};
      log_unanswered(code, msg_text(slot_disk_or_file_error), drive);
      return rs_bad_end;
    }
    struct space s = space;
    s.drive = static_cast<uint32_t>(d);
    if (int16_t r = getFreeSpace(s, attr, 14)) return r;
    if (s.free_space == 0) return rs_disk_full;
  }
  return 0;
}

int16_t restore_dir(const char* path, int16_t prefix_len) {
  // 1, 2. The target directory, created.
  char target[target_path_size];
  if (!target_of(path, prefix_len, "", target)) return refuse_name(path) == res_abort ? res_abort : 0;
  if (int16_t r = make_path(target)) return r;
  // 3. The entries of the directory.
  char pattern[target_path_size];
  if (std::snprintf(pattern, sizeof pattern, "%s*.*", path) >= target_path_size)
    return refuse_name(path) == res_abort ? res_abort : 0;
  pc::dos::find_data fd{};
  int16_t r;
  for (;;) {  // the first entry: a critical error may be passed over, as a damaged directory
    extended_error();
    r = static_cast<int16_t>(pc::dos::find_first(pattern, search_attr, fd));
    int code = extended_error();
    if (!code) break;
    char none[1] = "";
    if (no_prompt) log_unanswered(code, msg_text(slot_disk_or_file_error), path);  // passed over, as Continue does
    uint16_t k = no_prompt ? 'C' : critical_error(attr.err_fra, attr.err_txt, 0, 5, pr_CONTABORT, code, none);
    if (k == 'A') return res_abort;
    if (k == 'C') {
      ++bad_files;
      log_slot(slot_not_restored, {arg_str(path)});
      return 0;
    }
  }
  // A directory the walk found that cannot be searched (its entry damaged,
  // or leading back into the tree) holds files that are not restored.
  if (r > 0 && r != pc::dos::err_no_more_files && r != pc::dos::err_file_not_found)
    return refuse_name(path) == res_abort ? res_abort : 0;
  for (; r == 0; r = walk_step(false, pattern, fd)) {
    // 4. Each entry.
    if (!std::strcmp(fd.name, ".") || !std::strcmp(fd.name, "..")) continue;
    char full[target_path_size];
    int n = std::snprintf(full, sizeof full, "%s%s%s", path, fd.name,
                          (fd.attrib & pc::dos::attr_directory) ? "\\" : "");
    bool fits = n >= 0 && n < target_path_size;
    if (!fits || !safe_dos_name(fd.name)) {
      if (!(fd.attrib & pc::dos::attr_directory)) ++files_met;  // a file of the set, named as not restored
      if (refuse_name(fits ? full : path) == res_abort) return res_abort;
      continue;
    }
    if (fd.attrib & pc::dos::attr_directory) {
      if (int16_t s = restore_dir(full, prefix_len)) return s;
      continue;
    }
    // A middle disk holds only a piece of a file begun earlier: it is
    // restored from its first part, or not at all. Split parts are restored
    // by the disk walk; a piece of the file that came onto this disk that
    // the header does not name is the end of a file already restored.
    const bool arrived = arrived_path[0] && !std::strcmp(full, arrived_path);
    if (hdr.status & hs_split_middle) {
      if (!arrived && stray_piece(full) == res_abort) return res_abort;
      continue;
    }
    if ((hdr.status & hs_split_start) && !std::strcmp(full, hdr.split_start_path)) continue;
    if ((hdr.status & hs_split_end) && !std::strcmp(full, hdr.split_end_path)) continue;
    if (arrived) {
      if (stray_piece(full) == res_abort) return res_abort;
      continue;
    }
    int16_t f = restore_file(full, path, prefix_len, fd.attrib);
    if (f != 0 && f != rs_passed_over) return f;
  }
  // 5. The end of the entries (or Abort in a search, or a failed search
  // without prompting).
  return r == res_abort || r == rs_bad_end ? r : 0;
}

int16_t restore_disk() {
  // 1. The source root.
  char root[93];
  if (hard_drive) std::snprintf(root, sizeof root, "%s", source_path);
  else std::snprintf(root, sizeof root, "%c:\\", static_cast<char>('A' + space.drive - 1));
  int16_t prefix_len = static_cast<int16_t>(std::strlen(root));
  char pattern[100];
  std::snprintf(pattern, sizeof pattern, "%s*.*", root);
  // The split file that came onto this disk; the end of another one is a
  // piece that no header continues.
  std::memcpy(arrived_path, continued_path, sizeof arrived_path);
  continued_path[0] = 0;
  if ((hdr.status & hs_split_end) && std::strcmp(arrived_path, hdr.split_end_path) != 0 &&
      stray_piece(hdr.split_end_path) == res_abort)
    return res_abort;
  // 2. The first entry.
  pc::dos::find_data fd{};
  for (;;) {
    extended_error();
    uint16_t rc = pc::dos::find_first(pattern, search_attr, fd);
    int code = extended_error();
    if (rc == 0) break;
    char text[80];
    std::snprintf(text, sizeof text, "%s", code ? "" : msg_text(slot_disk_holds_no_files));
    if (no_prompt) {  // Retry would find the same: the run ends
      log_unanswered(code, msg_text(code ? slot_disk_or_file_error : slot_disk_holds_no_files), pattern);
      return rs_bad_end;
    }
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, code, text) == 'A') return res_abort;
  }
  // 3, 4. Every letter directory.
  for (;;) {
    if ((fd.attrib & pc::dos::attr_directory) && fd.name[0] && !fd.name[1] && !is_letter_dir(fd) &&
        fd.name[0] != '.') {
      // A one-character directory that is no drive letter is a damaged one.
      char dir[target_path_size + 100];
      std::snprintf(dir, sizeof dir, "%s%s\\", root, fd.name);
      if (refuse_name(dir) == res_abort) return res_abort;
    }
    if (fd.attrib & pc::dos::attr_directory) {
      if (is_letter_dir(fd)) {
        char dir[target_path_size + 100];
        std::snprintf(dir, sizeof dir, "%s%c\\", root, fd.name[0]);
        char probe[target_path_size];
        int16_t r;
        if (target_drive_missing(fd.name[0])) r = pass_over_missing_drive(dir, fd.name[0]);
        else if (target_of(dir, prefix_len, "", probe)) r = restore_dir(dir, prefix_len);
        else if (!std::memchr(hdr.source_drives, fd.name[0], hdr_drives_len)) r = refuse_letter_dir(dir);
        else r = refuse_name(dir);  // no target was chosen for that letter
        if (r == res_abort || r == rs_disk_full) return r;
        if (r != 0 && r != rs_passed_over) return rs_bad_end;
      }
    }
    bool next = false;
    for (;;) {
      extended_error();
      uint16_t rc = pc::dos::find_next(fd);
      int code = extended_error();
      if (rc == 0) {
        next = true;
        break;
      }
      if (!code) break;
      char none[1] = "";
      if (no_prompt) {
        log_unanswered(code, msg_text(slot_disk_or_file_error), pattern);
        return rs_bad_end;
      }
      if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, code, none) == 'A') return res_abort;
    }
    if (!next) break;
  }
  // 5. The file split at the end of the disk, followed onto the next disks.
  // Its target drive missing, it was counted with the files of its directory.
  if ((hdr.status & hs_split_start) && !target_drive_missing(hdr.split_start_path[prefix_len])) {
    char src[hdr_split_len + 1], src_dir[hdr_split_len + 1];
    std::memcpy(src, hdr.split_start_path, sizeof src);
    dir_of(src, src_dir, sizeof src_dir);
    int16_t before = disk_wanted;
    std::memcpy(continued_path, src, sizeof continued_path);
    // A hard-disk set has no next disk: its split file is one the backup
    // stopped in, cut short.
    int16_t r = hard_drive ? (++files_met, stray_piece(src)) : restore_file(src, src_dir, prefix_len);
    if (r != 0 && r != rs_passed_over) return r;
    // Another disk is in the drive now: its files are walked from the start.
    if (disk_wanted != before) return 1;
  }
  // 6. The disk is done; a middle piece's file goes on on the next one.
  if (hdr.status & hs_split_middle) std::memcpy(continued_path, arrived_path, sizeof continued_path);
  return 0;
}
