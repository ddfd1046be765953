// Low-level formatting through the BIOS: every size in the drives that take
// it, the media-type call, verification, bad sectors, and the endings of a
// format that cannot be done.
#include <cstring>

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

class format : public disk_machine {
 protected:
  int track_reads(uint16_t dsize) {
    return count([&](const auto& c) {
      return c.what == service::int13 && c.function == 0x02 && c.count == track_sectors(dsize);
    });
  }
};

struct size_case {
  const char* name;
  pc::drive_kind drive;
  pc::floppy::media media;
  int16_t size;
  bool media_call;
};
const size_case size_cases[] = {
    {"f360_in_360", pc::drive_kind::floppy_360, pc::floppy::media::d525_dd, 0, false},
    {"f360_in_1200", pc::drive_kind::floppy_1200, pc::floppy::media::d525_dd, 0, true},
    {"f720_in_720", pc::drive_kind::floppy_720, pc::floppy::media::d35_dd, 1, true},
    {"f720_in_1440", pc::drive_kind::floppy_1440, pc::floppy::media::d35_dd, 1, true},
    {"f1200", pc::drive_kind::floppy_1200, pc::floppy::media::d525_hd, 2, true},
    {"f1440", pc::drive_kind::floppy_1440, pc::floppy::media::d35_hd, 3, true},
};

class format_sizes : public format, public ::testing::WithParamInterface<size_case> {};

// A blank disk formatted with verification off: every track formatted once,
// only cylinder 0 read back, the 1Eh vector as it was, and a disk that DOS,
// mtools and fsck.fat take as a standard FAT-12 disk.
TEST_P(format_sizes, blank_disk_becomes_a_standard_empty_disk) {
  const size_case& c = GetParam();
  std::string img = blank("new.img", c.media);
  boot_a(c.drive, img);
  disk_size = c.size;
  verify_flag = 0;
  pc::far_ptr vec = pc::dos::get_vector(0x1E);
  ASSERT_EQ(format_disk(), 0);
  EXPECT_EQ(pc::dos::get_vector(0x1E), vec);
  EXPECT_EQ(count13(0x05), cylinders(c.size) * 2);
  EXPECT_EQ(track_reads(c.size), 2);
  EXPECT_EQ(count13(0x18), c.media_call ? 1 : 0);
  for (const auto& call : pc::call_log::calls())
    if (call.what == service::int13 && call.function == 0x18) {
      EXPECT_EQ(call.sector, track_sectors(c.size));
      EXPECT_EQ(call.cylinder, max_cylinder(c.size));
    }
  EXPECT_EQ(num_errors, 0);
  clear_buffers();
  EXPECT_EQ(test_disk(), disk_formatted | disk_ours | c.size << 4);
  pc::dos::free_space_info fs = pc::dos::get_free_space(1);
  EXPECT_EQ(fs.total_clusters, max_clust(c.size) - 1);
  EXPECT_EQ(fs.free_clusters, fs.total_clusters);
  ASSERT_EQ(pc::dos::make_dir("A:\\SUB"), 0);
  ASSERT_EQ(pc_test::write_dos("A:\\SUB\\FILE.TXT", std::string(3000, 'x')), 0);
  EXPECT_TRUE(all_keys_used());
  pc::shutdown();
  EXPECT_EQ(read_host(img).size(), size_t(total_sectors(c.size)) * 512);
  EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/SUB/FILE.TXT"), std::string(3000, 'x'));
  EXPECT_EQ(fsck_faults(img), "");
}

