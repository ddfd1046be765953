// DOS's disk buffers in emulated memory, for every DOS version's layout: after
// an absolute write the buffered copy is stale until DOS rebuilds the drive's
// parameters, and the buffers lie where the List of Lists says. (Emptying
// them by walking the chains is the floppy layer's, tested in tests/disk.)
#include "floppy_fixture.h"
#include "pc/dos/buffers.h"
#include "pc/ems.h"
#include "pc/mem.h"

namespace {

using namespace pc_test;
using namespace pc::dos;
using pc::far_ptr;
namespace mem = pc::mem;

struct layout_case {
  const char* name;
  const char* dos;
  bool ems;
  bool high;
  int buffers;  // buffers DOS keeps
};
const layout_case layouts[] = {
    {"dos30", "3.0", false, false, 15},      {"dos33", "3.3", false, false, 15},
    {"dos400", "4.00", false, false, 16},    {"dos400_ems", "4.00", true, false, 16},
    {"dos401", "4.01", false, false, 16},    {"dos401_ems", "4.01", true, false, 16},
    {"dos50", "5.0", false, false, 15},      {"dos50_high", "5.0", false, true, 15},
    {"dos622", "6.22", false, false, 15},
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

TEST_P(buffers_test, AbsoluteWriteLeavesBuffersStaleUntilARebuild) {
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");
  write_sector_33("new contents");
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");  // DOS still has its buffer
  far_ptr dpb;
  ASSERT_EQ(get_dpb(1, dpb), 0);  // a rebuild forgets the buffers in every version
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "new contents");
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
  EXPECT_EQ(pc::dos_buffers::buffer_count(), c.buffers);
  EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "old contents");
  EXPECT_FALSE(mem::a20_enabled());  // DOS puts the gate back after using the HMA
}

INSTANTIATE_TEST_SUITE_P(layouts, buffers_test, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
