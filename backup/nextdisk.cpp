#include "backup/nextdisk.h"

#include <cstdio>
#include <cstring>

#include "backup/display.h"
#include "backup/run_context.h"
#include "backupset/header.h"
#include "backupset/stats.h"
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

constexpr int placeholder_first = 174;  // slots 174 to 177: texts built for one box
constexpr int placeholder_count = 4;

// Points slots 174 to 177 at texts built here for one box, and puts the loaded
// texts back when it goes.
class placeholders {
 public:
  placeholders() {
    for (int i = 0; i < placeholder_count; ++i) kept_[i] = msg_array[placeholder_first + i];
  }
  ~placeholders() {
    for (int i = 0; i < placeholder_count; ++i) msg_array[placeholder_first + i] = kept_[i];
  }
  placeholders(const placeholders&) = delete;
  placeholders& operator=(const placeholders&) = delete;
  // Slot 174 + i = the slot's text `text` filled with args.
  void set(int i, const char* text, std::initializer_list<slot_arg> args = {}) {
    slot_format(texts_[i], sizeof texts_[i], text, args);
    msg_array[placeholder_first + i] = texts_[i];
  }
  // Slot 174 + i = the text of `slot` followed by "# n".
  void set_numbered(int i, int slot, int n) {
    std::snprintf(texts_[i], sizeof texts_[i], "%s# %d", msg_text(slot), n);
    msg_array[placeholder_first + i] = texts_[i];
  }

 private:
  char* kept_[placeholder_count];
  char texts_[placeholder_count][max_fixed_width + 1];
};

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

}  // namespace

uint8_t disk_estimate(uint32_t bytes) {
  uint32_t data = compression ? bytes / 2 : bytes;
  uint32_t n = data / disk_space[disk_size] + 1;
  return static_cast<uint8_t>(n > max_disk_number ? max_disk_number : n);
}

