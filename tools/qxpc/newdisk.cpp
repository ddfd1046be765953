// newdisk: a new disk image of a media, blank and unformatted, or formatted
// as a formatter leaves it (boot sector with BPB, empty FATs and root).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "command.h"

#include "pc/dos_names.h"
#include "pc/printable.h"
#include "pc/floppy.h"

// Declared ahead of cmd because each needs the other: cmd stores the function's address, and the
// body passes cmd to tool_usage.
static int run_newdisk(int argc, char** argv);
static tool_command cmd{"newdisk", "FILE --media 5.25DD|5.25HD|3.5DD|3.5HD [--format SIZE] [--label TEXT] [--force]",
                        "make a disk image: blank and unformatted, or formatted at SIZE (360K 720K 1.2M 1.44M)",
                        run_newdisk};

static int run_newdisk(int argc, char** argv) {
  std::string file, media_text, format_text, label;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given as the last word has no value and matches no branch below, so it ends in the
    // usage message, as does a second bare file name.
    if ((a == "--media" || a == "--format" || a == "--label") && i + 1 < argc) {
      std::string& v = a == "--media" ? media_text : a == "--format" ? format_text : label;
      v = argv[++i];
    } else if (a == "--force") {
      force = true;
    } else if (a.rfind("--", 0) != 0 && file.empty()) {
      file = a;
    } else {
      return tool_usage(cmd);
    }
  }
  pc::floppy::media m;
  if (file.empty() || !pc::floppy::parse_media(media_text, m)) return tool_usage(cmd);
  // -1 means blank; 0 to 3 index the names below and go unchanged to create_image and
  // empty_volume, so "1.2M" becomes 2.
  int format = -1;
  if (!format_text.empty()) {
    const char* names[4] = {"360K", "720K", "1.2M", "1.44M"};
    for (int i = 0; i < 4; ++i)
      if (format_text == names[i]) format = i;
    if (format < 0) return tool_usage(cmd);
  }
  // Upper-cased before the check, so the text checked is the text written to the volume.
  label = pc::dos_names::upper(label);
  std::string why;
  if (!label.empty() && !pc::dos_names::valid_label(label, why)) {  // the rule `label` applies
    std::fprintf(stderr, "qxpc: %s\n", pc::printable(why).c_str());
    return 2;
  }
  if (!label.empty() && format < 0) {
    std::fprintf(stderr, "qxpc: only a formatted disk has a label\n");
    return 2;
  }
  struct stat st;
  if (!force && ::stat(file.c_str(), &st) == 0) {
    std::fprintf(stderr, "qxpc: %s exists (--force replaces it)\n", pc::printable(file).c_str());
    return 1;
  }
  std::string error;
  // The image must exist before the system area is written: "r+b" below opens only an existing
  // file and does not truncate it, so the bytes after the system area stay.
  if (!pc::floppy::create_image(file, m, format, error)) {
    std::fprintf(stderr, "qxpc: %s\n", pc::printable(error).c_str());
    return 1;
  }
  if (format < 0) return 0;
  // The serial number from the time of formatting, as formatters make it.
  auto serial = uint32_t(std::time(nullptr)) * 2654435761u;
  auto system_area = pc::floppy::empty_volume(format, serial, label);
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  bool ok = f && std::fwrite(system_area.data(), 1, system_area.size(), f) == system_area.size();
  // Buffered bytes may fail to reach the file until the close, so a failed fclose counts as a
  // failed write even when fwrite took everything.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "qxpc: cannot write %s\n", pc::printable(file).c_str());
    return 1;
  }
  return 0;
}
