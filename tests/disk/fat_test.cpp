// The layout of the four sizes, FAT-12 entries, the boot sector as written,
// the FAT reads and writes, and erasing a disk.
#include <cstring>

#include "disk/disktest.h"
#include "disk/fat.h"
#include "disk/geometry.h"
#include "disk/label.h"
#include "disk_fixture.h"
#include "pc/bios.h"

namespace {

using namespace disk_test;
using pc_test::read_host;
using pc_test::sh;
using pc_test::sh_out;
using pc_test::write_host;

// Sectors run in the order boot, two FAT copies, root, data. For size 0 that is 1 + 2 * 2 = 5 for
// the root; its 112 entries of 32 bytes fill 7 sectors, so data starts at 12. Clusters are
// numbered from 2, so the highest is (720 - 12) / 2 + 1 = 355. Sizes 2 and 3 have one sector per
// cluster: (2880 - 33) + 1 = 2848.
TEST(geometry, layout_of_each_size) {
  struct {
    int16_t size;
    uint16_t cylinders, sectors, total, root, data, max;
  } cases[] = {
      {0, 40, 9, 720, 5, 12, 355},
      {1, 80, 9, 1440, 7, 14, 714},
      {2, 80, 15, 2400, 15, 29, 2372},
      {3, 80, 18, 2880, 19, 33, 2848},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(cylinders(c.size), c.cylinders);
    EXPECT_EQ(max_cylinder(c.size), c.cylinders - 1);
    EXPECT_EQ(track_sectors(c.size), c.sectors);
    EXPECT_EQ(total_sectors(c.size), c.total);
    EXPECT_EQ(root_sect(c.size), c.root);
    EXPECT_EQ(data_start_sect(c.size), c.data);
    EXPECT_EQ(max_clust(c.size), c.max);
  }
}

// Runs without a booted machine, since these routines work only on the buffer. Entry n starts at
// byte n * 3 / 2, rounded down, so two entries fill three bytes.
TEST(fat12, entries_keep_their_neighbours) {
  uint8_t* fb = empty_fat(0);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb[0], 0xFD);
  EXPECT_EQ(fb[1], 0xFF);
  EXPECT_EQ(fb[2], 0xFF);
  // The FAT of size 0 is two sectors, 1024 bytes; beyond the media byte and its two FFh bytes
  // every cluster must start out free.
  for (int i = 3; i < 1024; ++i) ASSERT_EQ(fb[i], 0) << i;
  // Even and odd entries share a byte: each write leaves the other alone.
  put_fat_entry(fb, 2, 0xABC);
  put_fat_entry(fb, 3, 0x123);
  // Entry 2 puts its low byte BCh at byte 3 and its top digit A in the low half of byte 4. Entry 3
  // puts its lowest digit 3 in the high half of byte 4, giving 3Ah, and 12h in byte 5.
  EXPECT_EQ(fb[3], 0xBC);
  EXPECT_EQ(fb[4], 0x3A);
  EXPECT_EQ(fb[5], 0x12);
  put_fat_entry(fb, 2, 0xFFF7);  // only the low 12 bits
  EXPECT_EQ(get_fat_entry(fb, 2), 0xFF7);
  EXPECT_EQ(get_fat_entry(fb, 3), 0x123);
  put_fat_entry(fb, 3, 0);
  EXPECT_EQ(get_fat_entry(fb, 2), 0xFF7);
  EXPECT_EQ(get_fat_entry(fb, 0), 0xFFD);
  EXPECT_EQ(get_fat_entry(fb, 1), 0xFFF);
  // Entry 355 starts at byte 532, in the second sector of the FAT, and shares that byte with entry
  // 354, which must stay zero.
  put_fat_entry(fb, 355, 0xFFF);  // the last entry of a 360K disk
  EXPECT_EQ(get_fat_entry(fb, 355), 0xFFF);
  EXPECT_EQ(get_fat_entry(fb, 354), 0);
  free_fat(fb);
}

// Gives the tests below a booted machine with A: as the target; the tests above need none.
class fat : public disk_machine {};

