// A fixed disk keeps each directory's DOS names between calls: its own
// changes show at once, the host's changes behind its back are seen, a name
// swapped for a link is never followed, and free space follows both.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include "pc/disks/host_notices.h"
#include "pc_fixture.h"

using namespace pc::dos;
using pc_test::host_exists;
using pc_test::read_dos;
using pc_test::read_host;
using pc_test::write_dos;
using pc_test::write_host;

namespace {

class host_index : public pc_test::machine_test {
 protected:
  // The host's change to a directory, given times of its own so that it is
  // told from the drive's last look even within one clock tick.
  void host_changed(const std::string& dir) {
    static time_t stamp = 700000000;
    struct utimbuf t{++stamp, stamp};
    ASSERT_EQ(utime(dir.c_str(), &t), 0);
  }
};

// The same with kept directories checked by their names at every use, and
// by the host's change notices from the start.
class kept_dirs : public host_index, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    host_index::SetUp();
    pc::host_disk::take_notices_after(GetParam() ? 0 : UINT64_MAX);
  }
};
INSTANTIATE_TEST_SUITE_P(host_index, kept_dirs, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "notices" : "names"; });

std::vector<std::string> find_all(const char* spec) {
  std::vector<std::string> out;
  find_data fd{};
  for (uint16_t e = find_first(spec, 0x10, fd); e == 0; e = find_next(fd)) out.push_back(fd.name);
  return out;
}

bool listed(const char* spec, const std::string& name) {
  auto all = find_all(spec);
  return std::find(all.begin(), all.end(), name) != all.end();
}

TEST_F(host_index, own_and_host_changes_both_show) {
  for (int i = 0; i < 200; ++i) write_host(root + "/F" + std::to_string(1000 + i) + ".TXT", std::to_string(i));
  boot();
  EXPECT_EQ(read_dos("C:\\F1100.TXT"), "100");

  // Our own changes, one after another in the same directory.
  ASSERT_EQ(write_dos("C:\\OWN.DAT", "own"), 0);
  EXPECT_EQ(read_dos("C:\\OWN.DAT"), "own");
  EXPECT_TRUE(listed("C:\\*.*", "OWN.DAT"));
  ASSERT_EQ(rename_file("C:\\OWN.DAT", "C:\\MINE.DAT"), 0);
  EXPECT_EQ(read_dos("C:\\OWN.DAT"), "<error 2>");
  EXPECT_EQ(read_dos("C:\\MINE.DAT"), "own");
  EXPECT_EQ(read_host(root + "/MINE.DAT"), "own");
  ASSERT_EQ(make_dir("C:\\SUB"), 0);
  ASSERT_EQ(write_dos("C:\\SUB\\IN.TXT", "in"), 0);
  ASSERT_EQ(rename_file("C:\\MINE.DAT", "C:\\SUB\\MINE.DAT"), 0);
  EXPECT_EQ(read_dos("C:\\MINE.DAT"), "<error 2>");
  EXPECT_EQ(find_all("C:\\SUB\\*.*"), (std::vector<std::string>{".", "..", "IN.TXT", "MINE.DAT"}));
  ASSERT_EQ(delete_file("C:\\SUB\\MINE.DAT"), 0);
  EXPECT_EQ(read_dos("C:\\SUB\\MINE.DAT"), "<error 2>");
  EXPECT_FALSE(host_exists(root + "/SUB/MINE.DAT"));

  // The host's changes between our calls.
  write_host(root + "/new.txt", "host");
  unlink((root + "/F1005.TXT").c_str());
  rename((root + "/F1006.TXT").c_str(), (root + "/g.txt").c_str());
  host_changed(root);
  EXPECT_EQ(read_dos("C:\\NEW.TXT"), "host");
  EXPECT_EQ(read_dos("C:\\F1005.TXT"), "<error 2>");
  EXPECT_EQ(read_dos("C:\\F1006.TXT"), "<error 2>");
  EXPECT_EQ(read_dos("C:\\G.TXT"), "6");
  unlink((root + "/SUB/IN.TXT").c_str());
  host_changed(root + "/SUB");
  EXPECT_EQ(read_dos("C:\\SUB\\IN.TXT"), "<error 2>");
  EXPECT_EQ(remove_dir("C:\\SUB"), 0);
  EXPECT_FALSE(host_exists(root + "/SUB"));
  EXPECT_EQ(find_all("C:\\*.*").size(), 200u);  // 198 of the 200, G.TXT, NEW.TXT
}

