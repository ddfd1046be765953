// A format writes the disk's sidecar once, not once a track: what it formatted
// is in the sidecar when the machine ends, when the disk leaves the drive, and
// before data is written on the new tracks.
#include <filesystem>
#include <vector>

#include <gmock/gmock.h>

#include "floppy_fixture.h"
#include "pc/bios.h"

namespace {

using namespace pc_test;
namespace bios = pc::bios;
namespace floppy = pc::floppy;

// Formats cylinder 0 of a blank 360K disk (both heads, 9 sectors).
void format_cylinder_0() {
  for (uint8_t h = 0; h < 2; ++h) {
    std::vector<uint8_t> ids;
    for (uint8_t s = 1; s <= 9; ++s) ids.insert(ids.end(), {0, h, s, 2});
    ASSERT_EQ(bios::disk_format_track(0, h, 0, 9, ids.data()), 0);
  }
}

TEST_F(floppy_test, AFormatReachesTheSidecarOnEveryWayOut) {
  struct {
    const char* name;
    int way;  // 0 the machine ends, 1 the disk is ejected, 2 a sector is written
  } cases[] = {{"machine ends", 0}, {"disk ejected", 1}, {"sector written", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = dir(std::string("side") + std::to_string(c.way) + ".img");
    std::string error;
    ASSERT_TRUE(floppy::create_image(img, floppy::native_media(pc::drive_kind::floppy_360), -1, error)) << error;
    boot_floppy(pc::drive_kind::floppy_360, img);
    std::string before = read_host(img + ".meta");
    format_cylinder_0();
    if (c.way == 1) {
      ASSERT_TRUE(floppy::eject(0, error)) << error;
    }
    if (c.way == 2) {
      std::vector<uint8_t> sector(512, 0x5A);
      uint8_t done = 0;
      ASSERT_EQ(bios::disk_write(0, 1, 0, 9, 1, sector.data(), &done), 0);
    }
    if (c.way != 0) {
      EXPECT_NE(read_host(img + ".meta"), before);  // written while the machine runs
    }
    pc::shutdown();
    EXPECT_NE(read_host(img + ".meta"), before);
    EXPECT_EQ(read_host(img).size(), 2u * 9 * 512);  // the file holds the formatted cylinder only
    // A fresh machine sees cylinder 0 formatted, and the sector written there.
    boot_floppy(pc::drive_kind::floppy_360, img);
    std::vector<uint8_t> back(512, 0);
    uint8_t done = 0;
    EXPECT_EQ(bios::disk_read(0, 1, 0, 9, 1, back.data(), &done), 0);
    EXPECT_EQ(back[0], c.way == 2 ? 0x5A : 0xF6);
    EXPECT_NE(bios::disk_read(0, 0, 1, 1, 1, back.data(), &done), 0);  // cylinder 1 still unformatted
    pc::shutdown();
  }
}

TEST_F(floppy_test, ASidecarThatCannotBeWrittenKeepsTheOldOne) {
  std::string img = dir("keep.img"), error;
  ASSERT_TRUE(floppy::create_image(img, floppy::media::d525_dd, -1, error)) << error;
  boot_floppy(pc::drive_kind::floppy_360, img);
  std::string before = read_host(img + ".meta");
  {
    file_size_limit full(16);  // less than any sidecar
    EXPECT_FALSE(floppy::set_write_protect(0, true, error));
  }
  EXPECT_THAT(error, testing::HasSubstr("File too large"));
  EXPECT_EQ(read_host(img + ".meta"), before);
  EXPECT_FALSE(std::filesystem::exists(img + ".meta.tmp"));
  EXPECT_FALSE(floppy::write_protected(0));  // the tab as the sidecar still has it
  pc::shutdown();
}

TEST_F(floppy_test, AFormatTheHostCannotHoldFailsAsAHostWriteFault) {
  std::string img = dir("full.img"), error;
  ASSERT_TRUE(floppy::create_image(img, floppy::media::d525_dd, -1, error)) << error;
  boot_floppy(pc::drive_kind::floppy_360, img);
  std::vector<uint8_t> ids;
  for (uint8_t s = 1; s <= 9; ++s) ids.insert(ids.end(), {0, 0, s, 2});
  testing::internal::CaptureStderr();
  {
    file_size_limit full(4096);  // less than a track (and room for what stderr is captured into)
    EXPECT_EQ(bios::disk_format_track(0, 0, 0, 9, ids.data()), bios::st_controller);
  }
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_THAT(said, testing::HasSubstr("full.img: cannot write the image: File too large")) << said;
  pc::shutdown();
}

TEST_F(floppy_test, NoDataGoesOnTracksTheSidecarCannotCallFormatted) {
  std::string img = dir("stale.img"), error;
  ASSERT_TRUE(floppy::create_image(img, floppy::media::d525_dd, -1, error)) << error;
  boot_floppy(pc::drive_kind::floppy_360, img);
  std::string before = read_host(img + ".meta");
  format_cylinder_0();
  std::filesystem::create_directory(img + ".meta.tmp");  // the sidecar cannot be written
  std::vector<uint8_t> sector(512, 0x5A);
  uint8_t done = 9;
  testing::internal::CaptureStderr();
  EXPECT_EQ(bios::disk_write(0, 0, 0, 1, 1, sector.data(), &done), bios::st_controller);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("stale.img.meta"));
  EXPECT_EQ(done, 0);
  EXPECT_EQ(read_host(img + ".meta"), before);
  std::filesystem::remove(img + ".meta.tmp");
  pc::shutdown();
}

}  // namespace
