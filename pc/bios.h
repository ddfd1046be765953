// BIOS services of the emulated PC: video (10h), equipment (11h), diskette
// (13h), keyboard (16h), the speaker. Diskette calls return the BIOS status
// (AH; 0 = success), one of `status` below.
#pragma once
#include <cstdint>

#include "pc/farptr.h"

namespace pc::bios {

// Diskette status codes (AH after int 13h).
enum status : uint8_t {
  st_ok = 0x00,
  st_bad_command = 0x01,
  st_address_mark = 0x02,    // address mark not found (an unformatted track)
  st_write_protect = 0x03,
  st_not_found = 0x04,       // sector not found
  st_changed = 0x06,         // disk changed (change line active)
  st_media_type = 0x0C,      // media type not available
  st_crc = 0x10,
  st_controller = 0x20,      // controller failure: here, the host could not write the image file
  st_timeout = 0x80,         // no disk in the drive
};

// 10h 00h / 0Fh: video mode (3 = 80 x 25 colour, 7 = monochrome); get returns
// the mode and stores the column count.
void set_video_mode(uint8_t mode);
uint8_t get_video_mode(uint8_t* columns = nullptr);
// 10h 01h: cursor shape (start and end scan lines; start bit 5 hides it).
void set_cursor_shape(uint8_t start, uint8_t end);
// 10h 02h / 03h: cursor position of a display page (0-based row and column;
// a position outside the screen hides the cursor) and, on read, its shape.
void set_cursor_position(uint8_t page, uint8_t row, uint8_t col);
void get_cursor(uint8_t page, uint8_t& row, uint8_t& col, uint8_t& start, uint8_t& end);
// 10h 06h / 07h: scroll a 0-based inclusive rectangle up (6) or down (7) by
// `lines` (0 clears it), filling with blanks in `attr`.
void scroll(uint8_t function, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
            uint8_t right);
// 10h 0Eh: teletype output of one character at the cursor.
void teletype(uint8_t ch);

// 11h: the equipment word (bits 6-7: floppy drives - 1; bit 0: any floppy).
uint16_t equipment();

// 16h 00h: wait for a key: scan code in the high byte, character in the low.
uint16_t read_key();
// 16h 01h: is a key waiting? Stores it (without taking it) when so.
bool key_waiting(uint16_t* key = nullptr);
// 16h 02h: shift flags.
uint8_t shift_flags();

// The PC speaker: a tone of `hz` for `ms` milliseconds.
void tone(unsigned hz, unsigned ms);

// 13h diskette services; `drive` 0 = A:. Buffers are host memory.
uint8_t disk_reset(uint8_t drive);                                   // 00h
uint8_t disk_status(uint8_t drive);                                  // 01h: status of the last call
uint8_t disk_read(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t sector, uint8_t count, void* buf,
                  uint8_t* done = nullptr);                          // 02h
uint8_t disk_write(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t sector, uint8_t count,
                   const void* buf, uint8_t* done = nullptr);        // 03h
uint8_t disk_verify(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t sector, uint8_t count);  // 04h
// 05h: format a track from an ID table of `count` entries (cyl, head, sector, size code).
uint8_t disk_format_track(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t count, const uint8_t* id_table);
struct drive_parameters {
  uint8_t drive_type;   // 1 360K, 2 1.2M, 3 720K, 4 1.44M
  uint8_t max_cylinder;
  uint8_t max_sector;
  uint8_t max_head;
  uint8_t drives;       // floppy drives on the machine
  far_ptr table;        // diskette parameter table for the drive's largest media
};
uint8_t disk_get_parameters(uint8_t drive, drive_parameters& out);   // 08h (fails on an older BIOS)
uint8_t disk_change_line(uint8_t drive);                             // 16h: 0 unchanged, 06h changed
// 18h: set the media type for a format; on success `table` points at the
// diskette parameter table for it (in emulated memory).
uint8_t disk_set_media_type(uint8_t drive, uint8_t sectors_per_track, uint8_t max_cylinder, far_ptr& table);

}  // namespace pc::bios