// An alias stays what it was for the whole run, whatever the drive removes
// beside it; the next run names the directory afresh.
TEST_F(host_index, deleting_the_name_an_alias_gave_way_to_keeps_the_alias_for_the_run) {
  write_host(root + "/dup.txt", "lower");
  write_host(root + "/DUP.TXT", "upper");
  boot();
  EXPECT_EQ(read_dos("C:\\DUP.TXT"), "upper");
  EXPECT_EQ(read_dos("C:\\DUP~1.TXT"), "lower");
  ASSERT_EQ(delete_file("C:\\DUP.TXT"), 0);
  EXPECT_EQ(read_dos("C:\\DUP.TXT"), "<error 2>");
  EXPECT_EQ(read_dos("C:\\DUP~1.TXT"), "lower");
  pc::shutdown();
  boot();
  EXPECT_EQ(read_dos("C:\\DUP.TXT"), "lower");
  EXPECT_EQ(read_dos("C:\\DUP~1.TXT"), "<error 2>");
  ASSERT_EQ(delete_file("C:\\DUP.TXT"), 0);
  EXPECT_FALSE(host_exists(root + "/dup.txt"));
}

// F.TXT is its host name as it stands, which the drive takes without a look
// at the directory: a name the host puts beside it, or in its place, shows.
TEST_F(host_index, a_name_of_its_own_follows_the_host_beside_and_in_its_place) {
  write_host(root + "/F.TXT", "upper");
  boot();
  ASSERT_EQ(read_dos("C:\\F.TXT"), "upper");
  write_host(root + "/f.txt", "lower");
  host_changed(root);
  EXPECT_EQ(read_dos("C:\\F.TXT"), "upper");
  EXPECT_EQ(read_dos("C:\\F~1.TXT"), "lower");
  unlink((root + "/F.TXT").c_str());
  host_changed(root);
  EXPECT_EQ(read_dos("C:\\F.TXT"), "lower");
  write_host(root + "/G.TXT", "g");
  ASSERT_EQ(read_dos("C:\\G.TXT"), "g");
  unlink((root + "/G.TXT").c_str());
  mkdir((root + "/G.TXT").c_str(), 0777);
  host_changed(root);
  EXPECT_EQ(read_dos("C:\\G.TXT"), "<error 5>");  // a directory now
}

