// The main screens of the backup and the restore program and the scan that
// reads the program's positions and colours off the markers (~ and a letter)
// in them.
#pragma once
#include <array>
#include <cstdint>

constexpr int screen_image_size = 4001;  // 80 x 25 cells (character, attribute), then a NUL

// Colours of the main screen's areas, in this order (14 16-bit fields).
struct attributes {
  uint16_t main;       // file list text (~r)
  uint16_t mwin;
  uint16_t swin;
  uint16_t path_inp;   // path field while edited (~ of ~p)
  uint16_t path_attr;  // path field text (letter of ~p)
  uint16_t err_fra;    // error box frame (~e)
  uint16_t err_txt;
  uint16_t hlp_fra;
  uint16_t hlp_txt;
  uint16_t dc1_fra;    // dialog box (~d)
  uint16_t dc1_txt;
  uint16_t drv_fra;    // drive window (~i)
  uint16_t drv_txt;
  uint16_t stats;      // statistics field (~s)
};

// Screen positions (1-based), in this order (14 16-bit fields).
struct positions {
  uint16_t left;       // file list window: ~r
  uint16_t right;      // left + 24
  uint16_t top;
  uint16_t bottom;     // row of ~b
  uint16_t path_row;   // path field: ~p to the letter of ~z
  uint16_t path_col;
  uint16_t path_len;
  uint16_t stats_row;  // statistics field: ~s to the letter of ~x
  uint16_t stats_col;
  uint16_t stats_len;
  uint16_t dc1_row;
  uint16_t dc1_col;
  uint16_t drive_row;  // drive window: ~i
  uint16_t drive_col;
};

extern attributes attr;
extern positions pos;

// The backup program's main screen, and the restore program's (title word
// Restore, key hints and the blanks beside the titles in 1Fh, ~b in 70h).
extern const std::array<uint8_t, screen_image_size> buf;
extern const std::array<uint8_t, screen_image_size> restore_buf;

// Puts an image on the screen at row 1, column 1.
void put_main_screen(const std::array<uint8_t, screen_image_size>& image);

// Reads the screen: fills a and p and the colour globals err_fra, err_txt,
// help_fra, help_txt from the first ten markers of rows 1 to 24 and blanks them.
// A 40-column mode ends the program with panic(-16), no memory with panic(-1),
// fewer than ten markers with panic(-14). Returns 0.
int16_t get_attrs(attributes& a, positions& p);
