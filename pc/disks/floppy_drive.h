// The floppy drives' machine side inside pc/: their start, and sector access
// for the BIOS diskette services (pc/disks/bios_diskette.cpp).
#pragma once
#include <cstdint>

#include "pc/floppy.h"
#include "pc/machine.h"

namespace pc::floppy {

// Machine start, after pc::mem::reset: sets up the floppy drives of `cfg` (BIOS
// units by letter, A: = 0) with their first disks, the diskette parameter
// tables and the int 1Eh vector. Throws machine_error when a drive cannot be set.
void boot(const machine_config& cfg);
// The BIOS half of boot (pc/disks/bios_diskette.cpp): parameter tables, vector 1Eh,
// media types and status bytes.
void bios_boot(const machine_config& cfg);
// Floppy drives on the machine (the equipment word's count), and a unit's kind.
uint8_t drive_count();
drive_kind kind_of(uint8_t drive);

// Low-level access for the BIOS (pc/disks/bios_diskette.cpp). Cylinder, head and sector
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
