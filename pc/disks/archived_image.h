// Archived floppy images (ImageDisk .IMD, TeleDisk .TD0, CopyQM .CQM,
// APRIDISK .DSK, CFI) read through LibDsk, the only code of pc/ that calls it
// (with pc/disks/block_device.cpp). images.cpp lays what is read here out as
// a disk in memory, as it lays out a raw image file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/floppy.h"

namespace pc::floppy {

struct archived_fault {
  uint8_t cyl, head, sector;
  uint8_t status;  // BIOS status a read gets: 10h data error, 04h no data, 02h no address mark
};

// An archived image as a drive sees it. The layout is cylinders x 2 heads x
// sectors (the widest track); `bytes` holds every sector of it in logical
// order (a sector the image lacks reads as zero bytes here, and is a fault).
struct archived_image {
  std::string driver;                  // LibDsk's name for the format: imd, tele, copyqm ...
  media kind = media::d35_hd;          // from the layout (a standard size's media, else by track width)
  uint8_t cylinders = 0, sectors = 0;  // the layout
  std::vector<uint8_t> track_sectors;  // by track (cylinder * 2 + head): sectors 1..n found, 0 none
  std::vector<bool> track_unreadable;  // IDs other than 1..n of 512 bytes with the track's own address
  std::vector<uint8_t> bytes;
  std::vector<archived_fault> faults;  // sectors the image records as unreadable or read with an error
};

// The BIOS status of a sector LibDsk reports an error for: 10h data error,
// 04h no data, 02h no address mark, 03h read-only, 80h not ready; 10h for
// any other failure of the medium.
uint8_t bios_status_of(int dsk_error);

// The LibDsk driver for an image by its file name (case ignored): "imd" for
// .IMD, "tele" .TD0, "copyqm" .CQM, "cfi" .CFI, "" for .DSK (APRIDISK or
// another format LibDsk knows by its signature); null for any other name.
const char* archived_driver(const std::string& name);

// Reads the whole image. False and a one-line reason when LibDsk cannot read
// it or it is no floppy of 512-byte sectors this PC can take.
bool read_archived(const std::string& path, archived_image& out, std::string& error);

// Writes `img` (laid out as read_archived lays it out) as a new ImageDisk
// file at `path` through LibDsk. Refused when a sector carries a fault, which
// LibDsk cannot record in an IMD file.
bool write_imd(const std::string& path, const archived_image& img, std::string& error);

}  // namespace pc::floppy
