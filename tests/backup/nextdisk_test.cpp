// Disk sequencing over the emulated PC: the estimate, the disk-count question,
// and nextDiskBU with every kind of disk a user may put in, the answers it
// keeps, and the disks it leaves (checked with mtools and fsck.fat).
#include <cstring>
#include <string>

#include "backup/copy.h"
#include "backup/nextdisk.h"
#include "backup/run_context.h"
#include "backupset/header.h"
#include "console/help.h"
#include "disk/disktest.h"
#include "disk/fat.h"
#include "disk/format.h"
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

constexpr const char* run_est = "20 Dec 03:12:45 1992";

class next_disk : public disk_machine {
 protected:
  // The disk machine with the backup run's variables at their start values too.
  void boot_run(pc::machine_config cfg, const std::string& keys = "") {
    boot_machine(cfg, keys);
    reset_backup_context();
  }
  // A backup run's set-up on the machine: the main screen, the set's stamp,
  // the run's size, the log open.
  void start_run(pc::machine_config cfg, const std::string& keys, int16_t size) {
    boot_run(cfg, keys);
    put_main_screen(buf);
    get_attrs(attr, pos);
    read_run_clock();
    std::snprintf(hdr.est, sizeof hdr.est, "%s", run_est);
    hdr.diskNum = 1;
    hdr.numDisks = 1;
    hdr.filesTotal = 1;
    hdr.bytesTotal = 1;
    disk_size = main_size = size;
    verify_flag = 0;
    logfile = pc::dos::text_open("C:\\FLOPSAVE.MSG", "w");
    ASSERT_NE(logfile, nullptr);
  }
  // One drive A: of `kind` with a magazine of the images named (made by the
  // callers in dir("mag")), the first in the drive.
  void start_with_magazine(pc::drive_kind kind, const std::string& keys, int16_t size) {
    pc::machine_config cfg = config(kind, "");
    cfg.drives[0].disks = dir("mag");
    start_run(cfg, keys, size);
  }
  void TearDown() override {
    stop_machine();
    disk_machine::TearDown();
  }
  // Ends the machine of one case (its log closed first) before the next.
  void stop_machine() {
    if (logfile) pc::dos::text_close(logfile);
    logfile = nullptr;
    stop();
  }
  std::string mag(const std::string& name) { return dir("mag/" + name); }
  void blank_in_mag(const std::string& name, pc::floppy::media m) {
    sh("mkdir -p '" + dir("mag") + "'");
    std::string err;
    ASSERT_TRUE(pc::floppy::create_image(mag(name), m, -1, err)) << err;
  }
  void mkfs_in_mag(const std::string& name, int size_index) {
    sh("mkdir -p '" + dir("mag") + "'");
    mkfs_image(pc_test::floppy_sizes[size_index], "mag/" + name);
  }
  // A disk this program prepared: our boot sector, a label and a set header
  // of `est` with disk number n, and a file F.TXT.
  void our_disk_in_mag(const std::string& name, const char* est, uint8_t n, bool with_header = true) {
    std::string img = mag(name);
    blank_in_mag(name, pc::floppy::media::d35_hd);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img);
    boot_run(cfg);
    disk_size = 3;
    verify_flag = 0;
    ASSERT_EQ(format_disk(), 0);
    clear_buffers();
    if (with_header) {
      struct hdr h {};
      h.diskNum = n;
      h.numDisks = n;
      h.filesTotal = 1;
      h.bytesTotal = 1;
      std::snprintf(h.est, sizeof h.est, "%s", est);
      ASSERT_EQ(writeHeader(space, h, attr), 0);
    }
    ASSERT_EQ(pc_test::write_dos("A:\\F.TXT", "a user's file"), 0);
    stop_machine();
  }
  // A 360K disk of an earlier set (formatted here, header of `est`, disk 1).
  void our_360k_set_disk_in_mag(const std::string& name, const char* est) {
    blank_in_mag(name, pc::floppy::media::d525_dd);
    boot_run(config(pc::drive_kind::floppy_360, mag(name)));
    disk_size = 0;
    verify_flag = 0;
    ASSERT_EQ(format_disk(), 0);
    clear_buffers();
    struct hdr h {};
    h.diskNum = h.numDisks = 1;
    h.filesTotal = 1;
    h.bytesTotal = 1;
    std::snprintf(h.est, sizeof h.est, "%s", est);
    ASSERT_EQ(writeHeader(space, h, attr), 0);
    stop_machine();
  }
  std::string log_text() {
    pc::dos::text_close(logfile);
    logfile = nullptr;
    return read_host(root + "/c/FLOPSAVE.MSG");
  }
  // The header file of the image, as 397 bytes ("" when there is none).
  std::string header_of(const std::string& img) {
    return sh_out("mtype -i '" + img + "' '::/BACKUPKZ.{@}' 2>/dev/null");
  }
  // Checks a disk this program left: our signature, the label, the header
  // for disk n with status 0, and a file system fsck.fat finds sound.
  void expect_prepared(const std::string& img, int n, int16_t size) {
    std::string data = read_host(img);
    ASSERT_EQ(data.size(), size_t(total_sectors(size)) * 512);
    EXPECT_EQ(data.substr(0x1FB, 5), "QXB\x55\xAA");
    char label[16];
    std::snprintf(label, sizeof label, "QX%02d 122092", n);
    EXPECT_NE(sh_out("mdir -i '" + img + "' ::").find(std::string("Volume in drive : is ") + label),
              std::string::npos);
    std::string h = header_of(img);
    ASSERT_EQ(h.size(), 397u);
    EXPECT_EQ(uint8_t(h[0]), n);
    EXPECT_EQ(uint8_t(h[8]), 0);
    EXPECT_EQ(h.substr(89, std::strlen(run_est)), run_est);
    EXPECT_EQ(fsck_faults(img), "");
  }
};

