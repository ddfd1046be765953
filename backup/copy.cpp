// Storing one selected file: the per-file step that picks compressed or
// unchanged storage and decides what a failure means for the run, bufile (the
// unchanged copy) and writeBlock, through which both copies write.
#include "backup/copy.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "backup/compress_file.h"
#include "backup/display.h"
#include "backup/nextdisk.h"
#include "backup/run_context.h"
#include "backupset/paths.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "disk/geometry.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace dos = pc::dos;

static char no_text[1] = "";

uint16_t failure_code() {
  uint16_t e = extended_error();
  return e ? e : pc::dos::last_error();
}

uint16_t file_error_box(int response, const uint16_t* prompt, uint16_t code, char* special, const char* path,
                        uint16_t unattended) {
  if (!no_prompt) return critical_error(attr.err_fra, attr.err_txt, 0, response, prompt, code, special);
  if (path) log_file_error(path, code);
  return unattended;
}

void read_run_clock() {
  dos::date_info d = dos::get_date();
  dos::time_info t = dos::get_time();
  date = {static_cast<int16_t>(d.year), d.month, d.day};
  ttime = {t.hour, t.minute, t.second};
}


// Gives `target` the date and time of `source`.
static void copy_file_time(uint16_t source, uint16_t target) {
  uint16_t t = 0, d = 0;
  if (dos::get_file_time(source, t, d) == 0) dos::set_file_time(target, t, d);
}

// A piece of the target ends: it gets the source's date and time and is closed.
static void close_piece(uint16_t source, uint16_t& target) {
  copy_file_time(source, target);
  dos::close_file(target);
  target = no_handle;
}

// Opens `path` for reading and closes it again: false when it does not open.
static bool target_opens(const char* path) {
  uint16_t check;
  if (dos::open_file(path, dos::open_read, check) != 0) return false;
  dos::close_file(check);
  return true;
}

// Step 2: the source's attributes; Continue takes 20h (archive). 0 or -51.
static int16_t take_source_attributes(stored_file& f) {
  for (;;) {
    extended_error();
    if (dos::get_attributes(f.infile, f.attrib) == 0) return res_ok;
    uint16_t k = file_error_box(5, pr_CONTABORT, failure_code(), no_text, f.infile, 'C');
    if (k == 'A') return res_abort;
    if (k == 'C') {
      f.attrib = dos::attr_archive;
      return res_ok;
    }
  }
}

// Step 3: 0, the DOS error that says why the source does not open, or -5.
static int16_t open_source(stored_file& f) {
  if (dos::open_file(f.infile, dos::open_read, f.source) == 0) return res_ok;
  f.source = no_handle;
  // The box names why (access denied, not found), not what DOS failed last.
  return dos::last_error() != 0 ? static_cast<int16_t>(dos::last_error()) : int16_t{res_source_open};
}

// Step 4: 0 or -6.
static int16_t create_target(stored_file& f) {
  if (dos::create_file(f.outfile, 0, f.target) == 0) return res_ok;
  f.target = no_handle;
  return res_target_create;
}

int16_t opening_step(int step, stored_file& f) {
  switch (step) {
    case 2:
      return take_source_attributes(f);
    case 3:
      return open_source(f);
    case 4:
      return create_target(f);
    default:  // 5
      return abort_asked() ? int16_t{res_abort} : int16_t{res_ok};
  }
}

// The target gets the source's date and time; both are closed.
static void close_stored_file(stored_file& f) {
  copy_file_time(f.source, f.target);
  dos::close_file(f.source);
  dos::close_file(f.target);
  f.source = f.target = no_handle;
}

// With verify every file, else the first on a disk and every eleventh, is
// opened once more. 0 or -6.
static int16_t open_check(const char* outfile) {
  if (check_count == 10 || verify_flag == 1) {
    check_count = 0;
    if (!target_opens(outfile)) return res_target_create;
  } else {
    check_count++;
  }
  return res_ok;
}

