#include "console/msgbox.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/screen.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

constexpr int max_box_lines = 19;
constexpr int max_box_text = 74;     // the widest line: frame and blanks fill columns 1 to 78
constexpr int special_msg_max = 36;  // characters of the extra line of the error box
constexpr uint8_t normal_attr = 0x07;

uint16_t crit_record = 0;        // extended error code of the last critical error, 0: none
pc::far_ptr old_crit_vector{};   // interrupt 24h before vcritin
bool crit_installed = false;
unattended_answer unattended = nullptr;  // answers the error boxes of a run no one attends

// Writes text at (col, row) in the current attribute, cut at the right edge.
void write_at(int col, int row, const char* text) {
  int len = static_cast<int>(std::strlen(text));
  if (len == 0 || row < 1 || row > pc::screen::rows) return;
  // Characters left of column 1 are dropped: an 80-character error text in critical_error gives
  // left -3 and column 0, so its first character is lost and the rest starts at column 1.
  if (col < 1) {
    if (-col + 1 >= len) return;
    text += 1 - col;
    len -= 1 - col;
    col = 1;
  }
  disp_field(col, row, text, std::min(len, 127));
}

bool in_list(const uint16_t* keys, uint16_t key) {
  for (; *keys != 0; ++keys)
    if (*keys == key) return true;
  return false;
}

}  // namespace

void reset_msgbox_state() {
  crit_record = 0;
  old_crit_vector = {};
  crit_installed = false;
  unattended = nullptr;
}

void set_unattended_answer(unattended_answer answer) { unattended = answer; }

uint16_t misc_msg(int center_flag, int row, int col, int spacing, const uint16_t* msg, uint8_t msg_fra,
                  uint8_t msg_txt, const uint16_t* prompts, const uint16_t* response_keys, int cmd) {
  if (cmd == 0 || cmd == 1) beep();
  // Lines are cut to what a centred box shows whole on 80 columns, so that
  // no text, however long, puts the frame off the screen.
  char lines[max_box_lines][max_box_text + 1];
  int count = 0, width = 0;
  for (const uint16_t* list : {msg, prompts})
    for (; *list != 0 && count < max_box_lines; ++list) {
      const char* text = msg_text(*list);
      size_t len = std::min(std::strlen(text), static_cast<size_t>(max_box_text));
      std::memcpy(lines[count], text, len);
      lines[count++][len] = 0;
    }
  for (int i = 0; i < count; ++i) width = std::max(width, static_cast<int>(std::strlen(lines[i])));
  int top = row, left = col;
  if (center_flag == 1) {
    top = (25 - (count * spacing + 4)) / 2;
    left = (80 - (width + 4)) / 2;
  }
  int height = count * spacing + 2, wide = width + 4;
  if (cmd == 0 || cmd == 1) {
    if (draw_window(top, left, height, wide, msg_fra, msg_txt, 0, 1) != 0) panic(-1);
    pc::screen::set_attribute(msg_txt);
    for (int i = 0; i < count; ++i)
      write_at(left + 2 + (width - static_cast<int>(std::strlen(lines[i]))) / 2, top + i * spacing + 1, lines[i]);
  }
  if (cmd == 1) return 0;
  goto_xy(0, 0);
  uint16_t key = 0;
  if (cmd != 3) {
    for (;;) {
      key = static_cast<uint16_t>(getkey());
      if (key == 0) key = static_cast<uint16_t>(read_char() << 8);
      if (key == pc::key::f1) {
        help();
        goto_xy(0, 0);
        continue;
      }
      if (*response_keys == 0 || in_list(response_keys, key)) break;
    }
    if (cmd == 2) return key;
  }
  if (draw_window(top, left, height, wide, msg_fra, msg_txt, 1, 1) != 0) panic(-1);
  return cmd == 3 ? 0 : key;
}

