// Volume labels written into the root, and DOS's buffers of the target drive
// emptied in every DOS version's layout.
#include <cstring>

#include "disk/disktest.h"
#include "disk/fat.h"
#include "disk/format.h"
#include "disk/geometry.h"
#include "disk/label.h"
#include "disk_fixture.h"
#include "pc/ems.h"
#include "pc/mem.h"

namespace {

using namespace disk_test;
using pc_test::read_dos;
using pc_test::read_host;
using pc_test::sh;
using pc_test::write_host;

class label : public disk_machine {
 protected:
  run_date date{};  // the label stamp's date and time, as label_disk leaves them
  run_time ttime{};
  std::string root_entry(const std::string& img, int n) { return read_host(img).substr(19 * 512 + n * 32, 32); }
};

TEST_F(label, text_from_disk_number_and_date) {
  struct {
    uint8_t disk;
    run_date when;
    const char* text;
  } cases[] = {
      {1, {1992, 12, 20}, "QX01 122092"},
      {7, {2001, 3, 3}, "QX07 030301"},
      {255, {1999, 1, 31}, "QX255 01319"},  // the first 11 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string img = dir("l.img");
    sh("rm -f '" + img + "'");
    mkfs_image(pc_test::floppy_sizes[3], "l.img");
    boot_a(pc::drive_kind::floppy_1440, img);
    disk_size = 3;
    ASSERT_EQ(erase_disk(), 0);  // this program's boot sector, as every disk of a set has
    date = c.when;
    ASSERT_EQ(label_disk(c.disk, date, ttime), 0);
    EXPECT_EQ(dos_label(), c.text);
    // The clock's date and time, refreshed into date and ttime, stamp the entry.
    EXPECT_EQ(date.year, 1992);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(ttime.hour, 3);
    EXPECT_EQ(ttime.minute, 12);
    pc::shutdown();
    std::string e = root_entry(img, 0);  // a fresh disk: entry 0
    EXPECT_EQ(e.substr(0, 11), std::string(c.text).substr(0, 11));
    EXPECT_EQ(e[11], 0x08);
    EXPECT_EQ(e.substr(12, 10), std::string(10, '\0'));
    uint16_t time = uint16_t(uint8_t(e[22]) | uint8_t(e[23]) << 8);
    uint16_t day = uint16_t(uint8_t(e[24]) | uint8_t(e[25]) << 8);
    EXPECT_EQ(time, 3 << 11 | 12 << 5 | 45 / 2);
    EXPECT_EQ(day, (1992 - 1980) << 9 | 12 << 5 | 20);  // year 12
    EXPECT_EQ(e.substr(26, 6), std::string(6, '\0'));
    EXPECT_EQ(fsck_faults(img), "");
  }
}

// A disk with a label keeps it in its entry, even with a free entry before it.
TEST_F(label, existing_label_entry_is_reused) {
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  ASSERT_EQ(sh("echo a | mcopy -i '" + img + "' - ::/A.TXT && mlabel -i '" + img +
               "' ::OLD && echo b | mcopy -i '" + img + "' - ::/B.TXT && mdel -i '" + img + "' ::/A.TXT"),
            0);
  EXPECT_EQ(uint8_t(root_entry(img, 0)[0]), 0xE5);
  EXPECT_EQ(root_entry(img, 1).substr(0, 3), "OLD");
  boot_a(pc::drive_kind::floppy_1440, img);
  disk_size = 3;
  date = {1992, 12, 20};
  ASSERT_EQ(label_disk(2, date, ttime), 0);
  EXPECT_EQ(dos_label(), "QX02 122092");
  EXPECT_EQ(read_dos("A:\\B.TXT"), "b\n");
  pc::shutdown();
  EXPECT_EQ(uint8_t(root_entry(img, 0)[0]), 0xE5);
  EXPECT_EQ(root_entry(img, 1).substr(0, 11), "QX02 122092");
}

// A full root without a label: nothing is written, and that is success.
TEST_F(label, full_root_without_label_writes_nothing) {
  std::string img = mkfs_image(pc_test::floppy_sizes[0]);  // 112 entries
  std::string cmd = "true";
  for (int i = 0; i < 112; ++i) cmd += " && echo x | mcopy -i '" + img + "' - ::/F" + std::to_string(i);
  ASSERT_EQ(sh(cmd), 0);
  std::string before = read_host(img);
  boot_a(pc::drive_kind::floppy_360, img);
  disk_size = 0;
  ASSERT_EQ(label_disk(1, date, ttime), 0);
  EXPECT_EQ(count([](const auto& c) { return c.what == service::int26; }), 0);
  EXPECT_EQ(dos_label(), "<none>");
  pc::shutdown();
  EXPECT_EQ(read_host(img), before);
}

// Root directory errors: reading an unreadable root asks (A, Esc); writing to
// a protected disk asks and leaves the disk as it was.
TEST_F(label, root_errors_ask) {
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  std::string before = read_host(img);
  for (const char* keys : {"A", "<Esc>", "RA"}) {
    SCOPED_TRACE(keys);
    boot_a(pc::drive_kind::floppy_1440, img, keys);
    disk_size = 3;
    std::string err;
    ASSERT_TRUE(pc::floppy::set_write_protect(0, true, err)) << err;
    EXPECT_EQ(label_disk(1, date, ttime), std::string(keys) == "<Esc>" ? 27 : int(res_abort));
    EXPECT_TRUE(all_keys_used());
    EXPECT_NE(screens().find("The root directory cannot be written."), std::string::npos);
    pc::shutdown();
    EXPECT_EQ(read_host(img), before);
  }
  write_host(img + ".meta", "media = \"3.5HD\"\ncylinders = 80\nsectors = 18\nbad = [[0, 1, 2]]\n");  // sector 20
  boot_a(pc::drive_kind::floppy_1440, img, "<Esc>");
  disk_size = 3;
  EXPECT_EQ(label_disk(1, date, ttime), 27);
  EXPECT_NE(screens().find("The root directory cannot be read."), std::string::npos);
}

struct layout_case {
  const char* name;
  const char* dos;
  bool ems;
  bool high;
};
const layout_case layout_cases[] = {
    {"dos30", "3.0", false, false},    {"dos31", "3.1", false, false},     {"dos33", "3.3", false, false},
    {"dos400", "4.00", false, false},  {"dos400_ems", "4.00", true, false}, {"dos401", "4.01", false, false},
    {"dos401_ems", "4.01", true, false}, {"dos50", "5.0", false, false},  {"dos50_high", "5.0", false, true},
    {"dos622", "6.22", false, false},  {"dos622_high", "6.22", false, true},
};

class buffers : public disk_machine, public ::testing::WithParamInterface<layout_case> {
 protected:
  std::string img;
  void SetUp() override {
    disk_machine::SetUp();
    const layout_case& c = GetParam();
    img = mkfs_image(pc_test::floppy_sizes[3]);
    write_host(dir("HELLO.TXT"), "old contents");
    ASSERT_EQ(sh("mcopy -i '" + img + "' '" + dir("HELLO.TXT") + "' ::/HELLO.TXT"), 0);
    std::string other = mkfs_image(pc_test::floppy_sizes[1], "b.img");
    ASSERT_EQ(sh("echo other | mcopy -i '" + other + "' - ::/OTHER.TXT"), 0);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img, c.dos);
    pc::drive_config b;
    b.letter = 'B', b.kind = pc::drive_kind::floppy_720, b.image = other;
    cfg.drives.push_back(b);
    cfg.buffers_in_ems = c.ems;
    cfg.ems_pages = c.ems ? 16 : 0;
    cfg.dos_high = c.high;
    boot_machine(cfg);
    disk_size = 3;
  }
  // HELLO.TXT is the first file: cluster 2, logical sector 33.
  void write_sector_33(const std::string& text) {
    std::string sector(512, '\0');
    sector.replace(0, text.size(), text);
    ASSERT_EQ(pc::dos::absolute_write(0, 33, 1, sector.data()), 0);
  }
};

