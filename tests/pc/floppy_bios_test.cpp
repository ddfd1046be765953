// BIOS diskette services over disk images: drive parameters and media types by
// drive kind, the change line, status codes, formatting (also at a density the
// media cannot hold), sidecars and the magazine.
#include <unistd.h>

#include <vector>

#include "floppy_fixture.h"
#include "pc/bios.h"
#include "pc/mem.h"

namespace {

using namespace pc_test;
namespace bios = pc::bios;
namespace floppy = pc::floppy;

std::vector<uint8_t> id_table(uint8_t cyl, uint8_t head, uint8_t sectors) {
  std::vector<uint8_t> t;
  for (uint8_t s = 1; s <= sectors; ++s) t.insert(t.end(), {cyl, head, s, 2});
  return t;
}

// Formats every track at `sectors` x `cylinders` as a formatter does.
uint8_t format_all(uint8_t cylinders, uint8_t sectors) {
  for (uint8_t c = 0; c < cylinders; ++c)
    for (uint8_t h = 0; h < 2; ++h) {
      auto ids = id_table(c, h, sectors);
      if (uint8_t st = bios::disk_format_track(0, h, c, sectors, ids.data())) return st;
    }
  return 0;
}

// The equipment word counts the floppy drives: bit 0 any, bits 6-7 the count - 1.
TEST_F(floppy_test, EquipmentWordCountsFloppyDrives) {
  sh("mkdir -p '" + root + "/c'");
  pc::drive_config a, b;
  a.letter = 'A', a.kind = pc::drive_kind::floppy_1440;
  b.letter = 'B', b.kind = pc::drive_kind::floppy_360;
  struct {
    std::vector<pc::drive_config> floppies;
    uint16_t bits;
  } cases[] = {{{}, 0x00}, {{a}, 0x01}, {{a, b}, 0x41}};
  for (const auto& c : cases) {
    pc::machine_config cfg;
    cfg.source = "test";
    cfg.drives = c.floppies;
    cfg.drives.push_back(fixed('C', root + "/c"));
    pc::boot(cfg, false);
    EXPECT_EQ(bios::equipment() & 0xC1, c.bits) << c.floppies.size();
    pc::shutdown();
  }
}

TEST_F(floppy_test, DriveParametersAndMediaTypesFollowTheDriveKind) {
  struct {
    pc::drive_kind kind;
    uint8_t type, max_cyl, max_sec;
    std::vector<std::pair<uint8_t, uint8_t>> formats;  // sectors, highest cylinder accepted
  } kinds[] = {
      {pc::drive_kind::floppy_360, 1, 39, 9, {{9, 39}}},
      {pc::drive_kind::floppy_1200, 2, 79, 15, {{15, 79}, {9, 39}}},
      {pc::drive_kind::floppy_720, 3, 79, 9, {{9, 79}}},
      {pc::drive_kind::floppy_1440, 4, 79, 18, {{18, 79}, {9, 79}}},
  };
  const std::pair<uint8_t, uint8_t> all[] = {{9, 39}, {9, 79}, {15, 79}, {18, 79}, {36, 79}};
  for (auto& k : kinds) {
    std::string img = mkfs_image(floppy_sizes[k.type == 1 ? 0 : k.type == 2 ? 2 : k.type == 3 ? 1 : 3],
                                 "k" + std::to_string(k.type) + ".img");
    boot_floppy(k.kind, img);
    bios::drive_parameters p;
    ASSERT_EQ(bios::disk_get_parameters(0, p), 0);
    EXPECT_EQ(p.drive_type, k.type);
    EXPECT_EQ(p.max_cylinder, k.max_cyl);
    EXPECT_EQ(p.max_sector, k.max_sec);
    EXPECT_EQ(p.max_head, 1);
    EXPECT_EQ(p.drives, 1);
    EXPECT_EQ(pc::mem::peek8(p.table + 4), k.max_sec);  // the table's last sector
    EXPECT_NE(bios::disk_get_parameters(1, p), 0);      // no drive B:
    for (auto [sec, cyl] : all) {
      pc::far_ptr t{};
      bool ok = std::find(k.formats.begin(), k.formats.end(), std::make_pair(sec, cyl)) != k.formats.end();
      EXPECT_EQ(bios::disk_set_media_type(0, sec, cyl, t), ok ? 0 : 0x0C) << int(k.type) << " " << int(sec);
      if (ok) {
        EXPECT_EQ(pc::mem::peek8(t + 4), sec);
      }
    }
    pc::shutdown();
    // An older BIOS fails the parameter call.
    pc::machine_config cfg = config(k.kind, img);
    cfg.old_bios = true;
    pc::boot(cfg, false);
    EXPECT_NE(bios::disk_get_parameters(0, p), 0);
    pc::shutdown();
  }
}

TEST_F(floppy_test, ChangeLineAndStatusCodes) {
  std::string img = mkfs_image(floppy_sizes[3]);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  uint8_t buf[18 * 512];
  EXPECT_EQ(bios::disk_change_line(0), 0);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0);
  EXPECT_EQ(buf[510], 0x55);
  std::string error;
  ASSERT_TRUE(floppy::eject(0, error));
  EXPECT_EQ(bios::disk_change_line(0), 0x06);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0x80);  // the door is open
  EXPECT_EQ(bios::disk_status(0), 0x80);
  ASSERT_TRUE(floppy::insert(0, "a.img", error)) << error;
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0x06);  // the first access reports the change
  EXPECT_EQ(bios::disk_change_line(0), 0);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0);
  uint8_t done = 0;
  EXPECT_EQ(bios::disk_read(0, 0, 0, 17, 3, buf, &done), 0x04);  // past the track's last sector
  EXPECT_EQ(done, 2);
  EXPECT_EQ(bios::disk_read(0, 0, 80, 1, 1, buf), 0x04);        // past the last cylinder
  ASSERT_TRUE(floppy::set_write_protect(0, true, error));
  EXPECT_EQ(bios::disk_write(0, 0, 0, 1, 1, buf), 0x03);
  auto ids = id_table(0, 0, 18);
  EXPECT_EQ(bios::disk_format_track(0, 0, 0, 18, ids.data()), 0x03);
  pc::shutdown();
  // The tab stays with the disk.
  EXPECT_TRUE(host_exists(img + ".meta"));
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_TRUE(floppy::write_protected(0));
}

