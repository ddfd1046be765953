#include "backupset/header.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "backupset/paths.h"
#include "backupset/run_context.h"
#include "backupset/screen_layout.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/dos.h"
#include "pc/screen.h"

namespace {

constexpr size_t two_rows = 321;  // 2 rows x 80 cells x 2 bytes, and one more

// A language text as the special line of a critical-error box, which may cut
// it in place: a copy, so that the catalogue keeps its text.
struct special_line {
  char text[81];
  explicit special_line(int slot) { std::snprintf(text, sizeof text, "%s", msg_text(slot)); }
};

// Opens an existing header file of exactly one record for writing, at its
// start. False (nothing open) when there is none, or it is of another size, or
// it cannot be opened so; no box is shown, the caller creates the file then.
bool open_record_file(const char* name, uint16_t& handle) {
  extended_error();
  if (pc::dos::open_file(name, pc::dos::open_read_write, handle) != 0) {
    extended_error();
    return false;
  }
  uint32_t size = 0, at = 0;
  bool fits = pc::dos::seek_file(handle, 0, pc::dos::seek_end, size) == 0 && size == hdr_size &&
              pc::dos::seek_file(handle, 0, pc::dos::seek_set, at) == 0 && at == 0;
  extended_error();
  if (!fits) pc::dos::close_file(handle);
  return fits;
}

}  // namespace

void header_path(const struct space& sp, char* name) {
  if (hard_drive) {
    std::snprintf(name, 141, "%s%s", hard_drive_path, header_file_name);
  } else {
    std::snprintf(name, 141, "%c:\\%s", static_cast<char>(sp.drive + 64), header_file_name);
  }
}

int16_t writeHeader(struct space& sp, struct hdr& h, const struct attributes& attr) {
  char name[141];
  header_path(sp, name);
  uint8_t rec[hdr_size];
  hdr_store(h, rec);
  uint16_t handle = 0;
  // A header of the record's size is written again in place: one write over
  // the same bytes, so that a run cut at any moment leaves the old record or
  // the new one, never an empty file. Any other file of that name is replaced.
  bool in_place = open_record_file(name, handle);
  for (; !in_place;) {  // create, replacing what is there
    extended_error();
    uint16_t r = pc::dos::create_file(name, 0, handle);
    if (r == 0) break;
    special_line text(slot_create_header);
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, 0, text.text) == 'A') return res_abort;
  }
  for (;;) {  // the whole record in one write
    extended_error();
    uint16_t done = 0;
    uint16_t r = pc::dos::write_file(handle, rec, hdr_size, done);
    if (r == 0 && done == hdr_size) break;
    special_line text(slot_write_header);
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, 0, text.text) == 'A') {
      pc::dos::close_file(handle);
      return res_abort;
    }
    // Retry: the record again from the start of the file, so that a short
    // write does not leave the record shifted behind a partial copy.
    uint32_t at = 0;
    pc::dos::seek_file(handle, 0, pc::dos::seek_set, at);
  }
  pc::dos::close_file(handle);
  return res_ok;
}

int16_t readHeader(struct space& sp, struct hdr& h, const struct attributes& attr) {
  char name[141];
  header_path(sp, name);

  // The existence test may make DOS write on the top rows: keep them.
  uint8_t* rows = new (std::nothrow) uint8_t[two_rows];
  if (!rows) panic(-1);
  pc::screen::save_rect(1, 1, pc::screen::columns, 2, rows);
  uint16_t attrs = 0;
  extended_error();
  pc::dos::get_attributes(name, attrs);
  extended_error();
  pc::screen::restore_rect(1, 1, pc::screen::columns, 2, rows);
  delete[] rows;

  uint16_t handle = 0;
  for (;;) {
    extended_error();
    if (pc::dos::open_file(name, pc::dos::open_read, handle) == 0) break;
    special_line text(slot_create_header);
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, 0, text.text) == 'A') return res_abort;
  }
  uint8_t rec[hdr_size];
  for (;;) {  // every try reads the record from the start of the file
    extended_error();
    uint32_t at = 0;
    uint16_t done = 0;
    uint16_t r = pc::dos::seek_file(handle, 0, pc::dos::seek_set, at);
    if (r == 0) r = pc::dos::read_file(handle, rec, hdr_size, done);
    if (r == 0 && done == hdr_size) break;
    if (r == 0) {  // the file ends before the record does: no header
      pc::dos::close_file(handle);
      return res_bad_header;
    }
    special_line text(slot_read_header);
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, 0, text.text) == 'A') {
      pc::dos::close_file(handle);
      return res_abort;
    }
  }
  pc::dos::close_file(handle);
  hdr_load(rec, h);
  return hdr_check(h) == hf_none ? res_ok : res_bad_header;
}

