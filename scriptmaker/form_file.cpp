// The DOS text-file writer and the descriptions of DOS errors.
#include <cstdio>
#include <cstring>

#include "pc/dos.h"
#include "scriptmaker/form.h"

namespace form {

// Text goes out through a text_out that holds a DOS handle and an open flag: text_create opens or
// creates the file, text_line sends one line a call and text_end closes it. They return 0 or an
// error code, which error_text turns into words. The flag is set only once the file is ready, so
// text_end after a failed text_create does nothing.
uint16_t text_create(const char* path, text_out& out) {
  out.open = false;
  uint16_t rc = pc::dos::open_file(path, pc::dos::open_write, out.handle);
  if (rc != 0) {
    rc = pc::dos::create_file(path, 0, out.handle);
    if (rc != 0) return rc;
  } else {
    uint16_t done;
    rc = pc::dos::write_file(out.handle, "", 0, done);  // a count of 0 cuts the file at its start
    if (rc != 0) {
      pc::dos::close_file(out.handle);
      return rc;
    }
  }
  out.open = true;
  return 0;
}

uint16_t text_line(text_out& out, const char* line) {
  char buf[258];
  // The precision of 255 plus CR, LF and the ending zero fills the 258 bytes exactly, so a longer
  // line loses its tail but not its line end.
  int n = std::snprintf(buf, sizeof buf, "%.255s\r\n", line);
  uint16_t done = 0;
  uint16_t rc = pc::dos::write_file(out.handle, buf, uint16_t(n), done);
  if (rc != 0) return rc;
  // DOS reports a full disk as a short count without an error code, so the count is compared too.
  return done < uint16_t(n) ? err_disk_full : 0;
}

uint16_t text_end(text_out& out) {
  if (!out.open) return 0;
  // Cleared before the close, so that a second call does not close the handle again.
  out.open = false;
  return pc::dos::close_file(out.handle);
}

const char* error_text(uint16_t code) {
  switch (code) {
    case err_disk_full: return "Disk full";
    case pc::dos::err_file_not_found: return "File not found";
    case pc::dos::err_path_not_found: return "Path not found";
    case pc::dos::err_too_many_open_files: return "Too many open files";
    case pc::dos::err_access_denied: return "Access denied";
    case pc::dos::err_invalid_handle: return "Invalid handle";
    case pc::dos::err_invalid_drive: return "Invalid drive";
    case pc::dos::err_write_protect: return "Disk is write protected";
    case pc::dos::err_not_ready: return "Drive not ready";
    case pc::dos::err_crc: return "Data error";
    case pc::dos::err_sector_not_found: return "Sector not found";
    case pc::dos::err_write_fault: return "Write fault";
    case pc::dos::err_read_fault: return "Read fault";
    case pc::dos::err_general_failure: return "General failure";
    case pc::dos::err_sharing_violation: return "Sharing violation";
    default: {
      // static because the pointer is returned; the next unlisted code overwrites the text.
      static char text[24];
      std::snprintf(text, sizeof text, "DOS error %u", unsigned(code));
      return text;
    }
  }
}

}  // namespace form
