// What DOS sees of host names: the alias rule, the code page, and through DOS
// on a fixed disk (open, search, rename, delete by alias; names DOS writes),
// DOS's deepest path, what the drive reports it could not show, and floppy
// names with bytes from 80h on.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "floppy_fixture.h"
#include "pc/disks/drive.h"
#include "pc/disks/host_names.h"

using namespace pc::dos;
using pc_test::host_exists;
using pc_test::read_dos;
using pc_test::read_host;
using pc_test::write_dos;
using pc_test::write_host;
namespace hn = pc::host_names;

namespace {

std::vector<std::string> find_all(const std::string& spec, uint16_t mask = 0x16) {
  std::vector<std::string> out;
  find_data fd{};
  for (uint16_t e = find_first(spec.c_str(), mask, fd); e == 0; e = find_next(fd)) out.push_back(fd.name);
  return out;
}

// host name -> DOS name ("" none) of one directory's entries.
std::map<std::string, std::string> names_of(const std::vector<std::string>& hosts) {
  std::vector<hn::entry> in;
  for (const auto& h : hosts) in.push_back({h, false});
  std::map<std::string, std::string> out;
  for (const auto& n : hn::assign(in)) out[n.host] = n.dos;
  return out;
}

TEST(host_alias_rule, names_of_one_directory) {
  // Each group is one directory; \x9A is Ü and \xE1 is ß in code page 437.
  struct {
    std::vector<std::string> hosts;
    std::map<std::string, std::string> dos;
  } cases[] = {
      {{"README.Debian", "sources.list", "My Documents", ".bashrc"},
       {{"README.Debian", "README~1.DEB"}, {"sources.list", "SOURCE~1.LIS"}, {"My Documents", "MYDOCU~1"},
        {".bashrc", "BASHRC~1"}}},
      // A valid 8.3 name keeps itself, lower case seen in upper case; of two
      // that fold together the upper-case one keeps it.
      {{"Notes.txt", "NOTES.TXT", "readme.txt"},
       {{"Notes.txt", "NOTES~1.TXT"}, {"NOTES.TXT", "NOTES.TXT"}, {"readme.txt", "README.TXT"}}},
      // Without an upper-case one the byte-wise smallest keeps it.
      {{"notes.txt", "Notes.txt"}, {{"Notes.txt", "NOTES.TXT"}, {"notes.txt", "NOTES~1.TXT"}}},
      // A host name that looks like an alias is a valid name: it keeps itself
      // and the alias goes on to the next number.
      {{"sources.list", "SOURCE~1.LIS"}, {{"SOURCE~1.LIS", "SOURCE~1.LIS"}, {"sources.list", "SOURCE~2.LIS"}}},
      // Device names, dots, signs DOS refuses, names that end in a dot.
      {{"con.txt", "aux", "a.b.c", "x.tar.gz", "a+b;c=d.txt", "file.", "...", ".config.old"},
       {{"con.txt", "CON~1.TXT"}, {"aux", "AUX~1"}, {"a.b.c", "AB~1.C"}, {"x.tar.gz", "XTAR~1.GZ"},
        {"a+b;c=d.txt", "A_B_C_~1.TXT"}, {"file.", "FILE~1"}, {"...", "_~1"}, {".config.old", "CONFIG~1.OLD"}}},
      // Code page letters keep their names; characters outside the code
      // page (and bytes that are no UTF-8) are '_' in an alias.
      {{"Müller.txt", "Straße", "Ärger über Öl.txt", "日記.txt", "\xff.txt", "€uro"},
       {{"Müller.txt", "M\x9ALLER.TXT"}, {"Straße", "STRA\xE1" "E"}, {"Ärger über Öl.txt", "\x8ERGER\x9A~1.TXT"},
        {"日記.txt", "__~1.TXT"}, {"\xff.txt", "_~1.TXT"}, {"€uro", "_URO~1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(c.hosts), c.dos) << c.hosts[0];
}

TEST(host_alias_rule, tails_count_on_in_byte_order_whatever_the_order_found) {
  std::vector<std::string> hosts;
  for (int i = 1; i <= 12; ++i) hosts.push_back("longname" + std::to_string(100 + i) + ".txt");
  hosts.push_back("LONGNA~3.TXT");  // taken by a host name of its own
  auto sorted = names_of(hosts);
  EXPECT_EQ(sorted["longname101.txt"], "LONGNA~1.TXT");
  EXPECT_EQ(sorted["longname102.txt"], "LONGNA~2.TXT");
  EXPECT_EQ(sorted["longname103.txt"], "LONGNA~4.TXT");
  EXPECT_EQ(sorted["longname108.txt"], "LONGNA~9.TXT");
  EXPECT_EQ(sorted["longname109.txt"], "LONGN~10.TXT");  // a longer tail takes a character of the name
  EXPECT_EQ(sorted["longname112.txt"], "LONGN~13.TXT");
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(hosts.begin(), hosts.end(), rng);
    EXPECT_EQ(names_of(hosts), sorted);
  }
}

TEST(host_code_page, utf8_and_code_page_437_both_ways) {
  struct {
    std::string host;
    bool in_page;
    std::string cp437;
  } cases[] = {
      {"PLAIN.TXT", true, "PLAIN.TXT"},
      {"ÇüéâäàåçêëèïîìÄÅ", true, "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"},
      {"ßñÑ£¥", true, "\xE1\xA4\xA5\x9C\x9D"},
      {"€", false, ""},           // not in the code page
      {"日", false, ""},
      {"\xC3", false, ""},        // a cut sequence
      {"\xC0\xAF", false, ""},    // an overlong '/'
      {"\xED\xA0\x80", false, ""},  // a surrogate
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(hn::to_cp437(c.host, out), c.in_page) << c.host;
    if (!c.in_page) continue;
    EXPECT_EQ(out, c.cp437) << c.host;
    EXPECT_EQ(hn::from_cp437(out), c.host);
  }
  // Every byte a DOS name may hold comes back from its host name.
  for (int b = 0x20; b < 0x100; ++b) {
    std::string dos(1, char(b)), back;
    ASSERT_TRUE(hn::to_cp437(hn::from_cp437(dos), back)) << b;
    EXPECT_EQ(back, dos) << b;
  }
}

class host_names_drive : public pc_test::machine_test {
 protected:
  const pc::host_names_report& report() { return *pc::drive_at(2)->host_names(); }
  // The machine stopped, and its report made into the folder `out`: what it
  // wrote on stderr.
  std::string end_report(const std::string& out) {
    pc::shutdown();
    std::FILE* err = std::tmpfile();
    pc::report_host_names(out, err);
    std::string text(size_t(std::ftell(err)), '\0');
    std::rewind(err);
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);
    return text;
  }
};

TEST_F(host_names_drive, dos_works_through_an_alias_and_writes_its_own_names) {
  write_host(root + "/README.Debian", "debian");
  mkdir((root + "/My Documents").c_str(), 0777);
  write_host(root + "/My Documents/letter to Bob.txt", "dear Bob");
  write_host(root + "/Müller.txt", "umlaut");
  boot();
  EXPECT_EQ(find_all("C:\\*.*"), (std::vector<std::string>{"MYDOCU~1", "M\x9ALLER.TXT", "README~1.DEB"}));
  EXPECT_EQ(find_all("C:\\README~?.*"), (std::vector<std::string>{"README~1.DEB"}));
  EXPECT_EQ(read_dos("C:\\README~1.DEB"), "debian");
  EXPECT_EQ(read_dos("C:\\MYDOCU~1\\LETTER~1.TXT"), "dear Bob");
  EXPECT_EQ(read_dos("C:\\m\x81ller.txt"), "umlaut");  // typed in lower case, as DOS upper-cases it
  // A write through the alias reaches the host name.
  ASSERT_EQ(write_dos("C:\\MYDOCU~1\\LETTER~1.TXT", "dear Alice"), 0);
  EXPECT_EQ(read_host(root + "/My Documents/letter to Bob.txt"), "dear Alice");
  ASSERT_EQ(set_current_dir("C:\\MYDOCU~1"), 0);
  EXPECT_EQ(read_dos("LETTER~1.TXT"), "dear Alice");
  ASSERT_EQ(set_current_dir("C:\\"), 0);
  // Files DOS makes get the names DOS gave them, code page letters in UTF-8.
  ASSERT_EQ(write_dos("C:\\MYDOCU~1\\NEW.TXT", "new"), 0);
  ASSERT_EQ(write_dos("C:\\\x8E" "RGER.TXT", "capital"), 0);
  ASSERT_EQ(make_dir("C:\\\x99L"), 0);
  EXPECT_EQ(read_host(root + "/My Documents/NEW.TXT"), "new");
  EXPECT_EQ(read_host(root + "/ÄRGER.TXT"), "capital");
  EXPECT_TRUE(host_exists(root + "/ÖL"));
  // Renames: from an alias to a DOS name, and across directories.
  ASSERT_EQ(rename_file("C:\\README~1.DEB", "C:\\README.DEB"), 0);
  EXPECT_EQ(read_host(root + "/README.DEB"), "debian");
  EXPECT_FALSE(host_exists(root + "/README.Debian"));
  ASSERT_EQ(rename_file("C:\\M\x9ALLER.TXT", "C:\\\x99L\\M\x9ALLER.TXT"), 0);
  EXPECT_EQ(read_host(root + "/ÖL/MÜLLER.TXT"), "umlaut");
  // Delete through an alias, a directory too.
  ASSERT_EQ(delete_file("C:\\MYDOCU~1\\LETTER~1.TXT"), 0);
  ASSERT_EQ(delete_file("C:\\MYDOCU~1\\NEW.TXT"), 0);
  ASSERT_EQ(remove_dir("C:\\MYDOCU~1"), 0);
  EXPECT_FALSE(host_exists(root + "/My Documents"));
  // The aliases in use, with their host paths, for the machine's report.
  EXPECT_EQ(report().aliases, (std::map<std::string, std::string>{{"My Documents", "MYDOCU~1"},
                                                                   {"My Documents/letter to Bob.txt", "MYDOCU~1\\LETTER~1.TXT"},
                                                                   {"README.Debian", "README~1.DEB"}}));
}

// The host adds a name that sorts before one with an alias of the same
// basis: the alias holds for the run, the next run numbers them afresh.
TEST_F(host_names_drive, an_alias_holds_for_the_run_when_the_host_adds_names_beside_it) {
  write_host(root + "/sources.list", "sources");
  boot();
  ASSERT_EQ(read_dos("C:\\SOURCE~1.LIS"), "sources");
  write_host(root + "/source list.lisp", "lisp");
  struct timespec t[2] = {{800000000, 0}, {800000000, 0}};  // the host's change, told from ours
  ASSERT_EQ(utimensat(AT_FDCWD, root.c_str(), t, 0), 0);
  EXPECT_EQ(read_dos("C:\\SOURCE~1.LIS"), "sources");
  EXPECT_EQ(read_dos("C:\\SOURCE~2.LIS"), "lisp");
  pc::shutdown();
  boot();
  EXPECT_EQ(read_dos("C:\\SOURCE~1.LIS"), "lisp");
  EXPECT_EQ(read_dos("C:\\SOURCE~2.LIS"), "sources");
}

// The same when the directory has left the index in between (a run that
// went through many other directories): its aliases are kept for the run.
TEST_F(host_names_drive, an_alias_holds_for_the_run_after_its_directory_left_the_index) {
  mkdir((root + "/etc").c_str(), 0777);
  write_host(root + "/etc/sources.list", "sources");
  for (int i = 0; i < 12; ++i) {
    std::string d = root + "/D" + std::to_string(i);
    mkdir(d.c_str(), 0777);
    write_host(d + "/F.TXT", "f");
  }
  boot();
  ASSERT_EQ(read_dos("C:\\ETC\\SOURCE~1.LIS"), "sources");
  write_host(root + "/etc/source list.lisp", "lisp");
  struct timespec t[2] = {{800000000, 0}, {800000000, 0}};  // the host's change, told from ours
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/etc").c_str(), t, 0), 0);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(read_dos(("C:\\D" + std::to_string(i) + "\\F.TXT").c_str()), "f");
  EXPECT_EQ(read_dos("C:\\ETC\\SOURCE~1.LIS"), "sources");
  EXPECT_EQ(read_dos("C:\\ETC\\SOURCE~2.LIS"), "lisp");
}

// A program that replaces a file (delete it, then create one or rename one
// in its place, as a restore does) leaves the host name it had.
TEST_F(host_names_drive, a_file_replaced_through_dos_keeps_its_host_name) {
  write_host(root + "/README.Debian", "old");
  write_host(root + "/readme.txt", "old");
  write_host(root + "/sources.list", "old");
  boot();
  ASSERT_EQ(delete_file("C:\\README~1.DEB"), 0);
  ASSERT_EQ(write_dos("C:\\README~1.DEB", "new"), 0);
  ASSERT_EQ(write_dos("C:\\RESTORE.TMP", "new"), 0);
  ASSERT_EQ(delete_file("C:\\README.TXT"), 0);
  ASSERT_EQ(rename_file("C:\\RESTORE.TMP", "C:\\README.TXT"), 0);
  ASSERT_EQ(write_dos("C:\\RESTORE.TMP", "new"), 0);
  ASSERT_EQ(rename_file("C:\\SOURCE~1.LIS", "C:\\SOURCES.BAK"), 0);
  ASSERT_EQ(rename_file("C:\\RESTORE.TMP", "C:\\SOURCE~1.LIS"), 0);
  EXPECT_EQ(read_host(root + "/README.Debian"), "new");
  EXPECT_EQ(read_host(root + "/readme.txt"), "new");
  EXPECT_EQ(read_host(root + "/sources.list"), "new");
  EXPECT_EQ(read_host(root + "/SOURCES.BAK"), "old");
  EXPECT_EQ(read_dos("C:\\SOURCE~1.LIS"), "new");
  pc::shutdown();
  boot();
  EXPECT_EQ(find_all("C:\\*.*"),
            (std::vector<std::string>{"README.TXT", "README~1.DEB", "SOURCES.BAK", "SOURCE~1.LIS"}));
}

TEST_F(host_names_drive, what_dos_cannot_reach_is_noted_with_the_reason) {
  write_host(root + "/FILE.TXT", "f");
  ASSERT_EQ(symlink("FILE.TXT", (root + "/LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (root + "/etc link").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/PIPE").c_str(), 0600), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/SOCK", root.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  mkdir((root + "/LOCKED").c_str(), 0777);
  write_host(root + "/LOCKED/IN.TXT", "x");
  write_host(root + "/SECRET.TXT", "x");
  chmod((root + "/LOCKED").c_str(), 0);
  chmod((root + "/SECRET.TXT").c_str(), 0);
  bool root_user = geteuid() == 0;  // the host refuses nothing to root
  boot();
  EXPECT_EQ(find_all("C:\\*.*"), (std::vector<std::string>{"FILE.TXT", "LOCKED", "SECRET.TXT"}));
  EXPECT_EQ(read_dos("C:\\LINK.TXT"), "<error 2>");
  find_data fd{};
  EXPECT_EQ(find_first("C:\\LOCKED\\*.*", 0x16, fd), root_user ? 0 : err_access_denied);
  EXPECT_EQ(read_dos("C:\\SECRET.TXT"), root_user ? "x" : "<error 5>");
  using k = pc::unreachable_kind;
  std::map<std::string, k> want = {{"LINK.TXT", k::link}, {"etc link", k::link}, {"PIPE", k::fifo}, {"SOCK", k::socket}};
  if (!root_user) want["LOCKED"] = want["SECRET.TXT"] = k::refused;
  EXPECT_EQ(report().unreachable, want);
  EXPECT_TRUE(report().aliases.empty());
  close(s);
}

// 63 characters of path below the root is DOS's deepest directory: it is
// made, entered, searched and holds files; one deeper is never made, and one
// the host has deeper is not listed and is noted.
TEST_F(host_names_drive, directories_end_at_dos_s_63_character_path) {
  boot();
  std::string d60 = "C:";
  for (int i = 0; i < 7; ++i) {
    d60 += i < 6 ? "\\ABCDEFGH" : "\\ABCDEF";  // 60 characters below the root at the end
    ASSERT_EQ(make_dir(d60.c_str()), 0) << d60;
  }
  EXPECT_EQ(make_dir((d60 + "\\ABC").c_str()), err_path_not_found);  // 64
  ASSERT_EQ(make_dir((d60 + "\\AB").c_str()), 0);                     // 63
  std::string d63 = d60 + "\\AB";
  ASSERT_EQ(write_dos((d63 + "\\LONGNAME.TXT").c_str(), "deep"), 0);  // 76 characters in all
  EXPECT_EQ(read_dos((d63 + "\\LONGNAME.TXT").c_str()), "deep");
  EXPECT_EQ(find_all(d63 + "\\*.*"), (std::vector<std::string>{".", "..", "LONGNAME.TXT"}));
  ASSERT_EQ(set_current_dir(d63.c_str()), 0);
  char cur[64];
  ASSERT_EQ(get_current_dir(0, cur), 0);
  EXPECT_EQ(std::string(cur), d63.substr(3));
  ASSERT_EQ(set_current_dir("C:\\"), 0);
  EXPECT_EQ(make_dir((d63 + "\\X").c_str()), err_path_not_found);
  EXPECT_EQ(rename_file((d60 + "\\AB").c_str(), (d60 + "\\ABCD").c_str()), err_path_not_found);

  // The host's own deeper directory.
  std::string host60 = root;
  for (int i = 0; i < 7; ++i) host60 += i < 6 ? "/ABCDEFGH" : "/ABCDEF";
  mkdir((host60 + "/DEEPER").c_str(), 0777);
  write_host(host60 + "/DEEPER/F.TXT", "x");
  pc::shutdown();
  boot();
  EXPECT_EQ(find_all(d60 + "\\*.*", 0x10), (std::vector<std::string>{".", "..", "AB"}));
  EXPECT_EQ(set_current_dir((d60 + "\\DEEPER").c_str()), err_path_not_found);
  std::string rel = host60.substr(root.size() + 1) + "/DEEPER";
  EXPECT_EQ(report().unreachable, (std::map<std::string, pc::unreachable_kind>{{rel, pc::unreachable_kind::too_deep}}));
}

// A floppy keeps a name's bytes as DOS wrote them, and such a name is found
// again when it is opened, not only listed.
class floppy_names : public pc_test::floppy_test {};

TEST_F(floppy_names, names_with_code_page_bytes_are_opened_by_their_bytes) {
  std::string img = mkfs_image(pc_test::floppy_sizes[3]);
  write_host(dir("ab.txt"), "made by mtools");
  ASSERT_EQ(pc_test::sh("mcopy -i '" + img + "' '" + dir("ab.txt") + "' ::AB.TXT"), 0);
  {  // the entry renamed to 80h 9Ah, as a DOS with code page 437 writes "ÇÜ.TXT"
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    size_t at = bytes.find("AB      TXT");
    ASSERT_NE(at, std::string::npos);
    f.seekp(std::streamoff(at));
    f.write("\x80\x9A", 2);
  }
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_EQ(find_all("A:\\*.*"), (std::vector<std::string>{"\x80\x9A.TXT"}));
  EXPECT_EQ(read_dos("A:\\\x80\x9A.TXT"), "made by mtools");
  EXPECT_EQ(read_dos("A:\\\x87\x81.TXT"), "made by mtools");  // çü: upper-cased as DOS does
  ASSERT_EQ(write_dos("A:\\\xE5X.TXT", "sigma"), 0);          // E5h first: kept as 05h on the disk
  ASSERT_EQ(make_dir("A:\\\x8E" "DIR"), 0);
  pc::shutdown();
  EXPECT_EQ(pc_test::sh("fsck.fat -n '" + img + "' >/dev/null"), 0);
  std::ifstream f(img, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(bytes.find("\x05X      TXT"), std::string::npos);
  EXPECT_NE(bytes.find("\x8E" "DIR       \x10"), std::string::npos);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_EQ(read_dos("A:\\\xE5X.TXT"), "sigma");
}

}  // namespace

namespace {

// The report at a program's end: one line for every drive with something to
// tell, and the names file with each alias and each entry not reached.
TEST_F(host_names_drive, the_end_report_names_every_alias_and_every_entry_not_reached) {
  std::string other = pc_test::make_temp_dir(), out = pc_test::make_temp_dir();
  write_host(root + "/sources.list", "s");
  write_host(root + "/PLAIN.TXT", "p");
  ASSERT_EQ(symlink("/etc", (root + "/etc").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  write_host(other + "/Müller Straße.txt", "m");
  boot({fixed('F', other), fixed('G', out)});
  find_all("C:\\*.*");
  find_all("F:\\*.*");
  find_all("G:\\*.*");
  // One line, whatever the number of drives.
  EXPECT_EQ(end_report(out),
            "qx: C: 1 host name shown as a short alias, 2 entries not reachable (symbolic links, FIFOs); "
            "F: 1 host name shown as a short alias; see qx-names.txt\n");
  EXPECT_EQ(read_host(out + "/qx-names.txt"),
            "# qx-names.txt: what DOS saw of the host directories of the fixed disks\n"
            "# alias<TAB>DOS path<TAB>host path, unreachable<TAB>host path<TAB>why\n"
            "alias\tC:\\SOURCE~1.LIS\t" + root + "/sources.list\n"
            "unreachable\t" + root + "/etc\tsymbolic link, not followed\n"
            "unreachable\t" + root + "/fifo\tFIFO\n"
            "alias\tF:\\MÜLLER~1.TXT\t" + other + "/Müller Straße.txt\n");

  // A run with nothing to tell says nothing and leaves the names file alone.
  unlink((root + "/sources.list").c_str());
  unlink((root + "/etc").c_str());
  unlink((root + "/fifo").c_str());
  write_host(out + "/qx-names.txt", "of an earlier run");
  boot();
  find_all("C:\\*.*");
  EXPECT_EQ(end_report(out), "");
  EXPECT_EQ(read_host(out + "/qx-names.txt"), "of an earlier run");
  std::system(("rm -rf '" + other + "' '" + out + "'").c_str());
}

TEST_F(host_names_drive, the_names_file_is_never_written_through_a_link) {
  std::string out = pc_test::make_temp_dir();
  write_host(root + "/sources.list", "s");
  write_host(out + "/victim", "kept");
  ASSERT_EQ(symlink((out + "/victim").c_str(), (out + "/qx-names.txt").c_str()), 0);
  boot();
  find_all("C:\\*.*");
  std::string line = end_report(out);
  EXPECT_EQ(line.rfind("qx: C: 1 host name shown as a short alias; qx-names.txt cannot be written (", 0), 0u) << line;
  EXPECT_EQ(read_host(out + "/victim"), "kept");
  std::system(("rm -rf '" + out + "'").c_str());
}

TEST(machine_description, report_names_is_on_unless_turned_off) {
  auto on = pc::parse_machine("current = 'C:\\'\n[drive.C]\nkind = \"fixed\"\nroot = \"/tmp\"\n", "m.toml", "/");
  EXPECT_TRUE(on.report_names);
  auto off = pc::parse_machine("report_names = false\ncurrent = 'C:\\'\n[drive.C]\nkind = \"fixed\"\nroot = \"/tmp\"\n",
                               "m.toml", "/");
  EXPECT_FALSE(off.report_names);
  EXPECT_NE(pc::describe_machine(off).find("report_names = false\n"), std::string::npos);
  EXPECT_THROW(pc::parse_machine("report_names = 1\n", "m.toml", "/"), pc::machine_error);
}

}  // namespace
