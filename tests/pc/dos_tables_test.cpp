// DOS's tables in emulated memory, the critical-error mechanism, and the
// machine description.
#include <sys/stat.h>

#include "pc/bios.h"
#include "pc/disks/drive.h"
#include "pc/mem.h"
#include "pc_fixture.h"

using namespace pc::dos;
using pc_test::read_dos;
using pc_test::write_host;

namespace {

// Reads DOS's internal tables out of emulated memory by their offsets, as a program of the time
// would, and follows device errors into a program's own interrupt 24h handler. For the errors, a
// test boots with an ordinary drive E:, replaces its backend with failing_drive, and installs
// test_handler, which answers from the shared hlog and records its calls there. The remaining
// tests feed machine descriptions to the parser and to run_program, and check faults by file, line
// and wording.
class dos_tables : public pc_test::machine_test {};

// The path fills the first 67 bytes of an entry, just before the flags word at 43h. The buffer's
// extra zero byte ends the string even if the field were full.
std::string cds_path(pc::far_ptr entry) {
  char buf[68] = {};
  pc::mem::read(entry, buf, 67);
  return buf;
}

TEST_F(dos_tables, list_of_lists_cds_and_dpb_in_each_version_layout) {
  mkdir((root + "/WORK").c_str(), 0777);
  std::string net = pc_test::make_temp_dir();
  // Version 3.0 keeps the table pointer and the last-drive byte at other offsets than the later
  // ones, and entries grow from 81 to 88 bytes with version 4. A wrong entry size would still read
  // A: correctly and go astray from B: on.
  struct {
    const char* dos;
    uint16_t cds_at, last_at, entry;
  } versions[] = {{"3.0", 0x17, 0x1B, 81}, {"3.3", 0x16, 0x21, 81}, {"4.01", 0x16, 0x21, 88}, {"5.0", 0x16, 0x21, 88},
                  {"6.22", 0x16, 0x21, 88}};
  for (const auto& v : versions) {
    // One drive of each special kind. G: is a network drive also marked physical, so its flags
    // must differ from those of F:.
    pc::drive_config e, f, g, h;
    e.letter = 'E', e.kind = pc::drive_kind::subst, e.target = "C:\\WORK";
    f.letter = 'F', f.kind = pc::drive_kind::network, f.target = "\\\\SERVER\\SHARE";
    g.letter = 'G', g.kind = pc::drive_kind::network, g.physical = true, g.root = net;
    h.letter = 'H', h.kind = pc::drive_kind::join, h.root = net, h.target = "C:\\JOINED";
    boot({fixed('D', net), e, f, g, h}, v.dos, 20u << 20);
    SCOPED_TRACE(v.dos);
    pc::far_ptr lol = list_of_lists();
    uint8_t last = pc::mem::peek8(lol + v.last_at);
    // H: is the eighth letter and the highest one configured.
    EXPECT_EQ(last, 8);
    pc::far_ptr cds = pc::mem::peek_far(lol + v.cds_at);
    // Entries count from 0 for A:, so C: is entry 2 and begins at byte 162 with 81-byte entries or
    // 176 with 88-byte ones.
    auto entry = [&](int d) { return cds + uint16_t(d * v.entry); };
    auto flags = [&](int d) { return pc::mem::peek16(entry(d) + 0x43); };
    EXPECT_EQ(cds_path(entry(2)), "C:\\");
    // The flags combine bits: 8000h network, 4000h physical, 2000h JOIN and 1000h SUBST. The
    // substituted drive below is thus 5000h, and the joined one 6000h.
    EXPECT_EQ(flags(2), 0x4000);
    // This word tells how much of the path is the drive's root: 2 for "C:", and 7 for "C:\WORK" on
    // the substituted drive.
    EXPECT_EQ(pc::mem::peek16(entry(2) + 0x4F), 2);
    pc::far_ptr dpb = pc::mem::peek_far(entry(2) + 0x45);
    EXPECT_EQ(pc::mem::peek16(dpb + 2), 512);
    // The field holds sectors per cluster minus one.
    EXPECT_EQ(pc::mem::peek8(dpb + 4), 3);  // 4 sectors of 512: 2048-byte clusters
    EXPECT_EQ(pc::mem::peek8(dpb + 0), 2);
    EXPECT_EQ(flags(0), 0);                  // A: and B: do not exist here
    EXPECT_EQ(cds_path(entry(4)), "C:\\WORK");
    EXPECT_EQ(flags(4), 0x5000);
    EXPECT_EQ(pc::mem::peek16(entry(4) + 0x4F), 7);
    // A substituted drive has no parameter block of its own and points to that of C:.
    EXPECT_EQ(pc::mem::peek_far(entry(4) + 0x45), dpb);
    EXPECT_EQ(cds_path(entry(5)), "\\\\SERVER\\SHARE");
    EXPECT_EQ(flags(5), 0x8000);
    EXPECT_EQ(flags(6), 0xC000);
    EXPECT_EQ(flags(7), 0x6000);
    EXPECT_EQ(cds_path(entry(7)), "C:\\JOINED");
    pc::far_ptr got;
    // This call counts drives from 1, so C: is 3 here but entry 2 in the table above.
    EXPECT_EQ(get_dpb(3, got), 0);
    EXPECT_EQ(got, dpb);
    EXPECT_EQ(get_dpb(6, got), err_invalid_drive);  // network
    // Starts as true so that the call has to change it for the check to pass.
    bool removable = true;
    EXPECT_EQ(ioctl_removable(3, removable), 0);
    EXPECT_FALSE(removable);
    EXPECT_EQ(ioctl_removable(5, removable), 0);   // SUBST: the drive below answers
    EXPECT_EQ(ioctl_removable(1, removable), err_invalid_drive);
    EXPECT_EQ(get_version().major, v.dos[0] - '0');
  }
  std::system(("rm -rf '" + net + "'").c_str());
}

TEST_F(dos_tables, subst_join_and_network_drives_reach_their_files) {
  mkdir((root + "/WORK").c_str(), 0777);
  write_host(root + "/WORK/IN.TXT", "subst");
  std::string other = pc_test::make_temp_dir();
  write_host(other + "/J.TXT", "joined");
  // E: is an alias for a directory of C:, while H: supplies a host directory that appears inside
  // C: at C:\JOINED.
  pc::drive_config e, h;
  e.letter = 'E', e.kind = pc::drive_kind::subst, e.target = "C:\\WORK";
  h.letter = 'H', h.kind = pc::drive_kind::join, h.root = other, h.target = "C:\\JOINED";
  boot({e, h});
  EXPECT_EQ(read_dos("E:\\IN.TXT"), "subst");
  EXPECT_EQ(read_dos("E:\\..\\IN.TXT"), "<error 3>");  // the SUBST root is its root
  EXPECT_EQ(read_dos("C:\\JOINED\\J.TXT"), "joined");
  EXPECT_EQ(read_dos("H:\\J.TXT"), "<error 3>");        // a joined letter is gone
  ASSERT_EQ(pc_test::write_dos("E:\\OUT.TXT", "x"), 0);
  EXPECT_EQ(pc_test::read_host(root + "/WORK/OUT.TXT"), "x");
  ASSERT_EQ(make_dir("E:\\SUB"), 0);
  ASSERT_EQ(set_current_dir("E:\\SUB"), 0);
  char cur[64];
  get_current_dir(5, cur);
  // The answer is relative to the substituted root, so it is SUB and not WORK\SUB.
  EXPECT_STREQ(cur, "SUB");
  std::system(("rm -rf '" + other + "'").c_str());
}

// A drive whose every operation fails with a device error a number of times.
class failing_drive : public pc::drive_backend {
 public:
  uint16_t error;
  int failures;
  int calls = 0;
  failing_drive(uint16_t e, int n) : error(e), failures(n) {}
  bool removable() const override { return true; }
  // The device error is reported here and by no other method. The first calls up to the failures
  // count fail and later ones succeed, so a test can decide how many retries are needed.
  uint16_t media_check() override { return ++calls <= failures ? error : 0; }
  uint16_t stat(const std::string&, pc::dir_entry& out) override {
    out = {};
    out.attr = attr_archive;
    return 0;
  }
  uint16_t list(const std::string&, std::vector<pc::dir_entry>& out) override {
    out.clear();
    return 0;
  }
  uint16_t make_dir(const std::string&) override { return 0; }
  uint16_t remove_dir(const std::string&) override { return 0; }
  uint16_t remove_file(const std::string&) override { return 0; }
  uint16_t rename(const std::string&, const std::string&) override { return 0; }
  uint16_t set_attr(const std::string&, uint8_t) override { return 0; }
  // Getting this far means the media check passed, and the code differs from the device errors
  // under test, so a test can tell the two apart.
  uint16_t open(const std::string&, uint8_t, std::unique_ptr<pc::open_file>&) override { return err_file_not_found; }
  uint16_t create(const std::string&, uint8_t, std::unique_ptr<pc::open_file>&) override { return err_access_denied; }
  uint16_t volume(pc::volume_info& v) override {
    v = {};
    v.bytes_per_sector = 512, v.sectors_per_cluster = 1, v.total_clusters = 10, v.free_clusters = 5;
    return 0;
  }
};

struct handler_log {
  std::vector<std::pair<uint16_t, uint16_t>> calls;
  uint8_t answer = crit_fail;
  uint16_t seen_extended = 0;
};
// Global because the handler is a plain function with no argument that could carry test state.
// Tests reset it before use.
handler_log hlog;
uint8_t test_handler(uint16_t ax, uint16_t di) {
  hlog.calls.push_back({ax, di});
  // Read inside the handler to prove that the extended error is already set when the program is
  // asked what to do.
  hlog.seen_extended = get_extended_error().code;
  return hlog.answer;
}

TEST_F(dos_tables, device_errors_go_through_the_int_24h_handler) {
  // Retry with two failures calls the handler twice, and the third attempt reaches open. Ignore
  // does not make the call succeed: the program gets the device error, as it does with fail.
  struct {
    uint16_t error;
    uint8_t answer;
    int failures;
    uint16_t result;
    size_t handler_calls;
  } cases[] = {
      {err_not_ready, crit_retry, 2, err_file_not_found, 2},  // retried until the drive answers
      {err_not_ready, crit_ignore, 5, err_not_ready, 1},
      {err_write_protect, crit_fail, 5, err_write_protect, 1},
      {err_crc, crit_fail, 5, err_crc, 1},
      {err_sector_not_found, crit_fail, 5, err_sector_not_found, 1},
      {err_general_failure, crit_ignore, 5, err_general_failure, 1},
  };
  for (const auto& c : cases) {
    pc::drive_config e = fixed('E', root);
    boot({e});
    // Replaces the drive that boot() set up, so it has to come after it. Drives count from 0 here,
    // and 4 is E:.
    pc::register_drive(4, std::make_unique<failing_drive>(c.error, c.failures));
    set_vector(0x24, handler_address(test_handler));
    // A function must keep the same address however often it is asked for, or a program could not
    // compare a vector with its own handler.
    EXPECT_EQ(handler_address(test_handler), handler_address(test_handler));
    // Vectors are 4 bytes each from address 0, so number 24h lies at 90h.
    EXPECT_EQ(pc::mem::peek_far({0, 0x90}), handler_address(test_handler));
    hlog = {};
    hlog.answer = c.answer;
    uint16_t h;
    SCOPED_TRACE(c.error);
    EXPECT_EQ(open_file("E:\\X.TXT", open_read, h), c.result);
    ASSERT_EQ(hlog.calls.size(), c.handler_calls);
    EXPECT_EQ(hlog.calls[0].first & 0xFF, 4);            // AL: drive E:
    EXPECT_EQ(hlog.calls[0].first & 0x8000, 0);          // a disk error
    // Critical errors start at 19, the write-protect error, which becomes 0; "not ready", 21,
    // becomes 2.
    EXPECT_EQ(hlog.calls[0].second, c.error - 19);       // DI: the critical-error code
    EXPECT_EQ(hlog.seen_extended, c.error);
    // The retried case ends with an ordinary "file not found" from the drive, so the device error
    // is no longer the last one.
    if (c.result == c.error) {
      EXPECT_EQ(get_extended_error().code, c.error);
      EXPECT_EQ(last_error(), c.error);
    }
  }
}

TEST_F(dos_tables, without_a_program_handler_the_call_fails_and_abort_ends_the_program) {
  boot({fixed('E', root)});
  // Far more failures than this test makes calls, so the drive never recovers during it.
  pc::register_drive(4, std::make_unique<failing_drive>(err_not_ready, 100));
  // With no handler installed the error is not fatal. This call has no error code to return, so
  // the failure shows as FFFFh, with the reason in the extended error.
  EXPECT_EQ(get_free_space(5).sectors_per_cluster, 0xFFFF);
  EXPECT_EQ(get_extended_error().code, err_not_ready);
  EXPECT_EQ(get_extended_error().error_class, 5);  // hardware failure
  set_vector(0x24, handler_address(test_handler));
  hlog = {};
  hlog.answer = crit_abort;
  uint16_t h;
  // Abort leaves open_file by an exception, so the call never returns to the program. The calls
  // after it show that DOS still works once the exception is caught.
  EXPECT_THROW(open_file("E:\\X", open_read, h), pc::program_exit);
  hlog.answer = crit_ignore;
  free_space_info fs = get_free_space(5);
  EXPECT_EQ(fs.sectors_per_cluster, 0xFFFF);
}

TEST_F(dos_tables, equipment_word_counts_floppy_drives) {
  boot();
  // Bit 0 says whether there are floppy drives, and bits 6 and 7 hold their number minus one. With
  // none, all three must be zero.
  EXPECT_EQ(pc::bios::equipment() & 0xC1, 0);
}

TEST(machine_description, faults_name_the_file_and_the_line) {
  std::string dir = pc_test::make_temp_dir();
  // The directory the descriptions name as "c" has to exist, or those cases would fail for a
  // missing root instead of the fault they are meant to show.
  mkdir((dir + "/c").c_str(), 0777);
  struct {
    const char* text;
    int line;
    const char* fault;
  } cases[] = {
      {"dos = \"5.0\"\nspeed = 3\n", 2, "unknown key 'speed'"},
      {"dos = \"5.0\"\n[drive.C]\nkind = \"fixed\"\nroot = \"nothere\"\n", 4, "no directory"},
      {"[drive.CC]\nkind = \"fixed\"\nroot = \"c\"\n", 1, "bad drive letter 'CC'"},
      {"[drive.1]\nkind = \"fixed\"\nroot = \"c\"\n", 1, "bad drive letter '1'"},
      {"[drive.C]\nkind = \"fixed\"\nroot = \"c\"\ncapacity = \"20Q\"\n", 4, "bad size '20Q'"},
      {"[drive.C]\nkind = \"fixed\"\nroot = \"c\"\ncapacity = \"-1\"\n", 4, "bad size"},
      {"[drive.C]\nkind = \"ramdisk\"\n", 2, "unknown kind 'ramdisk'"},
      {"[drive.C]\nkind = \"fixed\"\nroot = \"c\"\ncolour = 1\n", 4, "unknown key 'colour'"},
      {"dos = \"2.11\"\n", 1, "unknown DOS version"},
      {"current = 'Q:\\'\n[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n", 1, "names no drive"},
      {"[drive.E]\nkind = \"1.44M\"\n", 1, "floppy drives are A: and B:"},
      {"clock = \"1975-01-01T00:00:00\"\n", 1, "'clock'"},
      {"dos = \n", 1, ""},
      {"[console]\nmode = \"fancy\"\n", 2, "mode must be"},
      {"[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n[drive.E]\nkind = \"subst\"\ntarget = 'Q:\\X'\n", 4, "target"},
  };
  for (const auto& c : cases) {
    try {
      pc::parse_machine(c.text, dir + "/m.toml", dir);
      // Reached only if the parser did not throw, which is a failure for every entry of the table.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const pc::machine_error& e) {
      EXPECT_EQ(e.file, dir + "/m.toml") << c.text;
      EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.text << " -> " << e.what();
    }
  }
  pc::machine_config ok = pc::parse_machine(
      "dos = \"3.3\"\nclock = \"1992-12-20T03:12:45\"\ncurrent = 'C:\\'\n[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n"
      "capacity = \"20M\"\n",
      dir + "/m.toml", dir);
  // A relative root is resolved against the directory passed to the parser, not the process's
  // current directory.
  EXPECT_EQ(ok.drives.at(0).root, dir + "/c");
  EXPECT_EQ(ok.drives.at(0).capacity, 20u << 20);
  EXPECT_TRUE(ok.fixed_clock);
  EXPECT_EQ(ok.clock_start.hour, 3);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(machine_description, sizes) {
  // K, M and G are powers of 1024, and a fraction is cut to whole bytes: 1.44 times 1048576 is
  // 1509949.44. A fraction without a suffix is refused, and so is anything after the suffix.
  struct {
    const char* text;
    bool ok;
    uint64_t bytes;
  } cases[] = {{"20M", true, 20u << 20}, {"360K", true, 360u << 10}, {"1.44M", true, 1509949},
               {"1G", true, 1u << 30},   {"4096", true, 4096},        {"", false, 0},
               {"M", false, 0},          {"12X", false, 0},           {"1.5", false, 0},
               {"10MB", false, 0}};
  for (const auto& c : cases) {
    uint64_t b = 0;
    EXPECT_EQ(pc::parse_size(c.text, b), c.ok) << c.text;
    // The size is compared only on success; nothing is expected of it after a refusal.
    if (c.ok) {
      EXPECT_EQ(b, c.bytes) << c.text;
    }
  }
}

int program_calls = 0;
// There is no return statement because exit_program does not come back; its status reaches the
// test as the result of run_program.
int counting_main(int, char**) {
  ++program_calls;
  pc::exit_program(7);
}

TEST(machine_description, run_program_gives_2_on_a_bad_description_and_starts_nothing) {
  std::string dir = pc_test::make_temp_dir();
  write_host(dir + "/bad.toml", "dos = \"5.0\"\nnonsense = true\n");
  // run_program takes the path of the machine description from this environment variable.
  setenv("QXPC", (dir + "/bad.toml").c_str(), 1);
  char* argv[] = {const_cast<char*>("prog"), nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(pc::run_program(1, argv, counting_main), 2);
  std::string err = testing::internal::GetCapturedStderr();
  // File, line and message are joined by colons, and nothing else may be printed.
  EXPECT_EQ(err, dir + "/bad.toml:2: unknown key 'nonsense'\n");
  EXPECT_EQ(program_calls, 0);
  mkdir((dir + "/c").c_str(), 0777);
  write_host(dir + "/good.toml", "current = 'C:\\'\n[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n"
                                 "[console]\nmode = \"headless\"\nkeys = \"k.keys\"\n");
  // The console section names this file, so it is created before the run, though it holds no keys.
  write_host(dir + "/k.keys", "");
  setenv("QXPC", (dir + "/good.toml").c_str(), 1);
  EXPECT_EQ(pc::run_program(1, argv, counting_main), 7);  // exit_program's status comes back
  EXPECT_EQ(program_calls, 1);
  // The environment belongs to the whole test process, so a leftover value would reach later tests
  // and point to a deleted file.
  unsetenv("QXPC");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
