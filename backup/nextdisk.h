// The disk count of a floppy backup and the sequencing of its disks
// (nextdisk.cpp): the estimate, the disk-count question, nextDiskBU and
// states 4 and 5.
#pragma once
#include <cstdint>

#include "backupset/header.h"
#include "backupset/screen_layout.h"

// Usable bytes of a disk of each size (0 = 360K .. 3 = 1.44M).
extern const uint32_t disk_space[4];
// The highest disk number a set can have (the header keeps it in 8 bits).
constexpr int max_disk_number = 255;

// Disks needed for bytes selected at the size in use: (bytes, halved with
// compression on) / disk_space[disk_size] + 1, held to 1..255.
uint8_t disk_estimate(uint32_t bytes);
// The disk-count box for the estimate of `bytes`: A, C or Esc.
uint16_t getDiskType(attributes& attr, uint32_t bytes);

// The next disk of the set (diskNum) ready in the target: 0 ready, 27 Esc at
// the request, -51 abort. Its boxes and headers use the records passed, which
// are the program-wide ones (copy.h); the floppy layer it calls is handed the
// drive (target_drive) and draws in the program-wide attr.
int16_t nextDiskBU(struct space& space, struct hdr& hdr, attributes& attr);
// State 4, the disk-count question, and state 5, the first disk of the set.
// Each sets the next state and Error.
void disk_count_state(int16_t& program_cycle, int16_t& Error);
void first_disk_state(int16_t& program_cycle, int16_t& Error);
