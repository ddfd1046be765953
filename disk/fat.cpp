#include "disk/fat.h"

#include <cstring>
#include <new>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "disk/internal/boxes.h"
#include "disk/target.h"
#include "disk/geometry.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/le.h"

namespace {

using namespace disk_internal;
using pc::le::st16;

// Boot sector fields.
constexpr uint16_t bs_bytes_per_sector = 0x0B;
constexpr uint16_t bs_cluster_sectors = 0x0D;
constexpr uint16_t bs_reserved = 0x0E;
constexpr uint16_t bs_fats = 0x10;
constexpr uint16_t bs_root_entries = 0x11;
constexpr uint16_t bs_total_sectors = 0x13;
constexpr uint16_t bs_media = 0x15;
constexpr uint16_t bs_fat_sectors = 0x16;
constexpr uint16_t bs_track_sectors = 0x18;
constexpr uint16_t bs_heads = 0x1A;
constexpr uint16_t bs_code = 0x3F;
// 3Fh + 55 bytes of code = 76h, so the message follows the code directly. The code holds the
// address 7C76h, so the two must move together.
constexpr uint16_t bs_message = 0x76;
constexpr uint16_t bs_signature = 0x1FB;

// Run at 0000:7C3Fh: stack at 0030:00FCh, print the message at 7C76h by
// teletype, empty the keyboard buffer, wait for a key, int 19h.
constexpr uint8_t boot_code[55] = {0x90, 0xFA, 0xB8, 0x30, 0x00, 0x8E, 0xD0, 0xBC, 0xFC, 0x00, 0xFB, 0x0E, 0x1F, 0xBB,
                                   0x01, 0x00, 0xBE, 0x76, 0x7C, 0x90, 0x8A, 0x04, 0x46, 0x3C, 0x00, 0x74, 0x08, 0xB4,
                                   0x0E, 0x56, 0xCD, 0x10, 0x5E, 0xEB, 0xF1, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0x06, 0xB4,
                                   0x00, 0xCD, 0x16, 0xEB, 0xF4, 0xB4, 0x00, 0xCD, 0x16, 0x33, 0xD2, 0xCD, 0x19};
constexpr char boot_message[] =
    "\r\nThis disk is not bootable.\r\nIt was formatted by QX BACKUP.\r\nPress any key to re-boot.\r\n";
static_assert(sizeof boot_message == 89 + 1);  // 89 characters, then the 0 at CFh
// Five bytes from 1FBh end exactly at 200h, which puts 55h AAh in the last two bytes, where a PC
// boot sector has its boot mark.
constexpr uint8_t signature[5] = {'Q', 'X', 'B', 0x55, 0xAA};





}  // namespace

uint8_t* empty_fat(int16_t dsize) {
  size_t n = size_t(geometry(dsize).sectors_per_fat) * sector_bytes;
  uint8_t* fb = new (std::nothrow) uint8_t[n]();
  if (!fb) return nullptr;
  // These three bytes are entries 0 and 1: media F9h reads back as FF9h and FFFh.
  fb[0] = geometry(dsize).media;
  fb[1] = 0xFF;
  fb[2] = 0xFF;
  return fb;
}

void free_fat(uint8_t* fb) { delete[] fb; }

int16_t read_fat(uint8_t* fb, int16_t dsize) {
  pc::bios::disk_reset(bios_drive());
  // One sector is enough to check the media byte before the size-dependent read. That read
  // overwrites fb from its start, so fb must hold the whole FAT copy of dsize.
  if (uint16_t r = pc::dos::absolute_read(bios_drive(), 1, 1, fb)) return int16_t(r);
  if (fb[0] != 0xFD && fb[0] != 0xF9 && fb[0] != 0xF0) return res_bad_media;
  return int16_t(pc::dos::absolute_read(bios_drive(), 1, geometry(dsize).sectors_per_fat, fb));
}

int16_t write_fat(const uint8_t* fb, int16_t dsize) {
  uint16_t n = geometry(dsize).sectors_per_fat;
  pc::bios::disk_reset(bios_drive());
  if (uint16_t r = pc::dos::absolute_write(bios_drive(), 1, n, fb)) return int16_t(r);
  // The second copy starts right after the first, at sector 1 + n. It is not touched when the
  // first write fails, so the copies may then differ.
  return int16_t(pc::dos::absolute_write(bios_drive(), uint16_t(1 + n), n, fb));
}

uint16_t get_fat_entry(const uint8_t* fb, uint16_t clust) {
  // Two entries share three bytes. Entries 2 and 3 both use byte 4: with bytes 3 to 5 = 34h 52h
  // 67h, entry 2 is 234h and entry 3 is 675h.
  const uint8_t* p = fb + clust * 3 / 2;
  if (clust & 1) return uint16_t((p[0] >> 4) | (p[1] << 4));  // high nibble, then the next byte
  return uint16_t(p[0] | ((p[1] & 0x0F) << 8));                 // the byte, then the next low nibble
}

