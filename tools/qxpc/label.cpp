// label: show, write or remove the volume label of a DOS drive.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "pc/dos_names.h"
#include "pc/printable.h"
#include "session.h"

using namespace pc::dos;

static int run_label(int argc, char** argv);
static tool_command cmd{"label", "[-d] DRIVE: [TEXT]", "show, write (TEXT, up to 11 characters) or remove (-d) a volume label",
                        run_label};

// Shows, writes or removes the label. Arguments and label text are checked before the session
// starts, so a bad label returns 2 without booting anything.
static int run_label(int argc, char** argv) {
  bool remove = argc > 1 && std::strcmp(argv[1], "-d") == 0;
  int first = remove ? 2 : 1;
  // TEXT must be a single argument, so a label with spaces needs quoting; -d takes the drive
  // alone.
  if (argc - first < 1 || argc - first > 2 || (remove && argc - first != 1)) return tool_usage(cmd);
  std::string drive = argv[first];
  if (drive.size() != 2 || drive[1] != ':' || !std::isalpha(static_cast<unsigned char>(drive[0]))) return tool_usage(cmd);
  std::string text = argc - first == 2 ? pc::dos_names::upper(argv[first + 1]) : "";
  std::string why;
  if (!text.empty() && !pc::dos_names::valid_label(text, why)) {
    std::fprintf(stderr, "qxpc: %s\n", pc::printable(why).c_str());
    return 2;
  }
  if (!qxpc::start()) return 2;
  auto d = uint8_t(std::toupper(static_cast<unsigned char>(drive[0])) - 'A');
  std::string root = qxpc::shown(drive) + "\\*.*";
  // An empty TEXT argument counts as none and shows the label; removing it takes -d.
  if (!remove && text.empty()) {
    find_data fd{};
    // A match without the volume attribute is not taken as a label: e is 0 then, and the last
    // branch reports no label.
    if (uint16_t e = find_first(root.c_str(), attr_volume, fd); e == 0 && (fd.attrib & attr_volume)) {
      // DOS shows the label as a name with an extension: put the 11 characters back together.
      std::string n = fd.name, base = n.substr(0, n.find('.'));
      std::string ext = n.find('.') == std::string::npos ? "" : n.substr(n.find('.') + 1);
      // Padding restores the spaces dropped before the dot: "MY DISK.ONE" gives "MY DISK ONE", not
      // "MY DISKONE".
      if (!ext.empty()) base.resize(8, ' ');
      std::printf(" Volume in drive %c is %s\n", 'A' + d, qxpc::listed(base + ext).c_str());
    }
    else if (e && e != err_no_more_files && e != err_file_not_found)
      return qxpc::dos_fail(qxpc::shown(drive), e);
    else
      std::printf(" Volume in drive %c has no label\n", 'A' + d);
    return 0;
  }
  // Writing and removing share this call; with -d the text is empty.
  if (uint16_t e = pc::dos::set_volume_label(d, text.c_str())) return qxpc::dos_fail(qxpc::shown(drive), e);
  return 0;
}
