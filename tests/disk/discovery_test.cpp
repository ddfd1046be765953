// Drive discovery over the emulated DOS tables of every version and the BIOS
// diskette services.
#include <string>

#include "disk/discovery.h"
#include "disk/target.h"
#include "floppy_fixture.h"
#include "pc/bios.h"
#include "pc/mem.h"

namespace {

using namespace pc_test;

std::string text_at(pc::far_ptr p) {
  char buf[68] = {};
  pc::mem::read(p, buf, 67);
  return buf;
}

class discovery : public floppy_test {
 protected:
  void SetUp() override {
    floppy_test::SetUp();
    reset_discovery();
  }
  pc::drive_config floppy(char letter, pc::drive_kind kind, const std::string& image) {
    pc::drive_config d;
    d.letter = letter;
    d.kind = kind;
    d.image = image;
    return d;
  }
  DRIVE_DATA ask(uint16_t drive) {
    DRIVE_DATA dd{};
    dd.drive_num = drive;
    dd.drive_type = 9;  // whatever the caller left there must not survive
    get_drive_data(&dd);
    return dd;
  }
};

TEST_F(discovery, drives_classified_in_every_dos_version) {
  sh("mkdir -p '" + root + "/c/WORK/SUB' '" + root + "/net'");
  std::string img = mkfs_image(floppy_sizes[3]);
  for (const char* ver : {"3.0", "3.1", "3.3", "4.00", "4.01", "5.0", "6.22"}) {
    SCOPED_TRACE(ver);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img, ver);
    cfg.drives[1].capacity = 20u << 20;  // a 20M disk: 4 sectors of 512 a cluster
    pc::drive_config e, f, g;
    e.letter = 'E', e.kind = pc::drive_kind::subst, e.target = "C:\\WORK";
    f.letter = 'F', f.kind = pc::drive_kind::network, f.target = "\\\\SERVER\\SHARE";
    g.letter = 'G', g.kind = pc::drive_kind::network, g.target = "\\\\SERVER\\OTHER", g.physical = true;
    g.root = root + "/net";
    cfg.drives.insert(cfg.drives.end(), {e, f, g});
    pc::boot(cfg, false);
    EXPECT_EQ(dos_ver(), uint16_t(ver[0] - '0'));
    EXPECT_EQ(lastfloppy(), 0);
    // One floppy drive: A: is a floppy, B: is nothing. A network drive keeps
    // its bits (5 with the physical bit: it was not asked about its media).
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
      DRIVE_DATA dd = ask(c.drive);
      EXPECT_EQ(dd.drive_num, c.drive);
      EXPECT_EQ(dd.drive_type, c.type);
      if (c.type == 0) {
        EXPECT_EQ(dd.cluster_bytes, 0);
        continue;
      }
      EXPECT_EQ(dd.actual_drive, c.actual);
      EXPECT_EQ(text_at(dd.current_dir).rfind(c.dir, 0), 0u) << text_at(dd.current_dir);
      if (c.type & drive_network) continue;  // sizes carry no meaning there
      EXPECT_EQ(dd.sector_bytes, c.sector);
      EXPECT_EQ(dd.cluster_bytes, c.cluster);
      EXPECT_EQ(dd.root_offset, c.root_offset);
    }
    // The current directory is the CDS text, the root backslash after the
    // path a substituted drive stands for.
    ASSERT_EQ(pc::dos::set_current_dir("E:\\SUB"), 0);
    ASSERT_EQ(pc::dos::set_current_dir("C:\\WORK"), 0);
    EXPECT_EQ(text_at(ask(2).current_dir), "C:\\WORK");
    EXPECT_EQ(text_at(ask(4).current_dir), "C:\\WORK\\SUB");
    EXPECT_EQ(ask(4).root_offset, 7);
    // Beyond the last drive letter (G: here, and far beyond): all zero.
    for (uint16_t beyond : {uint16_t(7), uint16_t(25), uint16_t(300)}) {
      DRIVE_DATA dd = ask(beyond);
      EXPECT_EQ(dd.drive_num, beyond);
      EXPECT_EQ(dd.drive_type | dd.actual_drive | dd.sector_bytes | dd.cluster_bytes | dd.root_offset, 0);
      EXPECT_TRUE(is_null(dd.current_dir));
    }
    pc::shutdown();
  }
}

