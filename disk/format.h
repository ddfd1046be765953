// Low-level formatting of the floppy in the target drive (target_drive) at
// disk_size through the BIOS, with a progress window; the bad sectors found are
// counted in num_errors (target.h).
#pragma once
#include <cstdint>

// Result of format_disk: the disk cannot be used at this size.
constexpr int16_t res_format_failed = -56;

// Bad sectors found before a failing track after which the disk is given up.
constexpr int16_t max_bad_sectors = 18;

// Formats every track (cylinder 0 always verified, the others when
// verify_flag is set), marks the clusters of unreadable sectors FF7h, writes
// the boot sector, both FATs and an empty root. Results: 0 formatted and
// empty; -51 Abort in an error box; -56 the disk cannot be used at this size
// (the BIOS refuses the media type, track 0 fails verification, a track fails
// after 18 bad sectors, Esc in the boot-sector or FAT box); 27 Esc in the
// format or root-directory box. The int 1Eh vector is put back on every way out.
int16_t format_disk();

// Logical sector of head, cylinder, sector (from 1) at disk_size.
uint16_t abs_sect(uint16_t head, uint16_t cyl, uint16_t sect);
// The cluster holding that sector; -1 before the data area or beyond the disk.
int16_t abs_2_clust(uint16_t head, uint16_t cyl, uint16_t sect);
