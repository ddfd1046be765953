// DOS services (interrupt 21h and friends) of the emulated PC, as typed calls.
// Each is named for the DOS function it stands for, with its number. Calls that
// can fail return a DOS error code (0 = success), the value DOS returns in AX
// with carry set; `last_error()` keeps the code of the last failure, as the C
// runtime's error number does. Drive numbers follow each DOS function's own
// rule, noted per call (0 = A: or 0 = default drive, 1 = A:).
//
// A device error (write protect, not ready, CRC, sector not found, general
// failure) inside a call goes to the handler on interrupt 24h, exactly as DOS
// does it: its answer Retry repeats the operation, Ignore and Fail make the call
// fail with the extended error set, Abort ends the program. Without a program
// handler the call fails.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "pc/farptr.h"

namespace pc::dos {

// DOS extended error codes used by the suite (function 59h).
enum : uint16_t {
  err_invalid_function = 1,
  err_file_not_found = 2,
  err_path_not_found = 3,
  err_too_many_open_files = 4,
  err_access_denied = 5,
  err_invalid_handle = 6,
  err_no_memory = 8,
  err_invalid_access = 12,
  err_invalid_data = 13,
  err_invalid_drive = 15,
  err_current_directory = 16,
  err_not_same_device = 17,
  err_no_more_files = 18,
  err_write_protect = 19,
  err_unknown_unit = 20,
  err_not_ready = 21,
  err_bad_command = 22,
  err_crc = 23,
  err_bad_length = 24,
  err_seek = 25,
  err_unknown_media = 26,
  err_sector_not_found = 27,
  err_write_fault = 29,
  err_read_fault = 30,
  err_general_failure = 31,
  err_sharing_violation = 32,
  err_lock_violation = 33,
  err_invalid_disk_change = 34,
  err_file_exists = 80,
};

// File attribute bits.
enum : uint8_t {
  attr_readonly = 0x01,
  attr_hidden = 0x02,
  attr_system = 0x04,
  attr_volume = 0x08,
  attr_directory = 0x10,
  attr_archive = 0x20,
};

// Access modes of function 3Dh (low three bits).
enum : uint8_t { open_read = 0, open_write = 1, open_read_write = 2 };

// Seek origins of function 42h.
enum : uint8_t { seek_set = 0, seek_cur = 1, seek_end = 2 };

uint16_t last_error();

// 30h: DOS version.
struct version_info {
  uint8_t major;
  uint8_t minor;
};
version_info get_version();

// 0Eh select disk (0 = A:); returns the number of drive letters (LASTDRIVE).
// Selecting a drive that does not exist leaves the current one.
uint8_t select_disk(uint8_t drive);
// 19h: the current drive, 0 = A:.
uint8_t current_disk();
// 47h: current directory of `drive` (0 = default, 1 = A:) without drive and
// leading backslash, into `path` (64 bytes).
uint16_t get_current_dir(uint8_t drive, char* path);
// 3Bh, 39h, 3Ah: change, make, remove directory.
uint16_t set_current_dir(const char* path);
uint16_t make_dir(const char* path);
uint16_t remove_dir(const char* path);
// 41h delete a file; 56h rename or move a file within one drive.
uint16_t delete_file(const char* path);
uint16_t rename_file(const char* from, const char* to);
// 4300h / 4301h: file attributes.
uint16_t get_attributes(const char* path, uint16_t& attr);
uint16_t set_attributes(const char* path, uint16_t attr);

// No DOS function: the machine's own, for tools that copy trees. Sets the date
// and time of a file or a directory by name (DOS dates a directory only when
// it makes it).
uint16_t set_entry_time(const char* path, uint16_t time, uint16_t date);

// 36h: free space of `drive` (0 = default, 1 = A:). An invalid drive gives
// sectors_per_cluster FFFFh.
struct free_space_info {
  uint16_t sectors_per_cluster;
  uint16_t free_clusters;
  uint16_t bytes_per_sector;
  uint16_t total_clusters;
};
free_space_info get_free_space(uint8_t drive);

// Files by handle. 3Ch create or truncate; 3Dh open; 3Eh close; 3Fh read;
// 40h write (a count of 0 truncates at the file position; a short count means
// the disk is full); 42h seek; 5700h / 5701h file date and time.
uint16_t create_file(const char* path, uint16_t attr, uint16_t& handle);
uint16_t open_file(const char* path, uint8_t mode, uint16_t& handle);
uint16_t close_file(uint16_t handle);
uint16_t read_file(uint16_t handle, void* buf, uint16_t count, uint16_t& done);
uint16_t write_file(uint16_t handle, const void* buf, uint16_t count, uint16_t& done);
uint16_t seek_file(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position);
uint16_t get_file_time(uint16_t handle, uint16_t& time, uint16_t& date);
uint16_t set_file_time(uint16_t handle, uint16_t time, uint16_t date);

// 4Eh / 4Fh: find first and next. The record is the disk transfer area's
// search block; `reserved` is DOS's own search state.
struct find_data {
  uint8_t reserved[21];
  uint8_t attrib;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[13];  // NAME.EXT, zero-terminated
};
uint16_t find_first(const char* spec, uint16_t attr_mask, find_data& fd);
uint16_t find_next(find_data& fd);

// 54h / 2Eh: the verify flag.
bool get_verify();
void set_verify(bool on);

// 2Ah / 2Ch: date and time of the machine's clock.
struct date_info {
  uint16_t year;
  uint8_t month, day, day_of_week;
};
struct time_info {
  uint8_t hour, minute, second, hundredths;
};
date_info get_date();
time_info get_time();

// 59h: extended error information of the last failing call.
struct extended_error_info {
  uint16_t code;
  uint8_t error_class;
  uint8_t action;
  uint8_t locus;
};
extended_error_info get_extended_error();

// 35h / 25h: interrupt vectors (kept in the vector table at 0000:0000).
far_ptr get_vector(uint8_t n);
void set_vector(uint8_t n, far_ptr p);

// Interrupt 24h. DOS calls the handler with AH (bit 7 clear: disk error; bit 0:
// write; bits 1-2: area), AL the drive (0 = A:) and the low byte of DI the error
// (0 write protect, 1 unknown unit, 2 not ready, 3 bad command, 4 CRC, 6 seek,
// 7 unknown media, 8 sector not found, 0Ah write fault, 0Bh read fault,
// 0Ch general failure; extended code = DI + 19). The handler returns the action:
enum : uint8_t { crit_ignore = 0, crit_retry = 1, crit_abort = 2, crit_fail = 3 };
using critical_handler = uint8_t (*)(uint16_t ax, uint16_t di);
// The far address that stands for `fn`, to be put into the vector with
// set_vector(0x24, ...). The same function always gets the same address.
far_ptr handler_address(critical_handler fn);

// 4408h: is the medium of `drive` (0 = default, 1 = A:) removable?
uint16_t ioctl_removable(uint8_t drive, bool& removable);
// 32h: Drive Parameter Block of `drive` (0 = default, 1 = A:), rebuilt from the
// disk for a floppy. Fails for an invalid or network drive.
uint16_t get_dpb(uint8_t drive, far_ptr& dpb);
// 52h: the List of Lists (ES:BX).
far_ptr list_of_lists();

// Interrupts 25h / 26h: absolute sector read and write of `drive` (0 = A:),
// bypassing DOS's buffers. The result is 0 or AX as DOS returns it: AL the
// critical-error code (as DI above), AH the BIOS status. No int 24h is raised.
uint16_t absolute_read(uint8_t drive, uint16_t sector, uint16_t count, void* buf);
uint16_t absolute_write(uint8_t drive, uint16_t sector, uint16_t count, const void* buf);

// The volume label of `drive` (0 = A:): writes or replaces it (11 characters
// at most, already upper case), or removes it when `label` is "" (DOS does
// this through an FCB with attribute 08h).
uint16_t set_volume_label(uint8_t drive, const char* label);

// 4Ch: end the program with `status` (leaves through pc::program_exit).
[[noreturn]] void terminate(uint8_t status);

// Text streams of the C runtime over DOS handles: reading turns CR LF into LF
// and ends the file at Ctrl-Z; writing turns LF into CR LF. Modes "r", "w", "a"
// (a trailing "t" is accepted). Null when the file cannot be opened; the DOS
// error is in last_error().
struct text_file;
text_file* text_open(const char* path, const char* mode);
// Reads a line of at most size - 1 characters, keeping its LF; null at end of file.
char* text_gets(char* buf, int size, text_file* f);
int text_puts(const char* s, text_file* f);                   // 0, or -1 on a failed write
int text_printf(text_file* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int text_vprintf(text_file* f, const char* fmt, va_list ap);
// Writes what is waiting in the stream's buffer to the file now: 0, or -1.
int text_flush(text_file* f);
int text_close(text_file* f);                                 // 0, or -1
// Flushes and closes every stream still open, as the end of a program does.
void close_text_streams();

}  // namespace pc::dos
