// Reading whole backup sets for `qxtool list` and `qxtool extract`: disk
// images and set directories in any order, grouped by set and ordered by
// disk number, every stored file traced across the disks it lies on, and
// rebuilt as far as the disks given allow. Images and directories are read
// through the emulated PC, as the programs read them: one machine is booted
// per source, with the image in floppy drive A: (a copy, so the user's image
// is never written) or the directory as fixed disk C:.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "backupset/header.h"
#include "compress/compr_head.h"

namespace rescue {

// One stored file as found on one source.
struct entry {
  std::string rel;          // path below the set root, DOS form: C\DOC\REPORT.{01
  char letter = 0;          // source drive letter (the first directory)
  std::string dir;          // source directory below the letter, ending in '\' or empty: DOC\ .
  std::string stored_name;  // name on the disk: REPORT.{01
  uint32_t size = 0;
  uint16_t date = 0, time = 0;
  uint8_t attr = 0;
  bool compressed = false;  // N.{hh name and the signature at its start
  compr_head head{};        // its first 24 bytes, when compressed
  std::string problem;      // why it cannot be taken (a refused name, an unreadable header)
};

struct source {
  std::string given;        // as named on the command line
  bool directory = false;
  std::string host;         // the directory, or the image copy booted in A:
  std::string problem;      // why it could not be read at all
  bool has_header = false;  // a header file of at least one record was read
  struct hdr h{};
  hdr_fault fault = hf_none;
  std::vector<entry> entries;
  std::vector<std::string> notes;  // what could not be read on it
};

struct piece {
  int disk;    // number in the set
  int source;  // index into the sources
  const entry* e;
};

struct set_file {
  char letter = 0;
  std::string dir;   // DOC\ .
  std::string name;  // REPORT.TXT (from the compressed-file header when compressed)
  bool compressed = false;
  uint16_t date = 0, time = 0;
  uint8_t attr = 0;
  std::vector<piece> pieces;
  std::vector<std::string> problems;  // why it cannot be rebuilt whole, known before reading
  bool starts_midway = false;  // its first part is not among the sources
  bool refused = false;  // its name is not taken (or its kind cannot be told): never written
  std::string dos_path() const { return std::string(1, letter) + ":\\" + dir + name; }
};

struct backup_set {
  std::string est;
  bool hard_disk = false;
  int count = 0;               // disks of the set: known from the last disk, else the highest found
  bool count_known = false;
  bool ended = false;          // a disk carries the end mark: the backup run ended
  bool no_header = false;      // a set directory without a readable header, read by its layout alone
  uint32_t files_total = 0;    // what the headers count (the highest of them)
  uint32_t bytes_total = 0;
  std::vector<int> disk_source;  // by disk number (index 0 unused): source index, -1 missing
  std::vector<int> missing;
  std::vector<std::string> notes;  // copies of one disk, headers not accepted
  // Sources of the set's time stamp that hold another set, or may: the stamp
  // (to the second) is all a header names its set by, so two runs in the same
  // second (or on a fixed clock) share it. What they are, and what was not read.
  std::vector<std::string> shared_stamp;
  std::vector<set_file> files;
};

struct scan_result {
  std::vector<source> sources;
  std::vector<backup_set> sets;
  std::vector<int> headerless;  // sources read without a usable set header
};

// Reads every source (a directory without a header file that holds *.img
// files stands for those images) and builds the sets. The temporary copies
// live in `work_dir`.
scan_result scan(const std::vector<std::string>& given, const std::string& work_dir);

// Where a rebuilt file goes; null for a check without output (list).
struct sink {
  virtual ~sink() = default;
  virtual bool write(const uint8_t* data, size_t n) = 0;
};

struct outcome {
  bool whole = false;
  bool checked_by_crc = false;  // a compressed file whose CRC matched
  uint64_t bytes = 0;           // bytes rebuilt
  std::string problem;          // what is wrong, when not whole
};

// Rebuilds `f` from its pieces into `out` (may be null): plain pieces joined,
// compressed ones expanded across the pieces and checked by the CRC of the
// last piece's header. A plain piece with unreadable sectors goes on with
// those sectors as zeros; a compressed one stops there.
outcome rebuild(const scan_result& scan, const set_file& f, sink* out);

// A plain DOS 8.3 name: one to eight name characters, an optional dot and up
// to three extension characters, none of them a control character, blank or
// one of "*+,./:;<=>?[\]|, no lower-case letter (DOS cannot reach such a
// name), not . or .., not a DOS device name.
bool valid_dos_name(const std::string& name);

// "A R.H.S" style attribute letters, "1992-12-20 03:12" style date.
std::string attr_text(uint8_t attr);
std::string date_text(uint16_t date, uint16_t time);
// Whether `f` is selected by one of `patterns` (none: every file). A pattern
// without ':' or '\' is matched against the name, else against the whole DOS
// path; * and ? as in the shell, case ignored.
bool selected(const set_file& f, const std::vector<std::string>& patterns);

}  // namespace rescue