// The drive knew SUB and F.TXT as a directory and a file; the walk and the
// open refuse the links put in their place.
TEST_P(kept_dirs, a_name_swapped_for_a_link_behind_our_back_is_not_followed) {
  std::string outside = pc_test::make_temp_dir();
  write_host(outside + "/IN.TXT", "secret");
  write_host(outside + "/F.TXT", "secret");
  mkdir((root + "/SUB").c_str(), 0777);
  write_host(root + "/SUB/IN.TXT", "in");
  write_host(root + "/F.TXT", "f");
  boot();
  ASSERT_EQ(read_dos("C:\\SUB\\IN.TXT"), "in");
  ASSERT_EQ(read_dos("C:\\F.TXT"), "f");
  ASSERT_EQ(rename((root + "/SUB").c_str(), (root + "/moved.away").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/SUB").c_str()), 0);
  ASSERT_EQ(unlink((root + "/F.TXT").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/F.TXT").c_str(), (root + "/F.TXT").c_str()), 0);
  EXPECT_EQ(read_dos("C:\\SUB\\IN.TXT"), "<error 3>");
  EXPECT_EQ(read_dos("C:\\F.TXT"), "<error 2>");
  EXPECT_EQ(write_dos("C:\\SUB\\IN.TXT", "x"), err_path_not_found);
  EXPECT_EQ(read_host(outside + "/IN.TXT"), "secret");
  EXPECT_EQ(read_host(outside + "/F.TXT"), "secret");
  std::system(("rm -rf '" + outside + "'").c_str());
}

// The walk's check of a kept directory also stands for the check of its
// names in that call: a host change inside it still shows at the next call.
TEST_P(kept_dirs, a_host_change_inside_a_kept_directory_shows_at_the_next_call) {
  mkdir((root + "/A").c_str(), 0777);
  mkdir((root + "/A/B").c_str(), 0777);
  write_host(root + "/A/B/IN.TXT", "in");
  boot();
  ASSERT_EQ(write_dos("C:\\A\\B\\OWN.TXT", "own"), 0);
  ASSERT_EQ(find_all("C:\\A\\B\\*.*"), (std::vector<std::string>{".", "..", "IN.TXT", "OWN.TXT"}));
  write_host(root + "/A/B/new.txt", "host");
  host_changed(root + "/A/B");
  EXPECT_TRUE(listed("C:\\A\\B\\*.*", "NEW.TXT"));
  EXPECT_EQ(write_dos("C:\\A\\B\\NEW.TXT", "dos"), 0);
  EXPECT_EQ(read_host(root + "/A/B/new.txt"), "dos");  // the host's file, not a second one beside it
  EXPECT_FALSE(host_exists(root + "/A/B/NEW.TXT"));
}

// The drive keeps SUB open from the first walk; the host then moves it out of
// the root and links it back, or puts another directory in its place.
TEST_P(kept_dirs, a_kept_directory_moved_or_replaced_behind_our_back_is_not_used) {
  std::string outside = pc_test::make_temp_dir();
  mkdir((root + "/SUB").c_str(), 0777);
  write_host(root + "/SUB/IN.TXT", "in");
  mkdir((root + "/TWO").c_str(), 0777);
  write_host(root + "/TWO/IN.TXT", "two");
  boot();
  ASSERT_EQ(read_dos("C:\\SUB\\IN.TXT"), "in");
  ASSERT_EQ(write_dos("C:\\SUB\\A.TXT", "a"), 0);
  ASSERT_EQ(rename((root + "/SUB").c_str(), (outside + "/SUB").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/SUB").c_str(), (root + "/SUB").c_str()), 0);
  EXPECT_EQ(read_dos("C:\\SUB\\IN.TXT"), "<error 3>");
  EXPECT_EQ(write_dos("C:\\SUB\\NEW.TXT", "x"), err_path_not_found);
  EXPECT_FALSE(host_exists(outside + "/SUB/NEW.TXT"));

  ASSERT_EQ(read_dos("C:\\TWO\\IN.TXT"), "two");
  ASSERT_EQ(rename((root + "/TWO").c_str(), (root + "/OLD").c_str()), 0);
  mkdir((root + "/TWO").c_str(), 0777);
  write_host(root + "/TWO/IN.TXT", "new");
  host_changed(root);
  EXPECT_EQ(read_dos("C:\\TWO\\IN.TXT"), "new");
  EXPECT_EQ(read_dos("C:\\OLD\\IN.TXT"), "two");
  ASSERT_EQ(write_dos("C:\\TWO\\B.TXT", "b"), 0);
  EXPECT_TRUE(host_exists(root + "/TWO/B.TXT"));
  EXPECT_FALSE(host_exists(root + "/OLD/B.TXT"));
  std::system(("rm -rf '" + outside + "'").c_str());
}

// The drive keeps A and A\B open from the first walk; the host then moves a
// directory on the way (A, or B itself) out of the root and links it back, or
// moves the whole root elsewhere. A kept directory that left the root is
// never used again; one whose root moved with it stays the drive's.
TEST_P(kept_dirs, a_kept_directory_whose_place_changed_is_used_only_inside_the_root) {
  struct move {
    const char* below_root;  // moved to the outside directory and linked back
    const char* new_file;    // where a file made through the old place would land outside
  };
  for (const move& m : {move{"A", "A/B/NEW.TXT"}, move{"A/B", "B/NEW.TXT"}}) {
    SCOPED_TRACE(m.below_root);
    std::string outside = pc_test::make_temp_dir();
    mkdir((root + "/A").c_str(), 0777);
    mkdir((root + "/A/B").c_str(), 0777);
    write_host(root + "/A/B/IN.TXT", "in");
    boot();
    ASSERT_EQ(read_dos("C:\\A\\B\\IN.TXT"), "in");
    std::string from = root + "/" + m.below_root;
    std::string to = outside + "/" + from.substr(from.rfind('/') + 1);
    ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
    ASSERT_EQ(symlink(to.c_str(), from.c_str()), 0);
    EXPECT_EQ(read_dos("C:\\A\\B\\IN.TXT"), "<error 3>");
    EXPECT_EQ(write_dos("C:\\A\\B\\NEW.TXT", "x"), err_path_not_found);
    EXPECT_FALSE(host_exists(outside + "/" + m.new_file));
    pc::shutdown();
    std::system(("rm -rf '" + outside + "' '" + root + "'/*").c_str());
  }

  // The root itself moved: the directories kept below it are still inside it.
  mkdir((root + "/A").c_str(), 0777);
  mkdir((root + "/A/B").c_str(), 0777);
  write_host(root + "/A/B/IN.TXT", "in");
  boot();
  ASSERT_EQ(read_dos("C:\\A\\B\\IN.TXT"), "in");
  std::string moved = root + ".moved";
  ASSERT_EQ(rename(root.c_str(), moved.c_str()), 0);
  EXPECT_EQ(read_dos("C:\\A\\B\\IN.TXT"), "in");
  EXPECT_EQ(write_dos("C:\\A\\B\\NEW.TXT", "new"), 0);
  EXPECT_EQ(read_host(moved + "/A/B/NEW.TXT"), "new");
  pc::shutdown();
  ASSERT_EQ(rename(moved.c_str(), root.c_str()), 0);
}

// A program reading in blocks gets several of them from one host read; what
// another handle writes meanwhile shows in the blocks read after it.
TEST_F(host_index, block_reads_see_what_another_handle_wrote) {
  std::string data(20000, 'a');
  write_host(root + "/F.DAT", data);
  boot();
  uint16_t r, w, done;
  ASSERT_EQ(open_file("C:\\F.DAT", open_read, r), 0);
  ASSERT_EQ(open_file("C:\\F.DAT", open_read_write, w), 0);
  std::string got(4096, 0);
  ASSERT_EQ(read_file(r, got.data(), 4096, done), 0);
  EXPECT_EQ(done, 4096);
  uint32_t at;
  ASSERT_EQ(seek_file(w, 8192, seek_set, at), 0);
  ASSERT_EQ(write_file(w, std::string(100, 'b').data(), 100, done), 0);
  ASSERT_EQ(seek_file(w, 0, seek_end, at), 0);
  ASSERT_EQ(write_file(w, "tail", 4, done), 0);
  std::string rest;
  for (;;) {
    ASSERT_EQ(read_file(r, got.data(), 4096, done), 0);
    if (done == 0) break;
    rest.append(got.data(), done);
  }
  EXPECT_EQ(rest, std::string(4096, 'a') + std::string(100, 'b') + std::string(20000 - 8292, 'a') + "tail");
  close_file(r);
  close_file(w);
}

// The drive keeps what a file's stored attribute said while the file is
// unchanged; the host's change to it, and to its write permission, show.
TEST_F(host_index, attributes_changed_by_the_host_show) {
  write_host(root + "/F.TXT", "f");
  boot();
  uint16_t a = 0;
  ASSERT_EQ(get_attributes("C:\\F.TXT", a), 0);
  EXPECT_EQ(a, attr_archive);
  usleep(20000);  // the host's change comes a clock tick after the drive's look
  ASSERT_EQ(setxattr((root + "/F.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
  ASSERT_EQ(get_attributes("C:\\F.TXT", a), 0);
  EXPECT_EQ(a, attr_archive | attr_hidden);
  find_data fd{};
  ASSERT_EQ(find_first("C:\\F.TXT", attr_hidden, fd), 0);
  EXPECT_EQ(fd.attrib, attr_archive | attr_hidden);
  usleep(20000);
  ASSERT_EQ(chmod((root + "/F.TXT").c_str(), 0444), 0);
  ASSERT_EQ(get_attributes("C:\\F.TXT", a), 0);
  EXPECT_EQ(a, attr_archive | attr_hidden | attr_readonly);
  ASSERT_EQ(set_attributes("C:\\F.TXT", attr_archive), 0);
  ASSERT_EQ(get_attributes("C:\\F.TXT", a), 0);
  EXPECT_EQ(a, attr_archive);
}

TEST_F(host_index, free_space_follows_own_writes_and_host_changes) {
  boot({}, "5.0", 40 * 1024);  // 20 clusters of 2048
  EXPECT_EQ(get_free_space(3).free_clusters, 20);
  ASSERT_EQ(write_dos("C:\\A.DAT", std::string(3000, 'a')), 0);
  EXPECT_EQ(get_free_space(3).free_clusters, 18);
  ASSERT_EQ(make_dir("C:\\SUB"), 0);
  ASSERT_EQ(write_dos("C:\\SUB\\B.DAT", "b"), 0);
  EXPECT_EQ(get_free_space(3).free_clusters, 16);
  write_host(root + "/HOST.DAT", std::string(5000, 'h'));  // three clusters
  host_changed(root);
  EXPECT_EQ(get_free_space(3).free_clusters, 13);
  ASSERT_EQ(delete_file("C:\\HOST.DAT"), 0);
  ASSERT_EQ(delete_file("C:\\SUB\\B.DAT"), 0);
  ASSERT_EQ(remove_dir("C:\\SUB"), 0);
  EXPECT_EQ(get_free_space(3).free_clusters, 18);
  unlink((root + "/A.DAT").c_str());
  host_changed(root);
  EXPECT_EQ(get_free_space(3).free_clusters, 20);
}

// E: over a directory of C:: what one drive writes the other sees at once,
// however soon after, and E:'s free space counts what came through C:.
TEST_F(host_index, two_drives_over_one_tree_see_each_others_changes) {
  mkdir((root + "/SUB").c_str(), 0777);
  write_host(root + "/SUB/A.TXT", "a");
  boot({fixed('E', root + "/SUB", 40 * 1024)});
  for (int round = 0; round < 20; ++round) {
    std::string name = "N" + std::to_string(round) + ".TXT";
    ASSERT_EQ(read_dos("C:\\SUB\\A.TXT"), "a");
    ASSERT_EQ(read_dos("E:\\A.TXT"), "a");
    ASSERT_EQ(write_dos(("E:\\" + name).c_str(), "via e"), 0);
    EXPECT_EQ(read_dos(("C:\\SUB\\" + name).c_str()), "via e") << round;
    ASSERT_EQ(delete_file(("C:\\SUB\\" + name).c_str()), 0);
    EXPECT_EQ(read_dos(("E:\\" + name).c_str()), "<error 2>") << round;
  }
  EXPECT_EQ(get_free_space(5).free_clusters, 19);
  ASSERT_EQ(write_dos("C:\\SUB\\B.DAT", std::string(3000, 'b')), 0);
  EXPECT_EQ(get_free_space(5).free_clusters, 17);
}

}  // namespace