int16_t getFreeSpace(struct space& sp, const struct attributes& attr, uint16_t special_err) {
  pc::dos::free_space_info fs{};
  for (;;) {
    extended_error();
    fs = pc::dos::get_free_space(static_cast<uint8_t>(sp.drive));
    if (fs.sectors_per_cluster != 0xFFFF) break;  // FFFFh: invalid drive
    char none[1] = "";
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, special_err, none) == 'A') return res_abort;
  }
  // The cluster size in 32 bits: DOS's own sizes fit 16 bits, a larger one
  // must not wrap to a full disk.
  uint32_t cluster = static_cast<uint32_t>(fs.bytes_per_sector) * fs.sectors_per_cluster;
  sp.total_space = cluster * fs.total_clusters;
  sp.free_space = cluster * fs.free_clusters;
  return res_ok;
}

bool plain_name(const char* dir, const char* name, char* out, size_t out_size) {
  int n = std::snprintf(out, out_size, "%s%s", dir, name);
  return n >= 0 && static_cast<size_t>(n) < out_size;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number of a stored name NAME.{hh, or -1 for any other name.
int stored_number(const char* found) {
  const char* dot = std::strchr(found, '.');
  if (!dot || dot[1] != '{' || !dot[2] || !dot[3] || dot[4]) return -1;
  int hi = hex_digit(dot[2]), lo = hex_digit(dot[3]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

}  // namespace

int16_t compressed_name(const char* dir, const char* name, char* out, size_t out_size,
                        const struct attributes& attr, const char* source_dir) {
  constexpr uint16_t every_entry = 0x17;  // read-only, hidden, system, directories: all names taken
  char base[9];
  size_t n = std::strcspn(name, ".");
  if (n > 8) n = 8;
  std::memcpy(base, name, n);
  base[n] = 0;

  // The numbers of the names N.{hh found in `in`; the highest into `highest`.
  auto mark = [&](const char* in, bool* taken, int& highest) -> int16_t {
    char pattern[160];
    int len = std::snprintf(pattern, sizeof pattern, "%s%s.{??", in, base);
    if (len < 0 || static_cast<size_t>(len) >= sizeof pattern) return -6;
    pc::dos::find_data fd{};
    for (bool first = true;; first = false) {
      int16_t r = search_step(first, pattern, every_entry, fd, attr.err_fra, attr.err_txt);
      if (r < 0) return r;
      if (r > 0) return res_ok;
      int k = stored_number(fd.name);
      if (k < 0) continue;
      taken[k] = true;
      if (k > highest) highest = k;
    }
  };
  bool taken[256] = {};  // stored in the target directory
  bool own[256] = {};    // a name of the source directory: another file keeps it when stored unchanged
  int highest = 0, source_highest = 0;
  if (int16_t r = mark(dir, taken, highest)) return r;
  if (source_dir)
    if (int16_t r = mark(source_dir, own, source_highest)) return r;
  int number = highest + 1;
  while (number <= 0xFF && own[number]) number++;
  if (number > 0xFF) {  // FF is taken: the lowest free number, if any
    number = 0;
    for (int k = 1; k <= 0xFF && !number; ++k)
      if (!taken[k] && !own[k]) number = k;
    if (!number) return res_no_saving;
  }
  int len = std::snprintf(out, out_size, "%s%s.{%02X", dir, base, static_cast<unsigned>(number));
  if (len < 0 || static_cast<size_t>(len) >= out_size) return -6;
  return res_ok;
}
