// FAT-12 access, the boot sector and the root directory of the floppy in the
// target drive (target_drive, 1 = A:) at the size in force (disk_size): the
// floppy layer's state, target.h. BIOS calls use drive target_drive - 1, and so
// do DOS absolute reads and writes.
// Error boxes offer Retry (the step again), Abort (-51) and Esc (27).
#pragma once
#include <cstdint>

// Result of read_fat: the first FAT sector does not start with a media byte of ours.
constexpr int16_t res_bad_media = -61;

// A new empty FAT copy for size dsize (media byte, FFh, FFh, zeros), to be
// freed with free_fat; null when out of memory.
uint8_t* empty_fat(int16_t dsize);
void free_fat(uint8_t* fb);

// Resets the disk system, reads FAT sector 1 into fb; -61 unless its first
// byte is FDh, F9h or F0h; then reads the whole first FAT copy of dsize.
// 0, -61, or the failing read's non-zero result.
int16_t read_fat(uint8_t* fb, int16_t dsize);
// Resets the disk system and writes fb to the first FAT copy, then the second.
// 0 or the failing write's non-zero result.
int16_t write_fat(const uint8_t* fb, int16_t dsize);

// The 12-bit entry clust; put writes the low 12 bits of fentry, leaving the
// neighbouring entry's nibble alone.
uint16_t get_fat_entry(const uint8_t* fb, uint16_t clust);
void put_fat_entry(uint8_t* fb, uint16_t clust, uint16_t fentry);

// The boot sector for dsize, 512 bytes into out: this program's BPB, boot
// code, message and signature (no OEM name, no extended BPB).
void build_boot(int16_t dsize, uint8_t* out);
// True when the 5 bytes at 1FBh of a boot sector are this program's signature.
bool has_signature(const uint8_t* boot);

// Writes the boot sector for disk_size through the BIOS, then get_DPB.
// 0, -51, 27 (box msg_BOOTERR).
int16_t write_boot();
// Writes an empty root directory for disk_size with one absolute write.
// 0, -51, 27 (box msg_ROOTERR).
int16_t write_empty_root();
// Frees every cluster of the disk except reserved and bad ones (FF0h to FF7h)
// in both FAT copies; fb is a FAT buffer of disk_size. 0, -51, 27 (boxes
// msg_FATERROR, msg_WFATERROR).
int16_t erase_fat(uint8_t* fb);
// Resets the drive and reads a sector at cylinder 1 and at cylinder 0,
// ignoring the results: recalibrates and clears a pending disk change.
void reset_disk();