TEST_F(floppy_test, BadSectorsFromTheSidecarGiveCrcErrors) {
  std::string img = mkfs_image(floppy_sizes[1]);
  write_host(img + ".meta", "media = \"3.5DD\"\nbad = [[10, 1, 5]]\n");
  boot_floppy(pc::drive_kind::floppy_720, img);
  uint8_t buf[512];
  EXPECT_EQ(bios::disk_read(0, 1, 10, 5, 1, buf), 0x10);
  EXPECT_EQ(bios::disk_verify(0, 1, 10, 4, 1), 0);
  EXPECT_EQ(bios::disk_verify(0, 1, 10, 5, 1), 0x10);
  // Logical sector 193 of a 720K disk is that sector: DOS reports a CRC error.
  EXPECT_EQ(pc::dos::absolute_read(0, 193, 1, buf), 0x1004);
  EXPECT_EQ(pc::dos::absolute_read(0, 192, 1, buf), 0);
  // A file over it: DOS reads it with a CRC error through int 24h.
  install_handler();
  std::string big(40000, 'b');
  ASSERT_EQ(write_dos("A:\\BIG1.BIN", big), 0);
  ASSERT_EQ(write_dos("A:\\BIG2.BIN", big), 0);
  ASSERT_EQ(write_dos("A:\\BIG3.BIN", big), 0);
  int crc = 0;
  for (const char* f : {"A:\\BIG1.BIN", "A:\\BIG2.BIN", "A:\\BIG3.BIN"}) crc += read_dos(f) != big;
  EXPECT_EQ(crc, 1);  // read_dos stops at the failing read
  EXPECT_GE(critical().calls, 1);
  EXPECT_EQ(critical().di, 4);  // CRC
  EXPECT_EQ(pc::dos::get_extended_error().code, pc::dos::err_crc);
}

