// The disk test on every kind of disk a user may put in, and the directory
// window.
#include <string>
#include <vector>

#include "disk/disktest.h"
#include "disk/fat.h"
#include "disk/format.h"
#include "disk/geometry.h"
#include "disk/label.h"
#include "disk_fixture.h"
#include "pc/bios.h"
#include "pc/screen.h"

namespace {

using namespace disk_test;
using pc_test::read_host;
using pc_test::sh;
using pc_test::write_host;

class disk_check : public disk_machine {
 protected:
  int boot_reads() {
    return count([](const auto& c) {
      return c.what == service::int13 && c.function == 0x02 && c.cylinder == 0 && c.head == 0 && c.sector == 1;
    });
  }
};

// A magazine of an unformatted disk, a 720K disk made by mkfs.fat, then a
// disk this program formatted at 1.2M with a file on it.
TEST_F(disk_check, disks_formatted_here_and_elsewhere) {
  sh("mkdir -p '" + dir("mag") + "'");
  std::string err;
  ASSERT_TRUE(pc::floppy::create_image(dir("mag/1.img"), pc::floppy::media::d35_hd, -1, err)) << err;
  mkfs_image(pc_test::floppy_sizes[1], "mag/2.img");
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
  cfg.drives[0].disks = dir("mag");
  boot_machine(cfg);
  // Status 04h on the boot sector: 0 at once, without a box.
  EXPECT_EQ(test_disk(), 0);
  EXPECT_EQ(boot_reads(), 1);
  // A new disk: the change line (06h), a reset, and the read again.
  ASSERT_TRUE(pc::floppy::insert_next(0, err)) << err;
  pc::call_log::clear();
  EXPECT_EQ(test_disk(), disk_formatted | 1 << 4);
  // The boot sector read (06h), reset_disk (reset, cylinder 1, cylinder 0),
  // the read again.
  const auto& log = pc::call_log::calls();
  ASSERT_GE(log.size(), 5u);
  struct {
    uint8_t function, cylinder, status;
  } want[] = {{0x02, 0, 0x06}, {0x00, 0, 0}, {0x02, 1, 0}, {0x02, 0, 0}, {0x02, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(log[i].function, want[i].function) << i;
    EXPECT_EQ(log[i].cylinder, want[i].cylinder) << i;
    EXPECT_EQ(log[i].status, want[i].status) << i;
  }
  EXPECT_TRUE(all_keys_used());
  pc::shutdown();

  std::string img = blank("ours.img", pc::floppy::media::d525_hd);
  boot_a(pc::drive_kind::floppy_1200, img);
  disk_size = 2;
  verify_flag = 0;
  ASSERT_EQ(format_disk(), 0);
  clear_buffers();
  EXPECT_EQ(test_disk(), 0x23);
  ASSERT_EQ(pc_test::write_dos("A:\\F.TXT", "f"), 0);
  EXPECT_EQ(test_disk(), 0x27);
}

// The size comes from the media byte and, for F9h, the sectors per track.
TEST_F(disk_check, size_from_media_byte_and_track_length) {
  struct {
    uint8_t media;
    uint16_t spt;
    int16_t result;
  } cases[] = {
      {0xF0, 18, 0x31}, {0xFD, 9, 0x01}, {0xF9, 9, 0x11}, {0xF9, 15, 0x21},
      {0xF9, 18, 0},    {0xF8, 18, 0},   {0xFE, 8, 0},
  };
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  std::string original = read_host(img);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    std::string b = original;
    b[0x15] = char(c.media);
    b[0x18] = char(c.spt);
    b[0x200] = char(c.media == 0xF8 || c.media == 0xFE ? 0xF0 : c.media);  // the FAT's media byte
    write_host(img, b);
    boot_a(pc::drive_kind::floppy_1440, img);
    EXPECT_EQ(test_disk(), c.result);
    pc::shutdown();
  }
}

// Files hidden anywhere count: such a disk is not empty, so it is never
// erased without the question. A label or empty directories are no files.
TEST_F(disk_check, hidden_and_system_files_count_as_files) {
  struct {
    const char* name;
    const char* setup;  // mtools commands on IMG
    bool files;
  } cases[] = {
      {"hidden file in the root", "echo h | mcopy -i IMG - ::/H.TXT && mattrib -i IMG +h ::/H.TXT", true},
      {"system file in a directory",
       "mmd -i IMG ::/D && echo s | mcopy -i IMG - ::/D/S.SYS && mattrib -i IMG +s ::/D/S.SYS", true},
      {"hidden directory holding a file",
       "mmd -i IMG ::/HD && echo x | mcopy -i IMG - ::/HD/X.TXT && mattrib -i IMG +h ::/HD", true},
      {"empty directories and a label", "mmd -i IMG ::/E && mmd -i IMG ::/E/F && mlabel -i IMG ::SOMELABEL", false},
      // A format cut short after its boot sector: the root (sectors 19-32) is
      // still the fill byte F6h, entries that cannot be searched.
      {"root of the format's fill",
       "head -c 7168 /dev/zero | tr '\\0' '\\366' | dd of=IMG bs=512 seek=19 conv=notrunc status=none", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = dir("h.img");
    sh("rm -f '" + img + "'");
    mkfs_image(pc_test::floppy_sizes[3], "h.img");
    std::string cmd = c.setup;
    for (size_t at; (at = cmd.find("IMG")) != std::string::npos;) cmd.replace(at, 3, "'" + img + "'");
    ASSERT_EQ(sh(cmd + " >/dev/null"), 0) << cmd;
    boot_a(pc::drive_kind::floppy_1440, img);
    EXPECT_EQ(test_disk(), disk_formatted | (c.files ? disk_has_files : 0) | 3 << 4);
    pc::shutdown();
  }
}

// An empty drive asks for the disk: A ends with -51; a disk put in and R
// reads it (through the change line).
TEST_F(disk_check, empty_drive_asks_for_the_disk) {
  sh("mkdir -p '" + dir("mag") + "'");
  mkfs_image(pc_test::floppy_sizes[3], "mag/1.img");
  for (const char* keys : {"A", "<insert A: 1.img>R", "R<insert A: 1.img><Esc>"}) {
    SCOPED_TRACE(keys);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
    cfg.drives[0].disks = dir("mag");
    boot_machine(cfg, keys);
    std::string err;
    ASSERT_TRUE(pc::floppy::eject(0, err)) << err;
    EXPECT_EQ(test_disk(), std::string(keys) == "A" ? int16_t(res_abort) : int16_t(disk_formatted | 3 << 4));
    EXPECT_TRUE(all_keys_used());
    EXPECT_NE(screens().find("The drive is not ready or the disk"), std::string::npos);
    EXPECT_EQ(windows, 0);
    pc::shutdown();
  }
}

// A FAT that cannot be read: the box, where R and Esc read again and A ends.
TEST_F(disk_check, unreadable_fat_asks) {
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  write_host(img + ".meta", "media = \"3.5HD\"\ncylinders = 80\nsectors = 18\nbad = [[0, 0, 2]]\n");
  boot_a(pc::drive_kind::floppy_1440, img, "R<Esc>A");
  EXPECT_EQ(test_disk(), res_abort);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  size_t n = 0;
  for (size_t at = 0; (at = s.find("The FAT of this disk cannot be read.", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 3u);
}

class directory_window : public disk_machine {
 protected:
  // The rows of the window's list (8 to 17) at each wait, the last one being
  // the wait for the sentinel after the window closed.
  std::vector<std::string> pages() {
    std::vector<std::string> out;
    std::string s = screens();
    size_t at = 0;
    while ((at = s.find("--- wait", at)) != std::string::npos) {
      at = s.find('\n', at) + 1;
      std::vector<std::string> rows;
      for (int r = 1; r <= 25; ++r) {
        size_t end = s.find('\n', at);
        rows.push_back(s.substr(at, end - at));
        at = end + 1;
      }
      std::string page;
      for (int r = 8; r <= 17; ++r) {
        // Cells as UTF-8: take the text between the frame bars.
        const std::string& row = rows[r - 1];
        size_t left = row.find("\u2551");
        size_t right = row.rfind("\u2551");
        if (left == std::string::npos || right == left) continue;
        std::string cell = row.substr(left + 3, right - left - 3);
        while (!cell.empty() && cell.back() == ' ') cell.pop_back();
        while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
        if (!cell.empty()) page += cell + "|";
      }
      out.push_back(page);
    }
    return out;
  }
  // A disk with `files` files F01..Fnn in directory order, every fifth one a
  // directory, and a hidden file that the window does not list.
  std::string disk_with(int files) {
    sh("rm -f '" + dir("a.img") + "'");
    std::string img = mkfs_image(pc_test::floppy_sizes[3]);
    std::string cmd = "mlabel -i '" + img + "' ::DISKLABEL && echo h | mcopy -i '" + img + "' - ::/HIDDEN && mattrib -i '" +
                      img + "' +h ::/HIDDEN";
    for (int i = 1; i <= files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d", i);
      if (i % 5 == 0)
        cmd += " && mmd -i '" + img + "' ::/" + name;
      else
        cmd += " && echo x | mcopy -i '" + img + "' - ::/" + name + ".TXT";
    }
    EXPECT_EQ(sh(cmd), 0);
    return img;
  }
  static std::string entries(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) {
      char line[32];
      if (i % 5 == 0)
        std::snprintf(line, sizeof line, "F%02d          <DIR>|", i);
      else
        std::snprintf(line, sizeof line, "F%02d.TXT|", i);
      out += line;
    }
    return out;
  }
};

TEST_F(directory_window, pages_of_ten_until_esc) {
  struct {
    int files;
    const char* keys;
    std::vector<std::string> pages;
  } cases[] = {
      {25, "MxM<Esc>", {entries(1, 10), entries(11, 20), entries(11, 20), entries(21, 25), ""}},
      {25, "M<Esc>", {entries(1, 10), entries(11, 20), ""}},
      {25, "<Esc>", {entries(1, 10), ""}},
      {10, "M<Esc>", {entries(1, 10), "", ""}},
      {3, "M<Esc>", {entries(1, 3), entries(1, 3), ""}},  // M on the last page is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys + std::string(" ") + std::to_string(c.files));
    boot_a(pc::drive_kind::floppy_1440, disk_with(c.files), c.keys);
    std::vector<uint16_t> before;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) before.push_back(pc::screen::char_at(col, r) | pc::screen::attr_at(col, r) << 8);
    EXPECT_EQ(show_dir(), 27);
    EXPECT_EQ(windows, 0);
    std::vector<uint16_t> after;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) after.push_back(pc::screen::char_at(col, r) | pc::screen::attr_at(col, r) << 8);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(all_keys_used());
    EXPECT_EQ(pages(), c.pages);
    pc::shutdown();
  }
}

TEST_F(directory_window, frame_titles_and_colours) {
  boot_a(pc::drive_kind::floppy_1440, disk_with(1), "<Esc>");
  EXPECT_EQ(show_dir(), 27);
  std::string s = screens();
  EXPECT_NE(s.find("\u2560\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
                   "\u2550\u2550\u2550\u2550\u2550\u2563"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("Files on the disk"), std::string::npos) << s;
  EXPECT_NE(s.find("in drive A:"), std::string::npos) << s;
  EXPECT_NE(s.find("M   - More"), std::string::npos) << s;
  EXPECT_NE(s.find("Esc - Close"), std::string::npos) << s;
}

}  // namespace
