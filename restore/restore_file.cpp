// One file of the set back onto the target: compressed or stored as is, the
// overwrite answers, the temporary file that replaces an existing target, and
// the copy of a stored file across the disks it is split over.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backupset/paths.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/keyboard.h"
#include "restore/disk_walk.h"
#include "restore/display.h"
#include "restore/expand_file.h"
#include "restore/flopload.h"
#include "restore/restore_file.h"
#include "restore/run_context.h"

namespace {

constexpr uint16_t rk_CONTABORT[] = {'C', 'A', 0};
constexpr uint16_t msg_LEFTOVER[] = {slot_placeholder, 0};

// N.{xx: the name form of a file stored compressed, an extension of a brace
// and two characters (any two: other writers need not number in hexadecimal).
bool stored_compressed_name(const char* name) {
  const char* dot = std::strchr(name, '.');
  return dot && dot[1] == '{' && dot[2] && dot[3] && dot[4] == 0;
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

bool exists(const char* path) {
  uint16_t a = 0;
  extended_error();
  bool ok = pc::dos::get_attributes(path, a) == 0;
  extended_error();
  return ok;
}

// A handle of the stored file that restore_file opened, closed on every way
// out unless the copy or the expander takes it over.
struct held_source {
  explicit held_source(uint16_t h) : handle(h) {}
  uint16_t handle;
  bool open = true;
  ~held_source() { release(); }
  held_source(const held_source&) = delete;
  held_source& operator=(const held_source&) = delete;
  void release() {
    if (open) pc::dos::close_file(handle);
    open = false;
  }
  int32_t take() {
    if (!open) return not_held;
    open = false;
    return handle;
  }
};

// True when path names a file directly in dir (a directory path ending in a
// backslash).
bool in_dir(const char* path, const char* dir) {
  const char* slash = std::strrchr(path, '\\');
  size_t dl = slash ? static_cast<size_t>(slash - path + 1) : 0;
  return std::strlen(dir) == dl && !std::strncmp(path, dir, dl);
}

// Goes on without the file after a failure the user passed over.
int16_t pass_over(const char* name) {
  ++bad_files;
  log_slot(slot_not_restored, {arg_str(name)});
  if (overwrite_flag == 1) overwrite_flag = 0;
  return rs_passed_over;
}

// Esc typed during a restore: the stop question with its own prompt and keys.
// True when the user stops.
bool stop_asked(const uint16_t* prompt, const uint16_t* keys, uint16_t stop_key) {
  bool stop = false;
  while (pc::keyboard::poll_key()) {
    int c = read_char();
    if (c == 0 || c == pc::key::grey_char) {
      read_char();
      continue;
    }
    if (c == pc::key::esc_char &&
        misc_msg(1, 0, 0, 2, msg_STOP, attr.err_fra, attr.err_txt, prompt, keys, 0) == stop_key)
      stop = true;
    if (stop) break;
  }
  return stop;
}

}  // namespace

int16_t source_attributes(const char* src, uint16_t& a) {
  for (;;) {
    extended_error();
    if (pc::dos::get_attributes(src, a) == 0) {
      a &= pc::dos::attr_readonly | pc::dos::attr_hidden | pc::dos::attr_system | pc::dos::attr_archive;
      return 0;
    }
    int code = extended_error();
    if (no_prompt) log_unanswered(code, msg_text(slot_disk_or_file_error), src);  // Continue: the file comes back, its attributes not
    char none[1] = "";
    uint16_t k = no_prompt ? 'C' : critical_error(attr.err_fra, attr.err_txt, 0, 5, pr_CONTABORT, code, none);
    if (k == 'A') return res_abort;
    if (k == 'C') {
      a = pc::dos::attr_archive;
      return 0;
    }
  }
}

namespace {

// Names left in `dir` by a restore cut short (TMPn.$$$, n decimal): each is
// shown and logged, once for every directory the run comes to in turn.
void report_leftovers(const char* dir) {
  if (!std::strcmp(dir, tmp_checked_dir)) return;
  std::snprintf(tmp_checked_dir, sizeof tmp_checked_dir, "%s", dir);
  char pattern[target_path_size + 12];
  std::snprintf(pattern, sizeof pattern, "%sTMP*.$$$", dir);
  pc::dos::find_data fd{};
  for (uint16_t r = pc::dos::find_first(pattern, 0x27, fd); r == 0; r = pc::dos::find_next(fd)) {
    const char* n = fd.name + 3;
    while (*n >= '0' && *n <= '9') ++n;
    if (n == fd.name + 3 || std::strcmp(n, ".$$$") != 0 || (fd.attrib & pc::dos::attr_directory)) continue;
    char path[target_path_size + 16], text[target_path_size + 80];
    std::snprintf(path, sizeof path, "%s%s", dir, fd.name);
    slot_format(text, sizeof text, msg_text(slot_tmp_left), {arg_str(path)});
    log_line("%s", text);
    if (!no_prompt) {
      placeholders ph;
      ph.show(0, text);
      misc_msg(1, 0, 0, 2, msg_LEFTOVER, attr.err_fra, attr.err_txt, pr_ABORT, rk_ABORT, 0);
    }
  }
}

// The temporary name for `final_name` in its directory into `out`
// (target_path_size): TMPn.$$$, n counted on from the last one of the run
// until no file has that name. 0, or -59 when it does not fit.
int16_t temp_name(const char* final_name, char* out) {
  char dir[target_path_size];
  const char* slash = std::strrchr(final_name, '\\');
  size_t dl = slash ? static_cast<size_t>(slash - final_name + 1) : 0;
  std::memcpy(dir, final_name, dl);
  dir[dl] = 0;
  report_leftovers(dir);
  do {
    ++tmp_number;
    if (std::snprintf(out, target_path_size, "%sTMP%d.$$$", dir, tmp_number) >= target_path_size)
      return rs_passed_over;
  } while (exists(out));
  return 0;
}

}  // namespace

bool file_continues(const char* src) {
  if (hard_drive || (hdr.status & hs_last_disk)) return false;
  return (hdr.status & hs_split_middle) || ((hdr.status & hs_split_start) && !std::strcmp(src, hdr.split_start_path));
}

int16_t target_attributes(const char* src, uint16_t attrs, uint16_t& a) {
  if (attrs == attrs_unread) return source_attributes(src, a);
  a = attrs & (pc::dos::attr_readonly | pc::dos::attr_hidden | pc::dos::attr_system | pc::dos::attr_archive);
  return 0;
}

int16_t copy_file(const char* src, const char* dst, uint16_t attrs, int32_t held) {
  // 1. The buffer.
  auto* buf = static_cast<uint8_t*>(std::malloc(copy_buf_size));
  if (!buf) panic(-1);
  // 2. The source's attributes.
  uint16_t a = 0;
  if (target_attributes(src, attrs, a) != 0) {
    if (held != not_held) pc::dos::close_file(static_cast<uint16_t>(held));
    std::free(buf);
    return res_abort;
  }
  // 3. Source (the one held read again from its start) and target.
  uint16_t hs = 0, hd = 0;
  uint32_t at = 0;
  if (held != not_held) {
    hs = static_cast<uint16_t>(held);
    if (pc::dos::seek_file(hs, 0, pc::dos::seek_set, at) != 0) {
      pc::dos::close_file(hs);
      std::free(buf);
      return rs_open_failed;
    }
  } else if (pc::dos::open_file(src, pc::dos::open_read, hs) != 0) {
    std::free(buf);
    return rs_open_failed;
  }
  if (pc::dos::create_file(dst, 0, hd) != 0) {
    pc::dos::close_file(hs);
    std::free(buf);
    return rs_create_failed;
  }
  // 4. The data, part after part.
  int16_t result = 0;
  bool src_open = true;
  bool part_ended = false;  // a read gave less than asked: the end of the part, no read more to learn it
  for (;;) {
    if (stop_asked(pr_CONTINUE, rk_CONTINUE, 'A')) {  // a. Esc
      result = res_abort;
      break;
    }
    uint16_t got = 0;  // c. read
    if (!part_ended) {
      extended_error();
      uint16_t rc = pc::dos::read_file(hs, buf, static_cast<uint16_t>(copy_buf_size), got);
      int code = extended_error();
      if (code) {
        result = static_cast<int16_t>(code);
        break;
      }
      if (rc) {
        result = rs_read_failed;
        break;
      }
    }
    part_ended = false;
    if (got == 0) {  // b. the end of this part
      if (!file_continues(src)) break;
      pc::dos::close_file(hs);
      src_open = false;
      ++disk_wanted;
      if (nextDiskRS() != 0) {
        result = res_abort;
        break;
      }
      extended_error();
      if (pc::dos::open_file(src, pc::dos::open_read, hs) != 0) {
        int e = extended_error();
        result = e ? static_cast<int16_t>(e) : static_cast<int16_t>(rs_open_failed);
        break;
      }
      src_open = true;
      show_file_line(slot_goes_on, file_name[0] ? file_name : base_name(dst));
      log_line("%s %s", msg_text(slot_goes_on), final_target[0] ? final_target : dst);
      continue;
    }
    uint16_t put = 0;  // d. write
    extended_error();
    uint16_t rc = pc::dos::write_file(hd, buf, got, put);
    int code = extended_error();
    if (code) {
      result = static_cast<int16_t>(code);
      break;
    }
    if (rc) {
      result = rs_write_failed;
      break;
    }
    bytes_restored += put;  // e.
    display_rstats();
    if (put < got) {
      result = rs_disk_full;
      break;
    }
    part_ended = got < copy_buf_size;
  }
  std::free(buf);
  if (result != 0) {  // 6. a failure: nothing of the target stays
    if (src_open) pc::dos::close_file(hs);
    pc::dos::close_file(hd);
    pc::dos::delete_file(dst);
    return result;
  }
  // 5. Date, time and attributes of the source.
  uint16_t t = 0, d = 0;
  if (pc::dos::get_file_time(hs, t, d) == 0) pc::dos::set_file_time(hd, t, d);
  pc::dos::close_file(hs);
  pc::dos::close_file(hd);
  if (a != created_attrs && pc::dos::set_attributes(dst, a) != 0) return rs_attr_failed;
  return 0;
}

int16_t restore_file(const char* src, const char* src_dir, int16_t prefix_len, uint16_t attrs) {
  ++files_met;
  // 1. Open the stored file.
  uint16_t h = 0;
  for (;;) {
    extended_error();
    uint16_t rc = pc::dos::open_file(src, pc::dos::open_read, h);
    if (rc == 0) break;
    if (no_prompt) {  // a retry would meet the same: the file is not restored
      int code = extended_error();
      log_unanswered(code ? code : rc, msg_text(slot_disk_or_file_error), src);
      return pass_over(src);
    }
    char none[1] = "";
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, 0, none) == 'A') return res_abort;
  }
  // 2. Its first 24 bytes: compressed or stored as is.
  uint8_t raw[compr_head_size];
  uint16_t got = 0;
  for (;;) {
    extended_error();
    if (pc::dos::read_file(h, raw, compr_head_size, got) == 0) break;
    if (no_prompt) {
      log_unanswered(extended_error(), msg_text(slot_disk_or_file_error), src);
      pc::dos::close_file(h);
      return pass_over(src);
    }
    char none[1] = "";
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, extended_error(), none) == 'A') {
      pc::dos::close_file(h);
      return res_abort;
    }
  }
  // The file stays open for the copy or the expander, which go on from this
  // handle, unless a box may come first (the disk could be changed while it
  // is shown): then it is closed, and opened again by them.
  held_source held{h};
  const char* stored = base_name(src);
  file_compressed = got == compr_head_size && compr_head_is_signed(raw) && stored_compressed_name(stored);
  char name[compr_name_size + 1];
  if (file_compressed) {
    // The name in the header: a plain DOS name ending inside its 13 bytes.
    if (!std::memchr(raw + ch_filename, 0, compr_name_size)) return refuse_name(src);
    compr_head_load(raw, file_head);
    std::snprintf(name, sizeof name, "%s", file_head.filename);
    if (!safe_dos_name(name)) return refuse_name(src);
  } else {
    std::snprintf(name, sizeof name, "%s", stored);
  }
  std::snprintf(file_name, sizeof file_name, "%s", name);
  // 3. The target path.
  char target[target_path_size];
  if (!target_of(src_dir, prefix_len, name, target)) return refuse_name(src);
  const int label = file_compressed ? slot_expanded : slot_restored;
  // 4, 5. An existing target.
  char existing[target_path_size] = "";
  if (exists(target)) {
    if (!no_prompt) held.release();
    if (overwrite_mode == 1) overwrite_flag = 2;
    if (overwrite_mode == 2) skip_flag = 2;
    if (overwrite_flag == 0 && skip_flag == 0 && no_prompt) {
      // No one to ask: the existing file is kept, and the set's is not restored.
      log_line("%s %s", msg_text(slot_file_exists), target);
      show_file_line(slot_skipped, name);
      log_line("%s %s", msg_text(slot_skipped), target);
      ++bad_files;
      return rs_passed_over;
    }
    if (overwrite_flag == 0 && skip_flag == 0) {  // b. ask
      std::strcpy(context_page, "overwrite");
      placeholders ph;
      ph.set(0, "%s %s", {arg_str(msg_text(slot_file_exists)), arg_str(target)});  // the file with its directory
      uint16_t k = misc_msg(1, 0, 0, 2, msg_OVERWRITE, attr.err_fra, attr.err_txt, pr_OVERWRITE, rk_OVERWRITE, 0);
      if (k == 'A') return res_abort;
      if (k == '1') overwrite_flag = 1;
      if (k == '2') overwrite_flag = 2;
      if (k == '3') skip_flag = 1;
      if (k == '4') skip_flag = 2;
    }
    if (skip_flag != 0) {  // c. kept
      show_file_line(slot_skipped, name);
      log_line("%s %s", msg_text(slot_skipped), target);
      if (skip_flag == 1) skip_flag = 0;
      return rs_passed_over;
    }
    // d. Overwritten: the target made writable first.
    show_file_line(label, name);
    extended_error();
    uint16_t wh = 0;
    bool writable = pc::dos::open_file(target, pc::dos::open_write, wh) == 0;
    int code = extended_error();
    if (writable) pc::dos::close_file(wh);
    if (!writable && code != pc::dos::err_file_not_found) {
      for (;;) {
        extended_error();
        if (pc::dos::set_attributes(target, pc::dos::attr_archive) == 0) break;
        code = extended_error();
        if (no_prompt) {
          log_unanswered(code, msg_text(slot_disk_or_file_error), target);
          return pass_over(target);
        }
        char none[1] = "";
        uint16_t k = file_compressed ? critical_error(attr.err_fra, attr.err_txt, 0, 4, pr_CONTINUE, code, none)
                                     : critical_error(attr.err_fra, attr.err_txt, 0, 5, pr_CONTABORT, code, none);
        if (k == 'A') return res_abort;
        if (k == 'C') return pass_over(target);
      }
    }
    std::strcpy(existing, target);
  } else {
    // 6. A new file.
    show_file_line(label, name);
  }
  // e. The data goes to a temporary file in the target's directory and takes
  // the target's name only once it is whole, so a run cut short never leaves
  // a cut file under a real name.
  char* final_name = final_target;
  std::strcpy(final_name, target);
  if (!no_prompt && !in_dir(final_name, tmp_checked_dir)) held.release();  // a leftover's box may come
  if (int16_t r = temp_name(final_name, target)) return r == rs_passed_over ? refuse_name(src) : r;
  const char* shown_name = final_name;
  // 7, 10. Restore, and ask after a failure.
  const int16_t disk_before = disk_wanted;
  for (;;) {
    const int32_t h_in = held.take();
    int16_t r = file_compressed ? expand_file(src, target, attrs, h_in, raw) : copy_file(src, target, attrs, h_in);
    if (r == 0) break;
    if (!file_compressed) pc::dos::delete_file(target);
    if (r == res_abort || r == rs_disk_full) {  // 9. the log names the file the run ends in
      log_slot(slot_not_restored, {arg_str(shown_name)});
      return r;
    }
    // Once the file has changed disk, a retry would restore only its tail.
    const bool retry = disk_wanted == disk_before;
    uint16_t k;
    char none[1] = "";
    if (no_prompt) {  // Continue: the file is counted as bad (a CRC error is logged already)
      if (r == rs_decode_error) log_unanswered(0, msg_text(msg_DECODEERR[0]), src);
      else if (r != rs_bad_crc) log_unanswered(r > 0 ? r : 0, msg_text(slot_disk_or_file_error), src);
      k = 'C';
    } else if (file_compressed && (r == rs_bad_crc || r == rs_decode_error)) {
      placeholders ph;
      ph.set(0, msg_text(slot_the_file), {arg_str(file_head.filename)});
      k = misc_msg(1, 0, 0, 2, r == rs_bad_crc ? msg_BADCRC : msg_DECODEERR, attr.err_fra, attr.err_txt, pr_CONTINUE,
                   retry ? rk_CONTINUE : rk_CONTABORT, 0);
    } else if (file_compressed || !retry) {
      k = critical_error(attr.err_fra, attr.err_txt, 0, 4, pr_CONTINUE, r > 0 ? r : 0, none);
    } else {
      k = critical_error(attr.err_fra, attr.err_txt, 0, 5, pr_CONTABORT, r > 0 ? r : 0, none);
    }
    if (k == 'A') return res_abort;
    if (k == 'C') {
      int16_t passed = pass_over(shown_name);
      if (r == rs_bad_crc) log_slot(slot_data_kept, {arg_str(target)});  // the expanded data is kept
      return passed;
    }
  }
  // 8. The whole file takes its name, the existing one deleted first; both
  // steps checked. After a failure the data stays in the temporary file, and
  // the log says where.
  for (int step = existing[0] ? 0 : 1; step < 2; ++step) {
    extended_error();
    uint16_t rc = step == 0 ? pc::dos::delete_file(final_name) : pc::dos::rename_file(target, final_name);
    int code = extended_error();
    if (rc == 0) continue;
    char none[1] = "";
    if (no_prompt) log_unanswered(code ? code : rc, msg_text(slot_disk_or_file_error), final_name);
    uint16_t k =
        no_prompt ? 'C' : critical_error(attr.err_fra, attr.err_txt, 0, 4, pr_CONTINUE, code ? code : rc, none);
    int16_t r = pass_over(final_name);
    log_slot(slot_data_kept, {arg_str(target)});
    return k == 'A' ? static_cast<int16_t>(res_abort) : r;
  }
  // The log names a file as restored only now that it is whole under its name.
  log_line("%s %s from %s", msg_text(label), final_name, src);
  if (overwrite_flag == 1) overwrite_flag = 0;
  if (stop_asked(pr_ABORTCOPY, rk_ABORTCOPY, 'Y')) return res_abort;
  return 0;
}
