// The FAT-12 driver of DOS for floppy drives: a drive_backend over BIOS sector
// I/O through DOS's disk buffers (pc/dos_buffers), mounted from the boot
// sector's BPB. Damaged volumes (a bad BPB, chains that loop, leave the volume
// or share a cluster, directories inside themselves) give DOS error 31.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/disks/drive.h"

namespace pc::fat12 {

// The backend of floppy drive `drive` (0 = A:).
std::unique_ptr<drive_backend> make_floppy_drive(uint8_t drive);

// The first sectors of an empty volume of standard format `format_index`
// (0 360K, 1 720K, 2 1.2M, 3 1.44M) as formatters write it: boot sector with
// the BPB, serial and label ("" = NO NAME), two empty FATs and an empty root
// with the label entry when one is given.
std::vector<uint8_t> empty_volume(int format_index, uint32_t serial, const std::string& label);

}  // namespace pc::fat12
