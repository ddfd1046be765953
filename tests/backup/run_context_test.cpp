// The backup run context: one reset brings every program-wide variable of a
// run back to its start value, whatever an earlier run left in it.
#include "backup/run_context.h"

#include <gtest/gtest.h>

#include <cstring>

#include "backupset/screen_layout.h"

namespace {

// Fills v with a byte that is nowhere zero, so an int16_t becomes 0x5A5A, or 23130. T is deduced
// from a reference, so for an array sizeof v covers the whole array, not a pointer to it.
template <typename T>
void spoil(T& v) {
  std::memset(static_cast<void*>(&v), 0x5A, sizeof v);
}

// Compares raw bytes, so one check serves numbers, arrays, structs and null pointers; a single
// byte left at 0x5A makes it false.
template <typename T>
bool all_zero(const T& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  for (size_t i = 0; i < sizeof v; i++)
    if (p[i]) return false;
  return true;
}

// A variable added to the run context belongs in both lists: without the spoil, one that merely
// started at zero would pass even if the reset forgot it.
TEST(backup_run_context, reset_gives_every_variable_its_start_value) {
  // Set before the reset and not spoiled, because the start value of line is taken from it.
  pos.top = 7;
  // Everything an earlier run may have left.
  spoil(user_path), spoil(command_flags), spoil(len), spoil(flag_len), spoil(logfile);
  spoil(valid_bu_path), spoil(main_size), spoil(compression), spoil(save_verify), spoil(date_flag);
  spoil(datestr), spoil(back_date), spoil(use_script), spoil(script_loaded), spoil(no_prompt);
  spoil(format_opt), spoil(format_all), spoil(erase_opt), spoil(erase_prev), spoil(stop_msg);
  spoil(include), spoil(exclude), spoil(num_includes), spoil(num_excludes), spoil(include_processed);
  spoil(include_files), spoil(path_pointers), spoil(path_count), spoil(includes_left_out);
  spoil(t_ct), spoil(bytes_copied), spoil(bytes_compressed), spoil(line), spoil(date), spoil(ttime);
  spoil(stopped_unattended), spoil(splitNum), spoil(file_compressed), spoil(file_head), spoil(check_count);
  spoil(ffblk), spoil(curr_path), spoil(files_taken), spoil(skip_cause), spoil(piece_found_full);
  spoil(hdr), spoil(space), spoil(hard_drive), spoil(hard_drive_path), spoil(bu_path);
  spoil(target_drive), spoil(disk_size), spoil(verify_flag), spoil(num_errors);

  // The spoiled pointers, logfile among them, point nowhere, so the reset may only overwrite them,
  // not close or follow them.
  reset_backup_context();

  // Zero, empty or null at the start of a run.
  EXPECT_TRUE(all_zero(user_path) && all_zero(command_flags) && all_zero(len) && all_zero(flag_len));
  EXPECT_EQ(logfile, nullptr);
  EXPECT_TRUE(all_zero(valid_bu_path) && all_zero(main_size) && all_zero(compression) && all_zero(save_verify));
  EXPECT_TRUE(all_zero(date_flag) && all_zero(datestr) && all_zero(back_date));
  EXPECT_TRUE(all_zero(use_script) && all_zero(script_loaded) && all_zero(no_prompt));
  EXPECT_TRUE(all_zero(format_opt) && all_zero(format_all) && all_zero(erase_opt) && all_zero(erase_prev) &&
              all_zero(stop_msg));
  EXPECT_TRUE(all_zero(include) && all_zero(exclude) && all_zero(num_includes) && all_zero(num_excludes));
  EXPECT_TRUE(all_zero(include_processed) && all_zero(include_files));
  EXPECT_TRUE(all_zero(path_pointers) && all_zero(path_count) && all_zero(includes_left_out));
  EXPECT_TRUE(all_zero(t_ct) && all_zero(bytes_copied) && all_zero(bytes_compressed));
  EXPECT_TRUE(all_zero(date) && all_zero(ttime));
  EXPECT_FALSE(stopped_unattended);
  EXPECT_TRUE(all_zero(splitNum) && all_zero(file_compressed) && all_zero(file_head) && all_zero(check_count));
  EXPECT_TRUE(all_zero(ffblk) && all_zero(curr_path) && all_zero(files_taken) && all_zero(skip_cause));
  EXPECT_FALSE(piece_found_full);
  EXPECT_TRUE(all_zero(hard_drive) && all_zero(hard_drive_path) && all_zero(bu_path));
  // Zero is also a real disk size, the one /S360K selects, so set-up has to choose the size after
  // a reset.
  EXPECT_TRUE(all_zero(disk_size) && all_zero(num_errors));
  // The others.
  EXPECT_EQ(line, 7);  // the files window's first row
  // The copy has its one nonzero field cleared so that the remaining bytes can be tested together.
  // The keyword struct is needed because the variable hdr hides the type of that name.
  struct hdr rest = hdr;
  rest.diskNum = 0;
  EXPECT_EQ(hdr.diskNum, 1);
  EXPECT_TRUE(all_zero(rest));
  // Drives count from 1 for A:, so D: would be 4.
  EXPECT_EQ(space.drive, 1u);
  EXPECT_EQ(space.setNum, 1);
  // The OR is zero only when all three fields are.
  EXPECT_EQ(space.total_space | space.free_space | space.fileNum, 0u);
  EXPECT_EQ(target_drive, 1);
  EXPECT_EQ(verify_flag, 1);
}

}  // namespace
