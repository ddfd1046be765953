// Sets made to lead the restore astray: no name read from a set may place a
// file outside the target directory of its drive letter, and a header whose
// fields do not end inside their bytes, or whose split paths leave the set,
// is not a header.
#include "set_fixture.h"

namespace {

constexpr const char* est = "20 Dec 03:12:45 1992";

// A compressed file whose header carries the raw 13 name bytes.
bytes with_raw_name(const char* name13, size_t n) {
  bytes f = compressed_file("X.TXT", sample_data(3000));
  std::memset(f.data() + ch_filename, 0, compr_name_size);
  std::memcpy(f.data() + ch_filename, name13, n);
  return f;
}

struct crafted_file {
  const char* why;
  const char* stored;  // path below the set directory C:\SAVE
  bytes data;
  const char* outside;  // host path (below the test directory) that must not appear
  const char* logged = nullptr;  // what the log names, when not the stored file
};

TEST_F(restore_run, a_refused_name_is_counted_bad_and_the_run_goes_on) {
  const crafted_file cases[] = {
      {"traversal in the header name", "C\\DOC\\T.{01", with_raw_name("..\\EVIL.TXT", 11), "c/EVIL.TXT"},
      {"dot dot as the header name", "C\\DOC\\U.{01", with_raw_name("..", 2), nullptr},
      {"a directory in the header name", "C\\DOC\\V.{01", with_raw_name("SUB\\E.TXT", 9), "c/DOC/SUB/E.TXT"},
      {"a drive in the header name", "C\\DOC\\W.{01", with_raw_name("D:EVIL.TXT", 10), "d/EVIL.TXT"},
      {"a slash in the header name", "C\\DOC\\Y.{01", with_raw_name("A/B", 3), nullptr},
      {"a wildcard in the header name", "C\\DOC\\Z.{01", with_raw_name("*.TXT", 5), nullptr},
      {"a device as the header name", "C\\DOC\\D1.{01", with_raw_name("CON", 3), nullptr},
      {"a device with an extension", "C\\DOC\\D2.{01", with_raw_name("NUL.TXT", 7), nullptr},
      {"a printer port", "C\\DOC\\D3.{01", with_raw_name("LPT1", 4), nullptr},
      {"a header name without its NUL", "C\\DOC\\N.{01", with_raw_name("ABCDEFGHI.TXT", 13), "c/DOC/ABCDEFGH.TXT"},
      {"a name too long for 8.3", "C\\DOC\\L.{01", with_raw_name("ABCDEFGHI.TX", 12), "c/DOC/ABCDEFGHI.TX"},
      // Its box says why; each file below it is logged and counted.
      {"a letter directory of a drive not in the set", "D\\X.TXT", text_bytes("x"), "d/X.TXT", "C:\\SAVE\\D\\X.TXT"},
  };
  // The files of the refused letter directory are not known: the count is of the others.
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 12, 40000));
  for (const auto& f : cases) {
    std::string p = f.stored;
    for (char& ch : p) ch = ch == '\\' ? '/' : ch;
    write_host(save() / p, f.data);
  }
  write_host(save() / "C" / "DOC" / "GOOD.TXT", text_bytes("good"));  // restored all the same
  // Asked, each refusal is a box that Continue passes; without prompting no
  // key is pressed, and the log names each with the box's cause.
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "without prompting");
    fs::remove_all(c / "DOC");
    std::string keys = asked_save + std::string(std::size(cases), 'C') + "Z";
    run_result r = asked ? run("", keys) : run("'C:\\SAVE\\' /NON", "");
    EXPECT_EQ(r.status, 220) << r.err << r.screens;
    EXPECT_EQ(read_host(c / "DOC" / "GOOD.TXT"), text_bytes("good"));
    for (const auto& f : cases) {
      SCOPED_TRACE(f.why);
      std::string on_disk = f.logged ? f.logged : std::string("C:\\SAVE\\") + f.stored;
      EXPECT_NE(r.log.find("Not restored after an error: " + on_disk + "\r\n"), std::string::npos) << r.log;
      if (f.outside) {
        EXPECT_FALSE(fs::exists(host / f.outside));
      }
      if (!asked && !f.logged) {
        EXPECT_NE(r.log.find("This path is not valid or cannot be used. " + on_disk + "\r\n"), std::string::npos)
            << r.log;
      }
    }
    EXPECT_NE(r.log.find("Restore ended; " + std::to_string(std::size(cases)) + " file(s) not restored."),
              std::string::npos)
        << r.log;
    EXPECT_EQ(count_of(r.screens, "This path is not valid or cannot be used."),
              asked ? static_cast<int>(std::size(cases)) - 1 : 0);
    EXPECT_EQ(count_of(r.screens, "The set header names no source drive of this letter."), asked ? 1 : 0);
    EXPECT_NE(r.log.find("The set header names no source drive of this letter. C:\\SAVE\\D\\\r\n"),
              std::string::npos);
    // Only the good file and the directories of the set were made.
    EXPECT_FALSE(fs::exists(c / "X.TXT"));
    EXPECT_FALSE(fs::exists(d / "X.TXT"));
  }
}

