// Archived images in a drive: the layout found from each track's sector IDs
// (ImageDisk files written here through LibDsk with the ID tables of each
// case), the BIOS status of what a track lacks, the media the layout gives,
// and write protection.
#include <cstddef>  // libdsk.h uses size_t without including it
#include <gmock/gmock.h>
#include <libdsk.h>

#include <vector>

#include "floppy_fixture.h"
#include "pc/bios.h"

namespace {

using namespace pc_test;
namespace bios = pc::bios;
namespace floppy = pc::floppy;

struct track_ids {
  uint8_t cyl, head;
  std::vector<DSK_FORMAT> ids;  // as laid on the track
};

std::vector<DSK_FORMAT> plain(uint8_t cyl, uint8_t head, uint8_t n, size_t size = 512) {
  std::vector<DSK_FORMAT> v;
  for (uint8_t s = 1; s <= n; ++s) v.push_back({cyl, head, s, size});
  return v;
}

// An IMD file of `cylinders` x 2 tracks of `spt` sectors, each sector filled
// with its own number, and the tracks of `odd` laid with their own IDs.
void write_imd(const std::string& path, uint8_t cylinders, uint8_t spt, const std::vector<track_ids>& odd) {
  DSK_PDRIVER d = nullptr;
  ASSERT_EQ(dsk_creat(&d, path.c_str(), "imd", nullptr), DSK_ERR_OK);
  for (uint8_t c = 0; c < cylinders; ++c)
    for (uint8_t h = 0; h < 2; ++h) {
      std::vector<DSK_FORMAT> ids = plain(c, h, spt);
      for (const auto& t : odd)
        if (t.cyl == c && t.head == h) ids = t.ids;
      DSK_GEOMETRY g{};
      dg_stdformat(&g, FMT_720K, nullptr, nullptr);
      g.dg_cylinders = cylinders;
      g.dg_sectors = dsk_psect_t(ids.size());
      g.dg_datarate = spt > 10 ? RATE_HD : RATE_SD;
      ASSERT_EQ(dsk_pformat(d, &g, c, h, ids.data(), 0xE5), DSK_ERR_OK);
      for (const DSK_FORMAT& f : ids) {
        std::vector<uint8_t> data(f.fmt_secsize, uint8_t(f.fmt_sector));
        g.dg_secsize = f.fmt_secsize;
        dsk_xwrite(d, &g, data.data(), c, h, f.fmt_cylinder, f.fmt_head, f.fmt_sector, f.fmt_secsize, 0);
      }
    }
  ASSERT_EQ(dsk_close(&d), DSK_ERR_OK);
}

class archived_image_test : public floppy_test {};

TEST_F(archived_image_test, TracksReadAsTheirIdsSay) {
  std::string img = dir("odd.IMD");
  std::vector<DSK_FORMAT> gap = plain(3, 0, 10);
  gap.erase(gap.begin() + 8);  // sector 9 never laid
  write_imd(img, 80, 9,
            {{2, 1, plain(2, 1, 9, 1024)},  // sectors of 1024 bytes
             {3, 0, gap},                   // numbered 1..10 without 9: ten wide
             {4, 0, plain(5, 0, 9)}});      // the IDs of another cylinder
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  boot_floppy(pc::drive_kind::floppy_1440, img);
  uint8_t buf[512];
  struct {
    uint8_t cyl, head, sector, status;
  } cases[] = {
      {0, 0, 1, bios::st_ok},           {79, 1, 9, bios::st_ok},
      {0, 0, 10, bios::st_not_found},   // beyond a plain track
      {2, 1, 1, bios::st_address_mark}, // a track this PC cannot read
      {3, 0, 9, bios::st_not_found},    {3, 0, 10, bios::st_ok},
      {4, 0, 1, bios::st_address_mark}, {80, 0, 1, bios::st_not_found},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bios::disk_read(0, c.head, c.cyl, c.sector, 1, buf), c.status)
        << int(c.cyl) << "/" << int(c.head) << "/" << int(c.sector);
    if (c.status == bios::st_ok) {
      EXPECT_EQ(buf[0], c.sector);
    }
  }
  // The widest track sets the layout: a 3.5" double-density disk of ten sectors a track.
  pc::shutdown();
  std::string error;
  ASSERT_TRUE(floppy::convert_image(img, dir("odd.img"), error)) << error;
  std::string meta = read_host(dir("odd.img.meta"));
  EXPECT_NE(meta.find("media = \"3.5DD\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("sectors = 10"), std::string::npos) << meta;
  EXPECT_NE(meta.find("[3, 0, 9]"), std::string::npos) << meta;
}

// A converted image whose sidecar cannot be put in place (here a directory
// holds its name) is not left without it: its damaged sectors would read as
// sound data. Nothing is written, no temporary file stays.
TEST_F(archived_image_test, AConvertedImageIsNeverLeftWithoutItsSidecar) {
  std::string img = dir("gap.IMD");
  std::vector<DSK_FORMAT> gap = plain(3, 0, 9);
  gap.erase(gap.begin() + 4);  // sector 5 not found
  write_imd(img, 80, 9, {{3, 0, gap}});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_EQ(sh("mkdir -p '" + dir("out.img.meta/x") + "'"), 0);
  std::string error;
  EXPECT_FALSE(floppy::convert_image(img, dir("out.img"), error));
  EXPECT_THAT(error, testing::HasSubstr("out.img.meta")) << error;
  EXPECT_EQ(sh_out("ls '" + root + "'"), "gap.IMD\nout.img.meta\n");
}

TEST_F(archived_image_test, FortyCylindersAreA525InchDisk) {
  std::string img = dir("small.IMD");
  write_imd(img, 40, 9, {});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  EXPECT_THROW(boot_floppy(pc::drive_kind::floppy_1440, img), pc::machine_error);
  boot_floppy(pc::drive_kind::floppy_1200, img);
  uint8_t buf[512];
  EXPECT_EQ(bios::disk_read(0, 1, 39, 9, 1, buf), bios::st_ok);
  EXPECT_EQ(buf[0], 9);
}

// An IMD is only read, write-protected for good: LibDsk writes an IMD file
// only by rewriting it whole when it is closed, and (pinned here, as the
// reason) it replaces the file's first line, the tool and date that made the
// archive, with its own.
TEST_F(archived_image_test, AnImdIsWriteProtectedAndLibDskWouldReplaceItsCreatorLine) {
  std::string img = dir("set.IMD");
  write_imd(img, 80, 18, {});
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  std::string made = read_host(img);
  std::string foreign = "IMD 1.18: 20/12/1992 03:12:45\r\nfrom an archive" + made.substr(made.find('\x1a'));
  write_host(img, foreign);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_TRUE(floppy::write_protected(0));
  uint8_t buf[512] = {};
  EXPECT_EQ(bios::disk_write(0, 0, 0, 1, 1, buf), bios::st_write_protect);
  auto ids = std::vector<uint8_t>{0, 0, 1, 2};
  EXPECT_EQ(bios::disk_format_track(0, 0, 0, 1, ids.data()), bios::st_write_protect);
  std::string error;
  EXPECT_FALSE(floppy::set_write_protect(0, false, error));
  EXPECT_TRUE(floppy::set_write_protect(0, true, error)) << error;
  pc::shutdown();
  EXPECT_EQ(read_host(img), foreign);
  EXPECT_FALSE(host_exists(img + ".meta"));

  DSK_PDRIVER d = nullptr;
  ASSERT_EQ(dsk_open(&d, img.c_str(), "imd", nullptr), DSK_ERR_OK);
  DSK_GEOMETRY g{};
  dg_stdformat(&g, FMT_1440K, nullptr, nullptr);
  ASSERT_EQ(dsk_pwrite(d, &g, buf, 0, 0, 1), DSK_ERR_OK);
  ASSERT_EQ(dsk_close(&d), DSK_ERR_OK);
  std::string rewritten = read_host(img);
  EXPECT_EQ(rewritten.rfind("IMD 1.18: 20/12/1992", 0), std::string::npos) << rewritten.substr(0, 40);
}

}  // namespace
