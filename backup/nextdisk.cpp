#include "backup/nextdisk.h"

#include <cstdio>
#include <cstring>

#include "backup/display.h"
#include "backup/run_context.h"
#include "backupset/header.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "disk/disktest.h"
#include "disk/format.h"
#include "disk/label.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

const uint32_t disk_space[4] = {358400, 716800, 1209856, 1453568};

namespace {

char drive_letter(const struct space& sp) { return static_cast<char>('A' + sp.drive - 1); }

uint16_t dc1_box(const attributes& a, const uint16_t* msg, const uint16_t* prompts, const uint16_t* keys) {
  return misc_msg(1, 0, 0, 2, msg, a.dc1_fra, a.dc1_txt, prompts, keys, 0);
}
uint16_t error_box(const attributes& a, const uint16_t* msg, const uint16_t* prompts, const uint16_t* keys) {
  return misc_msg(1, 0, 0, 2, msg, a.err_fra, a.err_txt, prompts, keys, 0);
}

void set_context(const char* page) { std::snprintf(context_page, sizeof context_page, "%s", page); }

// Does the disk in the target drive hold a set header file?
bool header_file_exists(const struct space& sp) {
  char name[path_buf];
  header_path(sp, name);
  uint16_t a = 0;
  extended_error();
  bool there = pc::dos::get_attributes(name, a) == 0;
  extended_error();
  return there;
}

// Steps of nextDiskBU.
enum : int16_t {
  step_done = -1,  // the result is set
  step_request = 1,
  step_test = 2,
  step_label = 3,
  step_log = 4,
  step_format = 5,
  step_erase = 6,
  step_erase_question = 7,  // case 5 of the test, also for a set header that is not valid
};

// What the steps of nextDiskBU share: the run's records, and what the disk in
// hand has shown so far.
struct next_disk_run {
  struct space& sp;
  struct hdr& h;
  attributes& a;
  int16_t result = res_ok;
  int16_t status = 0;         // what test_disk found
  unsigned failed_sizes = 0;  // sizes a format of the disk in hand failed at (bits by index)
  struct hdr on_disk{};       // the header of the disk in hand