TEST_F(restore_run, abort_at_a_refused_name_ends_the_run) {
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 1, 3000));
  write_host(save() / "C" / "T.{01", with_raw_name("..\\EVIL.TXT", 11));
  run_result r = run("", std::string(asked_save) + "AZ");
  EXPECT_EQ(r.status, 205) << r.screens;
  EXPECT_FALSE(fs::exists(host / "EVIL.TXT"));
}

// Header fields that are refused as a whole: without prompting, no box
// waits; the log names the header and the run ends (158).
struct crafted_header {
  const char* why;
  void (*spoil)(bytes& raw);
};

TEST_F(restore_run, a_header_with_an_unterminated_field_or_a_split_path_outside_the_set_is_invalid) {
  const crafted_header cases[] = {
      {"est without its NUL", [](bytes& raw) { std::memset(raw.data() + hdr_off_est, 'E', hdr_est_len); }},
      {"path without its NUL", [](bytes& raw) { std::memset(raw.data() + hdr_off_path, 'P', hdr_path_len); }},
      {"split start path without its NUL",
       [](bytes& raw) { std::memset(raw.data() + hdr_off_split_start_path, 'S', hdr_split_len); }},
      {"split end path without its NUL",
       [](bytes& raw) { std::memset(raw.data() + hdr_off_split_end_path, 'S', hdr_split_len); }},
      {"split start path outside the set directory",
       [](bytes& raw) {
         raw[hdr_off_status] = hs_split_start | hs_last_disk;
         std::strcpy(reinterpret_cast<char*>(raw.data() + hdr_off_split_start_path), "C:\\OTHER\\C\\A.TXT");
       }},
      {"split end path climbing out",
       [](bytes& raw) {
         raw[hdr_off_status] = hs_split_end | hs_last_disk;
         std::strcpy(reinterpret_cast<char*>(raw.data() + hdr_off_split_end_path), "C:\\SAVE\\C\\..\\..\\A.TXT");
       }},
      {"status 5 in a set directory", [](bytes& raw) { raw[hdr_off_status] = hs_split_start | hs_split_middle; }},
      {"status 6 in a set directory",
       [](bytes& raw) {
         raw[hdr_off_status] = hs_split_end | hs_split_middle;
         std::strcpy(reinterpret_cast<char*>(raw.data() + hdr_off_split_end_path), "C:\\SAVE\\C\\A.TXT");
       }},
      {"status 10 in a set directory",
       [](bytes& raw) {
         raw[hdr_off_status] = hs_split_end | hs_last_disk;
         std::strcpy(reinterpret_cast<char*>(raw.data() + hdr_off_split_end_path), "C:\\SAVE\\C\\A.TXT");
       }},
      {"split start path naming a device",
       [](bytes& raw) {
         raw[hdr_off_status] = hs_split_start | hs_last_disk;
         std::strcpy(reinterpret_cast<char*>(raw.data() + hdr_off_split_start_path), "C:\\SAVE\\C\\AUX");
       }},
  };
  for (const auto& h : cases) {
    SCOPED_TRACE(h.why);
    TearDown();
    SetUp();
    bytes raw = header_bytes(set_header(est, "C", 1, 0, hs_last_disk, 1, 1));
    h.spoil(raw);
    write_host(save() / "BACKUPKZ.{@}", raw);
    write_host(save() / "C" / "A.TXT", text_bytes("a"));
    run_result r = run("'C:\\SAVE\\' /NON", "");
    EXPECT_EQ(r.status, 158) << r.screens;
    EXPECT_NE(r.log.find("This disk has no valid set header. C:\\SAVE\\BACKUPKZ.{@}\r\n"), std::string::npos) << r.log;
    EXPECT_FALSE(fs::exists(c / "A.TXT"));
  }
}