// Sets the attributes of `path`; on failure the Continue/Abort/Retry box:
// 0 (Continue leaves attrib at 20h) or -51. A run without prompting goes on:
// the file is stored, with the archive attribute only, and the log says so.
static int16_t give_attributes(const char* path, uint16_t& attrib) {
  for (;;) {
    extended_error();
    if (dos::set_attributes(path, attrib) == 0) return res_ok;
    uint16_t k = file_error_box(5, pr_CONTABORT, failure_code(), no_text, path, 'C');
    if (k == 'A') return res_abort;
    if (k == 'C') {
      attrib = dos::attr_archive;
      return res_ok;
    }
  }
}

int16_t move_to_next_disk() {
  hdr.diskNum++;
  if (hdr.diskNum > hdr.numDisks) hdr.numDisks = hdr.diskNum;
  display_stats();
  if (nextDiskBU(space, hdr, attr) != 0) return res_abort;
  int16_t r = make_path(curr_path);
  if (r == res_no_memory) panic(-1);
  if (r == res_abort) return res_abort;
  return res_ok;
}

// A file that went on on a later disk ends on this one: the header says so
// (split_end_path = path). 0 or -51.
static int16_t note_split_end(const char* path) {
  if (splitNum == 0) return res_ok;
  hdr.status |= hs_split_end;
  std::snprintf(hdr.split_end_path, sizeof hdr.split_end_path, "%s", path);
  return writeHeader(space, hdr, attr) != 0 ? int16_t{res_abort} : int16_t{res_ok};
}

bool files_to_come() { return files_taken < hdr.filesTotal; }

// A floppy exactly full after a file while a file is still to come (an empty
// one too): its header is written and the next disk prepared (a full hard disk
// keeps the file; the next write finds it full). 0 or -51.
static int16_t next_disk_if_full() {
  if (hard_drive) return res_ok;
  if (getFreeSpace(space, attr) != 0) return res_abort;
  // Any file still to come needs room, an empty one too (its directory entry).
  if (space.free_space != 0 || !files_to_come()) return res_ok;
  if (writeHeader(space, hdr, attr) != 0) return res_abort;
  return move_to_next_disk();
}

int16_t closing_step(int place, stored_file& f) {
  switch (place) {
    case 0:
      close_stored_file(f);
      return res_ok;
    case 1:
      return open_check(f.outfile);
    case 2:
      return give_attributes(f.outfile, f.attrib);
    case 3:
      return note_split_end(f.outfile);
    case 4:
      display_stats();
      return res_ok;
    default:  // 5
      return next_disk_if_full();
  }
}

void end_stored_file(stored_file& f, int16_t result) {
  if (result == res_ok) return;
  if (f.source != no_handle) dos::close_file(f.source);
  if (f.target != no_handle) dos::close_file(f.target);
  dos::delete_file(f.outfile);
}

