// The floppy layer's own algorithms, written here in their plain form over
// pc/: drive classification from the List of Lists, CDS and DPBs; floppy
// capabilities from int 13h 08h; the disk test; a whole format track by track
// followed by the boot sector, FATs and root written directly; the volume
// label written into the root; and the walk that empties DOS's buffers of a
// drive in every DOS version's layout (EMS and HMA included).
#include <cstring>
#include <string>
#include <vector>

#include "floppy_fixture.h"
#include "pc/bios.h"
#include "pc/ems.h"
#include "pc/le.h"
#include "pc/mem.h"

namespace {

using namespace pc_test;
using pc::far_ptr;
namespace mem = pc::mem;
namespace bios = pc::bios;
namespace dos = pc::dos;

using pc::le::ld16;
using pc::le::st16;

// ---- drive classification -------------------------------------------------

struct drive_data {
  // Number of the drive asked about, 0 for A:. get_drive_data reads it as input and keeps it even
  // when it clears the rest.
  uint16_t drive_num = 0;
  uint16_t actual_drive = 0;
  // Bits: 1 physical or floppy, 2 fixed disk, 4 network, 8 joined, substituted or mapped to
  // another letter. 0 means the drive can't be used.
  uint16_t drive_type = 0;
  uint16_t sector_bytes = 0;
  uint16_t cluster_bytes = 0;
  far_ptr current_dir{};
  // Offset in the current_dir text of the backslash that stands for the drive's root: 2 for "C:\",
  // 7 for a drive substituted for C:\WORK.
  uint16_t root_offset = 0;
};

int ioctl_queries = 0;  // removable-media queries made by get_drive_data

// Fills dd for dd.drive_num in two stages. The flags of the drive's CDS entry first give the bits
// 1, 4 and 8; then, for a physical drive that is not a network one, the answer about removable
// media replaces the whole type with 0, 1 or 2. So a substituted E: on a hard disk ends as 2, not
// 10, and its substitution shows only in actual_drive and root_offset.
void get_drive_data(drive_data& dd) {
  dos::version_info v = dos::get_version();
  far_ptr lol = dos::list_of_lists();
  bool dos30 = v.major == 3 && v.minor == 0;
  // DOS 3.0 keeps both the CDS pointer and the drive count at other offsets in the List of Lists
  // than the later versions do, so the version has to be known before either is read.
  far_ptr cds = mem::peek_far(lol + (dos30 ? 0x17 : 0x16));
  uint8_t last = mem::peek8(lol + (dos30 ? 0x1B : 0x21));
  // A drive number past the CDS array has no entry to read. Everything but the number goes back to
  // its default, so a caller that reuses dd sees no values from an earlier drive.
  if (dd.drive_num >= last) {
    uint16_t n = dd.drive_num;
    dd = drive_data{};
    dd.drive_num = n;
    return;
  }
  // CDS entries are 81 bytes long in DOS 3 and 88 from DOS 4 on. With the wrong size drive A:
  // would still read correctly, but the later drives would not.
  far_ptr e = cds + uint16_t(dd.drive_num * (v.major >= 4 ? 88 : 81));
  uint16_t flags = mem::peek16(e + 0x43);
  bool network = flags & 0x8000, physical = flags & 0x4000;
  dd.drive_type = 0;
  if (physical) dd.drive_type |= 1;
  if (network) dd.drive_type |= 4;
  if (flags & 0x3000) dd.drive_type |= 8;  // joined or substituted
  dd.current_dir = e;
  uint8_t c = mem::peek8(e);
  // The path in a CDS entry begins with the letter of the drive that really holds it. For E:
  // substituted for C:\WORK it begins with C, which gives 2. A network path begins with
  // backslashes, so such a drive keeps its own number.
  dd.actual_drive = (!network && c >= 'A' && c <= 'Z') ? uint16_t(c - 'A') : dd.drive_num;
  if (dd.actual_drive != dd.drive_num) dd.drive_type |= 8;
  dd.root_offset = mem::peek16(e + 0x4F);
  far_ptr dpb = mem::peek_far(e + 0x45);
  dd.sector_bytes = mem::peek16(dpb + 2);
  // The DPB holds the sectors per cluster less one: a stored 3 with 512-byte sectors gives (3 + 1)
  // * 512 = 2048.
  dd.cluster_bytes = uint16_t((mem::peek8(dpb + 4) + 1) * dd.sector_bytes);
  if (physical && !network) {
    ++ioctl_queries;
    bool removable = false;
    // The call counts drives from 1, and it is asked about the drive behind a substitution, not
    // about the letter itself. An error here makes the drive unusable, whatever the CDS flags
    // said.
    if (dos::ioctl_removable(uint8_t(dd.actual_drive + 1), removable)) {
      dd.drive_type = 0;
      dd.cluster_bytes = 0;
    } else if (!removable) {
      dd.drive_type = 2;
    } else {
      uint16_t eq = bios::equipment();
      // Bit 0 of the equipment word says that there are floppy drives, and bits 6 and 7 hold their
      // number less one. With one drive the field is 0, so A: gets type 1 and B: gets 0 although
      // DOS has an entry for it.
      dd.drive_type = ((eq & 1) && dd.drive_num <= ((eq >> 6) & 3)) ? 1 : 0;
      // The cluster size of a removable disk depends on the disk that is in the drive, so the
      // DPB's figure is not passed on.
      dd.cluster_bytes = 0;
    }
  }
}

// A CDS path takes up to 67 bytes. The buffer is one byte longer and starts out zeroed, so the
// text ends even when the field is full.
std::string text_at(far_ptr p) {
  char buf[68] = {};
  mem::read(p, buf, 67);
  return buf;
}

// One row per floppy drive and one column per size, in the order of geo: 360K, 720K, 1.2M, 1.44M.
// Nonzero means that the drive takes that size. get_sizes must run before this is used;
// format_disk calls it itself.
uint16_t disk_sizes[2][4];

void get_sizes() {
  std::memset(disk_sizes, 0, sizeof disk_sizes);
  // The field holds the number of drives less one, so this gives 1 to 4; the loop stops at the two
  // rows of the table.
  uint16_t drives = uint16_t(((bios::equipment() >> 6) & 3) + 1);
  for (uint8_t d = 0; d < drives && d < 2; ++d) {
    bios::drive_parameters p;
    bios::disk_get_parameters(d, p);
    // The second call's status decides. A BIOS that fails the call is taken to have 360K drives,
    // which is what the old_bios case checks.
    if (bios::disk_get_parameters(d, p)) {
      disk_sizes[d][0] = 1;
      continue;
    }
    // CMOS drive types: 2 is a 1.2M drive, which also takes 360K disks, 3 a 720K drive, and 4 a
    // 1.44M drive, which also takes 720K. Type 1 and unknown types count as 360K.
    switch (p.drive_type) {
      case 2: disk_sizes[d][2] = disk_sizes[d][0] = 1; break;
      case 3: disk_sizes[d][1] = 1; break;
      case 4: disk_sizes[d][3] = disk_sizes[d][1] = 1; break;
      default: disk_sizes[d][0] = 1; break;
    }
  }
}

// ---- geometry, boot sector, disk test --------------------------------------

struct geometry {
  // `cluster` is in sectors per cluster and `spf` in sectors per FAT. `total` counts the sectors
  // of both sides: 80 * 2 * 18 = 2880.
  uint8_t cylinders, sectors, media, cluster, spf;
  uint16_t total, root_entries;
};
// The index is the size number `s` used throughout, and test_disk also returns it in bits 4 and
// up. The order has to match the columns of disk_sizes.
const geometry geo[4] = {
    {40, 9, 0xFD, 2, 2, 720, 112},
    {80, 9, 0xF9, 2, 3, 1440, 112},
    {80, 15, 0xF9, 1, 7, 2400, 224},
    {80, 18, 0xF0, 1, 9, 2880, 224},
};
// The root follows the boot sector and two FATs: for 1.44M, 2 * 9 + 1 = 19. This holds only while
// write_boot declares one reserved sector and two FATs.
uint16_t root_sector(int s) { return uint16_t(2 * geo[s].spf + 1); }
uint16_t root_sectors(int s) { return uint16_t(geo[s].root_entries * 32 / 512); }
uint16_t data_start(int s) { return uint16_t(root_sector(s) + root_sectors(s)); }
uint16_t max_clust(int s) { return uint16_t((geo[s].total - data_start(s)) / geo[s].cluster + 1); }

// The length matters: write_boot copies these 55 bytes to 3Fh, so they end exactly where the
// message begins, at 3Fh + 37h = 76h.
const uint8_t boot_code[55] = {0x90, 0xFA, 0xB8, 0x30, 0x00, 0x8E, 0xD0, 0xBC, 0xFC, 0x00, 0xFB, 0x0E, 0x1F, 0xBB,
                               0x01, 0x00, 0xBE, 0x76, 0x7C, 0x90, 0x8A, 0x04, 0x46, 0x3C, 0x00, 0x74, 0x08, 0xB4,
                               0x0E, 0x56, 0xCD, 0x10, 0x5E, 0xEB, 0xF1, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0x06, 0xB4,
                               0x00, 0xCD, 0x16, 0xEB, 0xF4, 0xB4, 0x00, 0xCD, 0x16, 0x33, 0xD2, 0xCD, 0x19};
const char boot_message[] =
    "\r\nThis disk is not bootable.\r\nIt was formatted by QX BACKUP.\r\nPress any key to re-boot.\r\n";
// Fills the last five bytes of the boot sector, 1FBh to 1FFh. The closing 55h AAh is the usual
// boot mark; test_disk compares all five bytes to recognize a disk that write_boot has prepared.
const uint8_t signature[5] = {'Q', 'X', 'B', 0x55, 0xAA};

// Called for its side effect: DOS reads the disk's parameters again and forgets what it had
// buffered for the drive. The status and the pointer are dropped. DOS counts drives from 1 here,
// while this function takes 0 for A:.
void get_DPB(uint8_t drive) {
  far_ptr dpb;
  dos::get_dpb(uint8_t(drive + 1), dpb);
  dos::get_dpb(uint8_t(drive + 1), dpb);
}

// After the reset come reads from cylinder 1 and then cylinder 0, so that the heads have to step;
// a drive's change line stays active until they step with a disk in place. The statuses are
// ignored because the disk may be unformatted or absent.
void reset_disk(uint8_t drive) {
  uint8_t buf[512];
  bios::disk_reset(drive);
  bios::disk_read(drive, 0, 1, 1, 1, buf);
  bios::disk_read(drive, 0, 0, 1, 1, buf);
}

// Builds the boot sector for size s and writes it through the BIOS at head 0, cylinder 0, sector
// 1, so DOS need not know the disk yet. get_DPB then makes DOS take up the new parameters, even
// after a failed write; the write's status is what is returned.
uint16_t write_boot(uint8_t drive, int s) {
  uint8_t b[512] = {};
  // A short jump over the parameter block: 2 + 3Eh = 40h, inside the code copied to 3Fh.
  b[0] = 0xEB, b[1] = 0x3E, b[2] = 0x90;
  st16(b + 0x0B, 512);
  b[0x0D] = geo[s].cluster;
  // One reserved sector here and two FATs below are the layout that root_sector and write_fat
  // count on. Changing either value means changing those as well.
  st16(b + 0x0E, 1);
  b[0x10] = 2;
  st16(b + 0x11, geo[s].root_entries);
  st16(b + 0x13, geo[s].total);
  b[0x15] = geo[s].media;
  st16(b + 0x16, geo[s].spf);
  st16(b + 0x18, geo[s].sectors);
  st16(b + 0x1A, 2);
  std::memcpy(b + 0x3F, boot_code, sizeof boot_code);
  std::memcpy(b + 0x76, boot_message, sizeof boot_message);  // with its 0 at CFh
  std::memcpy(b + 0x1FB, signature, sizeof signature);
  bios::disk_reset(drive);
  uint16_t r = bios::disk_write(drive, 0, 0, 1, 1, b);
  get_DPB(drive);
  return r;
}

// A FAT with no cluster in use. The media byte and two FFh bytes fill entries 0 and 1, which stand
// for no cluster. Callers also use it to get a buffer of the right size for read_fat, which does
// not resize the one it is given.
std::vector<uint8_t> empty_fat(int s) {
  std::vector<uint8_t> fb(geo[s].spf * 512u, 0);
  fb[0] = geo[s].media, fb[1] = 0xFF, fb[2] = 0xFF;
  return fb;
}
// Two 12-bit entries share three bytes, so entry n starts at byte n * 3 / 2, and the nibble that
// belongs to its neighbour must be kept. Entry 91 set to FF7h: byte 136 keeps its low nibble and
// gets 7 as its high one, and byte 137 becomes FFh. An even entry such as 100 fills byte 150 and
// the low nibble of byte 151.
void put_fat_entry(std::vector<uint8_t>& fb, uint16_t n, uint16_t v) {
  uint8_t* p = &fb[n * 3 / 2];
  if (n & 1) {
    p[0] = uint8_t((p[0] & 0x0F) | (v << 4));
    p[1] = uint8_t(v >> 4);
  } else {
    p[0] = uint8_t(v);
    p[1] = uint8_t((p[1] & 0xF0) | ((v >> 8) & 0x0F));
  }
}
uint16_t get_fat_entry(const std::vector<uint8_t>& fb, uint16_t n) {
  const uint8_t* p = &fb[n * 3 / 2];
  return (n & 1) ? uint16_t((p[0] >> 4) | (p[1] << 4)) : uint16_t(p[0] | ((p[1] & 0x0F) << 8));
}
// Writes the same data to both FAT copies and returns the first error, so a failure in the second
// leaves the copies different. fb must hold spf * 512 bytes. The write bypasses DOS's buffers,
// which stay stale until get_DPB or clear_buffers.
uint16_t write_fat(uint8_t drive, int s, const std::vector<uint8_t>& fb) {
  bios::disk_reset(drive);
  if (uint16_t r = dos::absolute_write(drive, 1, geo[s].spf, fb.data())) return r;
  return dos::absolute_write(drive, uint16_t(1 + geo[s].spf), geo[s].spf, fb.data());
}
// Reads one sector first and looks at its media byte before it trusts the FAT length of size s.
// Gives 0 when fb is filled, a positive DOS error, or -61 for an unknown media byte. Only the
// first FAT copy is read, and fb must already have the size for s.
int read_fat(uint8_t drive, int s, std::vector<uint8_t>& fb) {
  bios::disk_reset(drive);
  if (uint16_t r = dos::absolute_read(drive, 1, 1, fb.data())) return r;
  if (fb[0] != 0xFD && fb[0] != 0xF9 && fb[0] != 0xF0) return -61;
  return dos::absolute_read(drive, 1, geo[s].spf, fb.data());
}
// Zeros are enough for an empty root, since a first byte of 0 marks an entry that was never used,
// and DOS stops its search there.
uint16_t write_empty_root(uint8_t drive, int s) {
  bios::disk_reset(drive);
  std::vector<uint8_t> root(geo[s].root_entries * 32u, 0);
  return dos::absolute_write(drive, root_sector(s), root_sectors(s), root.data());
}

// Empties a formatted disk without formatting it again: a new boot sector, the FAT with its
// bad-cluster marks kept, and an empty root. The first error ends it, with the steps already done
// left on the disk.
int erase_disk(uint8_t drive, int s) {
  if (uint16_t r = write_boot(drive, s)) return r;
  std::vector<uint8_t> fb = empty_fat(s);
  if (int r = read_fat(drive, s, fb)) return r;
  for (uint16_t c = 2; c <= max_clust(s); ++c) {
    uint16_t v = get_fat_entry(fb, c);
    // FF0h to FF7h are reserved values and the bad-cluster mark, and they stay. Links, and
    // end-of-chain values from FF8h up, become 0, which frees the cluster.
    if (v < 0xFF0 || v > 0xFF7) put_fat_entry(fb, c, 0);
  }
  if (uint16_t r = write_fat(drive, s, fb)) return r;
  if (uint16_t r = write_empty_root(drive, s)) return r;
  // The FAT and root went past DOS's buffers. Without this DOS could go on showing the old tree.
  get_DPB(drive);
  return 0;
}

// Does the tree below `dir` (ending in a backslash) hold a file?
bool holds_file(const std::string& dir) {
  dos::find_data fd;
  for (uint16_t e = dos::find_first((dir + "*.*").c_str(), dos::attr_directory | dos::attr_hidden | dos::attr_system, fd);
       e == 0; e = dos::find_next(fd)) {
    // Skips "." and "..", which would otherwise send the recursion round without end.
    if (fd.name[0] == '.') continue;
    if (!(fd.attrib & dos::attr_directory)) return true;
    // Each level has its own fd, so the search at this level goes on where it stopped once the
    // subdirectory is done. Directories without files in them do not count.
    if (holds_file(dir + fd.name + "\\")) return true;
  }
  return false;
}

constexpr int not_ready = -51;  // stands for the box the user would be shown
// Returns not_ready, or 0 for a disk with no usable format, or a sum of bits: 1 for a known
// format, 2 when the signature is there, 4 when the disk holds a file, and the size number times
// 16. An empty 720K disk made elsewhere gives 1 + 16 = 11h. The BIOS reads the boot sector; the
// FAT and the files are read through DOS.
int test_disk(uint8_t drive) {
  uint8_t b[512];
  uint8_t st;
  while ((st = bios::disk_read(drive, 0, 0, 1, 1, b)) != 0) {
    // No address mark, sector not found and a CRC error all mean that a disk is there but cannot
    // be read, so it counts as unformatted. A changed disk, 06h, is worth another try after
    // reset_disk; other statuses, such as 80h from an empty drive, end the test.
    if (st == 0x02 || st == 0x04 || st == 0x10) return 0;
    if (st != 0x06) return not_ready;
    reset_disk(drive);
  }
  int r = 1, s;
  // F9h stands for both 720K and 1.2M, so there the sectors per track decide: 9 or 15. Any other
  // pairing is not a size in geo.
  if (b[0x15] == 0xF0) s = 3;
  else if (b[0x15] == 0xFD) s = 0;
  else if (b[0x15] == 0xF9 && ld16(b + 0x18) == 9) s = 1;
  else if (b[0x15] == 0xF9 && ld16(b + 0x18) == 15) s = 2;
  else return 0;
  r |= s << 4;
  if (std::memcmp(b + 0x1FB, signature, 5) == 0) r |= 2;
  std::vector<uint8_t> fb = empty_fat(s);
  // By now the boot sector was readable and of a known size, so any trouble with the FAT, the -61
  // for its media byte included, counts as not ready rather than unformatted.
  if (read_fat(drive, s, fb)) return not_ready;
  std::string root = std::string(1, char('A' + drive)) + ":\\";
  if (holds_file(root)) r |= 4;
  return r;
}

// ---- format ----------------------------------------------------------------

struct format_result {
  // 0 when the disk is done; -51 when the drive refuses the media type, a track format or the boot
  // sector or FAT write; -56 for a bad cylinder 0 or too many bad sectors; 27 when the root cannot
  // be written.
  int result = 0;
  // Counts attempts, retries included, so a clean 1.44M format gives 160. verify_reads counts the
  // same way.
  int track_formats = 0;
  int verify_reads = 0;
  bool media_call = false;
  uint8_t media_status = 0xFF;
  uint8_t format_status = 0;  // of the last track format
};

// Sets the drive up for size s, formats track by track, collects bad clusters in a FAT held in
// memory, and then writes the boot sector, FATs and root. Without `verify` only cylinder 0 is read
// back. DOS's buffers are left to the caller, who runs clear_buffers afterwards.
format_result format_disk(uint8_t drive, int s, bool verify) {
  format_result fr;
  const geometry& g = geo[s];
  uint8_t max_cyl = uint8_t(s == 0 ? 39 : 79);
  std::vector<uint8_t> track(g.sectors * 512u + 16);
  reset_disk(drive);
  bios::disk_read(drive, 0, 1, 1, 1, track.data());
  get_sizes();
  bool vector_changed = false;
  // The int 1Eh vector points to the diskette parameter table that the BIOS uses. It is kept so
  // that `finish` can put it back.
  far_ptr kept = dos::get_vector(0x1E);
  // A 360K disk in a drive that takes only that size needs no media type. The other sizes do, and
  // so does a 360K disk in a 1.2M drive, which column 2 shows; get_sizes therefore has to run
  // first.
  if (s != 0 || disk_sizes[drive][2]) {
    far_ptr table;
    fr.media_call = true;
    fr.media_status = bios::disk_set_media_type(drive, g.sectors, max_cyl, table);
    if (fr.media_status) {
      fr.result = -51;
      // The vector still has its old value at this point, so returning without `finish` leaves
      // nothing to restore.
      return fr;
    }
    dos::set_vector(0x1E, table);
    vector_changed = true;
  }
  std::vector<uint8_t> fat = empty_fat(s);
  int num_errors = 0;
  // Every return from here on goes through this, or the vector would stay on the table for this
  // format.
  auto finish = [&](int r) {
    if (vector_changed) dos::set_vector(0x1E, kept);
    reset_disk(drive);
    fr.result = r;
    return fr;
  };
  for (uint8_t cyl = 0; cyl <= max_cyl; ++cyl) {
    for (uint8_t head = 0; head < 2; ++head) {
      std::vector<uint8_t> ids;
      // One address field per sector: cylinder, head, sector number and size code. Code 2 means
      // 128 << 2 = 512 bytes.
      for (uint8_t sec = 1; sec <= g.sectors; ++sec) ids.insert(ids.end(), {cyl, head, sec, 2});
      uint8_t st = 1;
      // Up to three attempts; st starts at 1 so that the first one is made.
      for (int a = 0; a < 3 && st; ++a) {
        ++fr.track_formats;
        st = fr.format_status = bios::disk_format_track(drive, head, cyl, g.sectors, ids.data());
      }
      if (st) return finish(-51);
      if (!verify && cyl != 0) continue;
      st = 1;
      for (int a = 0; a < 3 && st; ++a) {
        ++fr.verify_reads;
        st = bios::disk_read(drive, head, cyl, 1, g.sectors, track.data());
      }
      if (!st) continue;
      // In each of the four sizes the boot sector, FATs and root fit in cylinder 0: 33 of 36
      // sectors at 1.44M, 29 of 30 at 1.2M. A flaw there can't be marked as a bad cluster, so it
      // ends the format. The limit of 18 is tested once per failing track, before its own bad
      // sectors are added, so the count may go past it.
      if (cyl == 0 || num_errors >= 18) return finish(-56);
      // The whole-track read doesn't tell which sector failed, so each is read alone, again with
      // three attempts.
      for (uint8_t sec = 1; sec <= g.sectors; ++sec) {
        uint8_t ss = 1;
        for (int a = 0; a < 3 && ss; ++a) {
          std::memset(track.data(), 0, 512);
          ss = bios::disk_read(drive, head, cyl, sec, 1, track.data());
        }
        if (!ss) continue;
        ++num_errors;
        // With 9 sectors per track, cylinder 10, head 1, sector 5 is 9 * 10 * 2 + 9 + 4 = 193. The
        // data area of a 720K disk starts at 14 with two sectors per cluster, so (193 - 14) / 2 +
        // 2 = 91 is the cluster marked bad.
        int logical = g.sectors * cyl * 2 + g.sectors * head + sec - 1;
        if (logical >= data_start(s) && logical < g.total)
          put_fat_entry(fat, uint16_t((logical - data_start(s)) / g.cluster + 2), 0xFF7);
      }
    }
  }
  // The boot sector goes first because write_boot ends with get_DPB: DOS then knows the new size
  // before the FATs and root go through its absolute write.
  if (write_boot(drive, s)) return finish(-51);
  if (write_fat(drive, s, fat)) return finish(-51);
  return finish(write_empty_root(drive, s) ? 27 : 0);
}

// ---- label and buffers -------------------------------------------------------

struct walk_count {
  int walked = 0, marked = 0;
  int untyped = 0;  // buffers of the drive that the walk's flag test misses
};

// The walk of clear_buffers without its closing DPB refresh.
walk_count empty_drive_buffers(uint8_t drive) {
  walk_count wc;
  // Byte 4 of a buffer header is the drive, byte 5 its flags; bits 1 to 3 of the flags tell the
  // kind of sector. Drive FFh marks the buffer as free. Clearing the flags writes nothing to the
  // disk, and the link at the start of the header stays intact for the walk.
  auto treat = [&](far_ptr h) {
    ++wc.walked;
    if (mem::peek8(h + 4) == drive && !(mem::peek8(h + 5) & 0x0E)) ++wc.untyped;
    if (mem::peek8(h + 4) == drive && (mem::peek8(h + 5) & 0x0E)) {
      mem::poke8(h + 4, 0xFF);
      mem::poke8(h + 5, 0);
      ++wc.marked;
    }
  };
  // The first word of a header is the offset of the next one in the same segment, so only p.off
  // changes. The end is tested after treat, so the first buffer is handled once and a ring of one
  // works.
  auto circular = [&](far_ptr first) {
    far_ptr p = first;
    for (int guard = 0; guard < 1000; ++guard) {
      treat(p);
      p.off = mem::peek16(p);
      if (p.off == first.off) return;
    }
    ADD_FAILURE() << "circular buffer list does not come back";
  };
  // The version picks the walk: a chain in DOS 3, several rings in DOS 4, a single ring in DOS 5.
  // For other versions nothing is walked and the counts stay 0.
  dos::version_info v = dos::get_version();
  far_ptr lol = dos::list_of_lists();
  if (v.major == 3) {
    // DOS 3 links its buffers by full far pointers, and an offset of FFFFh ends the chain.
    far_ptr p = mem::peek_far(lol + (v.minor == 0 ? 0x13 : 0x12));
    for (int guard = 0; p.off != 0xFFFF; p = mem::peek_far(p)) {
      if (++guard > 1000) {
        ADD_FAILURE() << "buffer chain does not end";
        break;
      }
      treat(p);
    }
  } else if (v.major == 4) {
    far_ptr rec = mem::peek_far(lol + 0x12);
    // 4.01 has a 1 in this byte and keeps the EMS handle and physical page 11 bytes further on
    // than 4.00.
    bool v401 = mem::peek8(rec + 12) == 1;
    uint16_t handle = mem::peek16(rec + (v401 ? 24 : 13));
    uint16_t phys = mem::peek16(rec + (v401 ? 26 : 15));
    far_ptr heads = mem::peek_far(rec);
    uint16_t n = mem::peek16(rec + 4);
    for (uint16_t i = 0; i < n; ++i) {
      // A head takes 8 bytes: first the EMS page of its ring, then at offset 2 the far pointer to
      // the first buffer.
      far_ptr head = heads + uint16_t(i * 8);
      // With a nonzero handle the buffers lie in expanded memory, so the ring's page has to be
      // mapped before its pointer is followed. A ring whose page can't be mapped is skipped.
      if (handle && pc::ems::map(handle, uint8_t(phys), mem::peek16(head))) continue;
      circular(mem::peek_far(head + 2));
    }
  } else if (v.major == 5) {
    far_ptr rec = mem::peek_far(lol + 0x12);
    bool high = mem::peek8(rec + 12) == 1;
    uint8_t bl;
    bool was_on = true;
    // Buffers in the HMA can be reached only with the A20 gate open; with it closed their
    // addresses wrap round to low memory. XMS function 07h asks for the state and 03h opens the
    // gate.
    if (high) {  // enable_hma
      far_ptr x = pc::xms::entry_point();
      was_on = pc::xms::call(x, 0x07, bl) == 1;
      if (!was_on) pc::xms::call(x, 0x03, bl);
    }
    circular(mem::peek_far(rec));
    // Closes the gate only if this walk opened it, so the caller finds A20 as it was.
    if (high && !was_on) pc::xms::call(pc::xms::entry_point(), 0x04, bl);  // disable_hma
  }
  return wc;
}

// The walk frees the drive's buffers and get_DPB then refreshes its parameters. For DOS 6, which
// has no walk here, the refresh alone does the work.
walk_count clear_buffers(uint8_t drive) {
  walk_count wc = empty_drive_buffers(drive);
  get_DPB(drive);
  return wc;
}

// Writes label `text` into the root directly; the entry used, -1 when none.
int write_label_entry(uint8_t drive, int s, const char* text) {
  bios::disk_reset(drive);
  std::vector<uint8_t> root(geo[s].root_entries * 32u);
  if (dos::absolute_read(drive, root_sector(s), root_sectors(s), root.data())) return -2;
  int label = -1, free_entry = -1;
  // Looks through the whole root for a label and notes the first free entry on the way. A label
  // found wins over a free entry before it, so the disk doesn't get two.
  for (int i = 0; i < geo[s].root_entries; ++i) {
    uint8_t* e = &root[i * 32u];
    if (e[11] & 0x08) {
      label = i;
      break;
    }
    if (free_entry < 0 && (e[0] == 0 || e[0] == 0xE5)) free_entry = i;
  }
  int chosen = label >= 0 ? label : free_entry;
  if (chosen < 0) return -1;
  uint8_t* e = &root[chosen * 32u];
  // A label has no cluster and no size, so both must be 0, also when the entry belonged to a
  // deleted file.
  std::memset(e, 0, 32);
  // Copies exactly 11 bytes, so `text` has to be at least that long, padded with spaces and
  // without a dot.
  std::memcpy(e, text, 11);
  e[11] = 0x08;
  dos::date_info d = dos::get_date();
  dos::time_info t = dos::get_time();
  // DOS packs seconds in steps of two, so 13:45:30 becomes 15 + 45 * 32 + 13 * 2048 = 6DAFh. The
  // date counts years from 1980: 20 December 1992 becomes 20 + 12 * 32 + 12 * 512 = 1994h.
  st16(e + 22, uint16_t(t.second / 2 | t.minute << 5 | t.hour << 11));
  st16(e + 24, uint16_t(d.day | d.month << 5 | (d.year - 1980) << 9));
  // -2 is a disk error, -1 a full root. After success DOS may still show the old root until its
  // buffers are cleared.
  if (dos::absolute_write(drive, root_sector(s), root_sectors(s), root.data())) return -2;
  return chosen;
}

std::string dos_label(char letter) {
  dos::find_data fd;
  std::string spec = std::string(1, letter) + ":\\*.*";
  if (dos::find_first(spec.c_str(), dos::attr_volume, fd)) return "<none>";
  // DOS returns a label in the form of a file name with a dot after the eighth character; "QX07
  // 030.301" has to become "QX07 030301" again.
  std::string n;
  for (const char* c = fd.name; *c; ++c)
    if (*c != '.') n += *c;
  return n;
}

// ---- tests -------------------------------------------------------------------

class disk_layer_probe : public floppy_test {
 protected:
  pc::drive_config floppy(char letter, pc::drive_kind kind, const std::string& image) {
    pc::drive_config d;
    d.letter = letter;
    d.kind = kind;
    d.image = image;
    return d;
  }
  std::string blank(const std::string& name, pc::floppy::media m) {
    std::string err, path = dir(name);
    EXPECT_TRUE(pc::floppy::create_image(path, m, -1, err)) << err;
    return path;
  }
};

TEST_F(disk_layer_probe, DriveClassificationInEveryDosVersion) {
  sh("mkdir -p '" + root + "/c/WORK' '" + root + "/net'");
  std::string img = mkfs_image(floppy_sizes[3]);
  for (const char* ver : {"3.0", "3.1", "3.3", "4.00", "4.01", "5.0", "6.22"}) {
    SCOPED_TRACE(ver);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img, ver);
    cfg.drives[1].capacity = 20u << 20;  // a 20M disk: 4 sectors of 512 a cluster
    pc::drive_config e, f, g;
    e.letter = 'E', e.kind = pc::drive_kind::subst, e.target = "C:\\WORK";
    f.letter = 'F', f.kind = pc::drive_kind::network, f.target = "\\\\SERVER\\SHARE";
    // G: is flagged physical as well as network, so its type is 4 + 1 = 5 while F: has 4. Neither
    // may reach the media query.
    g.letter = 'G', g.kind = pc::drive_kind::network, g.target = "\\\\SERVER\\OTHER", g.physical = true;
    g.root = root + "/net";
    cfg.drives.insert(cfg.drives.end(), {e, f, g});
    pc::boot(cfg, false);
    ASSERT_EQ(bios::equipment() & 0xC1, 0x01);  // one floppy drive
    struct expect {
      uint16_t drive, actual, type, sector, cluster, root_offset;
      const char* dir;
    } cases[] = {
        {0, 0, 1, 512, 0, 2, "A:\\"},         {1, 1, 0, 0, 0, 0, nullptr},
        {2, 2, 2, 512, 2048, 2, "C:\\"},      {3, 3, 0, 0, 0, 0, nullptr},
        {4, 2, 2, 512, 2048, 7, "C:\\WORK"},  {5, 5, 4, 0, 0, 0, "\\\\SERVER\\SHARE"},
        {6, 6, 5, 0, 0, 0, "\\\\SERVER\\OTHER"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.drive);
      drive_data dd;
      dd.drive_num = c.drive;
      int before = ioctl_queries;
      get_drive_data(dd);
      EXPECT_EQ(dd.drive_type, c.type);
      // The unusable drives have no expected directory, and the null pointer must not reach the
      // comparison below.
      if (c.type == 0) continue;
      EXPECT_EQ(dd.actual_drive, c.actual);
      EXPECT_EQ(text_at(dd.current_dir).rfind(c.dir, 0), 0u) << text_at(dd.current_dir);
      if (c.type & 4) {
        EXPECT_EQ(ioctl_queries, before);  // a network drive is not asked about its media
        continue;
      }
      EXPECT_EQ(dd.sector_bytes, c.sector);
      EXPECT_EQ(dd.cluster_bytes, c.cluster);
      EXPECT_EQ(dd.root_offset, c.root_offset);
    }
    // The current directory lives in the CDS text, after the root backslash.
    sh("mkdir -p '" + root + "/c/WORK/SUB'");
    ASSERT_EQ(dos::set_current_dir("E:\\SUB"), 0);
    ASSERT_EQ(dos::set_current_dir("C:\\WORK"), 0);
    for (uint16_t d : {uint16_t(2), uint16_t(4)}) {
      drive_data dd;
      dd.drive_num = d;
      get_drive_data(dd);
      // The CDS of E: holds the path on the real drive, C:\WORK\SUB, while root_offset stays 7.
      // What follows that backslash, SUB, is what DOS reports as the current directory.
      EXPECT_EQ(text_at(dd.current_dir), d == 2 ? "C:\\WORK" : "C:\\WORK\\SUB");
      EXPECT_EQ(dd.root_offset, d == 2 ? 2 : 7);
      char cur[64];
      ASSERT_EQ(dos::get_current_dir(uint8_t(d + 1), cur), 0);
      EXPECT_STREQ(cur, d == 2 ? "WORK" : "SUB");
    }
    for (uint16_t beyond : {uint16_t(7), uint16_t(25)}) {
      drive_data dd;
      dd.drive_num = beyond;
      // A value put there beforehand, to show that get_drive_data clears the type of a drive past
      // the end.
      dd.drive_type = 9;
      get_drive_data(dd);
      EXPECT_EQ(dd.drive_type | dd.actual_drive | dd.cluster_bytes | dd.root_offset, 0);
      EXPECT_TRUE(is_null(dd.current_dir));
    }
    pc::shutdown();
  }
}

