// DOS's disk buffers in emulated memory, walked as the disk layer walks them:
// after an absolute write the buffered copy is stale; once the drive's buffers
// are marked empty in memory DOS reads the disk again, and a dirty buffer so
// dropped is never written. For every DOS version's layout.
#include "floppy_fixture.h"
#include "pc/ems.h"
#include "pc/mem.h"

namespace {

using namespace pc_test;
using namespace pc::dos;
using pc::far_ptr;
namespace mem = pc::mem;

int buffers_walked = 0;

// Marks every buffer of `drive` holding a FAT, directory or data sector empty
// (drive FFh, flags 0), following the layout of the running DOS.
int empty_buffers(uint8_t drive) {
  int marked = 0;
  buffers_walked = 0;
  auto treat = [&](far_ptr h) {
    ++buffers_walked;
    if (mem::peek8(h + 4) == drive && (mem::peek8(h + 5) & 0x0E)) {
      mem::poke8(h + 4, 0xFF);
      mem::poke8(h + 5, 0);
      ++marked;
    }
  };
  auto walk_circular = [&](far_ptr first) {
    far_ptr p = first;
    for (int guard = 0; guard < 100; ++guard) {
      treat(p);
      p.off = mem::peek16(p);
      if (p.off == first.off) break;
    }
  };
  far_ptr lol = list_of_lists();
  version_info v = get_version();
  if (v.major == 3) {
    far_ptr p = mem::peek_far(lol + (v.minor == 0 ? 0x13 : 0x12));
    for (int guard = 0; p.off != 0xFFFF && guard < 100; ++guard) {
      treat(p);
      p = mem::peek_far(p);
    }
  } else if (v.major == 4) {
    far_ptr rec = mem::peek_far(lol + 0x12);
    bool v401 = mem::peek8(rec + 12) == 1;
    uint16_t handle = mem::peek16(rec + (v401 ? 24 : 13));
    uint8_t phys = uint8_t(mem::peek16(rec + (v401 ? 26 : 15)));
    far_ptr heads = mem::peek_far(rec);
    for (uint16_t i = 0; i < mem::peek16(rec + 4); ++i) {
      far_ptr head = heads + uint16_t(i * 8);
      if (handle && pc::ems::map(handle, phys, mem::peek16(head)) != 0) continue;
      walk_circular(mem::peek_far(head + 2));
    }
  } else if (v.major == 5) {
    far_ptr rec = mem::peek_far(lol + 0x12);
    bool high = mem::peek8(rec + 12) == 1;
    uint8_t bl;
    far_ptr xms = pc::xms::entry_point();
    bool was_on = high && pc::xms::call(xms, 0x07, bl) == 1;
    if (high && !was_on) pc::xms::call(xms, 0x03, bl);
    walk_circular(mem::peek_far(rec));
    if (high && !was_on) pc::xms::call(xms, 0x04, bl);
  }
  return marked;
}

struct layout_case {
  const char* name;
  const char* dos;
  bool ems;
  bool high;
  int buffers;  // headers a walk meets (0: no walk)
};
const layout_case layouts[] = {
    {"dos30", "3.0", false, false, 15},      {"dos33", "3.3", false, false, 15},
    {"dos400", "4.00", false, false, 16},    {"dos400_ems", "4.00", true, false, 16},
    {"dos401", "4.01", false, false, 16},    {"dos401_ems", "4.01", true, false, 16},
    {"dos50", "5.0", false, false, 15},      {"dos50_high", "5.0", false, true, 15},
    {"dos622", "6.22", false, false, 0},
};

class buffers_test : public floppy_test, public ::testing::WithParamInterface<layout_case> {
 protected:
  std::string img;
  void SetUp() override {
    floppy_test::SetUp();
    const layout_case& c = GetParam();
    img = mkfs_image(floppy_sizes[3]);
    write_host(dir("HELLO.TXT"), "old contents");
    ASSERT_EQ(sh("mcopy -i '" + img + "' '" + dir("HELLO.TXT") + "' ::/HELLO.TXT"), 0);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img, c.dos);
    cfg.buffers_in_ems = c.ems;
    cfg.ems_pages = c.ems ? 16 : 0;
    cfg.dos_high = c.high;
    pc::boot(cfg, false);
  }
  // HELLO.TXT is the first file: cluster 2, logical sector 33.
  void write_sector_33(const std::string& text) {
    std::string sector(512, '\0');
    sector.replace(0, text.size(), text);
    ASSERT_EQ(absolute_write(0, 33, 1, sector.data()), 0);
  }
};

TEST_P(buffers_test, AbsoluteWriteLeavesBuffersStaleUntilTheyAreMarkedEmpty) {
  const layout_case& c = GetParam();
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");
  write_sector_33("new contents");
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");  // DOS still has its buffer
  bool a20 = mem::a20_enabled();
  int marked = empty_buffers(0);
  EXPECT_EQ(mem::a20_enabled(), a20);
  EXPECT_EQ(buffers_walked, c.buffers);
  if (c.buffers) {
    EXPECT_GE(marked, 1);
    EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "new contents");
  } else {
    EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");
  }
  far_ptr dpb;
  ASSERT_EQ(get_dpb(1, dpb), 0);  // a rebuild forgets the buffers in every version
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "new contents");
}

TEST_P(buffers_test, DirtyBufferMarkedEmptyIsNotWritten) {
  if (!GetParam().buffers) GTEST_SKIP() << "no walk under this version";
  uint16_t h, done;
  ASSERT_EQ(open_file("A:\\HELLO.TXT", open_read_write, h), 0);
  ASSERT_EQ(write_file(h, "OLD", 3, done), 0);
  write_sector_33("new contents");
  empty_buffers(0);
  ASSERT_EQ(close_file(h), 0);
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "new contents");
  pc::shutdown();
  EXPECT_EQ(read_host(img).substr(33 * 512, 12), "new contents");
}

TEST_P(buffers_test, BuffersLieWhereTheMachineSays) {
  const layout_case& c = GetParam();
  far_ptr lol = list_of_lists();
  far_ptr rec = mem::peek_far(lol + (std::string(c.dos) == "3.0" ? 0x13 : 0x12));
  ASSERT_FALSE(is_null(rec));
  if (c.ems) {
    bool v401 = std::string(c.dos) == "4.01";
    EXPECT_EQ(mem::peek8(rec + 12), v401 ? 1 : 0);
    EXPECT_NE(mem::peek16(rec + (v401 ? 24 : 13)), 0);  // EMS handle
    EXPECT_EQ(mem::peek_far(mem::peek_far(rec) + 2).seg, pc::ems::frame_segment);
  }
  if (std::string(c.dos).rfind("5", 0) == 0) {
    EXPECT_EQ(mem::peek8(rec + 12), c.high ? 1 : 0);
    EXPECT_EQ(mem::peek_far(rec).seg == 0xFFFF, c.high);
  }
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");
  EXPECT_FALSE(mem::a20_enabled());  // DOS puts the gate back after using the HMA
}

INSTANTIATE_TEST_SUITE_P(layouts, buffers_test, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