  // The steps end with `r`.
  int16_t end(int16_t r) {
    result = r;
    return step_done;
  }
};

// A box with Abort that gives the disk back: A ends the run, any other key
// asks for the disk again.
int16_t abort_or_request(uint16_t key, next_disk_run& run) {
  return key == 'A' ? run.end(res_abort) : int16_t{step_request};
}

// The step after a routine of the floppy layer: -51 ends the run, Esc asks
// for the disk again, else `next`.
int16_t after_disk_routine(int16_t r, int16_t next, next_disk_run& run) {
  if (r == res_abort) return run.end(res_abort);
  if (r == pc::key::esc_char) return step_request;
  return next;
}

// An option box about the disk in hand (format, erase): `once` takes the
// offer for this disk, `always` for this disk and every later one, `stop` ends
// the run; any other key asks for the disk again.
struct option_box {
  const uint16_t* msg;
  const uint16_t* keys;
  const char* page;  // its help page
  uint16_t once, always, stop;
  int16_t offer;            // the step that takes the offer
  int16_t* every_disk;      // set by `always`: later disks take the offer unasked
  int16_t* script_answers;  // set by `always` too, or by the script: a loaded script answers `always`
};
constexpr option_box format_box{msg_FORMATOPT, rk_DEL, "formatopt", '1', '2', '4', step_format, &format_all,
                                &format_opt};
constexpr option_box previous_box{msg_PREVBACK, rk_DEL, "prevopt", '1', '2', '4', step_erase, &erase_prev,
                                  &erase_opt};
constexpr option_box erase_box{msg_ERASEOPT, rk_ERASEOPT, "erase", '2', '3', '5', step_erase, &stop_msg,
                               &erase_opt};

// The answer to `box`: the script's, else the user's (the box's texts already
// in the placeholders).
uint16_t ask_option(const option_box& box, const attributes& a) {
  if (use_script && script_loaded && *box.script_answers) return box.always;
  set_context(box.page);
  uint16_t key = dc1_box(a, box.msg, pr_OPTIONS, box.keys);
  context_page[0] = 0;
  return key;
}

// The step the answer `key` to `box` leads to.
int16_t option_step(const option_box& box, uint16_t key, next_disk_run& run) {
  if (key == box.once) return box.offer;
  if (key == box.always) {
    *box.every_disk = 1;
    *box.script_answers = 1;
    return box.offer;
  }
  if (key == box.stop) return run.end(res_abort);
  return step_request;
}

// 1: ask for the disk by its number.
int16_t request_step(next_disk_run& run) {
  run.failed_sizes = 0;
  disk_size = main_size;
  placeholders ph;
  ph.set_numbered(0, slot_insert_disk, run.h.diskNum);
  uint16_t key = dc1_box(run.a, msg_NEWDISK, pr_CONTINUE, rk_CONTINUE);
  if (key == pc::key::esc_char) return run.end(pc::key::esc_char);
  return key == 'A' ? run.end(res_abort) : int16_t{step_test};
}

// 2a: not formatted.
int16_t unformatted_step(next_disk_run& run) {
  if (format_all) return step_format;
  placeholders ph;
  ph.set(0, msg_text(slot_not_formatted), {arg_char(drive_letter(run.sp))});
  return option_step(format_box, ask_option(format_box, run.a), run);
}

// 2c, ours with files: a disk of the running set is refused; an earlier
// backup, or this very disk of the set, may be erased.
int16_t set_disk_step(next_disk_run& run) {
  // Without a set header the files are a user's: ask, as for foreign files.
  if (!header_file_exists(run.sp)) return step_erase_question;
  int16_t r = readHeader(run.sp, run.on_disk, run.a);
  if (r == res_abort) return run.end(res_abort);
  if (r == res_bad_header) return step_erase_question;
  if (std::strcmp(run.on_disk.est, run.h.est) == 0 && run.on_disk.diskNum != run.h.diskNum) {
    // A disk of the running set, not the one asked for.
    placeholders ph;
    ph.set_numbered(0, slot_insert_disk, run.h.diskNum);
    ph.set(1, "%s%s", {arg_str(msg_text(slot_of_set_made)), arg_str(run.h.est)});
    ph.set_numbered(2, slot_disk_in_drive_is, run.on_disk.diskNum);
    ph.set(3, "%s%s", {arg_str(msg_text(slot_of_set_made)), arg_str(run.on_disk.est)});
    return abort_or_request(dc1_box(run.a, msg_WRONGDISK, pr_CONTINUE, rk_CONTINUE), run);
  }
  if (erase_prev) return step_erase;
  placeholders ph;
  ph.set(0, "%s", {arg_str(run.on_disk.est)});
  ph.set(1, msg_text(slot_the_disk_in_drive), {arg_char(drive_letter(run.sp))});
  return option_step(previous_box, ask_option(previous_box, run.a), run);
}

// 2: what is in the drive.
int16_t test_step(next_disk_run& run) {
  run.status = test_disk();
  if (run.status == res_abort) return run.end(res_abort);
  if ((run.status & 7) == 0) return unformatted_step(run);
  int16_t found_size = static_cast<int16_t>((run.status >> disk_size_shift) & 3);
  if (found_size != disk_size) {  // b: formatted at another size
    placeholders ph;
    ph.set(0, msg_text(slot_formatted_other), {arg_char(drive_letter(run.sp))});
    ph.set(1, msg_text(slot_other_size_than), {arg_str(msg_text(slot_size_name_first + disk_size))});
    uint16_t key = error_box(run.a, msg_WRONGSIZE, pr_WRONGSIZE, rk_WRONGSIZE);
    if (key != 'U') return abort_or_request(key, run);
    disk_size = found_size;
    display_stats();
  }
  // c: formatted at the size in use.
  switch (run.status & 7) {
    case disk_formatted:  // another program's format, no file
      return step_erase;
    case disk_formatted | disk_ours:  // ours, no file
      return step_label;
    case disk_formatted | disk_has_files:
      return step_erase_question;
    default:  // ours, with files
      return set_disk_step(run);
  }
}

// 2c, case 5: a disk with files; 1 shows them and asks again.
int16_t erase_question_step(next_disk_run& run) {
  if (stop_msg) return step_erase;
  placeholders ph;
  ph.set(0, msg_text(slot_holds_files), {arg_char(drive_letter(run.sp))});
  uint16_t key = ask_option(erase_box, run.a);
  if (key == '1') {
    show_dir();
    return step_erase_question;
  }
  return option_step(erase_box, key, run);
}

// 3: label and first header.
int16_t label_step(next_disk_run& run) {
  int16_t next = after_disk_routine(label_disk(run.h.diskNum, date, ttime), step_log, run);
  if (next != step_log) return next;
  run.h.status = 0;
  int16_t r = writeHeader(run.sp, run.h, run.a);
  return r != 0 ? run.end(r) : next;
}

// 5: format at disk_size; after a failure, another size the drive takes.
int16_t format_step(next_disk_run& run) {
  clear_buffers();
  int16_t r = format_disk();
  clear_buffers();
  if (r == res_ok) return step_label;
  if (r != res_format_failed) return after_disk_routine(r, step_request, run);
  // Another size the drive takes, after disk_size in turn; never one that
  // this disk already failed at.
  run.failed_sizes |= 1u << disk_size;
  uint16_t d = static_cast<uint16_t>(run.sp.drive - 1);
  int16_t other = -1;
  for (int k = 1; k < size_count && d < size_rows; ++k) {
    int16_t idx = static_cast<int16_t>((disk_size + k) % size_count);
    if (disk_sizes[d][idx] && !(run.failed_sizes & (1u << idx))) {
      other = idx;
      break;
    }
  }
  placeholders ph;
  ph.set(0, msg_text(slot_cannot_be_formatted), {arg_char(drive_letter(run.sp))});
  uint16_t key;
  if (other < 0) {
    key = error_box(run.a, msg_BADDISK, pr_RETRY, rk_RETRY);
  } else {
    ph.set(1, msg_text(slot_try_other_size), {arg_str(msg_text(slot_size_name_first + other))});
    key = error_box(run.a, msg_BADDISK, pr_BADDISK, rk_BADDISK);
  }
  if (key == 'T' && other >= 0) {
    disk_size = other;
    display_stats();
    return step_format;
  }
  return abort_or_request(key, run);
}

// 6: erase.
int16_t erase_step(next_disk_run& run) {
  int16_t next = after_disk_routine(erase_disk(), step_label, run);
  if (next == step_label) clear_buffers();
  return next;
}

}  // namespace