// A set whose header counts more files than it holds was cut short, though
// its last disk carries the end mark: what it holds is restored, and the run
// ends with the bad-end box, a log line of the count and exit 158.
TEST_F(restore_run, a_set_with_fewer_files_than_its_header_counts_ends_as_not_complete) {
  const struct {
    const char* why;
    bool floppy;
    uint16_t files_total;
    int status;
  } cases[] = {
      {"hard-disk set short of two files", false, 4, 158},
      {"floppy set short of one file", true, 3, 158},
      {"hard-disk set with every file", false, 2, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.why);
    TearDown();
    SetUp();
    std::string args = "'C:\\SAVE\\' /NON", keys = "CZ";
    if (tc.floppy) {
      floppy_image d1 = disk(1);
      d1.header(set_header(est, "C", 1, 1, hs_last_disk, tc.files_total, 10));
      d1.put("C\\A.TXT", text_bytes("a"));
      d1.put("C\\B.TXT", text_bytes("b"));
      args = "/NON";
    } else {
      hd_header(set_header(est, "C", 1, 0, hs_last_disk, tc.files_total, 10));
      write_host(save() / "C" / "A.TXT", text_bytes("a"));
      write_host(save() / "C" / "B.TXT", text_bytes("b"));
    }
    run_result r = run(args, keys);
    EXPECT_EQ(r.status, tc.status) << r.log << r.screens;
    EXPECT_EQ(read_host(c / "A.TXT"), text_bytes("a"));
    EXPECT_EQ(read_host(c / "B.TXT"), text_bytes("b"));
    const std::string counted = "Only 2 of the set's " + std::to_string(tc.files_total) + " files were found.\r\n";
    if (tc.status == 158) {
      EXPECT_NE(r.log.find(counted + "The restore stopped because of an error; the run is not complete.\r\n"),
                std::string::npos)
          << r.log;
      EXPECT_NE(r.screens.find("The restore stopped because of an error;"), std::string::npos);
    } else {
      EXPECT_EQ(r.log.find("Only "), std::string::npos) << r.log;
    }
  }
}

// One byte of a directory name changed on the disk: the directory is named
// as not restored and counted, the files beside it come back, and the set
// ends short of the files that were in it.
TEST_F(restore_run, a_damaged_name_on_a_disk_is_named_and_counted) {
  const struct {
    const char* why;
    std::string name11;  // the 11 bytes of the entry as the damage leaves them
    int boxes;           // refused entries the run shows
  } cases[] = {
      {"lower case", "dOC        ", 1},   {"a backslash", "D\\C        ", 1}, {"a slash", "D/C        ", 1},
      {"an escape code", "D\x1b" "C        ", 1}, {"a wildcard", "D*C        ", 1},
      {"a NUL", std::string("D\0C        ", 11), 1}, {"a dot in the name", "D.C        ", 1},
      {"dots", "...        ", 1},    {"a drive letter made lower case", "c          ", 1},
  };
  // A damaged file name is named and counted, and the file is one of the set's: not short.
  {
    floppy_image d1 = disk(1);
    d1.header(set_header(est, "C", 1, 1, hs_last_disk, 2, 30));
    d1.put("C\\A.TXT", text_bytes("a"));
    d1.put("C\\TOP.TXT", text_bytes("top"));
    bytes img = read_host(d1.image);
    size_t at = 0;
    while (at + 32 <= img.size() && std::memcmp(img.data() + at, "A       TXT", 11) != 0) at += 32;
    ASSERT_LT(at + 32, img.size());
    img[at] = 'a';
    write_host(d1.image, img);
    run_result r = run("/NON", "CCZ");
    EXPECT_EQ(r.status, 220) << r.log << r.screens;
    EXPECT_NE(r.log.find("Not restored after an error: A:\\C\\a.TXT\r\n"), std::string::npos) << r.log;
    EXPECT_EQ(read_host(c / "TOP.TXT"), text_bytes("top"));
  }
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.why);
    TearDown();
    SetUp();
    floppy_image d1 = disk(1);
    d1.header(set_header(est, "C", 1, 1, hs_last_disk, 3, 30));
    d1.put("C\\DOC\\A.TXT", text_bytes("a"));
    d1.put("C\\DOC\\B.TXT", text_bytes("b"));
    d1.put("C\\TOP.TXT", text_bytes("top"));
    bytes img = read_host(d1.image);
    const std::string old = tc.name11[0] == 'c' ? "C          " : "DOC        ";
    size_t at = 0;
    while (at + 32 <= img.size() && std::memcmp(img.data() + at, old.data(), 11) != 0) at += 32;
    ASSERT_LT(at + 32, img.size());
    std::memcpy(img.data() + at, tc.name11.data(), 11);
    write_host(d1.image, img);
    run_result r = run("/NON", "C" + std::string(static_cast<size_t>(tc.boxes), 'C') + "Z");
    // The files in the directory are not known: the set is short of them too.
    EXPECT_EQ(r.status, 158) << r.log << r.screens;
    EXPECT_EQ(count_of(r.log, "Not restored after an error: A:\\"), tc.boxes) << r.log;
    EXPECT_NE(r.log.find(tc.name11[0] == 'c' ? "Only 0 of the set's 3" : "Only 1 of the set's 3"), std::string::npos)
        << r.log;
    EXPECT_FALSE(fs::exists(c / "DOC" / "A.TXT"));
    if (tc.name11[0] != 'c') {
      EXPECT_EQ(read_host(c / "TOP.TXT"), text_bytes("top")) << r.log;
    }
  }
}