uint16_t critical_error(uint8_t err_fra, uint8_t err_txt, int device, int response, const uint16_t* prompt,
                        int special_err, char* special_msg) {
  (void)device;  // always a disk or file error
  int e = extended_error();
  if (e > dos_error_count) e = dos_error_count;
  if (e == 0) e = special_err != 0 ? special_err : pc::dos::last_error();
  if (e < 1 || e > dos_error_count) e = dos_error_count;
  if (unattended)
    if (uint16_t key = unattended(response, e, special_msg ? special_msg : "")) return key;
  beep();
  const char* lines[4];
  int count = 0;
  lines[count++] = msg_text(slot_disk_or_file_error);
  lines[count++] = dos_error[e - 1] != nullptr ? dos_error[e - 1] : "";
  if (special_msg != nullptr && special_msg[0] != 0) {
    if (std::strlen(special_msg) > special_msg_max) special_msg[special_msg_max] = 0;
    lines[count++] = special_msg;
  }
  lines[count++] = msg_text(prompt[0]);
  int width = 0;
  for (int i = 0; i < count; ++i) width = std::max(width, static_cast<int>(std::strlen(lines[i])));
  int top = (25 - (count + 4)) / 2, left = (80 - (width + 6)) / 2;
  int height = 2 * count + 1, wide = width + 6;
  if (draw_window(top, left, height, wide, err_fra, err_txt, 0, 1) != 0) panic(-1);
  pc::screen::set_attribute(err_txt);
  for (int i = 0; i < count; ++i)
    write_at(left + 3 + (width - static_cast<int>(std::strlen(lines[i]))) / 2, top + 2 * i + 1, lines[i]);
  goto_xy(0, 0);
  uint16_t key;
  for (;;) {
    key = static_cast<uint16_t>(getkey());
    if (key == 0) key = static_cast<uint16_t>(read_char() << 8);  // take the scan code of an extended key too
    if (response == -51 || key == 'A') break;
    if (key == 'C' && (response == 4 || response == 5)) break;
    if (key == 'R' && (response == 1 || response == 5)) break;
  }
  if (draw_window(top, left, height, wide, err_fra, err_txt, 1, 1) != 0) panic(-1);
  pc::screen::set_attribute(err_txt);
  return key;
}

uint16_t confirm_exit(uint8_t err_fra, uint8_t err_txt) {
  return misc_msg(1, 0, 0, 2, msg_CONFIRMEXIT, err_fra, err_txt, pr_CONFIRMEXIT, rk_CONFIRMEXIT, 0);
}

void panic(int error) {
  static const struct {
    int error;
    int slot;          // the restore program's text
    const char* text;  // the backup program's text
  } fatal[] = {
      {-1, slot_no_memory, "Not enough memory to continue"},
      {-16, slot_forty_columns, "Cannot run in 40 column mode"},
      {-14, slot_layout_incomplete, "Not enough screen symbols"},
      {-19, slot_old_dos, "Need MSDOS 3.0+ or PCDOS 3.2+"},
  };
  const char* text = "";
  for (const auto& f : fatal)
    if (f.error == error) {
      text = f.text;
      // Before the language file is loaded the built-in text stands in.
      if (restore_program != 0 && msg_array[f.slot] != nullptr) text = msg_array[f.slot];
    }
  beep();
  pc::screen::set_attribute(normal_attr);
  pc::screen::clear();
  // Text-mode output: each line feed goes out as CR LF.
  pc::screen::put_text("\r\n");
  pc::screen::put_text(text);
  pc::screen::put_text("\r\n");
  // A run no one attends answers through its unattended answer (which logs
  // the text) and does not wait for the key.
  if (!unattended || !unattended(-51, 0, text)) {
    pc::screen::put_text("Press any key to return to DOS\r\n\r\n");
    getkey();
  }
  free_msg_strings();
  pc::dos::terminate(static_cast<uint8_t>(error));  // a failure: never the status of a good run
}

// Reading clears the code, so callers can call this before a disk operation to discard an old
// error.
uint16_t vgetextt() {
  uint16_t code = crit_record;
  crit_record = 0;
  return code;
}

uint16_t extended_error() { return vgetextt(); }

uint8_t KZCRIT(uint16_t ax, uint16_t di) {
  (void)ax, (void)di;
  crit_record = pc::dos::get_extended_error().code;
  return pc::dos::crit_ignore;
}

void vcritin() {
  // Saved only on the first call; a repeat would save KZCRIT's own address and vcritout could not
  // restore the earlier handler.
  if (!crit_installed) old_crit_vector = pc::dos::get_vector(0x24);
  crit_installed = true;
  pc::dos::set_vector(0x24, pc::dos::handler_address(KZCRIT));
}

void vcritout() {
  if (!crit_installed) return;
  pc::dos::set_vector(0x24, old_crit_vector);
  crit_installed = false;
}