// A joined letter carries the physical bit and names the drive it is mounted
// on, so it is classified as that drive (a fixed disk).
TEST_F(discovery, joined_drive_classified_as_the_drive_it_lives_on) {
  sh("mkdir -p '" + root + "/j'");
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
  pc::drive_config h;
  h.letter = 'H', h.kind = pc::drive_kind::join, h.root = root + "/j", h.target = "C:\\JOINED";
  cfg.drives.push_back(h);
  pc::boot(cfg, false);
  DRIVE_DATA dd = ask(7);
  EXPECT_EQ(dd.actual_drive, 2);
  EXPECT_EQ(dd.drive_type, drive_fixed);
  EXPECT_EQ(text_at(dd.current_dir), "C:\\JOINED");
}

TEST_F(discovery, floppy_sizes_from_the_bios) {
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
    SCOPED_TRACE(c.old_bios);
    pc::machine_config cfg;
    cfg.source = "test";
    cfg.old_bios = c.old_bios;
    sh("mkdir -p '" + root + "/c'");
    cfg.drives = {floppy('A', c.a, ""), floppy('B', c.b, ""), fixed('C', root + "/c")};
    pc::boot(cfg, false);
    drives = uint16_t(lastfloppy() + 1);
    EXPECT_EQ(drives, 2);
    for (uint16_t d = 0; d < 2; ++d) {  // empty drives are floppies all the same
      DRIVE_DATA dd = ask(d);
      EXPECT_EQ(dd.drive_type, drive_floppy) << d;
      EXPECT_EQ(dd.cluster_bytes, 0) << d;
    }
    get_sizes();
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(disk_sizes[d][k], c.want[d][k]) << d << k;
    // A BIOS that reports four floppy drives: only A: and B: have rows.
    drives = 4;
    get_sizes();
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(disk_sizes[d][k], c.want[d][k]) << d << k;
    pc::shutdown();
  }
}

TEST_F(discovery, one_drive_leaves_the_second_row_empty) {
  pc::boot(config(pc::drive_kind::floppy_720, ""), false);
  drives = uint16_t(lastfloppy() + 1);
  disk_sizes[1][3] = 1;  // left over from an earlier machine
  get_sizes();
  EXPECT_EQ(disk_sizes[0][1], 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(disk_sizes[1][k], 0) << k;
}

// A disk rewritten behind DOS's back (sector by sector) is seen as it now is
// once get_DPB has made DOS rebuild the target drive's parameters.
TEST_F(discovery, get_dpb_makes_dos_see_a_disk_written_directly) {
  std::string first = mkfs_image(floppy_sizes[3], "first.img");
  std::string second = mkfs_image(floppy_sizes[3], "second.img");
  write_host(dir("NEW.TXT"), "written directly");
  ASSERT_EQ(sh("mcopy -i '" + second + "' '" + dir("NEW.TXT") + "' ::NEW.TXT"), 0);
  std::string data = read_host(second);
  ASSERT_EQ(data.size(), 2880u * 512);

  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
  cfg.drives.push_back(floppy('B', pc::drive_kind::floppy_1440, first));
  pc::boot(cfg, false);
  pc::dos::find_data fd;
  EXPECT_EQ(pc::dos::find_first("B:\\*.*", 0x27, fd), pc::dos::err_no_more_files);  // B: read and buffered
  ASSERT_EQ(pc::dos::absolute_write(1, 0, 2880, data.data()), 0);
  target_drive = 2;  // B:
  get_DPB();
  ASSERT_EQ(pc::dos::find_first("B:\\*.*", 0x27, fd), 0);
  EXPECT_STREQ(fd.name, "NEW.TXT");
  EXPECT_EQ(read_dos("B:\\NEW.TXT"), "written directly");
}

}  // namespace