uint8_t disk_estimate(uint32_t bytes) {
  uint32_t data = compression ? bytes / 2 : bytes;
  uint32_t n = data / disk_space[disk_size] + 1;
  return static_cast<uint8_t>(n > max_disk_number ? max_disk_number : n);
}

uint16_t getDiskType(attributes& a, uint32_t bytes) {
  placeholders ph;
  char count[max_fixed_width + 1];
  std::snprintf(count, sizeof count, "%3d%s", disk_estimate(bytes), msg_text(slot_disks_of_size_first + disk_size));
  ph.set(0, "%s", {arg_str(count)});
  set_context("disks");
  return misc_msg(1, 0, 0, 1, msg_NUMDISKS, a.drv_txt, a.drv_txt, pr_CONTINUE, rk_CONTINUE, 0);
}

void disk_count_state(int16_t& program_cycle, int16_t& Error) {
  // 1-2: the run's size, the question.
  main_size = disk_size;
  set_context("disks");
  uint16_t key = getDiskType(attr, t_ct);
  context_page[0] = 0;
  // 3: the answer.
  if (key == 'A') {
    Error = res_abort;
    program_cycle = 0;
  } else if (key == pc::key::esc_char) {
    if (no_prompt) {
      Error = res_abort;
      program_cycle = 0;
    } else {
      program_cycle = 2;
    }
    script_loaded = 0;
    no_prompt = 0;
  } else {
    program_cycle = 5;
  }
  // 4: the estimate goes into the header.
  hdr.numDisks = disk_estimate(t_ct);
}

void first_disk_state(int16_t& program_cycle, int16_t& Error) {
  Error = nextDiskBU(space, hdr, attr);
  if (Error == res_abort) {
    program_cycle = 0;
  } else if (Error == pc::key::esc_char) {
    Error = res_ok;
    program_cycle = 4;
  } else {
    display_stats();
    program_cycle = 7;
  }
}

int16_t nextDiskBU(struct space& sp, struct hdr& h, attributes& a) {
  next_disk_run run{sp, h, a};
  int16_t program_cycle = step_request;

  // 0: set-up.
  target_drive = uint8_t(sp.drive);  // the floppy layer works on the set's drive
  disk_size = main_size;
  display_stats();
  if (h.diskNum == 0) {
    // The disk number went past 255 (the header keeps it in 8 bits): the last
    // disk is full and the set can take no other.
    h.diskNum = max_disk_number;
    error_box(a, msg_DISKFULL, pr_ABORT, rk_ABORT);
    log_line("%s %s", msg_text(slot_target_full), msg_text(slot_cannot_go_on));
    program_cycle = run.end(res_abort);
  }

  while (program_cycle > 0) {
    set_context("insert");
    switch (program_cycle) {
      case step_request:  // 1: ask for the disk by its number
        program_cycle = request_step(run);
        break;
      case step_test:  // 2: what is in the drive
        program_cycle = test_step(run);
        break;
      case step_erase_question:  // 2c, case 5: a disk with files
        program_cycle = erase_question_step(run);
        break;
      case step_label:  // 3: label and first header
        program_cycle = label_step(run);
        break;
      case step_log:  // 4: the log line
        log_disk_ready();
        program_cycle = run.end(res_ok);
        break;
      case step_format:  // 5: format at disk_size
        program_cycle = format_step(run);
        break;
      case step_erase:  // 6: erase
        program_cycle = erase_step(run);
        break;
    }
  }
  // Every way out: the first file finished on the new disk is checked.
  check_count = 10;
  context_page[0] = 0;
  return run.result;
}
