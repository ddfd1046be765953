// A compressed file back to its bytes: the pieces read across the disks of a
// split file, the expander core between them and the target, the CRC of the
// last piece's header compared.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compress/crc32.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "compress/expand_core.h"
#include "restore/disk_walk.h"
#include "restore/display.h"
#include "restore/expand_file.h"
#include "restore/flopload.h"
#include "restore/restore_file.h"
#include "restore/run_context.h"

namespace {

struct expand_job {
  const char* src;
  const char* dst;
  uint16_t in;        // the piece being read
  bool in_open;
  uint16_t out;
  char first_name[compr_name_size];  // the name in the first piece's header
};

// The next piece of the file on the next disk: its header replaces file_head.
int next_piece(expand_job& j) {
  pc::dos::close_file(j.in);
  j.in_open = false;
  ++disk_wanted;
  if (nextDiskRS() != 0) return res_abort;
  extended_error();
  if (pc::dos::open_file(j.src, pc::dos::open_read, j.in) != 0) {
    int e = extended_error();
    return e ? e : rs_open_failed;
  }
  j.in_open = true;
  uint8_t raw[compr_head_size];
  uint16_t got = 0;
  if (pc::dos::read_file(j.in, raw, compr_head_size, got) != 0 || got != compr_head_size) return rs_open_failed;
  // Every piece carries the signature and the first piece's name.
  if (!compr_head_is_signed(raw) || std::memcmp(raw + ch_filename, j.first_name, compr_name_size) != 0)
    return rs_open_failed;
  compr_head_load(raw, file_head);
  show_file_line(slot_goes_on, file_head.filename);
  log_line("%s %s", msg_text(slot_goes_on), final_target[0] ? final_target : j.dst);
  return 0;
}

int read_piece(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
  auto& j = *static_cast<expand_job*>(ctx);
  for (;;) {
    uint16_t got = 0;
    extended_error();
    uint16_t rc = pc::dos::read_file(j.in, buf, static_cast<uint16_t>(size), got);
    int code = extended_error();
    if (code) return code;
    if (rc) return rs_read_failed;
    if (got > 0 || !file_continues(j.src)) {
      *count = got;
      return 0;
    }
    if (int r = next_piece(j)) return r;
  }
}

int write_out(void* ctx, const uint8_t* buf, unsigned count) {
  auto& j = *static_cast<expand_job*>(ctx);
  uint16_t put = 0;
  extended_error();
  uint16_t rc = pc::dos::write_file(j.out, buf, static_cast<uint16_t>(count), put);
  int code = extended_error();
  bytes_restored += put;
  display_rstats();
  if (code) return code;
  if (rc) return rc;  // a write DOS refused is a failure of the file
  if (put < count) return rs_disk_full;
  return 0;
}

}  // namespace

int16_t expand_file(const char* src, const char* dst, uint16_t attrs, int32_t held, const uint8_t* head) {
  // 1. Nothing taken yet.
  crc32_init();
  expand_job j{src, dst, 0, false, 0, {}};
  bool out_open = false;
  int result = 0;
  std::unique_ptr<lzw_expander> x;
  uint16_t a = pc::dos::attr_archive;
  uint8_t raw[compr_head_size];
  uint16_t got = 0;
  int16_t program_cycle = 2;
  while (program_cycle != 0) {
    switch (program_cycle) {
      case 2:  // the attributes of the stored file; the handle restore_file holds
        if (held != not_held) {
          j.in = static_cast<uint16_t>(held);
          j.in_open = true;
        }
        result = target_attributes(src, attrs, a);
        program_cycle = result ? 11 : j.in_open ? 12 : 3;
        break;
      case 12:  // its header, read by restore_file
        std::memcpy(raw, head, compr_head_size);
        compr_head_load(raw, file_head);
        std::memcpy(j.first_name, raw + ch_filename, compr_name_size);
        program_cycle = 4;
        break;
      case 3:  // open it, its header
        program_cycle = 11;
        if (pc::dos::open_file(src, pc::dos::open_read, j.in) != 0) {
          result = rs_open_failed;
          break;
        }
        j.in_open = true;
        if (pc::dos::read_file(j.in, raw, compr_head_size, got) != 0 || got != compr_head_size) {
          result = rs_open_failed;
          break;
        }
        compr_head_load(raw, file_head);
        std::memcpy(j.first_name, raw + ch_filename, compr_name_size);
        program_cycle = 4;
        break;
      case 4:  // the target
        if (pc::dos::create_file(dst, 0, j.out) != 0) {
          result = rs_create_failed;
          program_cycle = 11;
          break;
        }
        out_open = true;
        program_cycle = 5;
        break;
      case 5:  // the decoder's tables
        x.reset(new (std::nothrow) lzw_expander);
        if (!x) panic(-1);
        program_cycle = 7;
        break;
      case 7: {  // decode to the end code
        expand_io io{read_piece, write_out, &j};
        result = expand_stream(*x, io);
        // The last piece may hold no more than the filler after the end
        // code: its header carries the CRC, so it is taken too.
        while (result == 0 && file_continues(src)) result = next_piece(j);
        program_cycle = result ? 11 : 9;
        break;
      }
      case 9:  // the CRC of the last piece's header
        if (crc32_value() != (uint32_t(file_head.crc_high) << 16 | file_head.crc_low)) {
          show_file_line(slot_crc_error, file_head.filename);
          log_line("%s %s", msg_text(slot_crc_error), src);
          result = rs_bad_crc;
          program_cycle = 11;
          break;
        }
        program_cycle = 10;
        break;
      case 10: {  // date, time and attributes
        uint16_t t = 0, d = 0;
        if (pc::dos::get_file_time(j.in, t, d) == 0) pc::dos::set_file_time(j.out, t, d);
        pc::dos::close_file(j.in);
        pc::dos::close_file(j.out);
        j.in_open = out_open = false;
        if (a != created_attrs && pc::dos::set_attributes(dst, a) != 0) result = rs_attr_failed;
        program_cycle = 11;
        break;
      }
      case 11:  // clean-up
        x.reset();
        if (j.in_open) pc::dos::close_file(j.in);
        if (out_open) pc::dos::close_file(j.out);
        if (result != 0 && result != rs_bad_crc) pc::dos::delete_file(dst);
        program_cycle = 0;
        break;
    }
  }
  return static_cast<int16_t>(result);
}
