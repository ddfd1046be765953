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
  stored_file file;
  uint32_t written;  // bytes handed to writeBlock
};

int read_source(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
  compress_job& job = *static_cast<compress_job*>(ctx);
  uint16_t done = 0;
  extended_error();
  uint16_t r = dos::read_file(job.file.source, buf, static_cast<uint16_t>(size), done);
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
  return writeBlock(job.file.source, job.file.target, job.file.outfile, job.file.attrib, buf,
                    static_cast<uint16_t>(count), &job.written);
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
  compress_job job{{input_file, output_file}, 0};
  stored_file& f = job.file;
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
      case 3:  // open the source
      case 4:  // create the target
      case 5:  // Esc before the file starts
        result = opening_step(program_cycle, f);
        program_cycle = result ? 0 : program_cycle + 1;
        break;
      case 6: {  // the header with the CRC's start value
        char name[compr_name_size];
        source_name(input_file, name, sizeof name);
        file_head = compr_head_make(name);
        result = write_file_head(f.target);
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
        result = write_file_head(f.target);
        program_cycle = result ? 0 : 11;
        break;
      }
      case 11:  // the target gets the source's date and time; both are closed
      case 12:  // open check
      case 13:  // the target gets the source's attributes
      case 14:  // a file that went on on a later disk ends on this one
      case 15:  // the progress
      case 16:  // a floppy that is exactly full while more is to come: the next disk
        result = closing_step(program_cycle - 11, f);
        program_cycle = result || program_cycle == 16 ? 0 : program_cycle + 1;
        break;
    }
  }
  end_stored_file(f, result);
  delete enc;
  return result;
}
