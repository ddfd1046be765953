// EMS pages and handles, and the XMS driver's A20 calls.
#include <gtest/gtest.h>

#include "pc/ems.h"
#include "pc/machine.h"
#include "pc/mem.h"

namespace {

using pc::far_ptr;

// One pool of 4 pages serves the whole test: h1 takes 3 and h2 the last, so the later checks
// depend on the order of these calls.
TEST(ems, PagesKeepTheirContentsAcrossMappingsAndErrorsAreReported) {
  pc::mem::reset();
  pc::machine_config cfg;
  cfg.ems_pages = 4;
  pc::ems::boot(cfg);
  ASSERT_TRUE(pc::ems::present());
  uint16_t h1, h2, h3, free_pages, total;
  ASSERT_EQ(pc::ems::allocate(3, h1), 0);
  EXPECT_NE(h1, 0);
  EXPECT_EQ(pc::ems::allocate(5, h2), 0x87);  // more than there are
  EXPECT_EQ(pc::ems::allocate(2, h2), 0x88);  // more than are free
  ASSERT_EQ(pc::ems::allocate(1, h2), 0);
  pc::ems::page_counts(free_pages, total);
  EXPECT_EQ(free_pages, 0);
  EXPECT_EQ(total, 4);
  far_ptr frame{pc::ems::page_frame(), 0};
  // All three pages go through window 0, so the marks A000h to A002h are written to one address
  // and stay apart only if each page has its own storage.
  for (uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(pc::ems::map(h1, 0, page), 0);
    pc::mem::poke16(frame + 100, uint16_t(0xA000 + page));
  }
  // h2's page was never written, so it reads 0, not the A002h left by the last mapping.
  ASSERT_EQ(pc::ems::map(h2, 0, 0), 0);
  EXPECT_EQ(pc::mem::peek16(frame + 100), 0);
  ASSERT_EQ(pc::ems::map(h1, 1, 1), 0);  // the same page through another window
  // Windows are 16K apart, 400h paragraphs; page 1 was marked A000h + 1.
  EXPECT_EQ(pc::mem::peek16(far_ptr{uint16_t(pc::ems::page_frame() + 0x400), 100}), 0xA001);
  uint16_t mh, ml;
  pc::ems::mapping(1, mh, ml);
  EXPECT_EQ(mh, h1);
  EXPECT_EQ(ml, 1);
  // h1 owns pages 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(pc::ems::map(h1, 0, 3), 0x8A);
  EXPECT_EQ(pc::ems::map(h1, 4, 0), 0x8B);
  EXPECT_EQ(pc::ems::map(77, 0, 0), 0x83);
  EXPECT_EQ(pc::ems::release(h2), 0);
  EXPECT_EQ(pc::ems::map(h2, 0, 0), 0x83);
  // No page was free before h2's release, so this succeeds only with the page it gave back.
  EXPECT_EQ(pc::ems::allocate(1, h3), 0);
}

TEST(xms, A20ThroughTheDriverEntry) {
  pc::mem::reset();
  pc::machine_config cfg;
  cfg.xms = true;
  pc::ems::boot(cfg);
  ASSERT_TRUE(pc::xms::installed());
  far_ptr entry = pc::xms::entry_point();
  uint8_t bl;
  EXPECT_EQ(pc::xms::call(entry, 0x00, bl), 0x0300);
  EXPECT_EQ(pc::xms::call(entry, 0x07, bl), 0);
  EXPECT_EQ(pc::xms::call(entry, 0x03, bl), 1);
  EXPECT_TRUE(pc::mem::a20_enabled());
  EXPECT_EQ(pc::xms::call(entry, 0x07, bl), 1);
  // With A20 on, FFFF:0010 is the HMA, not 0000:0000.
  pc::mem::poke8({0xFFFF, 0x10}, 0x5A);
  // FFFF:0010 is linear 100000h, which wraps to 0 when A20 is off.
  EXPECT_NE(pc::mem::peek8({0, 0}), 0x5A);
  EXPECT_EQ(pc::xms::call(entry, 0x04, bl), 1);
  EXPECT_FALSE(pc::mem::a20_enabled());
  EXPECT_EQ(pc::xms::call(entry, 0x42, bl), 0);
  EXPECT_EQ(bl, 0x80);
  EXPECT_EQ(pc::xms::call(far_ptr{0x1234, 0}, 0x07, bl), 0);  // not the driver
  // Booting again must also undo the earlier installation.
  cfg.xms = false;
  pc::ems::boot(cfg);
  EXPECT_FALSE(pc::xms::installed());
  EXPECT_TRUE(is_null(pc::xms::entry_point()));
}

}  // namespace