// A dirty buffer of the target drive is dropped, not written over what the
// disk layer wrote directly; the other drive keeps its buffers.
TEST_P(buffers, target_drive_buffers_dropped_others_kept) {
  EXPECT_EQ(read_dos("B:\\OTHER.TXT"), "other\n");
  uint16_t h, done;
  ASSERT_EQ(pc::dos::open_file("A:\\HELLO.TXT", pc::dos::open_read_write, h), 0);
  ASSERT_EQ(pc::dos::write_file(h, "OLD", 3, done), 0);  // a dirty buffer of sector 33
  write_sector_33("new contents");
  pc::call_log::clear();
  clear_buffers();
  EXPECT_EQ(count([](const auto& c) { return c.what == service::get_dpb && c.drive == 1; }), 2);
  // B:'s sectors are still buffered (DOS 4's hash chains are short: the
  // rebuild of A: that ends clear_buffers may take B:'s buffers there).
  pc::call_log::clear();
  EXPECT_EQ(read_dos("B:\\OTHER.TXT"), "other\n");
  if (std::string(GetParam().dos)[0] != '4') {
    EXPECT_EQ(count([](const auto& c) { return c.what == service::buffer_read && c.drive == 1; }), 0);
  }
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "new contents");
  pc::dos::close_file(h);
  pc::shutdown();
  EXPECT_EQ(read_host(img).substr(33 * 512, 12), "new contents");
}

// The A20 line and the EMS mapping are as clear_buffers found them.
TEST_P(buffers, a20_and_ems_mapping_put_back) {
  const layout_case& c = GetParam();
  uint8_t bl;
  pc::far_ptr xms = pc::xms::entry_point();
  uint16_t own = 0;
  uint8_t page = 0;
  if (c.ems) {
    // The program's own page mapped where DOS maps its buffers.
    pc::far_ptr rec = pc::mem::peek_far(pc::dos::list_of_lists() + 0x12);
    bool v401 = pc::mem::peek8(rec + 12) == 1;
    page = uint8_t(pc::mem::peek16(rec + (v401 ? 26 : 15)));
    ASSERT_EQ(pc::ems::allocate(1, own), 0);
    ASSERT_EQ(pc::ems::map(own, page, 0), 0);
  }
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    pc::xms::call(xms, uint8_t(on ? 0x03 : 0x04), bl);
    ASSERT_EQ(pc::mem::a20_enabled(), on);
    EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");
    write_sector_33("new contents");
    pc::call_log::clear();
    clear_buffers();
    EXPECT_EQ(pc::mem::a20_enabled(), on);
    int xms_calls = count([](const auto& k) { return k.what == service::xms; });
    EXPECT_EQ(xms_calls, c.high ? (on ? 1 : 3) : 0);  // query; then enable and disable when it was off
    if (c.ems) {
      uint16_t handle, logical;
      pc::ems::mapping(page, handle, logical);
      EXPECT_EQ(handle, own);
      EXPECT_EQ(logical, 0);
      EXPECT_GT(count([](const auto& k) { return k.what == service::ems_map; }), 0);
    }
    EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "new contents");
    write_sector_33("old contents");
    clear_buffers();
  }
}

INSTANTIATE_TEST_SUITE_P(layouts, buffers, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
