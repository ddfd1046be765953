// The restore program's run context and its start values.
#include <cstdlib>
#include <cstring>

#include "backupset/screen_layout.h"
#include "restore/run_context.h"

// Defines the storage the restore routines share and puts it back to its start values for a run.
// Static storage starts zeroed, so the nonzero start values exist only once reset_restore_context
// has run.
char user_path[82];
int16_t len;
char command_flags[82];
int16_t flag_len;
char source_path[93];
int16_t disk_wanted;
char set_est[27];
bool drive_missing[27];
char* target_paths[26];
int16_t no_prompt;
bool stopped_unattended;
uint8_t verify_flag, save_verify;
int16_t overwrite_mode, overwrite_flag, skip_flag;
int16_t bad_files;
uint32_t files_met;
uint32_t bytes_restored;
int16_t line;
int16_t tmp_number;
char tmp_checked_dir[target_path_size];
char final_target[target_path_size];
char arrived_path[hdr_split_len + 1];
char continued_path[hdr_split_len + 1];
char file_name[compr_name_size + 1];
compr_head file_head;
int16_t file_compressed;
rs_date date;
rs_time ttime;

void free_targets() {
  // By reference, so the null lands in the array itself and a second call frees nothing twice;
  // free takes a null entry.
  for (auto& t : target_paths) {
    std::free(t);
    t = nullptr;
  }
}

void reset_restore_context() {
  reset_shared_context();
  std::memset(user_path, 0, sizeof user_path);
  std::memset(command_flags, 0, sizeof command_flags);
  len = flag_len = 0;
  std::memset(source_path, 0, sizeof source_path);
  disk_wanted = 1;
  std::memset(set_est, 0, sizeof set_est);
  // Freed, not just zeroed like its neighbours, since the entries own heap memory.
  free_targets();
  std::memset(drive_missing, 0, sizeof drive_missing);
  no_prompt = 0;
  verify_flag = 1;
  save_verify = 0;
  overwrite_mode = overwrite_flag = skip_flag = 0;
  bad_files = 0;
  stopped_unattended = false;
  files_met = 0;
  bytes_restored = 0;
  // Copies pos.top as it is now, so pos must be filled before this call.
  line = static_cast<int16_t>(pos.top);
  // temp_name increments before use: the first name tried is TMP1.$$$.
  tmp_number = 0;
  // Empty, so report_leftovers searches the first target directory again.
  tmp_checked_dir[0] = 0;
  final_target[0] = 0;
  arrived_path[0] = continued_path[0] = 0;
  std::memset(file_name, 0, sizeof file_name);
  file_head = {};
  file_compressed = 0;
  date = {};
  ttime = {};
}