void put_fat_entry(uint8_t* fb, uint16_t clust, uint16_t fentry) {
  uint8_t* p = fb + clust * 3 / 2;
  if (clust & 1) {
    // Storing FF7h in entry 3 turns bytes 52h 67h into 72h FFh; the 2 belongs to entry 2. The
    // casts drop bits above the twelfth.
    p[0] = uint8_t((p[0] & 0x0F) | (fentry << 4));
    p[1] = uint8_t(fentry >> 4);
  } else {
    p[0] = uint8_t(fentry);
    p[1] = uint8_t((p[1] & 0xF0) | ((fentry >> 8) & 0x0F));
  }
}

void build_boot(int16_t dsize, uint8_t* b) {
  const pc::floppy::format_geometry& l = geometry(dsize);
  // Fields not set below, such as the OEM name, stay zero.
  std::memset(b, 0, sector_bytes);
  b[0] = 0xEB, b[1] = 0x3E, b[2] = 0x90;  // jump to 40h
  st16(b + bs_bytes_per_sector, sector_bytes);
  b[bs_cluster_sectors] = l.sectors_per_cluster;
  st16(b + bs_reserved, 1);
  b[bs_fats] = 2;
  st16(b + bs_root_entries, l.root_entries);
  st16(b + bs_total_sectors, total_sectors(dsize));
  b[bs_media] = l.media;
  st16(b + bs_fat_sectors, l.sectors_per_fat);
  st16(b + bs_track_sectors, track_sectors(dsize));
  st16(b + bs_heads, 2);
  std::memcpy(b + bs_code, boot_code, sizeof boot_code);
  std::memcpy(b + bs_message, boot_message, sizeof boot_message);
  std::memcpy(b + bs_signature, signature, sizeof signature);
}

bool has_signature(const uint8_t* boot) { return std::memcmp(boot + bs_signature, signature, sizeof signature) == 0; }

int16_t write_boot() {
  uint8_t* b = new (std::nothrow) uint8_t[sector_bytes];
  if (!b) panic(-1);
  build_boot(disk_size, b);
  int16_t result = 0;
  for (;;) {
    pc::bios::disk_reset(bios_drive());
    uint8_t st = pc::bios::disk_write(bios_drive(), 0, 0, 1, 1, b);
    if (st == 0) break;
    result = box_answer(disk_error_box(msg_BOOTERR, st));
    if (result) break;
  }
  delete[] b;
  get_DPB();
  return result;
}

int16_t write_empty_root() {
  pc::bios::disk_reset(bios_drive());
  // The write below takes root_sectors sectors from this buffer, so the two geometry values must
  // agree. A zero first byte in a directory entry marks the end of the directory.
  size_t n = size_t(geometry(disk_size).root_entries) * dir_entry_bytes;
  uint8_t* root = new (std::nothrow) uint8_t[n]();
  if (!root) panic(-1);
  int16_t result = 0;
  while (pc::dos::absolute_write(bios_drive(), root_sect(disk_size), root_sectors(disk_size), root) != 0) {
    result = box_answer(retry_box(msg_ROOTERR));
    if (result) break;
  }
  delete[] root;
  return result;
}

int16_t erase_fat(uint8_t* fb) {
  // Giving up here leaves the disk's FAT as it was, since nothing has been written yet.
  while (read_fat(fb, disk_size) != 0)
    if (int16_t r = box_answer(retry_box(msg_FATERROR))) return r;
  // Clusters start at 2; entries 0 and 1 keep the media byte and its filler.
  for (uint16_t c = 2; c <= max_clust(disk_size); ++c) {
    uint16_t e = get_fat_entry(fb, c);
    // A chain link such as 005h and an end mark such as FFFh become 0, while FF7h (bad) stays, so
    // damaged clusters are not handed out again.
    if (e < 0xFF0 || e > 0xFF7) put_fat_entry(fb, c, 0);  // reserved and bad marks stay
  }
  // A retry writes both copies again from fb.
  while (write_fat(fb, disk_size) != 0)
    if (int16_t r = box_answer(retry_box(msg_WFATERROR))) return r;
  return 0;
}

void reset_disk() {
  // Takes the data of both reads and is then dropped; test_disk calls this after a changed-disk
  // status and reads the boot sector again itself.
  uint8_t sector[sector_bytes];
  pc::bios::disk_reset(bios_drive());
  pc::bios::disk_read(bios_drive(), 0, 1, 1, 1, sector);
  pc::bios::disk_read(bios_drive(), 0, 0, 1, 1, sector);
}
