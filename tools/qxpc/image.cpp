// image convert: a disk image of any kind a drive takes (raw, or archived:
// IMD, TeleDisk, CopyQM, APRIDISK, CFI) copied to a raw image whose sidecar
// keeps its layout and damaged sectors, or to an ImageDisk file.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "command.h"

#include "pc/floppy.h"

static int run_image(int argc, char** argv);
static tool_command cmd{"image", "convert IN OUT [--force]",
                        "copy a disk image (IMD TD0 CQM DSK CFI or raw) to a raw OUT.img with its bad sectors in "
                        "the sidecar, or to OUT.IMD",
                        run_image};

static int run_image(int argc, char** argv) {
  std::string in, out;
  bool force = false;
  if (argc < 2 || std::string(argv[1]) != "convert") return tool_usage(cmd);
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--force") force = true;
    else if (a.rfind("--", 0) == 0) return tool_usage(cmd);
    else if (in.empty()) in = a;
    else if (out.empty()) out = a;
    else return tool_usage(cmd);
  }
  if (out.empty()) return tool_usage(cmd);
  struct stat st;
  if (!force && ::stat(out.c_str(), &st) == 0) {
    std::fprintf(stderr, "qxpc: %s exists (--force replaces it)\n", out.c_str());
    return 1;
  }
  std::string error;
  if (!pc::floppy::convert_image(in, out, error)) {
    std::fprintf(stderr, "qxpc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