// The boot sector byte for byte as written, for each size; mtools reads the
// geometry from it.
TEST_F(fat, boot_sector_as_written) {
  // The first byte lands at 3Fh and the 55 bytes end just before 76h. The code loads SI with
  // 7C76h, which is the message at 76h once the BIOS has loaded the sector at 7C00h, so moving the
  // text means changing the code too.
  const uint8_t code[55] = {0x90, 0xFA, 0xB8, 0x30, 0x00, 0x8E, 0xD0, 0xBC, 0xFC, 0x00, 0xFB, 0x0E, 0x1F, 0xBB,
                            0x01, 0x00, 0xBE, 0x76, 0x7C, 0x90, 0x8A, 0x04, 0x46, 0x3C, 0x00, 0x74, 0x08, 0xB4,
                            0x0E, 0x56, 0xCD, 0x10, 0x5E, 0xEB, 0xF1, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0x06, 0xB4,
                            0x00, 0xCD, 0x16, 0xEB, 0xF4, 0xB4, 0x00, 0xCD, 0x16, 0x33, 0xD2, 0xCD, 0x19};
  // The code prints until it meets a zero byte, so the text needs one after it.
  const std::string message =
      "\r\nThis disk is not bootable.\r\nIt was formatted by QX BACKUP.\r\nPress any key to re-boot.\r\n";
  struct {
    int16_t size;
    pc::drive_kind drive;
    const char* mkfs;
    uint8_t cluster, media;
    uint16_t root, total, fat, spt;
  } cases[] = {
      {0, pc::drive_kind::floppy_360, "360", 2, 0xFD, 112, 720, 2, 9},
      {1, pc::drive_kind::floppy_720, "720", 2, 0xF9, 112, 1440, 3, 9},
      {2, pc::drive_kind::floppy_1200, "1200", 1, 0xF9, 224, 2400, 7, 15},
      {3, pc::drive_kind::floppy_1440, "1440", 1, 0xF0, 224, 2880, 9, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string img = dir("boot.img");
    ASSERT_EQ(sh("rm -f '" + img + "' && mkfs.fat -C '" + img + "' " + c.mkfs + " >/dev/null"), 0);
    boot_a(c.drive, img);
    disk_size = c.size;
    ASSERT_EQ(write_boot(), 0);
    // Counted before the shutdown and before the host tools touch the image, while the log holds
    // this boot's calls.
    EXPECT_EQ(count([](const auto& k) { return k.what == service::get_dpb && k.drive == 1; }), 2);  // get_DPB asks twice
    pc::shutdown();
    std::string b = read_host(img).substr(0, 512);
    // Starting from zeros makes the comparison strict: a byte not set below must be zero on the
    // disk, including the area from 1Ch to 3Eh where an extended BPB would lie.
    std::string want(512, '\0');
    // Words are stored low byte first: 2880 is 0B40h, so 40h goes to 13h and 0Bh to 14h.
    auto w16 = [&](int at, uint16_t v) {
      want[at] = char(v & 0xFF);
      want[at + 1] = char(v >> 8);
    };
    // A short jump counts from the byte after it: 2 + 3Eh = 40h, one past the NOP that opens the
    // code.
    want[0] = char(0xEB), want[1] = 0x3E, want[2] = char(0x90);
    w16(0x0B, 512);
    want[0x0D] = char(c.cluster);
    w16(0x0E, 1);
    want[0x10] = 2;
    w16(0x11, c.root);
    w16(0x13, c.total);
    want[0x15] = char(c.media);
    w16(0x16, c.fat);
    w16(0x18, c.spt);
    w16(0x1A, 2);
    // The length is passed because the code contains zero bytes, which would end a C string early.
    want.replace(0x3F, 55, reinterpret_cast<const char*>(code), 55);
    want.replace(0x76, message.size(), message);
    want.replace(0x1FB, 5, "QXB\x55\xAA");
    EXPECT_EQ(b, want);
    // The message is 89 bytes long, so 76h + 89 = CFh is its terminator. This guards the expected
    // sector itself: a longer text must still leave a zero there.
    EXPECT_EQ(want[0xCF], 0);
    std::string info = sh_out("minfo -i '" + img + "' ::");
    EXPECT_NE(info.find("sectors per track: " + std::to_string(c.spt)), std::string::npos) << info;
  }
}

// The FAT read covers the whole first copy of the size; a first byte that is
// not a media byte of ours gives -61 after one sector.
TEST_F(fat, read_fat_takes_the_whole_first_copy) {
  std::string img = mkfs_image(pc_test::floppy_sizes[2]);
  boot_a(pc::drive_kind::floppy_1200, img);
  uint8_t* fb = empty_fat(2);
  ASSERT_EQ(read_fat(fb, 2), 0);
  EXPECT_EQ(count([](const auto& k) { return k.what == service::int25 && k.sector == 1 && k.count == 7; }), 1);
  EXPECT_EQ(fb[0], 0xF9);
  pc::call_log::clear();
  uint8_t bad[512] = {0x12};
  // Only the first copy is spoilt. The single read counted below shows that the second, still
  // good, copy is not tried instead.
  ASSERT_EQ(pc::dos::absolute_write(0, 1, 1, bad), 0);
  EXPECT_EQ(read_fat(fb, 2), res_bad_media);
  EXPECT_EQ(count([](const auto& k) { return k.what == service::int25; }), 1);
  free_fat(fb);
}

// write_fat writes both copies.
TEST_F(fat, write_fat_writes_both_copies) {
  std::string img = mkfs_image(pc_test::floppy_sizes[0]);
  boot_a(pc::drive_kind::floppy_360, img);
  uint8_t* fb = empty_fat(0);
  put_fat_entry(fb, 40, 0xFF7);
  ASSERT_EQ(write_fat(fb, 0), 0);
  free_fat(fb);
  pc::shutdown();
  std::string data = read_host(img);
  EXPECT_EQ(data.substr(512, 1024), data.substr(3 * 512, 1024));
  EXPECT_EQ(uint8_t(data[512 + 60]), 0xF7);  // entry 40 at byte 60
  // Entry 40 is even, so it owns only the low half of byte 61; the high half belongs to entry 41
  // and is masked off.
  EXPECT_EQ(uint8_t(data[512 + 61]) & 0x0F, 0x0F);
}

// Erasing keeps the bad-cluster marks, frees everything else, leaves the
// root all zeros and the signature in place, and DOS sees the empty disk.
TEST_F(fat, erase_keeps_bad_clusters_only) {
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  write_host(dir("F.TXT"), std::string(5000, 'f'));
  ASSERT_EQ(sh("mmd -i '" + img + "' ::/D && mcopy -i '" + img + "' '" + dir("F.TXT") + "' ::/D/F.TXT"), 0);
  boot_a(pc::drive_kind::floppy_1440, img);
  disk_size = 3;
  uint8_t* fb = empty_fat(3);
  ASSERT_EQ(read_fat(fb, 3), 0);
  put_fat_entry(fb, 100, 0xFF7);
  // The highest cluster of the size catches an erase that stops one entry short.
  put_fat_entry(fb, 2848, 0xFF7);
  ASSERT_EQ(write_fat(fb, 3), 0);
  clear_buffers();
  EXPECT_EQ(pc_test::read_dos("A:\\D\\F.TXT"), std::string(5000, 'f'));  // DOS holds the tree now
  EXPECT_EQ(test_disk(), disk_formatted | disk_has_files | 3 << 4);
  ASSERT_EQ(erase_disk(), 0);
  // The image came from mkfs.fat and did not count as ours before; the signature written with the
  // new boot sector adds that bit, while the files bit goes.
  EXPECT_EQ(test_disk(), disk_formatted | disk_ours | 3 << 4);
  // Error 3 is path not found: DOS must have dropped the directory it had buffered, not merely the
  // file.
  EXPECT_EQ(pc_test::read_dos("A:\\D\\F.TXT"), "<error 3>");
  ASSERT_EQ(read_fat(fb, 3), 0);
  for (uint16_t c = 2; c <= 2848; ++c) ASSERT_EQ(get_fat_entry(fb, c), c == 100 || c == 2848 ? 0xFF7 : 0) << c;
  free_fat(fb);
  // Clusters 2 to 2848 are 2847 in number; less the two bad ones that leaves 2845, which is 2848 -
  // 3.
  EXPECT_EQ(pc::dos::get_free_space(1).free_clusters, max_clust(3) - 3);
  EXPECT_TRUE(all_keys_used());
  pc::shutdown();
  std::string data = read_host(img);
  EXPECT_EQ(data.substr(19 * 512, 14 * 512), std::string(14 * 512, '\0'));
  EXPECT_EQ(data.substr(0x1FB, 5), "QXB\x55\xAA");
  EXPECT_EQ(fsck_faults(img), "");
}

// The error boxes of the direct writes: on a write-protected disk each
// answers R (again), A (-51) or Esc (27). A BIOS write names the write
// protection; DOS's absolute write names its own step.
TEST_F(fat, write_errors_ask_and_answer) {
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  struct {
    const char* keys;
    int16_t result;
  } answers[] = {{"A", res_abort}, {"<Esc>", 27}, {"RA", res_abort}};
  struct {
    const char* name;
    int16_t (*run)();
    const char* text;
  } steps[] = {
      {"write_boot", write_boot, "Disk is write-protected"},
      {"write_empty_root", write_empty_root, "The root directory cannot be written."},
      {"erase_disk", erase_disk, "Disk is write-protected"},
  };
  for (const auto& st : steps)
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(st.name) + " " + a.keys);
      boot_a(pc::drive_kind::floppy_1440, img, a.keys);
      disk_size = 3;
      std::string err;
      ASSERT_TRUE(pc::floppy::set_write_protect(0, true, err)) << err;
      EXPECT_EQ(st.run(), a.result);
      EXPECT_TRUE(all_keys_used());
      EXPECT_NE(screens().find(st.text), std::string::npos);
      EXPECT_EQ(windows, 0);
      pc::shutdown();
    }
  // erase_fat: the FAT write refused after the read.
  boot_a(pc::drive_kind::floppy_1440, img, "<Esc>");
  disk_size = 3;
  std::string err;
  ASSERT_TRUE(pc::floppy::set_write_protect(0, true, err)) << err;
  uint8_t* fb = empty_fat(3);
  EXPECT_EQ(erase_fat(fb), 27);
  free_fat(fb);
  EXPECT_NE(screens().find("The FAT cannot be written to the disk."), std::string::npos);
}

