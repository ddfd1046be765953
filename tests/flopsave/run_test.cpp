// The program's main in the process: the DOS verify setting it found is
// given back on every way out, and the exit code is the result's low byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/flopsave.h"
#include "backup/run_context.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace fs = std::filesystem;

namespace {

struct way_out {
  const char* name;
  bool language_file;  // flopsave.LNG on C:
  const char* keys;
  int exit_code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const way_out& w, std::ostream* os) { *os << w.name; }

class run : public testing::TestWithParam<std::tuple<way_out, bool>> {
 protected:
  // Temporary host folder of one test; its subfolder c is the root of drive C:.
  fs::path host;
  void SetUp() override {
    char tmpl[] = "/tmp/qx-run-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host = tmpl;
    fs::create_directories(host / "c");
  }
  void TearDown() override {
    pc::shutdown();
    // With an error_code, a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(host, ec);
  }
};

TEST_P(run, GivesTheVerifySettingBack) {
  const auto& [w, verify_before] = GetParam();
  if (w.language_file) fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.LNG", host / "c" / "flopsave.LNG");
  std::ofstream(host / "keys.txt") << w.keys;
  pc::machine_config cfg;
  cfg.fixed_clock = true;
  cfg.current = "C:\\";
  pc::drive_config c;
  c.letter = 'C';
  c.root = (host / "c").string();
  cfg.drives.push_back(c);
  cfg.console.headless = true;
  cfg.console.keys = (host / "keys.txt").string();
  pc::boot(cfg);
  // Set after the boot and just before the run, so this is the setting flopsave_main finds.
  pc::dos::set_verify(verify_before);
  char prog[] = "FLOPSAVE", path[] = "C:\\NONE\\*.*", flags[] = "x";  // a directory that does not exist
  char* argv[] = {prog, path, flags, nullptr};
  EXPECT_EQ(flopsave_main(3, argv), w.exit_code);
  EXPECT_EQ(pc::dos::get_verify(), verify_before);
  // The log must exist exactly when the language file did: the run that exits with 2 leaves none.
  EXPECT_EQ(fs::exists(host / "c" / "FLOPSAVE.MSG"), w.language_file);
}

// Three ways out times both verify settings make six tests; with one setting alone, a program that
// forced that value on exit would pass.
INSTANTIATE_TEST_SUITE_P(
    ways, run,
    testing::Combine(testing::Values(way_out{"options_esc", true, "<Esc>Y", 201},
                                     way_out{"abort_at_the_path", true, "C<Enter>A<Enter>", 205},
                                     way_out{"no_language_file", false, "<Enter>", 2}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<way_out, bool>>& info) {
      // Test names must be unique, so the suffix separates options_esc_verify_on from
      // options_esc_verify_off.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_verify_on" : "_verify_off");
    });

}  // namespace
