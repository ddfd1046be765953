// The backup set layout: the set header record `hdr` kept in "BACKUPKZ.{@}" on
// every disk of a set (or in the hard-disk set directory), the `space` record of
// the target drive, the routines that write, read and check the header file and
// measure the target, and the names under which files are stored.
#pragma once

#include <cstddef>
#include <cstdint>

struct attributes;

constexpr const char* header_file_name = "BACKUPKZ.{@}";

// The record on disk: 397 bytes, little-endian, no gaps.
constexpr size_t hdr_size = 397;
constexpr size_t hdr_off_diskNum = 0;             // u8: number of this disk, from 1
constexpr size_t hdr_off_numDisks = 1;            // u8: disks of the set as known then; 0 on a hard disk
constexpr size_t hdr_off_filesTotal = 2;          // u16: files selected for the set
constexpr size_t hdr_off_bytesTotal = 4;          // u32: bytes selected for the set
constexpr size_t hdr_off_status = 8;              // u8: status bits below
constexpr size_t hdr_off_path = 9;                // 80 bytes: drive and directory of the path specification
constexpr size_t hdr_off_est = 89;                // 26 bytes: set identification (start date and time)
constexpr size_t hdr_off_split_start_path = 115;  // 128 bytes: file going on on the next disk
constexpr size_t hdr_off_split_end_path = 243;    // 128 bytes: file ending here, begun earlier
constexpr size_t hdr_off_source_drives = 371;     // 26 bytes: source drive letters, rest NUL
constexpr size_t hdr_path_len = 80;
constexpr size_t hdr_est_len = 26;
constexpr size_t hdr_split_len = 128;
constexpr size_t hdr_drives_len = 26;
static_assert(hdr_off_source_drives + hdr_drives_len == hdr_size);

// status bits.
enum : uint8_t {
  hs_split_start = 1,  // the last file on this disk goes on on the next disk (split_start_path)
  hs_split_end = 2,    // the first file on this disk ends a file from the previous disk (split_end_path)
  hs_split_middle = 4, // this disk holds a middle piece of a file; split_start_path empty
  hs_last_disk = 8,    // last disk of the set
};

// The record in memory. Each text field has one byte more than on disk, always
// NUL, so a field read from a disk that fills all its bytes is still a string;
// only the first hdr_*_len bytes are written.
struct hdr {
  uint8_t diskNum;
  uint8_t numDisks;
  uint16_t filesTotal;
  uint32_t bytesTotal;
  uint8_t status;
  char path[hdr_path_len + 1];
  char est[hdr_est_len + 1];
  char split_start_path[hdr_split_len + 1];
  char split_end_path[hdr_split_len + 1];
  char source_drives[hdr_drives_len + 1];
};

// The target drive and its space; not written to the media.
struct space {
  uint32_t total_space;  // capacity in bytes (set by getFreeSpace)
  uint32_t free_space;   // free bytes at the last measurement
  uint32_t drive;        // drive number, 1 = A:
  uint16_t fileNum;      // 0 at start, not used further
  uint8_t setNum;        // 1 at start, not used further
};

// The 397 bytes of `h` at `out`, field by field at their offsets.
void hdr_store(const struct hdr& h, uint8_t* out);
// `h` from the 397 bytes at `in` (every text field NUL-terminated in memory).
void hdr_load(const uint8_t* in, struct hdr& h);

// Why a record is not accepted, in the order the checks are made.
enum hdr_fault : uint8_t {
  hf_none = 0,
  hf_disk_num_zero,       // diskNum is 0
  hf_num_disks_below,     // numDisks is below diskNum
  hf_files_total_zero,    // filesTotal is 0
  hf_bytes_total_zero,    // no longer given: a set of empty files has bytesTotal 0
  hf_bad_status,          // status is not one the kind of set can have (hdr_status_valid)
  hf_empty_est,           // est is empty
};
// Where a record was read: a disk of a floppy set, or the one directory of a
// hard-disk set (numDisks 0).
enum hdr_kind : uint8_t { hk_floppy, hk_hard_disk };
// The one rule for the status of a record every program and tool applies.
// A floppy disk: 0, 1, 2, 3, 4, 8, 10. A hard-disk set is one directory, with
// no disk before or after it: 0 or 1 (its backup did not end; 1 names the
// file it stopped in) or 8.
bool hdr_status_valid(uint8_t status, hdr_kind kind = hk_floppy);
// The check of a loaded record. A floppy disk's record has its disk number,
// counts and status checked (the backup program's readHeader, a restore from
// floppies); a hard-disk set's has no counts, only its status and est.
hdr_fault hdr_check(const struct hdr& h, hdr_kind kind = hk_floppy);
// One line of English naming the fault, for tools and logs.
const char* hdr_fault_text(hdr_fault f);

// The header file of the current target into `name` (room for 141): the letter
// of space.drive, ":\" and the file name, or on a hard-disk target
// hard_drive_path followed by the file name.
void header_path(const struct space& sp, char* name);

// Writes `h` as the header file of the current target. 0, or -51 after the
// critical-error box (Abort).
int16_t writeHeader(struct space& sp, struct hdr& h, const struct attributes& attr);
// Reads the header file of the current target into `h` and checks it: 0, -42
// for a record that is not valid, -51 after the critical-error box (Abort).
int16_t readHeader(struct space& sp, struct hdr& h, const struct attributes& attr);
// Measures drive sp.drive into sp.total_space and sp.free_space. 0, or -51
// after the critical-error box (Abort). `special_err` is the DOS error the box
// names when no critical error was recorded (0: DOS's last error; the restore
// program passes 14).
int16_t getFreeSpace(struct space& sp, const struct attributes& attr, uint16_t special_err = 0);

// N.E: the name under which the file `name` (NAME.EXT) is stored unchanged in
// the target directory `dir` (ending in a backslash): dir + name into `out`
// (`out_size` bytes). False when it does not fit.
bool plain_name(const char* dir, const char* name, char* out, size_t out_size);
// N.{hh: the name under which `name` is stored compressed in `dir`. hh is one
// above the highest number of the files N.{hh' found there (01 when none), in
// upper-case hexadecimal. Every entry is seen, hidden and system files too, and
// only extensions of a brace and two hexadecimal digits count, so an existing
// stored file is never chosen again. When FF is taken, the lowest free number
// is used; when all of 01 to FF are taken, the result is -57 and the file is
// to be stored unchanged, as when compression does not pay. With `source_dir`
// (the file's own directory, ending in a backslash) the numbers whose name an
// entry there has are skipped too: that file keeps its own name when it is
// stored unchanged, so no two files of a directory share a stored name.
// 0; -57; -6 when the name does not fit `out`; -51 after the critical-error
// box (Abort) of a failed directory search.
int16_t compressed_name(const char* dir, const char* name, char* out, size_t out_size,
                        const struct attributes& attr, const char* source_dir = nullptr);