TEST_F(floppy_test, FormattingAtADensityTheMediaCannotHoldLeavesTheTrackUnreadable) {
  std::string img = dir("dd.img");
  std::string error;
  ASSERT_TRUE(floppy::create_image(img, floppy::media::d35_dd, -1, error)) << error;
  boot_floppy(pc::drive_kind::floppy_1440, img);
  uint8_t buf[18 * 512];
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0x04);  // a blank disk is unformatted
  pc::far_ptr t{};
  ASSERT_EQ(bios::disk_set_media_type(0, 18, 79, t), 0);  // the drive can; the media cannot
  auto hd = id_table(0, 0, 18);
  EXPECT_EQ(bios::disk_format_track(0, 0, 0, 18, hd.data()), 0);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 18, buf), 0x02);
  ASSERT_EQ(bios::disk_set_media_type(0, 9, 79, t), 0);
  pc::dos::set_vector(0x1E, t);
  ASSERT_EQ(format_all(80, 9), 0);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 9, buf), 0);
  EXPECT_EQ(buf[0], 0xF6);  // the fill byte of the parameter table
  EXPECT_EQ(bios::disk_read(0, 1, 79, 9, 1, buf), 0);
  // A track formatted with a foreign ID table cannot be read either.
  auto odd = id_table(5, 0, 9);
  odd[2] = 12;
  EXPECT_EQ(bios::disk_format_track(0, 0, 5, 9, odd.data()), 0);
  EXPECT_EQ(bios::disk_read(0, 0, 5, 2, 1, buf), 0x02);
  pc::shutdown();
  EXPECT_EQ(read_host(img).size(), 737280u);  // laid out at 9 sectors a track again
}

// A short image formatted in part: the sectors it lacks beyond the tracks laid
// stay unreadable, in this run and the next.
TEST_F(floppy_test, APartFormatOfAShortImageLeavesWhatItLacksUnreadable) {
  std::string img = mkfs_image(floppy_sizes[2]);  // 1.2M, cut short
  ASSERT_EQ(sh("truncate -s 1000000 '" + img + "'"), 0);
  uint8_t buf[512];
  const uint8_t last_cyl = 79;  // its sectors lie beyond byte 1,000,000
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    boot_floppy(pc::drive_kind::floppy_1200, img);
    if (run == 0) {
      auto ids = id_table(1, 0, 15);
      ASSERT_EQ(bios::disk_format_track(0, 0, 1, 15, ids.data()), 0);
    }
    EXPECT_EQ(bios::disk_read(0, 0, 1, 1, 1, buf), 0);
    EXPECT_EQ(buf[0], 0xF6);
    EXPECT_EQ(bios::disk_read(0, 1, last_cyl, 15, 1, buf), 0x10);
    pc::shutdown();
  }
}

// A disk image cut short below the next smaller standard size (a download
// stopped early) keeps the layout its boot sector names: it goes into its own
// drive, what it holds reads at its own place, and only what it lacks is gone.
TEST_F(floppy_test, AnImageCutBelowASmallerSizeKeepsTheLayoutOfItsBootSector) {
  struct cut_case {
    int size;         // floppy_sizes index
    uint32_t keep;    // bytes left, below the next smaller standard size
  };
  for (cut_case c : {cut_case{1, 300000}, cut_case{2, 700000}, cut_case{3, 1000000}}) {
    const floppy_size& s = floppy_sizes[c.size];
    SCOPED_TRACE(s.name);
    std::string img = mkfs_image(s, std::string("cut") + std::to_string(s.kb) + ".img");
    ASSERT_EQ(sh("head -c " + std::to_string(s.kb * 1024) + " /dev/urandom | dd of='" + img +
                 "' bs=512 seek=40 conv=notrunc status=none"), 0);  // every sector past the system area its own
    std::string whole = read_host(img);
    ASSERT_EQ(::truncate(img.c_str(), off_t(c.keep)), 0);
    boot_floppy(s.drive, img);
    const auto& g = floppy::standard_formats[s.format_index];
    auto chs_read = [&](uint32_t lba, uint8_t* buf) {
      return bios::disk_read(0, uint8_t(lba / g.sectors % 2), uint8_t(lba / (2 * g.sectors)),
                             uint8_t(lba % g.sectors + 1), 1, buf);
    };
    uint8_t buf[512];
    uint32_t last = c.keep / 512 - 1;  // the last sector the file holds whole
    for (uint32_t lba : {0u, 41u, last}) {
      SCOPED_TRACE(lba);
      ASSERT_EQ(chs_read(lba, buf), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 512), whole.substr(size_t(lba) * 512, 512));
    }
    EXPECT_EQ(chs_read(last + 1, buf), 0x10);
    pc::shutdown();
  }
}

