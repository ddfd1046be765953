// Test fixture: writes a set header file from FIELD=VALUE arguments, as the
// backup program's header record routine stores it.
// Usage: make_header OUT disk=N disks=N files=N bytes=N status=N est=TEXT
//        [path=TEXT] [start=PATH] [end=PATH] [drives=LETTERS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backupset/header.h"

// Fills a header struct with defaults, overrides fields from the arguments in order, and stores it
// as hdr_size raw bytes. A repeated field keeps its last value. All arguments are parsed before
// the output is opened, so a bad one returns 2 and leaves an existing file alone; a failed write
// returns 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_header OUT FIELD=VALUE...\n");
    return 2;
  }
  struct hdr h {};
  h.diskNum = 1;
  h.numDisks = 1;
  h.filesTotal = 1;
  h.bytesTotal = 1;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    if (eq == std::string::npos) return 2;
    std::string k = a.substr(0, eq), v = a.substr(eq + 1);
    // strncpy pads a short text with zeros; one of len characters or more is cut and gets no
    // terminator.
    auto text = [&](char* field, size_t len) { std::strncpy(field, v.c_str(), len); };
    // Base 0 accepts 0x10 as 16 and 010 as 8. Text fields ignore this number.
    unsigned long n = std::strtoul(v.c_str(), nullptr, 0);
    if (k == "disk") h.diskNum = uint8_t(n);
    else if (k == "disks") h.numDisks = uint8_t(n);
    else if (k == "files") h.filesTotal = uint16_t(n);
    else if (k == "bytes") h.bytesTotal = uint32_t(n);
    else if (k == "status") h.status = uint8_t(n);
    else if (k == "est") text(h.est, hdr_est_len);
    else if (k == "path") text(h.path, hdr_path_len);
    else if (k == "start") text(h.split_start_path, hdr_split_len);
    else if (k == "end") text(h.split_end_path, hdr_split_len);
    else if (k == "drives") text(h.source_drives, hdr_drives_len);
    else {
      std::fprintf(stderr, "make_header: unknown field %s\n", k.c_str());
      return 2;
    }
  }
  uint8_t raw[hdr_size];
  hdr_store(h, raw);
  std::FILE* f = std::fopen(argv[1], "wb");
  // Closing is checked too, because buffered bytes may reach the disk only then.
  if (!f || std::fwrite(raw, 1, sizeof raw, f) != sizeof raw || std::fclose(f) != 0) return 1;
  return 0;
}
