// A real floppy drive in a drive of the PC: a host block device named in
// place of an image (`--drive A=1.44M:/dev/fd0`, a USB floppy drive's
// /dev/sdX). A Linux floppy controller's device (/dev/fd*) goes through
// LibDsk's `floppy` driver, which formats tracks from an ID table; any other
// block device (a USB drive, a loop device standing in for one) is read and
// written by its sectors, and formats only at the one layout its size gives.
// images.cpp lays the device out as a disk of that layout and hands every
// sector access here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pc/floppy.h"

namespace pc::floppy {

class block_device {
 public:
  virtual ~block_device() = default;
  // Opens `path` (a block device): false and a one-line reason when it cannot
  // be opened or is not the size of a floppy. Opened read-only (and the disk
  // write-protected) when the host does not let it be written.
  static std::unique_ptr<block_device> open(const std::string& path, std::string& error);

  media kind = media::d35_hd;
  uint8_t cylinders = 0, sectors = 0;  // the layout: cylinders x 2 heads x sectors
  bool read_only = false;

  // `count` sectors from `sector` on one track; `done` tells how many went
  // before the first failure, whose BIOS status is returned (10h for a sector
  // the device cannot read, 03h for a write the device refuses as read-only).
  virtual uint8_t read(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buf,
                       uint8_t& done) = 0;
  virtual uint8_t write(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, const uint8_t* buf,
                        uint8_t& done) = 0;
  // Formats one track from an ID table (4 bytes an entry, as int 13h 05h).
  // 0Ch when the device cannot lay that track, with a note on stderr saying
  // which layouts it can.
  virtual uint8_t format(uint8_t cyl, uint8_t head, uint8_t count, const uint8_t* ids, bool high_density,
                         uint8_t fill) = 0;
};

}  // namespace pc::floppy