int16_t writeBlock(uint16_t& source, uint16_t& target, const char* outfile, uint16_t& attrib, const uint8_t* buf,
                   uint16_t buf_bytes, uint32_t* tmp_bytes_copied) {
  uint16_t bytes_written = 0;  // bytes of the last write
  uint32_t totalBW = 0;        // bytes of the buffer written so far, over all disks
  uint16_t bytesToWrite = buf_bytes;
  bool split = false;
  int program_cycle = 1;
  for (;;) {
    switch (program_cycle) {
      case 1: {  // the whole buffer
        extended_error();
        uint16_t r = dos::write_file(target, buf, buf_bytes, bytes_written);
        uint16_t e = extended_error();
        if (e) return static_cast<int16_t>(e);
        if (r) return splitNum > 0 ? res_bad_end : res_target_write;
        totalBW = bytes_written;
        program_cycle = bytes_written == buf_bytes ? 11 : 2;
        break;
      }
      case 2: {  // the target is full: close the piece with its date and check it
        split = true;
        close_piece(source, target);
        if (!target_opens(outfile)) return res_target_create;
        program_cycle = 3;
        break;
      }
      case 3: {  // room left for what remains means the write stopped short for no known reason
        if (getFreeSpace(space, attr) != 0) return res_abort;
        bytesToWrite = static_cast<uint16_t>(buf_bytes - totalBW);
        if (space.free_space >= bytesToWrite) return res_internal;
        program_cycle = 4;
        break;
      }
      case 4: {  // fill what the disk has left
        if (dos::open_file(outfile, dos::open_read_write, target) != 0) {
          target = no_handle;
          return splitNum > 0 ? res_bad_end : res_target_create;
        }
        uint32_t at;
        dos::seek_file(target, 0, dos::seek_end, at);
        uint16_t fill = static_cast<uint16_t>(space.free_space);  // below bytesToWrite, so it fits 16 bits
        if (fill > 0) {
          extended_error();
          uint16_t r = dos::write_file(target, buf + totalBW, fill, bytes_written);
          uint16_t e = extended_error();
          if (e) return static_cast<int16_t>(e);
          if (r) return splitNum > 0 ? res_bad_end : res_target_write;
          totalBW += bytes_written;
        }
        bytesToWrite = static_cast<uint16_t>(buf_bytes - totalBW);
        close_piece(source, target);
        program_cycle = 5;
        break;
      }
      case 5:  // the piece keeps the source's attributes
        // A full hard disk ends the run and the caller deletes the piece: a
        // hard-disk set holds no split files.
        if (hard_drive) return res_disk_full;
        if (give_attributes(outfile, attrib) != 0) return res_abort;
        program_cycle = 6;
        break;
      case 6:  // the disk's header names the split
        if (splitNum == 0) {
          hdr.status |= hs_split_start;
          std::snprintf(hdr.split_start_path, sizeof hdr.split_start_path, "%s", outfile);
        } else {
          hdr.status |= hs_split_middle;
          hdr.split_start_path[0] = 0;
        }
        if (writeHeader(space, hdr, attr) != 0) return res_abort;
        program_cycle = 7;
        break;
      case 7:  // the next disk
        if (hard_drive) return res_disk_full;
        if (move_to_next_disk() != 0) return res_abort;
        program_cycle = 8;
        break;
      case 8: {  // the file goes on: a line in the files window and the log
        int16_t row = next_file_row();
        show_file(row, slot_continued, ffblk.name);
        log_continued(ffblk.name);
        splitNum++;
        program_cycle = 9;
        break;
      }
      case 9: {  // the file again on the new disk, after its header when compressed
        extended_error();
        if (dos::create_file(outfile, 0, target) != 0) {
          target = no_handle;
          char name[13];
          std::snprintf(name, sizeof name, "%s", ffblk.name);
          // Unattended, Continue too: the next disk is asked for, and a person changes it.
          uint16_t k = file_error_box(5, pr_CONTABORT, failure_code(), name, outfile, 'C');
          if (k == 'A') return res_abort;
          if (k == 'C') {  // give this disk back and ask for another one
            splitNum--;
            hdr.diskNum--;
            program_cycle = 7;
          }
          break;
        }
        if (file_compressed == 1) {
          uint8_t head[compr_head_size];
          compr_head_store(file_head, head);
          uint16_t done = 0;
          extended_error();
          dos::write_file(target, head, compr_head_size, done);
          uint16_t e = extended_error();
          // The file's earlier pieces are on other disks: a piece without its
          // whole header cannot be stored, nor the file skipped.
          if (done < compr_head_size || e) {
            piece_found_full = !e;  // short without a device error: no room left
            return res_bad_end;
          }
        }
        program_cycle = 10;
        break;
      }
      case 10: {  // the rest of the buffer
        extended_error();
        uint16_t r = dos::write_file(target, buf + totalBW, bytesToWrite, bytes_written);
        uint16_t e = extended_error();
        if (e) return static_cast<int16_t>(e);
        if (r) return res_bad_end;
        totalBW += bytes_written;
        program_cycle = bytes_written < bytesToWrite ? 2 : 11;
        break;
      }
      case 11:  // done
        if (tmp_bytes_copied) *tmp_bytes_copied += split ? totalBW : bytes_written;
        return res_ok;
    }
  }
}

