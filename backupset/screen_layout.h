// The main screens of the backup and the restore program and the scan that
// reads the program's positions and colours off the markers (~ and a letter)
// in them.
#pragma once
#include <array>
#include <cstdint>

#include "console/colours.h"

constexpr int screen_image_size = 4001;  // 80 x 25 cells (character, attribute), then a NUL

// The colours (struct attributes, attr) are the console's: console/colours.h.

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

extern positions pos;

// The backup program's main screen, and the restore program's (title word
// Restore, key hints and the blanks beside the titles in 1Fh, ~b in 70h).
extern const std::array<uint8_t, screen_image_size> buf;
extern const std::array<uint8_t, screen_image_size> restore_buf;

// Shows `text` in the path field of the main screen (row path_row from column
// path_col, padded with blanks or cut to path_len) in `colour`, which stays the
// current colour.
void show_path_field(const positions& p, uint8_t colour, const char* text);

// Puts an image on the screen at row 1, column 1.
void put_main_screen(const std::array<uint8_t, screen_image_size>& image);

// Reads the screen: fills a and p and the colour globals err_fra, err_txt,
// help_fra, help_txt from the first ten markers of rows 1 to 24 and blanks them.
// A 40-column mode ends the program with panic(-16), no memory with panic(-1),
// fewer than ten markers with panic(-14). Returns 0.
int16_t get_attrs(attributes& a, positions& p);
