// DOS over a host directory: names, attributes, find, dates, free space,
// confinement, text streams.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

#include <cerrno>
#include <ctime>

#include "pc/mem.h"
#include "pc_fixture.h"

using namespace pc::dos;
using pc_test::read_dos;
using pc_test::read_host;
using pc_test::write_dos;
using pc_test::write_host;

namespace {

// Runs DOS file calls against a host directory, root, that the booted machine shows as drive C:. A
// typical test plants host files, boots, makes DOS calls and then compares their results with what
// the host holds, so both directions of the mapping are checked. Host names, permissions, extended
// attributes and time stamps are the shared state; a restart in the middle of a test shows what
// was really stored there. The last test needs no drive and works on the emulated memory alone.
class dos_files : public pc_test::machine_test {};

// Gathers names until a find call returns nonzero. The search position travels in fd, so the same
// structure must go from find_first to find_next. An error also ends the loop: an empty result
// means either no match or a bad path, and tests that care call find_first themselves.
std::vector<std::string> find_all(const char* spec, uint16_t mask) {
  std::vector<std::string> out;
  find_data fd{};
  for (uint16_t e = find_first(spec, mask, fd); e == 0; e = find_next(fd)) out.push_back(fd.name);
  return out;
}

// Tries a real write of a user attribute, since support depends on the host file system that holds
// the directory. The probe file is removed again so that it can't turn up in a later listing.
bool has_xattrs(const std::string& dir) {
  std::string probe = dir + "/.xattr-probe";
  write_host(probe, "");
  bool ok = setxattr(probe.c_str(), "user.test", "1", 1, 0) == 0;
  unlink(probe.c_str());
  return ok;
}

// An alias is built from the upper-cased name without its spaces and extra dots, cut to six
// characters plus ~1, with the extension cut to three: "Long name.txt" gives LONGNA~1.TXT, "a.b.c"
// gives AB~1.C and "ext.long" gives EXT~1.LON.
TEST_F(dos_files, host_names_fold_to_upper_case_and_the_others_get_aliases) {
  write_host(root + "/readme.txt", "lower");
  write_host(root + "/Long name.txt", "x");
  write_host(root + "/toolongname.txt", "x");
  write_host(root + "/a.b.c", "x");
  write_host(root + "/ext.long", "x");
  write_host(root + "/con.txt", "device name");  // DOS would take CON.TXT for the device
  write_host(root + "/dup.txt", "lower case one");
  write_host(root + "/DUP.TXT", "upper case one");
  write_host(root + "/Dup.Txt", "mixed case one");
  boot();
  // Mask 0x16 adds hidden (2), system (4) and directory (0x10) entries to the ordinary files. The
  // list is sorted by DOS name, and '.' sorts before '~', so DUP.TXT precedes DUP~1.TXT.
  EXPECT_EQ(find_all("C:\\*.*", 0x16),
            (std::vector<std::string>{"AB~1.C", "CON~1.TXT", "DUP.TXT", "DUP~1.TXT", "DUP~2.TXT", "EXT~1.LON",
                                      "LONGNA~1.TXT", "README.TXT", "TOOLON~1.TXT"}));
  EXPECT_EQ(read_dos("C:\\README.TXT"), "lower");
  EXPECT_EQ(read_dos("c:\\readme.txt"), "lower");
  EXPECT_EQ(read_dos("C:\\DUP.TXT"), "upper case one");  // the upper-case host name keeps it
  // "Dup.Txt" comes before "dup.txt" because 'D' is 44h and 'd' is 64h.
  EXPECT_EQ(read_dos("C:\\DUP~1.TXT"), "mixed case one");  // then the others in byte order
  EXPECT_EQ(read_dos("C:\\DUP~2.TXT"), "lower case one");
  EXPECT_EQ(read_dos("C:\\CON~1.TXT"), "device name");
  // A write reaches the host file DOS sees, under its host name.
  ASSERT_EQ(write_dos("C:\\README.TXT", "changed"), 0);
  EXPECT_EQ(read_host(root + "/readme.txt"), "changed");
  // On a case-sensitive host, creating the file under its DOS name would leave two files side by
  // side, and DOS would go on to alias one of them.
  EXPECT_FALSE(pc_test::host_exists(root + "/README.TXT"));
}

// A malformed name reports path not found even when it is the last component; file not found is
// kept for a well-formed name missing from an existing directory. Climbing above the root, as
// SUB\..\..\X does, is a path error too.
TEST_F(dos_files, invalid_and_overlong_paths_give_dos_errors) {
  write_host(root + "/LONGFILE.TXT", "cut");
  mkdir((root + "/SUB").c_str(), 0777);
  boot();
  struct {
    const char* path;
    uint16_t open_error;
  } cases[] = {
      {"C:\\A<B.TXT", err_path_not_found},
      {"C:\\A|B", err_path_not_found},
      {"C:\\A\"B", err_path_not_found},
      {"C:\\A+B", err_path_not_found},
      {"C:\\A.B.C", err_path_not_found},
      {"C:\\..\\X", err_path_not_found},
      {"C:\\SUB\\..\\..\\X", err_path_not_found},
      {"C:\\NOSUCH\\X", err_path_not_found},
      {"Q:\\X", err_path_not_found},
      {"1:\\X", err_path_not_found},
      {"C:\\MISSING.TXT", err_file_not_found},
      {"C:\\SUB", err_access_denied},
      {"C:\\SUB\\\\X", err_path_not_found},
  };
  // The error must agree in three places: the return value, last_error and the extended error. The
  // latter two are read straight after the open they describe, before another call can replace
  // them.
  for (const auto& c : cases) {
    uint16_t h;
    EXPECT_EQ(open_file(c.path, open_read, h), c.open_error) << c.path;
    EXPECT_EQ(last_error(), c.open_error) << c.path;
    EXPECT_EQ(get_extended_error().code, c.open_error) << c.path;
  }
  // DOS cuts a long name to 8.3 rather than failing.
  EXPECT_EQ(read_dos("C:\\LONGFILENAME.TXTX"), "cut");
  // Paths longer than DOS's 64 characters are not found, and never reach the host.
  std::string deep = "C:";
  // Eight times nine characters after "C:" make 74, past the limit, although each component is a
  // valid name.
  for (int i = 0; i < 8; ++i) deep += "\\ABCDEFGH";
  EXPECT_EQ(make_dir(deep.c_str()), err_path_not_found);
  uint16_t h;
  EXPECT_EQ(create_file((deep + "\\X").c_str(), 0, h), err_path_not_found);
  // Success here shows that the refused calls above did not leave the first directory of the long
  // path behind.
  EXPECT_EQ(make_dir("C:\\ABCDEFGH"), 0);
}

// Read-only comes from the host's write permission, while hidden, system and archive come from the
// user.DOSATTRIB attribute as hexadecimal text. A file without that attribute reads as archive,
// and a directory reads as plain directory.
TEST_F(dos_files, attributes_live_in_the_extended_attribute_and_write_permission) {
  ASSERT_TRUE(has_xattrs(root)) << "the host file system of " << root << " keeps no user xattrs, which these tests need";
  write_host(root + "/PLAIN.TXT", "x");
  write_host(root + "/LOCKED.TXT", "x");
  // Mode 0444 has no write bit, which is what DOS shows as read-only.
  chmod((root + "/LOCKED.TXT").c_str(), 0444);
  write_host(root + "/TAGGED.SYS", "x");
  // 0x26 is archive (0x20) + system (4) + hidden (2). The length 4 covers the characters without a
  // terminating NUL.
  setxattr((root + "/TAGGED.SYS").c_str(), "user.DOSATTRIB", "0x26", 4, 0);
  mkdir((root + "/DIR").c_str(), 0777);
  boot();
  struct {
    const char* path;
    uint16_t attr;
  } cases[] = {{"C:\\PLAIN.TXT", attr_archive},
               {"C:\\LOCKED.TXT", attr_archive | attr_readonly},
               {"C:\\TAGGED.SYS", attr_archive | attr_hidden | attr_system},
               {"C:\\DIR", attr_directory}};
  for (const auto& c : cases) {
    // The start value is no valid attribute, so a call that returns 0 without storing a result is
    // caught.
    uint16_t a = 0xFFFF;
    EXPECT_EQ(get_attributes(c.path, a), 0) << c.path;
    EXPECT_EQ(a, c.attr) << c.path;
  }
  ASSERT_EQ(set_attributes("C:\\PLAIN.TXT", attr_hidden | attr_readonly), 0);
  // getxattr adds no terminator. The zeroed buffer and the size less one guarantee that the text
  // ends in a NUL.
  char buf[16] = {};
  ASSERT_GT(getxattr((root + "/PLAIN.TXT").c_str(), "user.DOSATTRIB", buf, sizeof buf - 1), 0);
  EXPECT_EQ(std::strtoul(buf, nullptr, 0), unsigned(attr_hidden | attr_readonly));
  EXPECT_STREQ(buf, "0x3");  // the stored text other programs read
  ASSERT_EQ(set_attributes("C:\\TAGGED.SYS", attr_archive | attr_system), 0);
  char tagged[16] = {};
  ASSERT_GT(getxattr((root + "/TAGGED.SYS").c_str(), "user.DOSATTRIB", tagged, sizeof tagged - 1), 0);
  EXPECT_STREQ(tagged, "0x24");
  struct stat st;
  stat((root + "/PLAIN.TXT").c_str(), &st);
  // 0222 is the write permission of owner, group and others; read-only must clear all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  uint16_t h;
  EXPECT_EQ(open_file("C:\\PLAIN.TXT", open_write, h), err_access_denied);
  EXPECT_EQ(delete_file("C:\\PLAIN.TXT"), err_access_denied);
  // The directory bit describes what an entry is, so it can't be given to a file.
  EXPECT_EQ(set_attributes("C:\\PLAIN.TXT", attr_directory), err_access_denied);
  // Clearing read-only has to bring back the owner's write permission, or the open for writing
  // below would still be refused.
  ASSERT_EQ(set_attributes("C:\\PLAIN.TXT", 0), 0);
  stat((root + "/PLAIN.TXT").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // Writing a file sets its archive bit, as DOS does.
  ASSERT_EQ(open_file("C:\\PLAIN.TXT", open_write, h), 0);
  uint16_t done;
  write_file(h, "y", 1, done);
  close_file(h);
  uint16_t a;
  get_attributes("C:\\PLAIN.TXT", a);
  // The attribute was set to 0 above, so the archive bit can have come only from the write.
  EXPECT_EQ(a, attr_archive);
}

// A created file's attribute as DOS and the host's tools see it after its
// close: a plain file stores none (none reads as archive), any other bit is
// stored, and a change while it is open holds with the archive bit its
// writing sets.
TEST_F(dos_files, a_created_file_reads_as_archive_and_keeps_what_is_set_while_open) {
  ASSERT_TRUE(has_xattrs(root)) << "the host file system of " << root << " keeps no user xattrs, which these tests need";
  boot();
  struct create_case {
    const char* path;
    uint16_t create_attr;
    int set_while_open;  // -1: none
    uint16_t attr;       // as DOS reads it after the close
    const char* stored;  // the host's xattr, nullptr: none
  } cases[] = {
      {"C:\\PLAIN.TXT", 0, -1, attr_archive, nullptr},
      {"C:\\HIDDEN.TXT", attr_hidden, -1, attr_archive | attr_hidden, "0x22"},
      {"C:\\SETOPEN.TXT", 0, attr_system, attr_archive | attr_system, "0x24"},
      {"C:\\CLEARED.TXT", 0, 0, attr_archive, "0x20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    uint16_t h, done, a = 0xFFFF;
    ASSERT_EQ(create_file(c.path, c.create_attr, h), 0);
    // Zero is a real attribute to set, so -1 marks the cases without a change. In the CLEARED case
    // the 0 is set while the file is open and the write then adds archive, so 0x20 is stored,
    // whereas PLAIN reads the same with nothing stored.
    if (c.set_while_open >= 0) {
      ASSERT_EQ(set_attributes(c.path, uint16_t(c.set_while_open)), 0);
    }
    ASSERT_EQ(write_file(h, "data", 4, done), 0);
    ASSERT_EQ(close_file(h), 0);
    ASSERT_EQ(get_attributes(c.path, a), 0);
    EXPECT_EQ(a, c.attr);
    // Skips the three characters "C:\" to get the host name.
    std::string host = root + "/" + std::string(c.path + 3);
    char buf[16] = {};
    ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
    if (c.stored) {
      EXPECT_STREQ(n > 0 ? buf : "(none)", c.stored);
    } else {
      EXPECT_LT(n, 0);
      // ENODATA says that the file is there but lacks this attribute; a missing file would give
      // ENOENT.
      EXPECT_EQ(errno, ENODATA);
    }
  }
}

// As an ordinary user the extended attribute can only be written while the
// file is writable; read-only comes last, so every bit survives a new start.
TEST_F(dos_files, attributes_set_together_with_read_only_survive_a_restart) {
  ASSERT_TRUE(has_xattrs(root)) << "the host file system of " << root << " keeps no user xattrs, which these tests need";
  write_host(root + "/KEPT.SYS", "x");
  boot();
  ASSERT_EQ(set_attributes("C:\\KEPT.SYS", attr_hidden | attr_system | attr_readonly), 0);
  uint16_t h;
  ASSERT_EQ(create_file("C:\\NEW.SYS", attr_hidden | attr_readonly, h), 0);
  close_file(h);
  // Stopping and booting again makes the following answers come from what the host stored, not
  // from anything the running machine remembers.
  pc::shutdown();
  boot();
  struct {
    const char* path;
    uint16_t attr;
  } cases[] = {{"C:\\KEPT.SYS", attr_hidden | attr_system | attr_readonly},
               {"C:\\NEW.SYS", attr_archive | attr_hidden | attr_readonly}};
  for (const auto& c : cases) {
    uint16_t a = 0;
    EXPECT_EQ(get_attributes(c.path, a), 0) << c.path;
    EXPECT_EQ(a, c.attr) << c.path;
  }
  // The file is read-only on the host at this point, so write permission must return before the
  // new attribute can be stored. The system and read-only bits must both be gone after the
  // restart.
  ASSERT_EQ(set_attributes("C:\\KEPT.SYS", attr_hidden), 0);
  pc::shutdown();
  boot();
  uint16_t a = 0;
  EXPECT_EQ(get_attributes("C:\\KEPT.SYS", a), 0);
  EXPECT_EQ(a, attr_hidden);
}

// Hidden, system and directory entries appear only when their bits are in the mask. Read-only and
// archive bits neither add nor remove a file, which is why RO.TXT is listed under masks 0, 1 and
// 0x20 alike.
TEST_F(dos_files, find_follows_the_attribute_mask_in_a_stable_order) {
  ASSERT_TRUE(has_xattrs(root)) << "the host file system of " << root << " keeps no user xattrs, which these tests need";
  for (const char* n : {"ZETA.TXT", "ALPHA.TXT", "HIDDEN.TXT", "SYSTEM.TXT", "RO.TXT"}) write_host(root + "/" + n, "x");
  mkdir((root + "/SUBDIR").c_str(), 0777);
  mkdir((root + "/HIDDIR").c_str(), 0777);
  boot();
  set_attributes("C:\\HIDDEN.TXT", attr_hidden);
  set_attributes("C:\\SYSTEM.TXT", attr_system);
  set_attributes("C:\\RO.TXT", attr_readonly);
  // The stored text has only the hidden bit; that the entry is a directory comes from the host. It
  // therefore needs both bits, showing under 0x12 but not under 0x10.
  setxattr((root + "/HIDDIR").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
  using v = std::vector<std::string>;
  struct {
    uint16_t mask;
    v names;
  } cases[] = {
      {0x00, v{"ALPHA.TXT", "RO.TXT", "ZETA.TXT"}},
      {0x01, v{"ALPHA.TXT", "RO.TXT", "ZETA.TXT"}},
      {0x20, v{"ALPHA.TXT", "RO.TXT", "ZETA.TXT"}},
      {0x02, v{"ALPHA.TXT", "HIDDEN.TXT", "RO.TXT", "ZETA.TXT"}},
      {0x04, v{"ALPHA.TXT", "RO.TXT", "SYSTEM.TXT", "ZETA.TXT"}},
      {0x10, v{"ALPHA.TXT", "RO.TXT", "SUBDIR", "ZETA.TXT"}},
      {0x12, v{"ALPHA.TXT", "HIDDEN.TXT", "HIDDIR", "RO.TXT", "SUBDIR", "ZETA.TXT"}},
      {0x16, v{"ALPHA.TXT", "HIDDEN.TXT", "HIDDIR", "RO.TXT", "SUBDIR", "SYSTEM.TXT", "ZETA.TXT"}},
      {0x08, v{}},  // a host directory has no volume label
  };
  for (const auto& c : cases) EXPECT_EQ(find_all("C:\\*.*", c.mask), c.names) << "mask " << c.mask;
  // Among the planted names only ZETA.TXT has E as its second letter.
  EXPECT_EQ(find_all("C:\\?E*.*", 0x16), (v{"ZETA.TXT"}));
  // An empty extension in the pattern matches names that have none. HIDDIR would fit too, but the
  // mask lacks the hidden bit.
  EXPECT_EQ(find_all("C:\\*.", 0x10), (v{"SUBDIR"}));
  // An empty subdirectory still lists its two dot entries, which the root listings above don't
  // have.
  EXPECT_EQ(find_all("C:\\SUBDIR\\*.*", 0x10), (v{".", ".."}));
  find_data fd{};
  EXPECT_EQ(find_first("C:\\NOPE\\*.*", 0, fd), err_path_not_found);
  // A directory that exists but holds no match gives the same code that ends a successful search.
  EXPECT_EQ(find_first("C:\\*.XYZ", 0, fd), err_no_more_files);
  // A search outlives other searches started in between.
  ASSERT_EQ(find_first("C:\\*.TXT", 0, fd), 0);
  find_data other{};
  find_first("C:\\SUBDIR\\*.*", 0x10, other);
  // The first search has returned ALPHA.TXT. HIDDEN.TXT is left out by mask 0, so RO.TXT is next,
  // whatever the search in the other structure did.
  ASSERT_EQ(find_next(fd), 0);
  EXPECT_STREQ(fd.name, "RO.TXT");
}

TEST_F(dos_files, dates_are_local_time_in_two_second_steps_both_ways) {
  write_host(root + "/OLD.TXT", "x");
  std::tm tm{};
  // Months count from 0 and years from 1900, so this is 20 December 1992. The -1 lets mktime
  // decide on daylight saving time for that date.
  tm.tm_year = 92, tm.tm_mon = 11, tm.tm_mday = 20, tm.tm_hour = 3, tm.tm_min = 12, tm.tm_sec = 45, tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct utimbuf ub{t, t};
  utime((root + "/OLD.TXT").c_str(), &ub);
  boot();
  // A DOS time packs hours, minutes and seconds halved: 45 / 2 gives 22, losing the odd second. A
  // DOS date counts years from 1980, so 1992 is 12.
  const uint16_t want_time = 3 << 11 | 12 << 5 | 22, want_date = 12 << 9 | 12 << 5 | 20;
  find_data fd{};
  ASSERT_EQ(find_first("C:\\OLD.TXT", 0, fd), 0);
  EXPECT_EQ(fd.time, want_time);
  EXPECT_EQ(fd.date, want_date);
  uint16_t h, time, date;
  ASSERT_EQ(open_file("C:\\OLD.TXT", open_read, h), 0);
  get_file_time(h, time, date);
  EXPECT_EQ(time, want_time);
  EXPECT_EQ(date, want_date);
  close_file(h);
  // Setting the time through DOS sets the host's, after the writes.
  ASSERT_EQ(create_file("C:\\NEW.TXT", 0, h), 0);
  uint16_t done;
  write_file(h, "abc", 3, done);
  const uint16_t set_time = 23 << 11 | 59 << 5 | 29, set_date = (2001 - 1980) << 9 | 3 << 5 | 3;
  // The time is set after the write and before the close, so neither the write nor the close may
  // put the current time back.
  set_file_time(h, set_time, set_date);
  close_file(h);
  struct stat st;
  stat((root + "/NEW.TXT").c_str(), &st);
  std::tm got{};
  localtime_r(&st.st_mtime, &got);
  EXPECT_EQ(got.tm_year, 101);
  EXPECT_EQ(got.tm_mon, 2);
  EXPECT_EQ(got.tm_mday, 3);
  EXPECT_EQ(got.tm_hour, 23);
  EXPECT_EQ(got.tm_min, 59);
  // The 29 stored above stands for 58 seconds.
  EXPECT_EQ(got.tm_sec, 58);
}

TEST_F(dos_files, capacity_limits_free_space_and_a_write_that_does_not_fit_is_short) {
  // 3000 bytes take more than one cluster of 2048, so the second is used up as a whole and 20 - 2
  // = 18 stay free.
  write_host(root + "/EXIST.DAT", std::string(3000, 'e'));  // two clusters of 2048
  boot({}, "5.0", 40 * 1024);                                // 20 clusters
  // Drive numbers here start at 1 for A:, so 3 is C:.
  free_space_info fs = get_free_space(3);
  EXPECT_EQ(fs.bytes_per_sector, 512);
  EXPECT_EQ(fs.sectors_per_cluster, 4);
  EXPECT_EQ(fs.total_clusters, 20);
  EXPECT_EQ(fs.free_clusters, 18);
  EXPECT_EQ(get_free_space(0).free_clusters, 18);  // the default drive
  // More than the 18 * 2048 = 36864 bytes left, yet small enough for a 16-bit count.
  std::string big(50000, 'b');
  uint16_t written = 0;
  EXPECT_EQ(write_dos("C:\\BIG.DAT", big, &written), 0);
  EXPECT_EQ(written, 18 * 2048);                   // a short count: the disk is full
  EXPECT_EQ(read_host(root + "/BIG.DAT").size(), size_t(18 * 2048));
  EXPECT_EQ(get_free_space(3).free_clusters, 0);
  EXPECT_EQ(delete_file("C:\\BIG.DAT"), 0);
  EXPECT_EQ(get_free_space(3).free_clusters, 18);
  // 2 and 9 are B: and I:, which this machine lacks, and 27 lies past Z:. A bad drive is reported
  // through 0xFFFF in this field.
  for (uint8_t invalid : {uint8_t(2), uint8_t(9), uint8_t(27)}) EXPECT_EQ(get_free_space(invalid).sectors_per_cluster, 0xFFFF);
}

// Host links that lead out of the root are treated as absent when reading and listing, and ".."
// can't climb above the root.
TEST_F(dos_files, no_dos_path_leaves_the_drive) {
  std::string outside = pc_test::make_temp_dir();
  write_host(outside + "/SECRET.TXT", "secret");
  symlink((outside + "/SECRET.TXT").c_str(), (root + "/LINK.TXT").c_str());
  symlink(outside.c_str(), (root + "/LINKDIR").c_str());
  mkdir((root + "/SUB").c_str(), 0777);
  boot();
  // read_dos returns a failure as text with the DOS error number: 2 is file not found, 3 is path
  // not found. A link used as a file gives the first, a link used as a directory the second.
  EXPECT_EQ(read_dos("C:\\LINK.TXT"), "<error 2>");
  EXPECT_EQ(read_dos("C:\\LINKDIR\\SECRET.TXT"), "<error 3>");
  EXPECT_EQ(find_all("C:\\*.*", 0x16), (std::vector<std::string>{"SUB"}));
  // Creating a file must not follow the link. The write is refused, and the file outside keeps its
  // contents.
  EXPECT_EQ(write_dos("C:\\LINK.TXT", "overwrite"), err_access_denied);
  EXPECT_EQ(read_host(outside + "/SECRET.TXT"), "secret");
  EXPECT_EQ(set_current_dir("C:\\SUB"), 0);
  EXPECT_EQ(read_dos("..\\..\\SECRET.TXT"), "<error 3>");
  EXPECT_EQ(set_current_dir(".."), 0);
  // The first ".." went from SUB to the root, so this one has nowhere to go.
  EXPECT_EQ(set_current_dir(".."), err_path_not_found);
  EXPECT_EQ(set_current_dir("C:\\LINKDIR"), err_path_not_found);
  // Device names, with any extension and in any directory, are devices.
  for (const char* dev : {"C:\\NUL", "C:\\NUL.TXT", "C:\\SUB\\AUX.DAT", "C:\\PRN", "C:\\COM1.X", "C:\\LPT3", "CON",
                          "c:\\sub\\clock$.x", "C:\\Com4"}) {
    uint16_t written = 0;
    EXPECT_EQ(write_dos(dev, "data", &written), 0) << dev;
    EXPECT_EQ(written, 4) << dev;
  }
  // The writes to devices reported 4 bytes each but must not have made any host file.
  EXPECT_EQ(find_all("C:\\*.*", 0x16), (std::vector<std::string>{"SUB"}));
  EXPECT_EQ(read_dos("C:\\NUL"), "");
  uint16_t h;
  EXPECT_EQ(open_file("C:\\NUL\\X.TXT", open_read, h), err_path_not_found);
  EXPECT_EQ(make_dir("C:\\CON"), err_access_denied);
  EXPECT_EQ(delete_file("C:\\LPT1"), err_access_denied);
  // Names that only begin like a device's are files.
  for (const char* file : {"C:\\CONX", "C:\\LPT4.TXT", "C:\\CLOCK", "C:\\CO"}) EXPECT_EQ(write_dos(file, "f"), 0) << file;
  // CLOCK lacks the device's '$', LPT4 is past the last printer, and CONX and CO differ from CON
  // in length.
  EXPECT_EQ(find_all("C:\\*.*", 0x16), (std::vector<std::string>{"CLOCK", "CO", "CONX", "LPT4.TXT", "SUB"}));
  // This directory lies outside root and was made by the test itself, so the test removes it.
  std::system(("rm -rf '" + outside + "'").c_str());
}

TEST_F(dos_files, directories_and_current_directory) {
  boot();
  EXPECT_EQ(make_dir("C:\\WORK"), 0);
  EXPECT_EQ(make_dir("C:\\WORK"), err_access_denied);
  EXPECT_EQ(make_dir("C:\\NO\\WORK"), err_path_not_found);
  EXPECT_EQ(set_current_dir("C:\\work"), 0);
  char cur[64];
  EXPECT_EQ(get_current_dir(0, cur), 0);
  // The current directory comes back without drive or leading backslash, in upper case though it
  // was set as "work".
  EXPECT_STREQ(cur, "WORK");
  EXPECT_EQ(get_current_dir(3, cur), 0);
  EXPECT_STREQ(cur, "WORK");
  EXPECT_EQ(get_current_dir(9, cur), err_invalid_drive);
  ASSERT_EQ(write_dos("FILE.TXT", "here"), 0);
  EXPECT_EQ(read_host(root + "/WORK/FILE.TXT"), "here");
  EXPECT_EQ(remove_dir("C:\\WORK"), err_current_directory);
  // Renaming across directories moves the file, which also empties WORK for the removal below.
  EXPECT_EQ(rename_file("FILE.TXT", "C:\\MOVED.TXT"), 0);
  EXPECT_EQ(read_host(root + "/MOVED.TXT"), "here");
  // WORK must stop being the current directory before it can be removed.
  EXPECT_EQ(set_current_dir("\\"), 0);
  EXPECT_EQ(remove_dir("C:\\WORK"), 0);
  EXPECT_EQ(remove_dir("C:\\WORK"), err_path_not_found);
  // Disks count from 0 here, so 25 is Z: and 2 is C:, unlike get_current_dir, where 3 is C: and 0
  // the default drive. The result is the number of drives, A: to E:, even when the selection has
  // no effect.
  EXPECT_EQ(select_disk(25), 5);  // LASTDRIVE E; Z: does not exist and C: stays
  EXPECT_EQ(current_disk(), 2);
}

TEST_F(dos_files, text_streams_turn_lf_into_cr_lf_and_stop_at_ctrl_z) {
  boot();
  text_file* w = text_open("C:\\LOG.TXT", "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text_puts("one\n", w), 0);
  // The count is of the characters before translation: "two 2" and the line feed make 6, while 7
  // bytes reach the file.
  EXPECT_EQ(text_printf(w, "%s %d\n", "two", 2), 6);
  EXPECT_EQ(text_close(w), 0);
  EXPECT_EQ(read_host(root + "/LOG.TXT"), "one\r\ntwo 2\r\n");
  // The literal is split because the 'a' of "after" would otherwise be read as another hex digit
  // of \x1A. The explicit length of 17 ends the data after "after".
  write_host(root + "/IN.TXT", std::string("a\r\nb\nc\rd\r\ne\x1A" "after\n", 17));
  text_file* r = text_open("C:\\IN.TXT", "rt");
  ASSERT_NE(r, nullptr);
  std::vector<std::string> lines;
  char buf[80];
  while (text_gets(buf, sizeof buf, r)) lines.push_back(buf);
  text_close(r);
  // A carriage return is dropped only in front of a line feed, so the lone one in the third line
  // stays. Ctrl-Z ends the last line without a newline.
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\n", "c\rd\n", "e"}));
  // A line longer than the buffer comes in pieces.
  write_host(root + "/LONG.TXT", "abcdefgh\r\n");
  r = text_open("C:\\LONG.TXT", "r");
  // Room for four characters and the terminating NUL.
  char small[5];
  ASSERT_NE(text_gets(small, sizeof small, r), nullptr);
  EXPECT_STREQ(small, "abcd");
  text_close(r);
  // Appending replaces a final Ctrl-Z.
  write_host(root + "/APP.TXT", "x\r\n\x1A");
  text_file* a = text_open("C:\\APP.TXT", "a");
  ASSERT_NE(a, nullptr);
  text_puts("y\n", a);
  text_close(a);
  // Ctrl-Z marks the end of the text, so had it stayed, the appended line would lie behind it and
  // not be read.
  EXPECT_EQ(read_host(root + "/APP.TXT"), "x\r\ny\r\n");
  EXPECT_EQ(text_open("C:\\NONE\\X.TXT", "w"), nullptr);
  EXPECT_EQ(last_error(), err_path_not_found);
  EXPECT_EQ(text_open("C:\\MISSING.TXT", "r"), nullptr);
  EXPECT_EQ(last_error(), err_file_not_found);
}

TEST_F(dos_files, handles_run_out_and_bad_handles_fail) {
  write_host(root + "/F.TXT", "x");
  boot();
  std::vector<uint16_t> open;
  uint16_t h, e;
  while ((e = open_file("C:\\F.TXT", open_read, h)) == 0) open.push_back(h);
  EXPECT_EQ(e, err_too_many_open_files);
  EXPECT_EQ(open.size(), 15u);  // 20 per program, 5 taken by the standard devices
  for (uint16_t x : open) close_file(x);
  // A handle that was valid a moment ago must be refused once it is closed.
  EXPECT_EQ(close_file(open[0]), err_invalid_handle);
  uint16_t done;
  char c;
  EXPECT_EQ(read_file(99, &c, 1, done), err_invalid_handle);
  EXPECT_EQ(open_file("C:\\F.TXT", 7, h), err_invalid_access);
  ASSERT_EQ(open_file("C:\\F.TXT", open_read, h), 0);
  // The file itself is writable; the refusal comes from the mode the handle was opened with.
  EXPECT_EQ(write_file(h, "y", 1, done), err_access_denied);
  uint32_t pos;
  EXPECT_EQ(seek_file(h, 0, seek_end, pos), 0);
  // The end is still at 1, so the refused write added nothing.
  EXPECT_EQ(pos, 1u);
  close_file(h);
}

TEST(memory, far_pointers_and_the_a20_gate) {
  // The memory is shared by the whole process, so the test starts from a known state, with the A20
  // gate off.
  pc::mem::reset();
  // FFFFh * 16 + 10h = 100000h, the first address that needs the 21st address line.
  pc::far_ptr high{0xFFFF, 0x0010};  // linear 100000h
  pc::mem::poke16(high, 0xBEEF);
  EXPECT_EQ(pc::mem::peek16({0, 0}), 0xBEEF);  // A20 off: wraps to 0
  pc::mem::set_a20(true);
  pc::mem::poke16(high, 0x1234);
  // With the gate on, the two addresses are separate memory, so the second write must leave the
  // word at 0 alone.
  EXPECT_EQ(pc::mem::peek16({0, 0}), 0xBEEF);
  EXPECT_EQ(pc::mem::peek16(high), 0x1234);
  pc::mem::set_a20(false);
  EXPECT_EQ(pc::mem::peek16(high), 0xBEEF);
  // A word at offset FFFFh wraps within its segment.
  pc::mem::poke16({0x1000, 0xFFFF}, 0xA1B2);
  // The low byte goes to the given offset, and the high byte to offset 0 of the same segment
  // rather than to the next linear address.
  EXPECT_EQ(pc::mem::peek8({0x1000, 0xFFFF}), 0xB2);
  EXPECT_EQ(pc::mem::peek8({0x1000, 0x0000}), 0xA1);
  pc::mem::poke_far({0x2000, 0}, {0x1234, 0x5678});
  // A far pointer is stored with its offset first and its segment in the following word.
  EXPECT_EQ(pc::mem::peek16({0x2000, 0}), 0x5678);
  EXPECT_EQ(pc::mem::peek_far({0x2000, 0}), (pc::far_ptr{0x1234, 0x5678}));
  pc::far_ptr a = pc::mem::alloc_paragraphs(2), b = pc::mem::alloc_paragraphs(1);
  // One paragraph is one segment step, so two blocks allocated in a row lie exactly the first
  // one's size apart.
  EXPECT_EQ(b.seg, a.seg + 2);
  // F000h paragraphs are 960K, more than conventional memory can hold, and the failure shows as a
  // null pointer.
  EXPECT_TRUE(pc::is_null(pc::mem::alloc_paragraphs(0xF000)));
  EXPECT_EQ(pc::mem::alloc_hma(32).seg, 0xFFFF);
}

}  // namespace