TEST_F(disk_layer_probe, FloppyCapabilitiesFromTheBios) {
  struct {
    pc::drive_kind a, b;
    bool old_bios;
    uint16_t want[2][4];
  } cases[] = {
      {pc::drive_kind::floppy_1200, pc::drive_kind::floppy_1440, false, {{1, 0, 1, 0}, {0, 1, 0, 1}}},
      {pc::drive_kind::floppy_360, pc::drive_kind::floppy_720, false, {{1, 0, 0, 0}, {0, 1, 0, 0}}},
      {pc::drive_kind::floppy_1200, pc::drive_kind::floppy_1440, true, {{1, 0, 0, 0}, {1, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    pc::machine_config cfg;
    cfg.source = "test";
    cfg.old_bios = c.old_bios;
    sh("mkdir -p '" + root + "/c'");
    cfg.drives = {floppy('A', c.a, ""), floppy('B', c.b, ""), fixed('C', root + "/c")};
    pc::boot(cfg, false);
    EXPECT_EQ((bios::equipment() >> 6) & 3, 1);
    for (uint16_t d = 0; d < 2; ++d) {  // two floppy drives, empty: both are floppies
      drive_data dd;
      dd.drive_num = d;
      get_drive_data(dd);
      EXPECT_EQ(dd.drive_type, 1) << d;
      EXPECT_EQ(dd.cluster_bytes, 0) << d;
    }
    get_sizes();
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(disk_sizes[d][k], c.want[d][k]) << d << k << c.old_bios;
    pc::shutdown();
  }
}

TEST_F(disk_layer_probe, DiskTestOnDisksFormattedElsewhere) {
  // A magazine: an unformatted disk, then a 720K one made by mkfs.fat.
  sh("mkdir -p '" + dir("mag") + "'");
  std::string err;
  ASSERT_TRUE(pc::floppy::create_image(dir("mag/1.img"), pc::floppy::media::d35_hd, -1, err)) << err;
  mkfs_image(floppy_sizes[1], "mag/2.img");
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
  cfg.drives[0].disks = dir("mag");
  pc::boot(cfg, false);
  uint8_t sec[512];
  reset_disk(0);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, sec), 0x04);
  EXPECT_EQ(test_disk(0), 0);  // status 4 on the boot sector: at once
  ASSERT_TRUE(pc::floppy::insert_next(0, err)) << err;
  EXPECT_EQ(bios::disk_change_line(0), 0x06);
  EXPECT_EQ(test_disk(0), 0x11);  // through the change line (06h) and a reset
  ASSERT_TRUE(pc::floppy::insert(0, "1.img", err)) << err;
  ASSERT_TRUE(pc::floppy::insert(0, "2.img", err)) << err;
  ASSERT_EQ(dos::absolute_read(0, 0, 1, sec), 0);  // DOS takes the change line itself
  EXPECT_EQ(sec[0x15], 0xF9);
  EXPECT_EQ(ld16(sec + 0x18), 9);
  ASSERT_TRUE(pc::floppy::eject(0, err)) << err;
  EXPECT_EQ(test_disk(0), not_ready);
  EXPECT_EQ(bios::disk_status(0), 0x80);
  pc::shutdown();
  // F9h with 18 sectors per track: not a size of ours.
  std::string odd = mkfs_image(floppy_sizes[3], "odd.img");
  std::string b = read_host(odd);
  b[0x15] = char(0xF9);
  write_host(odd, b);
  boot_floppy(pc::drive_kind::floppy_1440, odd);
  EXPECT_EQ(test_disk(0), 0);
}

struct format_case {
  const char* name;
  pc::drive_kind drive;
  pc::floppy::media media;
  // Index into geo, to be used with a drive and disk that take that size.
  int size;
  bool media_call;
};
const format_case format_cases[] = {
    {"f360_in_360", pc::drive_kind::floppy_360, pc::floppy::media::d525_dd, 0, false},
    {"f360_in_1200", pc::drive_kind::floppy_1200, pc::floppy::media::d525_dd, 0, true},
    {"f720_in_1440", pc::drive_kind::floppy_1440, pc::floppy::media::d35_dd, 1, true},
    {"f1200", pc::drive_kind::floppy_1200, pc::floppy::media::d525_hd, 2, true},
    {"f1440", pc::drive_kind::floppy_1440, pc::floppy::media::d35_hd, 3, true},
};

class format_probe : public disk_layer_probe, public ::testing::WithParamInterface<format_case> {};

TEST_P(format_probe, FormattedDiskIsReadyForDos) {
  const format_case& c = GetParam();
  std::string img = blank("new.img", c.media);
  boot_floppy(c.drive, img);
  far_ptr vec = dos::get_vector(0x1E);
  install_handler();
  format_result fr = format_disk(0, c.size, false);
  ASSERT_EQ(fr.result, 0);
  clear_buffers(0);  // as the caller does after every format
  EXPECT_EQ(critical().calls, 0);  // no DOS call met a critical error on the way
  EXPECT_EQ(fr.media_call, c.media_call);
  if (c.media_call) {
    EXPECT_EQ(fr.media_status, 0);
  }
  int cylinders = geo[c.size].cylinders;
  // Two heads per cylinder, so 80 tracks for 360K and 160 for the other sizes.
  EXPECT_EQ(fr.track_formats, cylinders * 2);  // no retries needed
  EXPECT_EQ(fr.verify_reads, 2);               // cylinder 0 only
  EXPECT_EQ(dos::get_vector(0x1E), vec);
  // Every track reads back at the size's geometry.
  for (uint8_t cyl = 0; cyl < cylinders; ++cyl) {
    for (uint8_t h = 0; h < 2; ++h) {
      ASSERT_EQ(bios::disk_verify(0, h, cyl, 1, geo[c.size].sectors), 0) << int(cyl);
    }
  }
  EXPECT_EQ(test_disk(0), 1 | 2 | c.size << 4);
  // Files through DOS (the label, written directly, is probed below: the
  // boot sector carries no label, which fsck.fat reports as a difference).
  dos::free_space_info fs = dos::get_free_space(1);
  // Clusters are numbered from 2, so the count is one less than the highest number: 2847 for
  // 1.44M.
  EXPECT_EQ(fs.total_clusters, max_clust(c.size) - 1);
  EXPECT_EQ(fs.free_clusters, fs.total_clusters);
  EXPECT_EQ(fs.sectors_per_cluster, geo[c.size].cluster);
  ASSERT_EQ(dos::make_dir("A:\\SUB"), 0);
  ASSERT_EQ(write_dos("A:\\SUB\\FILE.TXT", std::string(3000, 'x')), 0);
  // The 4 comes from FILE.TXT; SUB alone would not set it.
  EXPECT_EQ(test_disk(0), 1 | 2 | 4 | c.size << 4);
  std::vector<uint8_t> fb = empty_fat(c.size);
  ASSERT_EQ(read_fat(0, c.size, fb), 0);
  EXPECT_EQ(get_fat_entry(fb, 2), 0xFFF);  // SUB's cluster
  pc::shutdown();
  EXPECT_EQ(read_host(img).size(), size_t(geo[c.size].total) * 512);
  // fsck.fat reads a label from every FAT-12 boot sector and reports ours,
  // which has no extended BPB, as invalid. Checked on a copy that has one.
  std::string copy = read_host(img);
  copy[0x26] = 0x29;
  copy.replace(0x2B, 11, "NO NAME    ");
  write_host(dir("check.img"), copy);
  EXPECT_EQ(sh("fsck.fat -n '" + dir("check.img") + "' >/dev/null 2>&1"), 0)
      << sh_out("fsck.fat -n '" + dir("check.img") + "' 2>&1");
  EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/SUB/FILE.TXT"), std::string(3000, 'x'));
}

INSTANTIATE_TEST_SUITE_P(sizes, format_probe, ::testing::ValuesIn(format_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(disk_layer_probe, EraseLeavesAnEmptyDiskThatDosSees) {
  std::string img = mkfs_image(floppy_sizes[3]);
  write_host(dir("F.TXT"), std::string(5000, 'f'));
  ASSERT_EQ(sh("mmd -i '" + img + "' ::/D && mcopy -i '" + img + "' '" + dir("F.TXT") + "' ::/D/F.TXT"), 0);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  std::vector<uint8_t> fb = empty_fat(3);
  ASSERT_EQ(read_fat(0, 3, fb), 0);
  // Marks a free cluster as bad: the directory and the ten clusters of F.TXT lie well below 100.
  // The mark has to survive erase_disk.
  put_fat_entry(fb, 100, 0xFF7);
  ASSERT_EQ(write_fat(0, 3, fb), 0);
  clear_buffers(0);
  EXPECT_EQ(read_dos("A:\\D\\F.TXT"), std::string(5000, 'f'));  // DOS holds the tree now
  EXPECT_EQ(test_disk(0), 1 | 4 | 3 << 4);
  ASSERT_EQ(erase_disk(0, 3), 0);
  EXPECT_EQ(test_disk(0), 1 | 2 | 3 << 4);
  EXPECT_EQ(read_dos("A:\\D\\F.TXT"), "<error 3>");
  ASSERT_EQ(read_fat(0, 3, fb), 0);
  EXPECT_EQ(get_fat_entry(fb, 100), 0xFF7);
  // One less than the 2847 clusters of the disk, for the bad cluster that was kept.
  EXPECT_EQ(dos::get_free_space(1).free_clusters, max_clust(3) - 2);
}

TEST_F(disk_layer_probe, FormatEndingsOnDisksThatCannotTakeIt) {
  // High density on a double-density disk: track 0 does not read back.
  boot_floppy(pc::drive_kind::floppy_1440, blank("dd.img", pc::floppy::media::d35_dd));
  far_ptr vec = dos::get_vector(0x1E);
  EXPECT_EQ(format_disk(0, 3, false).result, -56);
  EXPECT_EQ(dos::get_vector(0x1E), vec);
  EXPECT_EQ(format_disk(0, 1, false).result, 0);  // the drive's other size
  clear_buffers(0);
  EXPECT_EQ(test_disk(0), 1 | 2 | 1 << 4);
  pc::shutdown();
  // A flaw on cylinder 0 ends the format even with verification off.
  std::string img = blank("flaw.img", pc::floppy::media::d35_hd);
  // Each entry of `bad` is cylinder, head and sector, so this flaw is on the second side of
  // cylinder 0, which is read back even when `verify` is false.
  write_host(img + ".meta", "media = \"3.5HD\"\ncylinders = 0\nsectors = 18\nbad = [[0, 1, 7]]\n");
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_EQ(format_disk(0, 3, false).result, -56);
  pc::shutdown();
  // A write-protected disk: every format attempt gives 03h.
  boot_floppy(pc::drive_kind::floppy_1440, blank("wp.img", pc::floppy::media::d35_hd));
  std::string err;
  ASSERT_TRUE(pc::floppy::set_write_protect(0, true, err)) << err;
  format_result fr = format_disk(0, 3, false);
  EXPECT_EQ(fr.result, -51);
  // All three attempts went to the first track, since the format ends as soon as one track fails
  // for good.
  EXPECT_EQ(fr.track_formats, 3);
  EXPECT_EQ(fr.format_status, 0x03);
}

TEST_F(disk_layer_probe, ReformattedAtAnotherSizeDosSeesTheNewOne) {
  std::string img = mkfs_image(floppy_sizes[3]);
  ASSERT_EQ(sh("echo x | mcopy -i '" + img + "' - ::/X.TXT"), 0);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_EQ(read_dos("A:\\X.TXT"), "x\n");
  clear_buffers(0);
  ASSERT_EQ(format_disk(0, 1, true).result, 0);
  clear_buffers(0);
  EXPECT_EQ(test_disk(0), 1 | 2 | 1 << 4);
  dos::free_space_info fs = dos::get_free_space(1);
  EXPECT_EQ(fs.total_clusters, max_clust(1) - 1);
  EXPECT_EQ(fs.sectors_per_cluster, 2);
  EXPECT_EQ(read_dos("A:\\X.TXT"), "<error 2>");
  ASSERT_EQ(write_dos("A:\\Y.TXT", "y"), 0);
  pc::shutdown();
  EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/Y.TXT"), "y");
}

TEST_F(disk_layer_probe, RootListingInDirectoryOrder) {
  std::string img = mkfs_image(floppy_sizes[3]);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  ASSERT_EQ(write_label_entry(0, 3, "QX01 122092"), 0);
  clear_buffers(0);
  ASSERT_EQ(write_dos("A:\\Z.TXT", "z"), 0);
  ASSERT_EQ(write_dos("A:\\GONE.TXT", "g"), 0);
  ASSERT_EQ(dos::make_dir("A:\\M"), 0);
  ASSERT_EQ(write_dos("A:\\A.TXT", "a"), 0);
  ASSERT_EQ(write_dos("A:\\HID.TXT", "h"), 0);
  ASSERT_EQ(dos::set_attributes("A:\\HID.TXT", dos::attr_hidden), 0);
  ASSERT_EQ(dos::delete_file("A:\\GONE.TXT"), 0);
  std::string seen;
  dos::find_data fd;
  for (uint16_t e = dos::find_first("A:\\*.*", dos::attr_directory, fd); e == 0; e = dos::find_next(fd))
    seen += std::string(fd.name) + ((fd.attrib & dos::attr_directory) ? "/ " : " ");
  // The deleted entry is gone, and the label and the hidden file are missing because the search
  // asks for directories only, besides plain files.
  EXPECT_EQ(seen, "Z.TXT M/ A.TXT ");
}

TEST_F(disk_layer_probe, FullDiskRefusesNewDirectoriesWithAccessDenied) {
  std::string img = mkfs_image(floppy_sizes[0]);
  boot_floppy(pc::drive_kind::floppy_360, img);
  std::vector<uint8_t> fb = empty_fat(0);
  ASSERT_EQ(read_fat(0, 0, fb), 0);
  for (uint16_t c = 2; c <= max_clust(0); ++c) put_fat_entry(fb, c, 0xFF7);
  ASSERT_EQ(write_fat(0, 0, fb), 0);
  clear_buffers(0);
  EXPECT_EQ(dos::get_free_space(1).free_clusters, 0);
  EXPECT_EQ(dos::make_dir("A:\\SUB"), dos::err_access_denied);
  // Starts at 1 so that the 0 below must come from the call.
  uint16_t written = 1;
  EXPECT_EQ(write_dos("A:\\F.TXT", "data", &written), 0);
  EXPECT_EQ(written, 0);  // short, as on a full disk
}

TEST_F(disk_layer_probe, FormatRefusedForWhatTheDriveCannotDo) {
  boot_floppy(pc::drive_kind::floppy_720, blank("new.img", pc::floppy::media::d35_hd));
  far_ptr vec = dos::get_vector(0x1E);
  format_result fr = format_disk(0, 3, false);
  EXPECT_EQ(fr.result, -51);
  EXPECT_EQ(fr.media_status, 0x0C);
  EXPECT_EQ(fr.track_formats, 0);
  EXPECT_EQ(dos::get_vector(0x1E), vec);
}

TEST_F(disk_layer_probe, BadSectorBecomesABadCluster) {
  std::string img = blank("new.img", pc::floppy::media::d35_dd);
  write_host(img + ".meta", "media = \"3.5DD\"\ncylinders = 0\nsectors = 9\nbad = [[10, 1, 5]]\n");
  boot_floppy(pc::drive_kind::floppy_720, img);
  format_result fr = format_disk(0, 1, true);
  ASSERT_EQ(fr.result, 0);
  clear_buffers(0);
  std::vector<uint8_t> fb = empty_fat(1);
  ASSERT_EQ(read_fat(0, 1, fb), 0);
  EXPECT_EQ(get_fat_entry(fb, 91), 0xFF7);  // logical sector 193
  EXPECT_EQ(get_fat_entry(fb, 90), 0);
  dos::free_space_info fs = dos::get_free_space(1);
  // 713 clusters on a 720K disk, less the bad one.
  EXPECT_EQ(fs.free_clusters, max_clust(1) - 2);
}

struct layout_case {
  const char* name;
  const char* dos;
  bool ems;
  bool high;
  // False where empty_drive_buffers has no walk for the version; get_DPB alone must then bring the
  // new root into view.
  bool walk;
};
const layout_case layouts[] = {
    {"dos30", "3.0", false, false, true},     {"dos31", "3.1", false, false, true},
    {"dos33", "3.3", false, false, true},     {"dos400", "4.00", false, false, true},
    {"dos400_ems", "4.00", true, false, true}, {"dos401", "4.01", false, false, true},
    {"dos401_ems", "4.01", true, false, true}, {"dos50", "5.0", false, false, true},
    {"dos50_high", "5.0", false, true, true}, {"dos622", "6.22", false, false, false},
};

class label_probe : public disk_layer_probe, public ::testing::WithParamInterface<layout_case> {
 protected:
  std::string img;
  void SetUp() override {
    disk_layer_probe::SetUp();
    const layout_case& c = GetParam();
    img = mkfs_image(floppy_sizes[3]);
    write_host(dir("ONE.TXT"), "one");
    ASSERT_EQ(sh("mcopy -i '" + img + "' '" + dir("ONE.TXT") + "' ::/ONE.TXT"), 0);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img, c.dos);
    cfg.buffers_in_ems = c.ems;
    cfg.ems_pages = c.ems ? 16 : 0;
    cfg.dos_high = c.high;
    pc::boot(cfg, false);
    install_handler();
  }
  void TearDown() override {
    EXPECT_EQ(critical().calls, 0);
    disk_layer_probe::TearDown();
  }
};

TEST_P(label_probe, DirectRootWriteSeenAfterTheBuffersAreEmptied) {
  const layout_case& c = GetParam();
  EXPECT_EQ(dos_label('A'), "<none>");  // DOS now holds the root sector
  EXPECT_EQ(read_dos("A:\\ONE.TXT"), "one");
  // Label into the first free entry (after ONE.TXT), plus an empty file.
  ASSERT_EQ(write_label_entry(0, 3, "QX07 030301"), 1);
  std::vector<uint8_t> rootdir(224 * 32);
  ASSERT_EQ(dos::absolute_read(0, 19, 14, rootdir.data()), 0);
  // Entry 2 starts as a copy of ONE.TXT to get valid attributes and times. Then its name is
  // replaced, and the cluster at offset 26 and the size at 28 are zeroed, so the two files share
  // no cluster.
  std::memcpy(&rootdir[64], &rootdir[0], 32);
  std::memcpy(&rootdir[64], "TWO     TXT", 11);
  std::memset(&rootdir[64 + 26], 0, 6);  // no cluster, size 0
  ASSERT_EQ(dos::absolute_write(0, 19, 14, rootdir.data()), 0);
  EXPECT_EQ(dos_label('A'), "<none>");  // stale until emptied
  EXPECT_EQ(read_dos("A:\\TWO.TXT"), "<error 2>");
  bool a20 = mem::a20_enabled();
  walk_count wc = empty_drive_buffers(0);
  EXPECT_EQ(mem::a20_enabled(), a20);
  if (c.walk) {
    EXPECT_GT(wc.walked, 0);
    EXPECT_GE(wc.marked, 1);
    EXPECT_EQ(wc.untyped, 0);
    EXPECT_EQ(dos_label('A'), "QX07 030301");
    EXPECT_EQ(read_dos("A:\\TWO.TXT"), "");
  } else {
    // In 6.22 the new entries can't be seen yet, so they are looked for only after get_DPB below.
    EXPECT_EQ(wc.walked, 0);
  }
  get_DPB(0);
  EXPECT_EQ(dos_label('A'), "QX07 030301");
  EXPECT_EQ(read_dos("A:\\TWO.TXT"), "");
  // A second label goes into the same entry even with a free one before it.
  ASSERT_EQ(dos::delete_file("A:\\ONE.TXT"), 0);
  ASSERT_EQ(write_label_entry(0, 3, "QX08 030301"), 1);
  clear_buffers(0);
  EXPECT_EQ(dos_label('A'), "QX08 030301");
  EXPECT_EQ(mem::a20_enabled(), a20);
}

TEST_F(disk_layer_probe, HmaWalkKeepsTheA20State) {
  std::string img = mkfs_image(floppy_sizes[3]);
  ASSERT_EQ(sh("echo one | mcopy -i '" + img + "' - ::/ONE.TXT"), 0);
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img, "5.0");
  cfg.dos_high = true;
  pc::boot(cfg, false);
  uint8_t bl;
  far_ptr x = pc::xms::entry_point();
  ASSERT_FALSE(is_null(x));
  // Starting with the gate closed, the walk has to open and close it again; starting with it open,
  // it must not close it.
  for (bool on : {false, true}) {
    pc::xms::call(x, uint8_t(on ? 0x03 : 0x04), bl);
    ASSERT_EQ(mem::a20_enabled(), on);
    EXPECT_EQ(read_dos("A:\\ONE.TXT"), "one\n");
    walk_count wc = clear_buffers(0);
    EXPECT_GE(wc.marked, 1);
    EXPECT_EQ(mem::a20_enabled(), on);
    EXPECT_EQ(read_dos("A:\\ONE.TXT"), "one\n");
  }
}

INSTANTIATE_TEST_SUITE_P(layouts, label_probe, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