uint16_t getDiskType(attributes& a, uint32_t bytes) {
  placeholders ph;
  char count[max_fixed_width + 1];
  std::snprintf(count, sizeof count, "%3d%s", disk_estimate(bytes), msg_text(121 + disk_size));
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
  int16_t result = res_ok;
  int16_t program_cycle = step_request;
  int16_t status = 0;       // what test_disk found
  unsigned failed_sizes = 0;  // sizes a format of the disk in hand failed at (bits by index)
  struct hdr on_disk{};     // the header of the disk in hand

  // 0: set-up.
  target_drive = uint8_t(sp.drive);  // the floppy layer works on the set's drive
  disk_size = main_size;
  display_stats();
  if (h.diskNum == 0) {
    // The disk number went past 255 (the header keeps it in 8 bits): the last
    // disk is full and the set can take no other.
    h.diskNum = max_disk_number;
    error_box(a, msg_DISKFULL, pr_ABORT, rk_ABORT);
    log_line("%s %s", msg_text(59), msg_text(60));
    program_cycle = 0;
    result = res_abort;
  }

  while (program_cycle > 0) {
    set_context("insert");
    switch (program_cycle) {
      case step_request: {  // 1: ask for the disk by its number
        failed_sizes = 0;
        disk_size = main_size;
        placeholders ph;
        ph.set_numbered(0, 64, h.diskNum);
        uint16_t key = dc1_box(a, msg_NEWDISK, pr_CONTINUE, rk_CONTINUE);
        if (key == 'A') {
          result = res_abort;
          program_cycle = step_done;
        } else if (key == pc::key::esc_char) {
          result = pc::key::esc_char;
          program_cycle = step_done;
        } else {
          program_cycle = step_test;
        }
        break;
      }

      case step_test: {  // 2: what is in the drive
        status = test_disk();
        if (status == res_abort) {
          result = res_abort;
          program_cycle = step_done;
          break;
        }
        if ((status & 7) == 0) {  // a: not formatted
          if (format_all) {
            program_cycle = step_format;
            break;
          }
          uint16_t key;
          if (use_script && script_loaded && format_opt) {
            key = '2';
          } else {
            placeholders ph;
            ph.set(0, msg_text(194), {arg_char(drive_letter(sp))});
            set_context("formatopt");
            key = dc1_box(a, msg_FORMATOPT, pr_OPTIONS, rk_DEL);
            context_page[0] = 0;
          }
          if (key == '1') {
            program_cycle = step_format;
          } else if (key == '2') {
            format_all = 1;
            format_opt = 1;
            program_cycle = step_format;
          } else if (key == '4') {
            result = res_abort;
            program_cycle = step_done;
          } else {
            program_cycle = step_request;
          }
          break;
        }
        int16_t found_size = static_cast<int16_t>((status >> disk_size_shift) & 3);
        if (found_size != disk_size) {  // b: formatted at another size
          placeholders ph;
          ph.set(0, msg_text(192), {arg_char(drive_letter(sp))});
          ph.set(1, msg_text(193), {arg_str(msg_text(180 + disk_size))});
          uint16_t key = error_box(a, msg_WRONGSIZE, pr_WRONGSIZE, rk_WRONGSIZE);
          if (key == 'A') {
            result = res_abort;
            program_cycle = step_done;
            break;
          }
          if (key != 'U') {
            program_cycle = step_request;
            break;
          }
          disk_size = found_size;
          display_stats();
        }
        // c: formatted at the size in use.
        switch (status & 7) {
          case disk_formatted:  // another program's format, no file
            program_cycle = step_erase;
            break;
          case disk_formatted | disk_ours:  // ours, no file
            program_cycle = step_label;
            break;
          case disk_formatted | disk_has_files:
            program_cycle = step_erase_question;
            break;
          default: {  // ours, with files
            // Without a set header the files are a user's: ask, as for foreign files.
            if (!header_file_exists(sp)) {
              program_cycle = step_erase_question;
              break;
            }
            int16_t r = readHeader(sp, on_disk, a);
            if (r == res_abort) {
              result = res_abort;
              program_cycle = step_done;
              break;
            }
            if (r == res_bad_header) {
              program_cycle = step_erase_question;
              break;
            }
            if (std::strcmp(on_disk.est, h.est) == 0 && on_disk.diskNum != h.diskNum) {
              // A disk of the running set, not the one asked for.
              placeholders ph;
              ph.set_numbered(0, 64, h.diskNum);
              ph.set(1, "%s%s", {arg_str(msg_text(65)), arg_str(h.est)});
              ph.set_numbered(2, 66, on_disk.diskNum);
              ph.set(3, "%s%s", {arg_str(msg_text(65)), arg_str(on_disk.est)});
              uint16_t key = dc1_box(a, msg_WRONGDISK, pr_CONTINUE, rk_CONTINUE);
              if (key == 'A') {
                result = res_abort;
                program_cycle = step_done;
              } else {
                program_cycle = step_request;
              }
              break;
            }
            // An earlier backup, or this very disk of the set.
            if (erase_prev) {
              program_cycle = step_erase;
              break;
            }
            uint16_t key;
            if (use_script && script_loaded && erase_opt) {
              key = '2';
            } else {
              placeholders ph;
              ph.set(0, "%s", {arg_str(on_disk.est)});
              ph.set(1, msg_text(207), {arg_char(drive_letter(sp))});
              set_context("prevopt");
              key = dc1_box(a, msg_PREVBACK, pr_OPTIONS, rk_DEL);
              context_page[0] = 0;
            }
            if (key == '1') {
              program_cycle = step_erase;
            } else if (key == '2') {
              erase_prev = 1;
              erase_opt = 1;
              program_cycle = step_erase;
            } else if (key == '4') {
              result = res_abort;
              program_cycle = step_done;
            } else {
              program_cycle = step_request;
            }
            break;
          }
        }
        break;
      }

      case step_erase_question: {  // 2c, case 5: a disk with files
        if (stop_msg) {
          program_cycle = step_erase;
          break;
        }
        uint16_t key;
        if (use_script && script_loaded && erase_opt) {
          key = '3';
        } else {
          placeholders ph;
          ph.set(0, msg_text(199), {arg_char(drive_letter(sp))});
          set_context("erase");
          key = dc1_box(a, msg_ERASEOPT, pr_OPTIONS, rk_ERASEOPT);
          context_page[0] = 0;
        }
        if (key == '1') {
          show_dir();  // and the question again
        } else if (key == '2') {
          program_cycle = step_erase;
        } else if (key == '3') {
          stop_msg = 1;
          erase_opt = 1;
          program_cycle = step_erase;
        } else if (key == '5') {
          result = res_abort;
          program_cycle = step_done;
        } else {
          program_cycle = step_request;
        }
        break;
      }

      case step_label: {  // 3: label and first header
        int16_t r = label_disk(h.diskNum, date, ttime);
        if (r == res_abort) {
          result = res_abort;
          program_cycle = step_done;
          break;
        }
        if (r == pc::key::esc_char) {
          program_cycle = step_request;
          break;
        }
        h.status = 0;
        r = writeHeader(sp, h, a);
        if (r != 0) {
          result = r;
          program_cycle = step_done;
        } else {
          program_cycle = step_log;
        }
        break;
      }

      case step_log:  // 4: the log line
        log_disk_ready();
        result = res_ok;
        program_cycle = step_done;
        break;

      case step_format: {  // 5: format at disk_size
        clear_buffers();
        int16_t r = format_disk();
        clear_buffers();
        if (r == res_ok) {
          program_cycle = step_label;
          break;
        }
        if (r == res_abort) {
          result = res_abort;
          program_cycle = step_done;
          break;
        }
        if (r != res_format_failed) {
          program_cycle = step_request;
          break;
        }
        // Another size the drive takes, after disk_size in turn; never one
        // that this disk already failed at.
        failed_sizes |= 1u << disk_size;
        uint16_t d = static_cast<uint16_t>(sp.drive - 1);
        int16_t other = -1;
        for (int k = 1; k < size_count && d < size_rows; ++k) {
          int16_t idx = static_cast<int16_t>((disk_size + k) % size_count);
          if (disk_sizes[d][idx] && !(failed_sizes & (1u << idx))) {
            other = idx;
            break;
          }
        }
        placeholders ph;
        ph.set(0, msg_text(219), {arg_char(drive_letter(sp))});
        uint16_t key;
        if (other < 0) {
          key = error_box(a, msg_BADDISK, pr_RETRY, rk_RETRY);
        } else {
          ph.set(1, msg_text(275), {arg_str(msg_text(180 + other))});
          key = error_box(a, msg_BADDISK, pr_BADDISK, rk_BADDISK);
        }
        if (key == 'A') {
          result = res_abort;
          program_cycle = step_done;
        } else if (key == 'T' && other >= 0) {
          disk_size = other;
          display_stats();
          program_cycle = step_format;
        } else {
          program_cycle = step_request;
        }
        break;
      }

      case step_erase: {  // 6: erase
        int16_t r = erase_disk();
        if (r == res_abort) {
          result = res_abort;
          program_cycle = step_done;
        } else if (r == pc::key::esc_char) {
          program_cycle = step_request;
        } else {
          clear_buffers();
          program_cycle = step_label;
        }
        break;
      }
    }
  }
  // Every way out: the first file finished on the new disk is checked.
  check_count = 10;
  context_page[0] = 0;
  return result;
}