INSTANTIATE_TEST_SUITE_P(sizes, format_sizes, ::testing::ValuesIn(size_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(format, bad_sector_becomes_a_bad_cluster_never_used) {
  std::string img = blank("bad.img", pc::floppy::media::d35_dd);
  write_host(img + ".meta", "media = \"3.5DD\"\ncylinders = 0\nsectors = 9\nbad = [[10, 1, 5]]\n");
  boot_a(pc::drive_kind::floppy_720, img);
  disk_size = 1;
  verify_flag = 1;
  EXPECT_EQ(abs_sect(1, 10, 5), 193);
  EXPECT_EQ(abs_2_clust(1, 10, 5), 91);
  ASSERT_EQ(format_disk(), 0);
  EXPECT_EQ(num_errors, 1);
  EXPECT_EQ(track_reads(1), 162);  // every track read back, the bad one three times
  clear_buffers();
  uint8_t* fb = empty_fat(1);
  ASSERT_EQ(read_fat(fb, 1), 0);
  EXPECT_EQ(get_fat_entry(fb, 91), 0xFF7);
  EXPECT_EQ(get_fat_entry(fb, 90), 0);
  EXPECT_EQ(get_fat_entry(fb, 92), 0);
  free_fat(fb);
  EXPECT_EQ(pc::dos::get_free_space(1).free_clusters, max_clust(1) - 2);
  // A file of 120 clusters, written across the bad one, goes round it.
  std::string big;
  for (int i = 0; i < 120 * 1024; ++i) big += char(i * 7 + i / 1024);
  uint16_t h, done;
  ASSERT_EQ(pc::dos::create_file("A:\\BIG.DAT", 0, h), 0);
  for (size_t at = 0; at < big.size(); at += 30720) {
    ASSERT_EQ(pc::dos::write_file(h, big.data() + at, 30720, done), 0);
    ASSERT_EQ(done, 30720);
  }
  ASSERT_EQ(pc::dos::close_file(h), 0);
  fb = empty_fat(1);
  ASSERT_EQ(read_fat(fb, 1), 0);
  EXPECT_EQ(get_fat_entry(fb, 90), 92);  // the chain steps over 91
  EXPECT_EQ(get_fat_entry(fb, 91), 0xFF7);
  free_fat(fb);
  pc::shutdown();
  EXPECT_EQ(fsck_faults(img), "");
  EXPECT_TRUE(sh_out("mtype -i '" + img + "' ::/BIG.DAT") == big);
}

// How many bad sectors a format survives: 17 found before a failing track
// and it goes on; 18 and the disk is given up.
TEST_F(format, bad_sectors_up_to_the_limit) {
  struct {
    const char* bad;
    int16_t result;
    int16_t errors;
  } cases[] = {
      {"[5,0,1],[5,0,2],[5,0,3],[5,0,4],[5,0,5],[5,0,6],[5,0,7],[5,0,8],[5,0,9],"
       "[5,1,1],[5,1,2],[5,1,3],[5,1,4],[5,1,5],[5,1,6],[5,1,7],[5,1,8],[6,0,1]",
       0, 18},
      {"[5,0,1],[5,0,2],[5,0,3],[5,0,4],[5,0,5],[5,0,6],[5,0,7],[5,0,8],[5,0,9],"
       "[5,1,1],[5,1,2],[5,1,3],[5,1,4],[5,1,5],[5,1,6],[5,1,7],[5,1,8],[5,1,9],[6,0,1]",
       res_format_failed, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    std::string img = blank("limit.img", pc::floppy::media::d35_dd);
    write_host(img + ".meta", std::string("media = \"3.5DD\"\ncylinders = 0\nsectors = 9\nbad = [") + c.bad + "]\n");
    boot_a(pc::drive_kind::floppy_720, img);
    disk_size = 1;
    verify_flag = 1;
    EXPECT_EQ(format_disk(), c.result);
    EXPECT_EQ(num_errors, c.errors);
    pc::shutdown();
  }
}

// Endings of a format that cannot be done: each leaves the 1Eh vector as it
// was, and a size the drive or the disk cannot take ends with -56, so that
// another size can be offered.
TEST_F(format, endings_that_leave_the_vector_as_it_was) {
  struct {
    const char* name;
    pc::drive_kind drive;
    pc::floppy::media media;
    const char* meta;  // sidecar, "" = none
    int16_t size;
    int16_t verify;
    const char* keys;
    int16_t result;
    int formats;       // track formats issued
  } cases[] = {
      // The drive refuses the media type: nothing is formatted.
      {"1.44M in a 720K drive", pc::drive_kind::floppy_720, pc::floppy::media::d35_hd, "", 3, 0, "",
       res_format_failed, 0},
      // High density on a double-density disk: track 0 does not read back.
      {"1.44M on a DD disk", pc::drive_kind::floppy_1440, pc::floppy::media::d35_dd, "", 3, 0, "",
       res_format_failed, 1},
      // A flaw on cylinder 0 ends the format even with verification off.
      {"flaw on cylinder 0", pc::drive_kind::floppy_1440, pc::floppy::media::d35_hd,
       "media = \"3.5HD\"\ncylinders = 0\nsectors = 18\nbad = [[0, 1, 7]]\n", 3, 0, "", res_format_failed, 2},
      // Write protected: three attempts, then the box (A, Esc, R and A).
      {"protected, Abort", pc::drive_kind::floppy_1440, pc::floppy::media::d35_hd, "protect", 3, 0, "A", res_abort, 3},
      {"protected, Esc", pc::drive_kind::floppy_1440, pc::floppy::media::d35_hd, "protect", 3, 0, "<Esc>", 27, 3},
      {"protected, Retry", pc::drive_kind::floppy_1440, pc::floppy::media::d35_hd, "protect", 3, 0, "RA", res_abort,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = blank("end.img", c.media);
    bool protect = std::string(c.meta) == "protect";
    if (*c.meta && !protect) write_host(img + ".meta", c.meta);
    boot_a(c.drive, img, c.keys);
    if (protect) {
      std::string err;
      ASSERT_TRUE(pc::floppy::set_write_protect(0, true, err)) << err;
    }
    disk_size = c.size;
    verify_flag = c.verify;
    pc::far_ptr vec = pc::dos::get_vector(0x1E);
    EXPECT_EQ(format_disk(), c.result);
    EXPECT_EQ(pc::dos::get_vector(0x1E), vec);
    EXPECT_EQ(count13(0x05), c.formats);
    EXPECT_EQ(windows, 0);  // every window closed
    EXPECT_TRUE(all_keys_used());
    pc::shutdown();
  }
}

// After a failed 1.44M format the 720K format of the same disk works.
TEST_F(format, other_size_after_a_failed_one) {
  std::string img = blank("dd.img", pc::floppy::media::d35_dd);
  boot_a(pc::drive_kind::floppy_1440, img);
  disk_size = 3;
  verify_flag = 0;
  EXPECT_EQ(format_disk(), res_format_failed);
  disk_size = 1;
  ASSERT_EQ(format_disk(), 0);
  clear_buffers();
  EXPECT_EQ(test_disk(), disk_formatted | disk_ours | 1 << 4);
  pc::shutdown();
  EXPECT_EQ(fsck_faults(img), "");
}

// The progress window under the format error box shows the track that failed;
// the box says why: the disk is write-protected.
TEST_F(format, progress_window_shows_the_track) {
  boot_a(pc::drive_kind::floppy_1440, blank("q.img", pc::floppy::media::d35_hd), "A");
  std::string err;
  ASSERT_TRUE(pc::floppy::set_write_protect(0, true, err)) << err;
  disk_size = 3;
  EXPECT_EQ(format_disk(), res_abort);
  std::string s = screens();
  EXPECT_NE(s.find("Disk is write-protected"), std::string::npos) << s;
  EXPECT_NE(s.find("\u2551   Formatting head 0, track 0     \u2551"), std::string::npos) << s;
}

// A host that cannot hold the image (the file-size limit, as a full host
// disk): the box names a write fault, not a track of the disk, and the
// machine names the host's reason.
TEST_F(format, a_host_that_cannot_hold_the_image_is_a_write_fault) {
  boot_a(pc::drive_kind::floppy_1440, blank("full.img", pc::floppy::media::d35_hd), "A");
  disk_size = 3;
  verify_flag = 0;
  testing::internal::CaptureStderr();
  int16_t r;
  {
    pc_test::file_size_limit full(512 * 1024);  // a third of the image; room for the transcript
    r = format_disk();
  }
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, res_abort);
  std::string s = screens();
  EXPECT_NE(s.find("Write fault"), std::string::npos) << s;
  EXPECT_EQ(s.find("cannot be formatted"), std::string::npos) << s;
  EXPECT_NE(said.find("full.img: cannot write the image: File too large"), std::string::npos) << said;
}

}  // namespace