// Esc waiting in the keyboard buffer: asks whether to stop. True for Y.
bool abort_asked() {
  uint16_t key;
  while (pc::bios::key_waiting(&key)) {
    pc::bios::read_key();
    if (pc::key::char_of(key) == pc::key::esc_char &&
        misc_msg(1, 0, 0, 2, msg_ABORTCOPY, attr.err_fra, attr.err_txt, pr_ABORTCOPY, rk_ABORTCOPY, 0) == 'Y')
      return true;
  }
  return false;
}

int16_t bufile(const char* infile, const char* outfile, struct space&, struct hdr&, attributes&,
               uint16_t buffer_size) {
  uint8_t* buf = new (std::nothrow) uint8_t[buffer_size];
  if (!buf) panic(-1);
  read_run_clock();
  splitNum = 0;
  stored_file f{infile, outfile};
  uint16_t bytes_read = 0;
  uint32_t tmp_bytes_copied = 0;
  int16_t result = res_ok;
  int program_cycle = 2;
  while (program_cycle) {
    switch (program_cycle) {
      case 2:  // the source's attributes
      case 3:  // open the source
      case 4:  // create the target
      case 5:  // Esc before the first buffer
        result = opening_step(program_cycle, f);
        program_cycle = result ? 0 : program_cycle + 1;
        break;
      case 6: {  // a buffer of the source
        extended_error();
        uint16_t r = dos::read_file(f.source, buf, buffer_size, bytes_read);
        uint16_t e = extended_error();
        if (e) {
          result = static_cast<int16_t>(e);
          program_cycle = 0;
        } else if (r) {
          result = splitNum > 0 ? res_bad_end : res_source_read;
          program_cycle = 0;
        } else {
          program_cycle = bytes_read == 0 ? 8 : 7;
        }
        break;
      }
      case 7:  // write it
        file_compressed = 0;
        result = writeBlock(f.source, f.target, outfile, f.attrib, buf, bytes_read, &tmp_bytes_copied);
        bytes_copied += tmp_bytes_copied;
        if (compression) bytes_compressed += tmp_bytes_copied;  // stored unchanged: its own size
        tmp_bytes_copied = 0;
        display_stats();
        if (result) program_cycle = 0;
        else program_cycle = bytes_read < buffer_size ? 8 : 6;  // a short read is the end of the source
        break;
      case 8:   // the target gets the source's date and time; both are closed
      case 9:   // open check: with verify every file, else the first on a disk and every eleventh
      case 10:  // the target gets the source's attributes
      case 11:  // a file that went on on a later disk ends on this one: the header says so
      case 12:  // the statistics
      case 13:  // a floppy that is exactly full while more is to come: the next disk
        result = closing_step(program_cycle - 8, f);
        program_cycle = result || program_cycle == 13 ? 0 : program_cycle + 1;
        break;
    }
  }
  end_stored_file(f, result);
  delete[] buf;
  return result;
}