TEST_F(floppy_test, FormattedThroughTheBiosTheImageIsAStandardDisk) {
  for (const floppy_size& s : floppy_sizes) {
    SCOPED_TRACE(s.name);
    std::string img = dir(std::string("f") + std::to_string(s.kb) + ".img");
    std::string error;
    ASSERT_TRUE(floppy::create_image(img, floppy::native_media(s.drive), -1, error)) << error;
    boot_floppy(s.drive, img);
    const auto& g = floppy::standard_formats[s.format_index];
    pc::far_ptr t{};
    ASSERT_EQ(bios::disk_set_media_type(0, g.sectors, uint8_t(g.cylinders - 1), t), 0);
    ASSERT_EQ(format_all(g.cylinders, g.sectors), 0);
    auto sys = pc::fat12::empty_volume(s.format_index, 0x1234, "");
    uint8_t done;
    for (size_t i = 0; i < sys.size() / 512; ++i) {
      uint8_t c = uint8_t(i / (2 * g.sectors)), h = uint8_t(i / g.sectors % 2), sec = uint8_t(i % g.sectors + 1);
      ASSERT_EQ(bios::disk_write(0, h, c, sec, 1, &sys[i * 512], &done), 0);
    }
    ASSERT_EQ(write_dos("A:\\HELLO.TXT", "formatted"), 0);
    pc::shutdown();
    EXPECT_EQ(read_host(img).size(), size_t(s.kb) * 1024);
    EXPECT_FALSE(host_exists(img + ".meta") && read_host(img + ".meta").find("tracks") != std::string::npos);
    EXPECT_EQ(sh("fsck.fat -n '" + img + "' >/dev/null"), 0);
    EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/HELLO.TXT"), "formatted");
  }
}

TEST_F(floppy_test, MagazineGivesTheNextDiskThenNewBlankOnes) {
  std::string mag = dir("mag");
  ASSERT_EQ(sh("mkdir '" + mag + "' && mkfs.fat -C '" + mag + "/b.img' 1200 >/dev/null && mkfs.fat -C '" + mag +
               "/a.img' 1200 >/dev/null"),
            0);
  pc::machine_config cfg = config(pc::drive_kind::floppy_1200, "");
  cfg.drives[0].disks = mag;
  pc::boot(cfg, false);
  EXPECT_EQ(floppy::magazine(0), (std::vector<std::string>{"a.img", "b.img"}));
  EXPECT_EQ(floppy::magazine_index(0), 0);
  std::string error;
  ASSERT_TRUE(floppy::insert_next(0, error));
  EXPECT_EQ(floppy::magazine_index(0), 1);
  ASSERT_TRUE(floppy::insert_next(0, error));
  EXPECT_EQ(floppy::magazine(0).size(), 3u);
  EXPECT_EQ(floppy::magazine_index(0), 2);
  EXPECT_NE(read_host(mag + "/" + floppy::magazine(0)[2] + ".meta").find("5.25HD"), std::string::npos);
  uint8_t buf[512];
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0x06);
  EXPECT_EQ(bios::disk_read(0, 0, 0, 1, 1, buf), 0x04);  // new and unformatted
  EXPECT_FALSE(floppy::insert(0, "../a.img", error));
  EXPECT_FALSE(floppy::insert(0, "none.img", error));
  ASSERT_TRUE(floppy::insert(0, "a.img", error));
  // The folder named with a trailing slash is the same magazine.
  cfg.drives[0].disks = mag + "/";
  pc::boot(cfg, false);
  ASSERT_TRUE(floppy::insert_next(0, error));
  EXPECT_EQ(floppy::magazine_index(0), 1);
  // A 3.5" disk does not go into a 5.25" drive.
  ASSERT_TRUE(floppy::create_image(mag + "/z.img", floppy::media::d35_hd, 3, error));
  EXPECT_FALSE(floppy::insert(0, "z.img", error));
  EXPECT_NE(error.find("does not fit"), std::string::npos);
}

}  // namespace
