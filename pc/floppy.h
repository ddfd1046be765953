// Floppy drives of the emulated PC: disk images (*.img with an optional
// *.img.meta sidecar, docs/floppy.md), the change line, and the magazine folder
// of a drive. Drive numbers: 0 = A:, 1 = B: (BIOS unit numbers, up to 4).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"

namespace pc::floppy {

// Operations for people and key scripts (F12 drive menu, <next A:> ...).
bool is_floppy(uint8_t drive);
// Image file in the drive (host path), "" when it is empty.
std::string current_image(uint8_t drive);
// Images of the drive's magazine (file names) in name order, and the index of
// the one in the drive (-1 when none of them).
std::vector<std::string> magazine(uint8_t drive);
int magazine_index(uint8_t drive);
// Each returns false and sets `error` to a one-line reason when it cannot act.
bool insert_next(uint8_t drive, std::string& error);   // next image; a new blank one when none is left
bool insert(uint8_t drive, const std::string& name, std::string& error);  // by file name in the magazine
bool eject(uint8_t drive, std::string& error);
bool set_write_protect(uint8_t drive, bool on, std::string& error);
bool write_protected(uint8_t drive);

// Media of a disk: form factor and density. DD media takes only double-density
// tracks (9 sectors); HD media takes both.
enum class media : uint8_t { d525_dd, d525_hd, d35_dd, d35_hd };
bool parse_media(const std::string& text, media& out);  // "5.25DD", "5.25HD", "3.5DD", "3.5HD"
const char* media_name(media m);
media native_media(drive_kind kind);                     // the media a drive is made for

// The standard formats: 0 = 360K, 1 = 720K, 2 = 1.2M, 3 = 1.44M.
struct format_geometry {
  uint16_t kilobytes;
  uint8_t cylinders;
  uint8_t sectors;   // per track; two heads
  bool high_density;
};
extern const format_geometry standard_formats[4];

// Writes a new disk image: blank and unformatted (format_index -1) or formatted
// with the standard geometry `format_index` (raw sectors only; the file system
// is the caller's). Writes the sidecar when the disk needs one. False + error.
bool create_image(const std::string& path, media m, int format_index, std::string& error);

// Machine start, after pc::mem::reset: sets up the floppy drives of `cfg` (BIOS
// units by letter, A: = 0) with their first disks, the diskette parameter
// tables and the int 1Eh vector. Throws machine_error when a drive cannot be set.
void boot(const machine_config& cfg);
// The BIOS half of boot (pc/bios_disk.cpp): parameter tables, vector 1Eh,
// media types and status bytes.
void bios_boot(const machine_config& cfg);
// Floppy drives on the machine (the equipment word's count), and a unit's kind.
uint8_t drive_count();
drive_kind kind_of(uint8_t drive);

// Low-level access for the BIOS (pc/bios_disk.cpp). Cylinder, head and sector
// as in int 13h (sector from 1); results are BIOS status codes.
bool disk_present(uint8_t drive);
// The change line for the BIOS: set by insert and eject, cleared by a head
// step (an access) with a disk in the drive.
bool change_line(uint8_t drive);
void clear_change_line(uint8_t drive);
// DOS's own note of a change, taken (and cleared) by the FAT driver.
bool take_dos_change(uint8_t drive);
uint8_t read_sector(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t* buf512);
uint8_t write_sector(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, const uint8_t* buf512);
// `count` sectors from `sector` on one track; `done` tells how many went
// before the first failure, whose status is returned.
uint8_t read_sectors(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buf,
                     uint8_t& done);
uint8_t write_sectors(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, const uint8_t* buf,
                      uint8_t& done);
uint8_t verify_sector(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector);
// Formats one track from an ID table (cyl, head, sector, size code per entry)
// at a density; data becomes `fill`.
uint8_t format_track(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t count, const uint8_t* ids,
                     bool high_density, uint8_t fill);

}  // namespace pc::floppy