// A directory whose entry leads back into itself: the files of the
// directory are restored once, the entry is named, the run is not a success.
TEST_F(restore_run, a_directory_entry_pointing_at_itself_is_named_and_its_files_restored_once) {
  floppy_image d1 = disk(1);
  d1.header(set_header(est, "C", 1, 1, hs_last_disk, 1, 30));
  d1.put("C\\DOC\\A.TXT", text_bytes("a"));
  d1.put("C\\DOC\\LOOP\\X.TXT", text_bytes("x"));
  bytes img = read_host(d1.image);
  auto entry = [&](const char* name11) {
    for (size_t at = 0; at + 32 <= img.size(); at += 32)
      if (!std::memcmp(img.data() + at, name11, 11) && (img[at + 11] & 0x10)) return at;
    return img.size();
  };
  size_t doc = entry("DOC        "), loop = entry("LOOP       ");
  ASSERT_LT(loop, img.size());
  img[loop + 26] = img[doc + 26];  // LOOP's first cluster: DOC's own
  img[loop + 27] = img[doc + 27];
  write_host(d1.image, img);
  run_result r = run("/NON", "CCZ");
  EXPECT_EQ(r.status, 220) << r.log << r.screens;
  EXPECT_EQ(read_host(c / "DOC" / "A.TXT"), text_bytes("a"));
  EXPECT_NE(r.log.find("Not restored after an error: A:\\C\\DOC\\LOOP\\\r\n"), std::string::npos) << r.log;
  EXPECT_EQ(count_of(r.log, "\\A.TXT from"), 1) << r.log;
}

// A hard-disk set whose backup stopped in a file: its header names the file
// as going on, but a set directory has no next disk. The piece is named and
// counted, not restored as if it were whole; the set is not complete.
TEST_F(restore_run, the_piece_a_hard_disk_backup_stopped_in_is_not_restored) {
  struct hdr h = set_header(est, "C", 1, 0, hs_split_start, 2, 60000);
  std::strcpy(h.split_start_path, "C:\\SAVE\\C\\CUT.DAT");
  hd_header(h);
  write_host(save() / "C" / "A.TXT", text_bytes("a"));
  write_host(save() / "C" / "CUT.DAT", sample_data(20000));
  run_result r = run("'C:\\SAVE\\' /NON", "CCZ");
  EXPECT_EQ(r.status, 158) << r.log << r.screens;
  EXPECT_EQ(read_host(c / "A.TXT"), text_bytes("a"));
  EXPECT_FALSE(fs::exists(c / "CUT.DAT"));
  EXPECT_NE(r.log.find("A piece of a split file that no header continues: C:\\SAVE\\C\\CUT.DAT\r\n"),
            std::string::npos)
      << r.log;
}

}  // namespace
