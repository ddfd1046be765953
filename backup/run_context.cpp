// The backup program's run context and its start values.
#include "backup/run_context.h"

#include <cstring>


#include "backupset/screen_layout.h"

char user_path[82];
char command_flags[10];
int16_t len, flag_len;
// While this is 0, C on the options screen does not start a hard-disk backup: it shows the F9 box
// and state 1 runs again.
int16_t valid_bu_path;
int16_t main_size;
int16_t compression;
int16_t save_verify;
int16_t date_flag;
char datestr[9];
// convdate gives 0xFFFF for text that is no date; the options screen and the script reader then
// clear date_flag.
uint16_t back_date;
int16_t use_script, script_loaded, no_prompt;
int16_t format_opt, format_all, erase_opt, erase_prev, stop_msg;
char* include[max_specs];
char* exclude[max_specs];
int16_t num_includes, num_excludes;
int16_t include_processed[max_specs];
int16_t include_files[max_specs];
// Owns the texts that read_spec also enters in include or exclude; 25 of each fill the 50 slots.
// free_script_texts skips recorded texts in those lists, so no block is deleted twice.
char* path_pointers[max_path_texts];
int16_t path_count;
int16_t includes_left_out;
uint32_t t_ct, bytes_copied, bytes_compressed;
int16_t line;
run_date date;
run_time ttime;
bool stopped_unattended;
int16_t splitNum;
int16_t file_compressed;
compr_head file_head;
int16_t check_count;
pc::dos::find_data ffblk;
char curr_path[path_buf];
uint32_t files_taken;
uint16_t skip_cause;
bool piece_found_full;

void reset_backup_context() {
  reset_shared_context();
  reset_disk_target();
  std::memset(user_path, 0, sizeof user_path);
  std::memset(command_flags, 0, sizeof command_flags);
  len = flag_len = 0;
  valid_bu_path = 0;
  main_size = 0;
  compression = 0;
  save_verify = 0;
  date_flag = 0;
  std::memset(datestr, 0, sizeof datestr);
  back_date = 0;
  use_script = script_loaded = no_prompt = 0;
  format_opt = format_all = erase_opt = erase_prev = stop_msg = 0;
  for (int i = 0; i < max_specs; i++) {
    // Free the script texts before this point: once the pointers are null, free_script_texts finds
    // nothing to delete and the blocks leak.
    include[i] = exclude[i] = nullptr;
    include_processed[i] = include_files[i] = 0;
  }
  num_includes = num_excludes = 0;
  for (auto& p : path_pointers) p = nullptr;
  path_count = 0;
  includes_left_out = 0;
  t_ct = bytes_copied = bytes_compressed = 0;
  // Copied once, so pos must already be filled; a later change to pos.top does not move line.
  line = static_cast<int16_t>(pos.top);
  date = {};
  ttime = {};
  stopped_unattended = false;
  splitNum = file_compressed = check_count = 0;
  file_head = {};
  ffblk = {};
  std::memset(curr_path, 0, sizeof curr_path);
  files_taken = 0;
  skip_cause = 0;
  piece_found_full = false;
}
