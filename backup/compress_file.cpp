// compress_file: one source file stored compressed, its 24-byte header first
// (rewritten with the CRC at the end), the code stream written through
// writeBlock so that a compressed file is split across disks as a plain one is.
#include "backup/compress_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "backup/copy.h"
#include "backup/display.h"
#include "backup/run_context.h"
#include "backupset/paths.h"
#include "compress/crc32.h"
#include "compress/lzw.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"

namespace dos = pc::dos;

namespace {

char no_text[1] = "";

// What the reader and the writer of the compressor need of the file being stored.
struct compress_job {
  uint16_t source;
  uint16_t target;
  const char* outfile;
  uint16_t attrib;
  uint32_t written;  // bytes handed to writeBlock
};

int read_source(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
  compress_job& job = *static_cast<compress_job*>(ctx);
  uint16_t done = 0;
  extended_error();
  uint16_t r = dos::read_file(job.source, buf, static_cast<uint16_t>(size), done);
  uint16_t e = extended_error();
  // A device error while reading is a failed read: the file is not stored
  // shortened under a CRC of part of it.
  if (r || e) return splitNum != 0 ? res_bad_end : res_source_read;
  *count = done;
  if (done) {
    bytes_copied += done;
    display_stats();
  }
  return 0;
}

int write_target(void* ctx, const uint8_t* buf, unsigned count) {
  compress_job& job = *static_cast<compress_job*>(ctx);
  bytes_compressed += count;
  file_compressed = 1;
  return writeBlock(job.source, job.target, job.outfile, job.attrib, buf, static_cast<uint16_t>(count),
                    &job.written);
}

// Writes file_head at offset 0 of the target; after a device error the
// Continue/Abort/Retry box, and a retry starts again at offset 0. 0, -51,
// res_file_skipped when the user goes on without the header (the file is
// bad, skip_cause the error), the DOS error in a run without prompting (the
// per-file step counts the file as bad), or -3 for a short write (no room).
int16_t write_file_head(uint16_t target) {
  uint8_t head[compr_head_size];
  compr_head_store(file_head, head);
  for (;;) {
    uint32_t at;
    dos::seek_file(target, 0, dos::seek_set, at);
    uint16_t done = 0;
    extended_error();
    dos::write_file(target, head, compr_head_size, done);
    uint16_t e = extended_error();
    if (done == compr_head_size && !e) return res_ok;
    // Short without a device error: the disk is full. The per-file step
    // begins the file again on the next disk, or asks.
    if (!e) return res_target_write;
    if (no_prompt) return static_cast<int16_t>(e);
    uint16_t k = critical_error(attr.err_fra, attr.err_txt, 0, 5, pr_CONTABORT, e, no_text);
    if (k == 'A') return res_abort;
    if (k == 'C') {
      skip_cause = e;
      return res_file_skipped;
    }
  }
}

// NAME.EXT of a full path.
void source_name(const char* path, char* out, size_t size) {
  path_parts p;
  split_path(path, p);
  std::snprintf(out, size, "%s%s", p.name, p.ext);
}

}  // namespace

int16_t compress_file(const char* input_file, const char* output_file) {
  compress_job job{no_handle, no_handle, output_file, 0, 0};
  lzw_encoder* enc = nullptr;
  int16_t result = res_ok;
  int program_cycle = 1;
  while (program_cycle) {
    switch (program_cycle) {
      case 1:  // a new file
        splitNum = 0;
        std::memcpy(file_head.signature, compr_signature, compr_sig_size);
        program_cycle = 2;
        break;
      case 2:  // the source's attributes
        extended_error();
        if (dos::get_attributes(input_file, job.attrib) == 0) {
          program_cycle = 3;
          break;
        }
        switch (file_error_box(5, pr_CONTABORT, failure_code(), no_text, input_file, 'C')) {
          case 'A':
            result = res_abort;
            program_cycle = 0;
            break;
          case 'C':
            job.attrib = dos::attr_archive;
            program_cycle = 3;
            break;
        }
        break;
      case 3:  // open the source
        if (dos::open_file(input_file, dos::open_read, job.source) != 0) {
          job.source = no_handle;
          // The box names why (access denied, not found), not what DOS failed last.
          result = dos::last_error() != 0 ? static_cast<int16_t>(dos::last_error()) : int16_t{res_source_open};
          program_cycle = 0;
        } else {
          program_cycle = 4;
        }
        break;
      case 4:  // create the target
        if (dos::create_file(output_file, 0, job.target) != 0) {
          job.target = no_handle;
          result = res_target_create;
          program_cycle = 0;
        } else {
          program_cycle = 5;
        }
        break;
      case 5:  // Esc before the file starts
        if (abort_asked()) {
          result = res_abort;
          program_cycle = 0;
        } else {
          program_cycle = 6;
        }
        break;
      case 6: {  // the header with the CRC's start value
        char name[compr_name_size];
        source_name(input_file, name, sizeof name);
        file_head = compr_head_make(name);
        result = write_file_head(job.target);
        program_cycle = result ? 0 : 7;
        break;
      }
      case 7:  // the encoder's tables
        enc = new (std::nothrow) lzw_encoder;
        if (!enc) panic(-1);
        program_cycle = 9;
        break;
      case 9: {  // compress
        compress_io io{read_source, write_target, &job, true};
        int r = compress_stream(*enc, io);
        if (r == lzw_no_gain) bytes_copied -= enc->first_block_size;
        result = static_cast<int16_t>(r);
        program_cycle = result ? 0 : 10;
        break;
      }
      case 10: {  // the header again, now with the file's CRC
        uint32_t crc = crc32_value();
        file_head.crc_low = static_cast<uint16_t>(crc & 0xFFFF);
        file_head.crc_high = static_cast<uint16_t>(crc >> 16);
        result = write_file_head(job.target);
        program_cycle = result ? 0 : 11;
        break;
      }
      case 11:  // the source's date and time
        uint16_t t, d;
        if (dos::get_file_time(job.source, t, d) == 0) dos::set_file_time(job.target, t, d);
        dos::close_file(job.source);
        dos::close_file(job.target);
        job.source = job.target = no_handle;
        program_cycle = 12;
        break;
      case 12:  // open check
        if (check_count == 10 || verify_flag == 1) {
          check_count = 0;
          uint16_t check;
          if (dos::open_file(output_file, dos::open_read, check) != 0) {
            result = res_target_create;
            program_cycle = 0;
            break;
          }
          dos::close_file(check);
        } else {
          check_count++;
        }
        program_cycle = 13;
        break;
      case 13:  // the source's attributes
        for (;;) {
          extended_error();
          if (dos::set_attributes(output_file, job.attrib) == 0) break;
          // Unattended: the file is stored with the archive attribute only, and the log says so.
          uint16_t k = file_error_box(5, pr_CONTABORT, failure_code(), no_text, output_file, 'C');
          if (k == 'A') {
            result = res_abort;
            break;
          }
          if (k == 'C') break;
        }
        program_cycle = result ? 0 : 14;
        break;
      case 14:  // a file that went on on a later disk ends on this one
        result = note_split_end(space, hdr, attr, splitNum, output_file);
        program_cycle = result ? 0 : 16;
        break;
      case 16:  // a floppy that is exactly full while more is to come: the next disk
        result = next_disk_if_full(space, hdr, attr);
        program_cycle = 0;
        break;
    }
  }
  if (result != res_ok) {
    if (job.source != no_handle) dos::close_file(job.source);
    if (job.target != no_handle) dos::close_file(job.target);
    dos::delete_file(output_file);
  }
  delete enc;
  return result;
}