// Copies the file of `ffblk` found as `infile` into curr_path: compressed or
// unchanged, with the Continue/Abort/Retry box after a failure. 0 to go on with
// the next file (the file stored, or skipped and counted in badfiles), else the
// result that ends the run.
int16_t copy_file_step(const char* infile, int16_t row, int16_t& badfiles) {
  files_taken++;
  char outfile[path_buf];
  // The file's own directory: its other names are not given to a compressed copy.
  char source_dir[path_buf];
  const char* slash = std::strrchr(infile, '\\');
  std::snprintf(source_dir, sizeof source_dir, "%.*s", slash ? static_cast<int>(slash - infile + 1) : 0, infile);
  int16_t copy_type = 2;
  if (compression) {
    uint32_t cluster = hard_drive ? static_cast<uint16_t>(drive_data.cluster_bytes) : uint32_t(geometry(int16_t(disk_size & 3)).sectors_per_cluster) * sector_bytes;
    // A network or substituted target is always worth compressing, but an
    // empty file has nothing to compress and is stored as it is.
    bool always = hard_drive && drive_data.drive_type > 2 && ffblk.size > 0;
    if (always || ffblk.size > cluster) copy_type = 1;
  }
  uint32_t save_copied = bytes_copied, save_compressed = bytes_compressed;
  bool moved_on = false;  // the file was begun again on a fresh disk after it found its disk full
  for (;;) {
    int16_t result;
    uint16_t cause = 0;  // the DOS error that names why the file failed, when it is known
    splitNum = 0;
    skip_cause = 0;
    piece_found_full = false;
    if (copy_type == 1) {
      show_file(row, slot_compressed, ffblk.name);
      result = compressed_name(curr_path, ffblk.name, outfile, sizeof outfile, attr, source_dir);
      if (result == res_ok && std::strlen(outfile) > dos_path_chars) {
        copy_type = 2;  // the stored name N.{hh does not fit DOS's path: the file keeps its own
        continue;
      }
      if (result == res_ok) result = compress_file(infile, outfile);
      if (result == res_no_saving) {
        copy_type = 2;
        continue;
      }
    } else {
      show_file(row, slot_stored, ffblk.name);
      if (!plain_name(curr_path, ffblk.name, outfile, sizeof outfile)) {
        // The target path does not fit a DOS path: nothing is stored, and the
        // box and the log say the path cannot be made.
        result = res_target_create;
        cause = dos::err_path_not_found;
      } else {
        result = bufile(infile, outfile, space, hdr, attr, 8192);
      }
    }
    // The log names a file once, by what became of it: stored under which
    // name, or (below) skipped and why. The screen showed it begun.
    if (result == res_ok) {
      log_stored(copy_type == 1, infile, outfile);
      return res_ok;
    }
    // Pieces of the file lie on earlier disks: storing it again would put the
    // whole file after them.
    const bool pieces_before = splitNum > 0;
    bytes_copied = save_copied;
    bytes_compressed = save_compressed;
    display_stats();
    if (result == res_disk_full) log_skipped(infile, msg_text(slot_target_full));  // cut short by the full target and removed
    if (result == res_abort || result == res_internal || result == res_disk_full) return result;
    if (result == res_file_skipped) cause = skip_cause;
    if (result != res_file_skipped) {
      if (!pieces_before && !moved_on && !hard_drive && !cause &&
          (result == res_target_create || result == res_target_write)) {
        // The file could not begin on a disk that has no room left (its
        // directory needed a cluster): it begins again on the next disk.
        if (getFreeSpace(space, attr) != 0) return res_abort;
        if (space.free_space == 0) {
          moved_on = true;
          if (writeHeader(space, hdr, attr) != 0) return res_abort;
          if (move_to_next_disk() != 0) return res_abort;
          continue;
        }
      }
      // The box and the log name one cause: the DOS error of the result, else
      // the one DOS reported last.
      if (!cause) cause = result > 0 ? static_cast<uint16_t>(result) : failure_code();
      // A piece that found no room has no DOS error: the box's own line and
      // the log say the disk is full.
      char why[80] = "";
      if (piece_found_full) std::snprintf(why, sizeof why, "%s", msg_text(slot_target_full));
      // Unattended, Continue: the file counts as bad, the log names it and
      // why, and the files after it are still stored.
      if (pieces_before) {
        // No retry: Continue counts the file as bad; its piece on this disk is
        // gone and no header names it as ending here.
        uint16_t k = file_error_box(4, pr_CONTINUE, cause, why, nullptr, 'C');
        if (k == 'A') return result == res_bad_end ? int16_t{res_bad_end} : int16_t{res_abort};
      } else {
        uint16_t k = file_error_box(5, pr_CONTABORT, cause, why, nullptr, 'C');
        if (k == 'A') return result == res_bad_end ? int16_t{res_bad_end} : int16_t{res_abort};
        if (k == 'R') continue;
      }
    }
    badfiles++;
    log_skipped(infile, piece_found_full ? msg_text(slot_target_full) : cause ? dos_error_text(cause) : nullptr);
    return res_ok;
  }
}