TEST(estimate, disks_for_the_bytes_selected) {
  struct {
    uint32_t bytes;
    int16_t comp, size;
    uint8_t disks;
  } cases[] = {
      {3000000, 1, 3, 2},   {3000000, 0, 3, 3},          {0, 0, 0, 1},
      {358399, 0, 0, 1},    {358400, 0, 0, 2},           {4000000000u, 0, 0, 255},  // held, never wrapped
      {91750400, 0, 0, 255}, {91392000, 0, 0, 255},      {91391999, 0, 0, 255},
      {1209856 * 3, 0, 2, 4},
  };
  for (const auto& c : cases) {
    compression = c.comp;
    disk_size = c.size;
    EXPECT_EQ(disk_estimate(c.bytes), c.disks) << c.bytes << " " << c.comp << " " << c.size;
  }
  compression = 0;
  disk_size = 0;
  EXPECT_EQ(disk_estimate(358400u * 254), 255);
  EXPECT_EQ(disk_estimate(358400u * 254 - 1), 254);
}

// Blank disks: the format question once; answer 2 formats every later blank
// disk without asking. Each disk is labelled, gets its header and a log line.
TEST_F(next_disk, blank_disks_formatted_answer_2_kept) {
  blank_in_mag("1.img", pc::floppy::media::d525_dd);
  blank_in_mag("2.img", pc::floppy::media::d525_dd);
  start_with_magazine(pc::drive_kind::floppy_360, "C2<next A:>C", 0);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(format_all, 1);
  EXPECT_EQ(format_opt, 1);
  EXPECT_EQ(check_count, 10);
  EXPECT_EQ(context_page[0], 0);
  hdr.diskNum = 2;
  hdr.numDisks = 2;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  EXPECT_NE(s.find("Insert backup disk # 1"), std::string::npos);
  EXPECT_NE(s.find("Insert backup disk # 2"), std::string::npos);
  size_t questions = 0;
  for (size_t at = 0; (at = s.find("is not formatted.", at)) != std::string::npos; ++at) ++questions;
  EXPECT_EQ(questions, 1u);
  EXPECT_EQ(log_text(), "Disk 1 of 1 is ready.\r\nDisk 2 of 2 is ready.\r\n");
  stop_machine();
  expect_prepared(mag("1.img"), 1, 0);
  expect_prepared(mag("2.img"), 2, 0);
}