TEST_F(fat, reset_disk_clears_a_disk_change) {
  sh("mkdir -p '" + dir("mag") + "'");
  mkfs_image(pc_test::floppy_sizes[3], "mag/1.img");
  mkfs_image(pc_test::floppy_sizes[3], "mag/2.img");
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
  cfg.drives[0].disks = dir("mag");
  boot_machine(cfg);
  std::string err;
  ASSERT_TRUE(pc::floppy::insert_next(0, err)) << err;
  EXPECT_EQ(pc::bios::disk_change_line(0), 0x06);
  // Drops the query just made, so that the log holds only what reset_disk does and the one query
  // after it.
  pc::call_log::clear();
  reset_disk();
  EXPECT_EQ(pc::bios::disk_change_line(0), 0);
  ASSERT_EQ(pc::call_log::calls().size(), 4u);  // reset, cylinder 1, cylinder 0, the change-line query
  const auto& log = pc::call_log::calls();
  EXPECT_EQ(log[0].function, 0x00);
  EXPECT_EQ(log[1].function, 0x02);
  // A drive drops its change line when the head steps with a disk in place, so a controller reset
  // alone is not enough; going to cylinder 1 and back to 0 forces a step wherever the head stood.
  EXPECT_EQ(log[1].cylinder, 1);
  EXPECT_EQ(log[2].function, 0x02);
  EXPECT_EQ(log[2].cylinder, 0);
  EXPECT_EQ(log[2].sector, 1u);
}

}  // namespace