// Answers to the format question: 1 this disk only (the next blank disk is
// asked about again), 3 and Esc another disk, 4 abort.
TEST_F(next_disk, format_question_answers) {
  struct {
    const char* keys;
    int16_t result;
    int formats;  // disks formatted (track 0 formats)
  } cases[] = {
      {"C1", 0, 1},
      {"C3A", res_abort, 0},
      {"C<Esc><Esc>", 27, 0},
      {"C4", res_abort, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    sh("rm -rf '" + dir("mag") + "'");
    blank_in_mag("1.img", pc::floppy::media::d525_dd);
    start_with_magazine(pc::drive_kind::floppy_360, c.keys, 0);
    EXPECT_EQ(nextDiskBU(space, hdr, attr), c.result);
    EXPECT_EQ(count([](const auto& k) { return k.what == service::int13 && k.function == 0x05 && k.cylinder == 0 && k.head == 0; }), c.formats);
    EXPECT_EQ(format_all, 0);
    EXPECT_EQ(check_count, 10);
    EXPECT_TRUE(all_keys_used());
    EXPECT_EQ(windows, 0);
    stop_machine();
  }
}

// A script's format and erase settings answer the questions without a box.
TEST_F(next_disk, script_answers_the_questions) {
  blank_in_mag("1.img", pc::floppy::media::d525_dd);
  mkfs_in_mag("2.img", 0);
  ASSERT_EQ(sh("echo f | mcopy -i '" + mag("2.img") + "' - ::/F.TXT"), 0);
  our_360k_set_disk_in_mag("3.img", "01 Jan 00:00:00 1990");
  start_with_magazine(pc::drive_kind::floppy_360, "C<next A:>C<next A:>C", 0);
  use_script = script_loaded = 1;
  format_opt = 1;
  erase_opt = 1;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(format_all, 1);
  // The next disk holds a user's files and then an earlier set: erased unasked.
  hdr.diskNum = 2;
  hdr.numDisks = 2;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(stop_msg, 1);
  hdr.diskNum = 3;
  hdr.numDisks = 3;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(erase_prev, 1);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  EXPECT_EQ(s.find("is not formatted."), std::string::npos);
  EXPECT_EQ(s.find("holds files."), std::string::npos);
  EXPECT_EQ(s.find("This disk holds a backup set made"), std::string::npos);
  stop_machine();
  expect_prepared(mag("2.img"), 2, 0);
  expect_prepared(mag("3.img"), 3, 0);
}

// An empty disk formatted elsewhere is erased (our boot sector) without a
// question; an empty disk of ours is only labelled.
TEST_F(next_disk, empty_disk_formatted_elsewhere_is_erased_unasked) {
  mkfs_in_mag("1.img", 3);
  start_with_magazine(pc::drive_kind::floppy_1440, "C", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_TRUE(all_keys_used());
  stop_machine();
  expect_prepared(mag("1.img"), 1, 3);
  EXPECT_EQ(sh_out("mdir -b -i '" + mag("1.img") + "' ::"), "::/BACKUPKZ.{@}\n");
}

TEST_F(next_disk, empty_disk_of_ours_is_only_labelled) {
  blank_in_mag("1.img", pc::floppy::media::d35_hd);
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, mag("1.img"));
  boot_run(cfg);
  disk_size = 3;
  verify_flag = 0;
  ASSERT_EQ(format_disk(), 0);
  stop_machine();
  start_with_magazine(pc::drive_kind::floppy_1440, "C", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(count([](const auto& k) { return k.what == service::int13 && k.function == 0x03 && k.cylinder == 0 && k.sector == 1; }), 0);  // no new boot sector
  EXPECT_TRUE(all_keys_used());
  stop_machine();
  expect_prepared(mag("1.img"), 1, 3);
}

// A disk holding a user's files: the erase question. 1 lists them (and asks
// again), 2 erases this disk, 3 every later one too, 4 and Esc ask for
// another disk, 5 aborts. Hidden files count.
TEST_F(next_disk, disk_with_files_asks_before_erasing) {
  struct {
    const char* keys;
    int16_t result;
    bool erased;
    int16_t stop;
  } cases[] = {
      {"C1<Esc>2", 0, true, 0}, {"C3", 0, true, 1}, {"C4A", res_abort, false, 0},
      {"C<Esc><Esc>", 27, false, 0}, {"C5", res_abort, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    sh("rm -rf '" + dir("mag") + "'");
    mkfs_in_mag("1.img", 3);
    ASSERT_EQ(sh("echo h | mcopy -i '" + mag("1.img") + "' - ::/SECRET.TXT && mattrib -i '" + mag("1.img") +
                 "' +h ::/SECRET.TXT"),
              0);
    start_with_magazine(pc::drive_kind::floppy_1440, c.keys, 3);
    EXPECT_EQ(nextDiskBU(space, hdr, attr), c.result);
    EXPECT_EQ(stop_msg, c.stop);
    EXPECT_EQ(erase_opt, c.stop);
    EXPECT_TRUE(all_keys_used());
    std::string s = screens();
    EXPECT_NE(s.find("The disk in drive A: holds files."), std::string::npos);
    stop_machine();
    bool still_there = sh_out("mdir -a -b -i '" + mag("1.img") + "' ::").find("SECRET.TXT") != std::string::npos;
    EXPECT_EQ(still_there, !c.erased);
    if (c.erased) expect_prepared(mag("1.img"), 1, 3);
  }
}

// Answer 3 holds for the run: the next disk with files is erased unasked.
TEST_F(next_disk, erase_every_disk_answer_kept) {
  mkfs_in_mag("1.img", 1);
  mkfs_in_mag("2.img", 1);
  for (const char* img : {"1.img", "2.img"}) ASSERT_EQ(sh("echo f | mcopy -i '" + mag(img) + "' - ::/F.TXT"), 0);
  start_with_magazine(pc::drive_kind::floppy_720, "C3<next A:>C", 1);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  hdr.diskNum = 2;
  hdr.numDisks = 2;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  size_t asked = 0;
  for (size_t at = 0; (at = s.find("holds files.", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 1u);
  stop_machine();
  expect_prepared(mag("1.img"), 1, 1);
  expect_prepared(mag("2.img"), 2, 1);
}

// A disk of ours holding files but no set header holds a user's files: the
// erase question, not a silent erase.
TEST_F(next_disk, our_disk_without_header_is_asked_about) {
  our_disk_in_mag("1.img", run_est, 1, false);
  start_with_magazine(pc::drive_kind::floppy_1440, "C5", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), res_abort);
  EXPECT_TRUE(all_keys_used());
  EXPECT_NE(screens().find("holds files."), std::string::npos);
  stop_machine();
  EXPECT_NE(sh_out("mdir -b -i '" + mag("1.img") + "' ::").find("F.TXT"), std::string::npos);
}

// Disk 1 of the running set put in when disk 2 is asked for: both numbers and
// both set dates; C asks for disk 2 again, which the next disk is.
TEST_F(next_disk, disk_of_the_running_set_refused) {
  our_disk_in_mag("1.img", run_est, 1);
  blank_in_mag("2.img", pc::floppy::media::d35_hd);
  start_with_magazine(pc::drive_kind::floppy_1440, "CC<next A:>C2", 3);
  hdr.diskNum = 2;
  hdr.numDisks = 2;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  EXPECT_NE(s.find("Insert backup disk # 2"), std::string::npos) << s;
  EXPECT_NE(s.find("The disk in the drive is disk # 1"), std::string::npos) << s;
  EXPECT_NE(s.find(std::string("of the set made ") + run_est), std::string::npos) << s;
  stop_machine();
  EXPECT_NE(sh_out("mdir -b -i '" + mag("1.img") + "' ::").find("F.TXT"), std::string::npos);  // untouched
  expect_prepared(mag("2.img"), 2, 3);
}

// A disk of an earlier set: the question, with the set's date; 2 erases it and
// every later one. A header that is not valid makes it a disk with files.
TEST_F(next_disk, disk_of_an_earlier_set) {
  our_disk_in_mag("1.img", "01 Jan 00:00:00 1990", 1);
  our_disk_in_mag("2.img", "02 Jan 00:00:00 1990", 1);
  start_with_magazine(pc::drive_kind::floppy_1440, "C2<next A:>C", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(erase_prev, 1);
  hdr.diskNum = 2;
  hdr.numDisks = 2;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);  // erased without asking
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  EXPECT_NE(s.find("This disk holds a backup set made"), std::string::npos) << s;
  EXPECT_NE(s.find("01 Jan 00:00:00 1990"), std::string::npos) << s;
  EXPECT_EQ(s.find("02 Jan 00:00:00 1990"), std::string::npos) << s;
  stop_machine();
  expect_prepared(mag("1.img"), 1, 3);
  expect_prepared(mag("2.img"), 2, 3);
}

// Answers to the earlier-set question: 1 erases this disk only (the answer is
// not kept), 3 and Esc ask for another disk, 4 aborts and leaves the set.
TEST_F(next_disk, earlier_set_question_answers) {
  struct {
    const char* keys;
    int16_t result;
    bool erased;
  } cases[] = {
      {"C1", 0, true}, {"C3A", res_abort, false}, {"C<Esc><Esc>", 27, false}, {"C4", res_abort, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    sh("rm -rf '" + dir("mag") + "'");
    our_disk_in_mag("1.img", "01 Jan 00:00:00 1990", 1);
    start_with_magazine(pc::drive_kind::floppy_1440, c.keys, 3);
    EXPECT_EQ(nextDiskBU(space, hdr, attr), c.result);
    EXPECT_EQ(erase_prev, 0);
    EXPECT_EQ(erase_opt, 0);
    EXPECT_TRUE(all_keys_used());
    EXPECT_NE(screens().find("This disk holds a backup set made"), std::string::npos);
    stop_machine();
    bool kept = sh_out("mdir -b -i '" + mag("1.img") + "' ::").find("F.TXT") != std::string::npos;
    EXPECT_EQ(kept, !c.erased);
    if (c.erased) expect_prepared(mag("1.img"), 1, 3);
  }
}

TEST_F(next_disk, invalid_header_counts_as_foreign_files) {
  our_disk_in_mag("1.img", "", 1);  // an empty est: not valid
  start_with_magazine(pc::drive_kind::floppy_1440, "C5", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), res_abort);
  EXPECT_TRUE(all_keys_used());
  EXPECT_NE(screens().find("holds files."), std::string::npos);
}

// A 720K disk in a 1.44M drive while 1.44M is in use: U uses it at 720K for
// this disk; the next disk is expected at 1.44M again. R and Esc ask again.
TEST_F(next_disk, wrong_size_used_with_u) {
  mkfs_in_mag("1.img", 1);
  mkfs_in_mag("2.img", 1);
  start_with_magazine(pc::drive_kind::floppy_1440, "CRCU<next A:>CA", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 0);
  EXPECT_EQ(disk_size, 1);
  EXPECT_EQ(main_size, 3);
  hdr.diskNum = 2;
  EXPECT_EQ(nextDiskBU(space, hdr, attr), res_abort);
  EXPECT_EQ(disk_size, 3);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  size_t boxes = 0;
  for (size_t at = 0; (at = s.find("at another size than 1.44M.", at)) != std::string::npos; ++at) ++boxes;
  EXPECT_GE(boxes, 3u);  // twice for disk 1, once for disk 2
  stop_machine();
  expect_prepared(mag("1.img"), 1, 1);
}

// A format that fails at the size in use offers another size the drive takes
// (T), never one the disk already failed at.
TEST_F(next_disk, failed_format_offers_another_size) {
  struct {
    const char* name;
    pc::drive_kind drive;
    pc::floppy::media media;
    const char* meta;
    int16_t size;
    const char* keys;
    int16_t result;
    int16_t used_size;
    const char* offered;  // the T line of the first box, "" = none
    bool offered_twice;
  } cases[] = {
      // A DD disk in a 1.44M drive: 1.44M fails, 720K works.
      {"dd disk at 1.44M", pc::drive_kind::floppy_1440, pc::floppy::media::d35_dd, "", 3, "C1T", 0, 1,
       "T - Try formatting it as 720K", false},
      // The media type a 720K drive cannot take (a script's size): -56, then 720K.
      {"1.44M in a 720K drive", pc::drive_kind::floppy_720, pc::floppy::media::d35_dd, "", 3, "C1T", 0, 1,
       "T - Try formatting it as 720K", false},
      // Cylinder 0 flawed: 360K fails, 1.2M fails, and 360K is not offered again.
      {"flawed disk in a 1.2M drive", pc::drive_kind::floppy_1200, pc::floppy::media::d525_hd,
       "media = \"5.25HD\"\ncylinders = 0\nsectors = 15\nbad = [[0, 1, 1]]\n", 0, "C1TA", res_abort, 2,
       "T - Try formatting it as 1.2M", false},
      // A drive that takes one size: Retry only; R asks for another disk.
      {"flawed disk in a 360K drive", pc::drive_kind::floppy_360, pc::floppy::media::d525_dd,
       "media = \"5.25DD\"\ncylinders = 0\nsectors = 9\nbad = [[0, 0, 1]]\n", 0, "C1RA", res_abort, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sh("rm -rf '" + dir("mag") + "'");
    blank_in_mag("1.img", c.media);
    if (*c.meta) write_host(mag("1.img") + ".meta", c.meta);
    start_with_magazine(c.drive, c.keys, c.size);
    EXPECT_EQ(nextDiskBU(space, hdr, attr), c.result);
    EXPECT_EQ(disk_size, c.used_size);
    EXPECT_TRUE(all_keys_used());
    std::string s = screens();
    EXPECT_NE(s.find("formatted at this size."), std::string::npos) << s;
    size_t t_lines = 0;
    for (size_t at = 0; (at = s.find("T - Try formatting", at)) != std::string::npos; ++at) ++t_lines;
    if (*c.offered) {
      EXPECT_NE(s.find(c.offered), std::string::npos) << s;
      EXPECT_EQ(t_lines, 1u) << s;  // the second failure offers nothing more
    } else {
      EXPECT_EQ(t_lines, 0u) << s;
    }
    stop_machine();
    if (c.result == 0) expect_prepared(mag("1.img"), 1, c.used_size);
  }
}

// Esc at the request: 27; A: -51. Disk 256 ends with a box.
TEST_F(next_disk, request_answers_and_the_last_disk_number) {
  mkfs_in_mag("1.img", 3);
  start_with_magazine(pc::drive_kind::floppy_1440, "<Esc>A", 3);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), 27);
  EXPECT_EQ(nextDiskBU(space, hdr, attr), res_abort);
  EXPECT_TRUE(all_keys_used());
  stop_machine();
  start_with_magazine(pc::drive_kind::floppy_1440, "x", 3);
  hdr.diskNum = 0;  // 255 + 1 in 8 bits
  EXPECT_EQ(nextDiskBU(space, hdr, attr), res_abort);
  EXPECT_EQ(hdr.diskNum, 255);
  EXPECT_TRUE(all_keys_used());
  std::string s = screens();
  EXPECT_NE(s.find("The target disk is full;"), std::string::npos) << s;
  EXPECT_EQ(s.find("Insert backup disk"), std::string::npos) << s;
  EXPECT_EQ(count([](const auto& k) { return k.what == service::int13; }), 0);  // no disk touched
}

// States 4 and 5: the disk-count box and its answers.
TEST_F(next_disk, disk_count_and_first_disk_states) {
  struct {
    const char* keys;
    int16_t no_prompt_set;
    int16_t next_state;
    int16_t error;
  } cases[] = {
      {"A", 0, 0, res_abort},
      {"<Esc>", 0, 2, 0},
      {"<Esc>", 1, 0, res_abort},
      {"C", 0, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys + std::to_string(c.no_prompt_set));
    sh("rm -rf '" + dir("mag") + "'");
    mkfs_in_mag("1.img", 3);
    start_with_magazine(pc::drive_kind::floppy_1440, c.keys, 3);
    t_ct = 3000000;
    compression = 1;
    no_prompt = c.no_prompt_set;
    script_loaded = c.no_prompt_set;
    int16_t state = 4, Error = 0;
    disk_count_state(state, Error);
    EXPECT_EQ(state, c.next_state);
    EXPECT_EQ(Error, c.error);
    EXPECT_EQ(hdr.numDisks, 2);
    EXPECT_EQ(main_size, 3);
    if (std::string(c.keys) == "<Esc>") {
      EXPECT_EQ(script_loaded, 0);
      EXPECT_EQ(no_prompt, 0);
    }
    EXPECT_TRUE(all_keys_used());
    std::string s = screens();
    EXPECT_NE(s.find("Estimated number of disks for this backup:"), std::string::npos);
    EXPECT_NE(s.find("  2 disk(s) of 1.44M"), std::string::npos) << s;
    stop_machine();
  }
  // State 5: Esc at the first request goes back to the count; C on an empty
  // disk formatted elsewhere goes on to the copy pass.
  sh("rm -rf '" + dir("mag") + "'");
  mkfs_in_mag("1.img", 3);
  start_with_magazine(pc::drive_kind::floppy_1440, "<Esc>C", 3);
  int16_t state = 5, Error = 0;
  first_disk_state(state, Error);
  EXPECT_EQ(state, 4);
  EXPECT_EQ(Error, 0);
  first_disk_state(state, Error);
  EXPECT_EQ(state, 7);
  EXPECT_EQ(Error, 0);
  EXPECT_TRUE(all_keys_used());
}

}  // namespace
