/*
 * Checks the fixed-size backup header, the naming of compressed files and the errors a floppy can
 * raise. The plain tests work in memory: a record is stored to bytes, loaded back and judged by
 * hdr_check. The drive tests run on the machine fixture, where the same record goes through
 * writeHeader and readHeader to a file on the target. Where a DOS error is expected to open a box,
 * the keys are queued with answer() before the call, and all_keys_used() afterwards shows that the
 * box took just those keys. The name tests depend on files left by earlier steps, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backupset/header.h"
#include "backupset/paths.h"
#include "machine_fixture.h"
#include "sample_header.h"
#include "pc/screen.h"

namespace {

// Texts are compared up to their NUL, so bytes behind a terminator may differ and two records
// still count as equal. A memcmp of the structs would also compare those bytes and any padding.
bool same(const struct hdr& a, const struct hdr& b) {
  return a.diskNum == b.diskNum && a.numDisks == b.numDisks && a.filesTotal == b.filesTotal &&
         a.bytesTotal == b.bytesTotal && a.status == b.status && !std::strcmp(a.path, b.path) &&
         !std::strcmp(a.est, b.est) && !std::strcmp(a.split_start_path, b.split_start_path) &&
         !std::strcmp(a.split_end_path, b.split_end_path) && !std::strcmp(a.source_drives, b.source_drives);
}

TEST(hdr_record, fields_sit_at_their_offsets) {
  struct hdr h = sample();
  // The one byte beyond the record is a guard. It still holds 0xEE afterwards only if hdr_store
  // stops at the record's end.
  uint8_t b[hdr_size + 1];
  std::memset(b, 0xEE, sizeof b);
  hdr_store(h, b);
  EXPECT_EQ(b[hdr_size], 0xEE);  // exactly 397 bytes
  // Numbers are stored low byte first and without padding: disk 2 of 3, the 16-bit file count
  // 0xA1B2 as B2 A1, the 32-bit byte count 0x01020304 as 04 03 02 01, then status 10. That makes
  // nine bytes, so the path begins at offset 9.
  const uint8_t head[9] = {2, 3, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01, 10};
  EXPECT_EQ(std::memcmp(b, head, 9), 0);
  // The compared lengths include the NUL, 7 + 1 here. The offsets follow from the field widths: 9
  // + 80 = 89, 89 + 26 = 115, 115 + 128 = 243, 243 + 128 = 371, and 371 + 26 = 397, the record's
  // size.
  EXPECT_EQ(std::memcmp(b + 9, "C:\\DOC\\", 8), 0);
  EXPECT_EQ(std::memcmp(b + 89, "20 Dec 03:12:45 1992", 21), 0);
  EXPECT_EQ(std::memcmp(b + 115, "A:\\C\\DOC\\BIG.{01", 17), 0);
  EXPECT_EQ(std::memcmp(b + 243, "A:\\C\\DOC\\END.TXT", 17), 0);
  EXPECT_EQ(std::memcmp(b + 371, "CD\0", 3), 0);
  struct hdr back {};
  hdr_load(b, back);
  EXPECT_TRUE(same(h, back));
}

// A text that fills its field has no NUL in the record, so hdr_load has to add one, and the arrays
// in the struct need a byte more than the field. Storing must in turn write the full width and
// drop that NUL, or the byte comparison at the end would fail.
TEST(hdr_record, a_field_without_nul_still_reads_as_its_full_text) {
  uint8_t b[hdr_size];
  std::memset(b, 'P', sizeof b);
  struct hdr h;
  hdr_load(b, h);
  EXPECT_EQ(std::strlen(h.path), 80u);
  EXPECT_EQ(std::strlen(h.est), 26u);
  EXPECT_EQ(std::strlen(h.split_start_path), 128u);
  EXPECT_EQ(std::strlen(h.split_end_path), 128u);
  EXPECT_EQ(std::strlen(h.source_drives), 26u);
  uint8_t again[hdr_size];
  hdr_store(h, again);
  EXPECT_EQ(std::memcmp(b, again, hdr_size), 0);
}

// Each row is judged twice. For a hard-disk set the disk numbers and a zero file count are not
// held against the record, but fewer status values are accepted. The row with numDisks 0 and
// status 6 also fixes the order of the checks: both are wrong for the default kind, and the disk
// count is what gets reported.
TEST(hdr_record, check_table) {
  const struct {
    uint8_t disk, disks;
    uint16_t files;
    uint32_t bytes;
    uint8_t status;
    const char* est;
    hdr_fault all;     // readHeader's check
    hdr_fault hard_disk;  // the same record as a hard-disk set's
  } cases[] = {
      {1, 1, 1, 1, 8, "x", hf_none, hf_none},             // a one-disk set
      {3, 2, 1, 1, 0, "x", hf_num_disks_below, hf_none},
      {0, 2, 1, 1, 0, "x", hf_disk_num_zero, hf_none},
      {1, 0, 4, 9, 8, "x", hf_num_disks_below, hf_none},  // a hard-disk set
      {1, 1, 0, 1, 0, "x", hf_files_total_zero, hf_none},
      {1, 1, 1, 0, 0, "x", hf_none, hf_none},            // a set made only of empty files
      {1, 1, 1, 1, 5, "x", hf_bad_status, hf_bad_status},
      {1, 0, 1, 1, 1, "x", hf_num_disks_below, hf_none},  // a hard-disk backup that stopped in a file
      {1, 0, 1, 1, 6, "x", hf_num_disks_below, hf_bad_status},
      {1, 1, 1, 1, 2, "x", hf_none, hf_bad_status},       // a piece from an earlier disk: floppies only
      {1, 1, 1, 1, 0, "", hf_empty_est, hf_empty_est},
      {255, 255, 65535, 0xFFFFFFFF, 10, "x", hf_none, hf_bad_status},
  };
  for (const auto& c : cases) {
    // Value-initialised, so path, the split paths and source_drives stay empty in every row. The
    // rows that expect hf_none therefore also show that an empty text is a fault in est alone.
    struct hdr h {};
    h.diskNum = c.disk;
    h.numDisks = c.disks;
    h.filesTotal = c.files;
    h.bytesTotal = c.bytes;
    h.status = c.status;
    std::strcpy(h.est, c.est);
    EXPECT_EQ(hdr_check(h), c.all) << int(c.disk) << "/" << int(c.disks) << " status " << int(c.status);
    EXPECT_EQ(hdr_check(h, hk_hard_disk), c.hard_disk) << int(c.disk) << "/" << int(c.disks) << " status "
                                                        << int(c.status);
  }
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int s = 0; s < 256; ++s) {
    bool accepted = s == 0 || s == 1 || s == 2 || s == 3 || s == 4 || s == 8 || s == 10;
    EXPECT_EQ(hdr_status_valid(static_cast<uint8_t>(s)), accepted) << s;
    // The hard-disk kind takes a subset of the values above: 2, 3, 4 and 10 drop out.
    EXPECT_EQ(hdr_status_valid(static_cast<uint8_t>(s), hk_hard_disk), s == 0 || s == 1 || s == 8) << s;
  }
}

using header_on_drive = machine_test;

TEST_P(header_on_drive, write_then_read_gives_the_record_back) {
  struct hdr h = sample();
  h.diskNum = 1;
  ASSERT_EQ(writeHeader(space, h, attr), 0);
  std::vector<uint8_t> file = read(at("BACKUPKZ.{@}"));
  uint8_t expected[hdr_size];
  hdr_store(h, expected);
  ASSERT_EQ(file.size(), hdr_size);
  EXPECT_EQ(std::memcmp(file.data(), expected, hdr_size), 0);

  // Fills the two top rows with a known pattern, such as 'b' in column 1 and 'a' in column 26, so
  // that any trace readHeader leaves there can be found. Afterwards the characters are checked in
  // row 1 and the attributes in row 2.
  for (int col = 1; col <= 80; ++col) {
    pc::screen::set_cell(col, 1, static_cast<uint8_t>('a' + col % 26), 0x1E);
    pc::screen::set_cell(col, 2, static_cast<uint8_t>('A' + col % 26), 0x2F);
  }
  struct hdr back {};
  ASSERT_EQ(readHeader(space, back, attr), 0);
  EXPECT_TRUE(same(h, back));
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(pc::screen::char_at(col, 1), 'a' + col % 26);
    EXPECT_EQ(pc::screen::attr_at(col, 2), 0x2F);
  }

  h.status = 8;  // written again: the file is replaced, not grown
  ASSERT_EQ(writeHeader(space, h, attr), 0);
  EXPECT_EQ(read(at("BACKUPKZ.{@}")).size(), hdr_size);
  EXPECT_TRUE(all_keys_used());
}

TEST_P(header_on_drive, a_hard_disk_set_keeps_its_header_in_the_set_directory) {
  mkdir(at("BACK"));
  // These globals, not an argument, move the header from the root of the drive to the set's
  // directory. The path is given with its closing backslash.
  hard_drive = 1;
  std::strcpy(hard_drive_path, at("BACK\\").c_str());
  struct hdr h = sample();
  h.diskNum = 1;
  h.numDisks = 0;
  h.status = 8;
  ASSERT_EQ(writeHeader(space, h, attr), 0);
  EXPECT_TRUE(exists(at("BACK\\BACKUPKZ.{@}")));
  EXPECT_FALSE(exists(at("BACKUPKZ.{@}")));
  // The record is handed over even when readHeader refuses it. Had back stayed zeroed, its empty
  // est would make the hdr_check below return hf_empty_est instead of hf_none.
  struct hdr back {};
  EXPECT_EQ(readHeader(space, back, attr), -42);  // numDisks 0: only the restore side takes it
  EXPECT_EQ(hdr_check(back, hk_hard_disk), hf_none);
}

TEST_P(header_on_drive, invalid_records_give_minus_42) {
  const struct {
    uint8_t disk, disks, status;
    const char* est;
  } cases[] = {{3, 2, 0, "x"}, {1, 1, 0, ""}, {1, 1, 5, "x"}, {1, 1, 9, "x"}, {0, 0, 0, "x"}};
  for (const auto& c : cases) {
    struct hdr h = sample();
    h.diskNum = c.disk;
    h.numDisks = c.disks;
    h.status = c.status;
    std::strcpy(h.est, c.est);
    // writeHeader does not judge the record: it stores these invalid ones and returns 0. The check
    // happens on reading, and whatever the fault is, the caller sees the one code -42.
    ASSERT_EQ(writeHeader(space, h, attr), 0);
    struct hdr back {};
    EXPECT_EQ(readHeader(space, back, attr), -42) << int(c.disk) << "/" << int(c.disks) << " " << int(c.status);
  }
}

TEST_P(header_on_drive, a_missing_header_file_asks_a_short_one_is_no_header) {
  struct hdr back {};
  // R and A answer the same box twice, because the file is still missing at the retry. Abort is
  // what turns into -51.
  answer("RA");  // no file: the open fails, Retry fails again, Abort
  EXPECT_EQ(readHeader(space, back, attr), -51);
  EXPECT_TRUE(all_keys_used());
  // 396 is one byte short of a record, the largest size that must still be refused. The open
  // succeeds in all three cases, so there is no DOS error to ask about.
  for (size_t size : {size_t(0), size_t(1), size_t(396)}) {  // shorter than a record: -42, no box
    write(at("BACKUPKZ.{@}"), std::string(size, 'x'));
    answer("");
    EXPECT_EQ(readHeader(space, back, attr), -42) << size;
    EXPECT_TRUE(all_keys_used()) << size;
  }
  struct hdr h = sample();
  h.diskNum = 1;
  uint8_t rec[hdr_size];
  hdr_store(h, rec);
  // The length is passed explicitly because the record contains zero bytes, at which a string
  // built from the pointer alone would end.
  write(at("BACKUPKZ.{@}"), std::string(reinterpret_cast<char*>(rec), hdr_size) + std::string(100, 'x'));
  EXPECT_EQ(readHeader(space, back, attr), 0);  // longer: the first 397 bytes are the record
  EXPECT_TRUE(same(h, back));
}

TEST_P(header_on_drive, free_space_of_the_target_and_of_a_missing_drive) {
  ASSERT_EQ(getFreeSpace(space, attr), 0);
  EXPECT_GT(space.total_space, 0u);
  EXPECT_GT(space.free_space, 0u);
  EXPECT_LE(space.free_space, space.total_space);
  if (GetParam() == target_kind::floppy) {
    EXPECT_EQ(space.total_space, 2847u * 512u);  // mkfs.fat's 1.44M layout: 2847 clusters of 512 bytes
    uint32_t before = space.free_space;
    // One byte more than a cluster, so the file takes two: 2 * 512 = 1024 bytes less free space.
    // The entry itself costs nothing, since the root directory of such a disk has its own fixed
    // area outside the clusters.
    write(at("ONE.TXT"), std::string(513, 'x'));
    ASSERT_EQ(getFreeSpace(space, attr), 0);
    EXPECT_EQ(space.free_space, before - 1024);
  }
  // Drives are counted from 1 for A: in this field, which makes 10 J:. getFreeSpace takes the
  // drive to ask about from the same struct that it fills.
  space.drive = 10;  // J: does not exist
  answer("RA");
  EXPECT_EQ(getFreeSpace(space, attr), -51);
  EXPECT_TRUE(all_keys_used());
}

TEST_P(header_on_drive, compressed_names_count_up_from_the_highest_found) {
  mkdir(at("S"));
  const std::string dir = at("S\\");
  char out[129];
  // The number is written as two hexadecimal digits, so 9 is followed by 0A and 16 by 10.
  // Seventeen rounds pass both places where a decimal count would give another name.
  for (int k = 1; k <= 17; ++k) {  // X.TXT, X.BAK, ... met one after another
    ASSERT_EQ(compressed_name(dir.c_str(), "X.TXT", out, sizeof out, attr), 0);
    char want[16];
    std::snprintf(want, sizeof want, "X.{%02X", k);
    ASSERT_EQ(std::string(out), dir + want);
    // compressed_name chooses a name but does not create the file. Without this write the next
    // round would be given the same number again.
    write(out);
  }
  EXPECT_EQ(std::string(out), dir + "X.{11");
  // The count belongs to the base name: the seventeen X files do not affect README, which starts
  // at 01.
  ASSERT_EQ(compressed_name(dir.c_str(), "README", out, sizeof out, attr), 0);
  EXPECT_EQ(std::string(out), dir + "README.{01");
  // Eight bytes cannot hold the directory, the name and the NUL. The two functions report this
  // differently: compressed_name returns -6, plain_name returns false.
  char small[8];
  EXPECT_EQ(compressed_name(dir.c_str(), "X.TXT", small, sizeof small, attr), -6);
  EXPECT_TRUE(plain_name(dir.c_str(), "X.TXT", out, sizeof out));
  EXPECT_EQ(std::string(out), dir + "X.TXT");
  EXPECT_FALSE(plain_name(dir.c_str(), "X.TXT", small, sizeof small));
}

TEST_P(header_on_drive, compressed_names_never_reuse_a_stored_file) {
  mkdir(at("N"));
  const std::string dir = at("N\\");
  char out[129];
  const struct {
    const char* existing;  // made before the choice
    uint16_t attrib;       // 0x10: a directory
    const char* chosen;
  } steps[] = {
      {"Y.{ZZ", 0, "Y.{01"},                       // not a number: does not count
      {"Y.{1", 0, "Y.{01"},
      {"Y.{0A", 0, "Y.{0B"},
      {"Y.{0C", pc::dos::attr_hidden, "Y.{0D"},    // hidden files are seen
      {"Y.{0E", pc::dos::attr_system, "Y.{0F"},
      {"Y.{10", pc::dos::attr_directory, "Y.{11"}, // so are directories
  };
  // The existing files pile up from row to row, while the chosen names are not created. Thus 0A
  // leads to 0B, and 0C, made next, is again the highest number and leads to 0D.
  for (const auto& s : steps) {
    if (s.attrib == pc::dos::attr_directory)
      mkdir(dir + s.existing);
    else
      write(dir + s.existing, "x", s.attrib);
    ASSERT_EQ(compressed_name(dir.c_str(), "Y.DOC", out, sizeof out, attr), 0) << s.existing;
    EXPECT_EQ(std::string(out), dir + s.chosen) << s.existing;
  }
}

// The names of the file's own source directory are skipped: the file there
// that has one keeps it when it is stored unchanged. Each name chosen is
// made in the target, as the run makes it.
TEST_P(header_on_drive, compressed_names_skip_the_source_directorys_names) {
  mkdir(at("T"));
  mkdir(at("SRC"));
  // Both directories end in a backslash, since the name is appended to them directly.
  const std::string dir = at("T\\"), src = at("SRC\\");
  const struct {
    const char* in_source;  // made in the source directory before the choice ("" none)
    uint16_t attrib;
    const char* chosen;
  } steps[] = {
      {"", 0, "A.{01"},
      {"A.{02", 0, "A.{03"},
      {"A.{04", pc::dos::attr_hidden, "A.{05"},     // hidden names are seen
      {"A.{06", pc::dos::attr_directory, "A.{07"},  // a directory's too
      {"A.{ZZ", 0, "A.{08"},                        // not a number: never chosen anyway
  };
  char out[129];
  // The target's highest number and the source's names act together. After 01 is stored the next
  // would be 02, but the source has it, so 03 is chosen; 04 and 06 are passed over in the same
  // way. The loop leaves 01, 03, 05, 07 and 08 in the target.
  for (const auto& s : steps) {
    if (s.in_source[0]) {
      if (s.attrib == pc::dos::attr_directory) mkdir(src + s.in_source);
      else write(src + s.in_source, "x", s.attrib);
    }
    ASSERT_EQ(compressed_name(dir.c_str(), "A.TXT", out, sizeof out, attr, src.c_str()), 0) << s.chosen;
    EXPECT_EQ(std::string(out), dir + s.chosen);
    write(out);
  }
  // Every number from 0A on taken in the source: 09 is the one left, then none.
  for (int k = 0x0A; k <= 0xFF; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "A.{%02X", k);
    write(src + name);
  }
  ASSERT_EQ(compressed_name(dir.c_str(), "A.TXT", out, sizeof out, attr, src.c_str()), 0);
  EXPECT_EQ(std::string(out), dir + "A.{09");
  write(out);
  // The source's names also block the search for a gap: 02, 04 and 06 are free in the target but
  // taken in the source, so no number from 01 to FF is left.
  EXPECT_EQ(compressed_name(dir.c_str(), "A.TXT", out, sizeof out, attr, src.c_str()), -57);
  EXPECT_TRUE(all_keys_used());
}

TEST_P(header_on_drive, the_256th_compressed_name) {
  mkdir(at("F"));
  const std::string dir = at("F\\");
  char name[16];
  for (int k = 1; k <= 0xFF; ++k) {
    // Leaves two gaps, 03 and 80, below a taken FF. Counting up from the highest is no longer
    // possible, so the choice has to fall back to a search from the bottom.
    if (k == 3 || k == 0x80) continue;
    std::snprintf(name, sizeof name, "Z.{%02X", k);
    write(dir + name);
  }
  char out[129];
  ASSERT_EQ(compressed_name(dir.c_str(), "Z.A", out, sizeof out, attr), 0);  // FF taken: the lowest gap
  EXPECT_EQ(std::string(out), dir + "Z.{03");
  // Filling the gap is what moves the next search on to 80, and filling that one uses up the
  // numbers.
  write(out);
  ASSERT_EQ(compressed_name(dir.c_str(), "Z.A", out, sizeof out, attr), 0);
  EXPECT_EQ(std::string(out), dir + "Z.{80");
  write(out);
  EXPECT_EQ(compressed_name(dir.c_str(), "Z.A", out, sizeof out, attr), -57);  // none left: store unchanged
  EXPECT_TRUE(all_keys_used());
}

// Runs each of these tests once on a fixed disk and once on a floppy.
INSTANTIATE_TEST_SUITE_P(drives, header_on_drive, testing::Values(target_kind::fixed, target_kind::floppy),
                         kind_name);

// Device errors that only a floppy gives: write protection, an empty drive.
using floppy_errors = machine_test;

TEST_P(floppy_errors, make_path_on_a_protected_disk_asks) {
  protect(true);
  const std::string path = at("NEW\\SUB\\");
  // A gives -51 and C gives -58; each R tries again and meets the same protection. The last row
  // must stay last: it takes the protection off while the box is open, so its retry succeeds, and
  // any row after it would see no error.
  const struct {
    const char* keys;
    int16_t expected;
  } cases[] = {{"A", -51}, {"C", -58}, {"RRC", -58}, {"RA", -51}, {"<protect A: off>R", 0}};
  for (const auto& c : cases) {
    answer(c.keys);
    EXPECT_EQ(make_path(path.c_str()), c.expected) << c.keys;
    EXPECT_TRUE(all_keys_used()) << c.keys;
  }
  // The single retry was enough for both levels: NEW and then SUB were made.
  EXPECT_TRUE(is_dir(at("NEW\\SUB")));
}

TEST_P(floppy_errors, write_protection_in_header_and_tree_routines) {
  // The file has to be made before the disk is protected, as it could not be written afterwards.
  write(at("A.TXT"));
  protect(true);
  struct hdr h = sample();
  answer("RA");
  EXPECT_EQ(writeHeader(space, h, attr), -51);
  EXPECT_TRUE(all_keys_used());
  EXPECT_FALSE(exists(at("BACKUPKZ.{@}")));
  // Deleting returns the DOS error itself, where writeHeader asks and gives its own negative code.
  // tree passes that error on as its result, so a caller has to expect positive DOS errors as well
  // as negative codes.
  EXPECT_EQ(delete_file(at("A.TXT").c_str()), pc::dos::err_write_protect);
  EXPECT_EQ(tree(root.c_str(), delete_file), pc::dos::err_write_protect);  // returned, no box
  EXPECT_TRUE(exists(at("A.TXT")));
  EXPECT_EQ(extended_error(), 0);
  answer("<protect A: off>R");  // Retry once the tab is off: written
  EXPECT_EQ(writeHeader(space, h, attr), 0);
  EXPECT_TRUE(all_keys_used());
  EXPECT_EQ(read(at("BACKUPKZ.{@}")).size(), hdr_size);
}

TEST_P(floppy_errors, an_empty_drive) {
  std::string error;
  // Floppy drives are counted from 0 here, so this empties A:.
  ASSERT_TRUE(pc::floppy::eject(0, error)) << error;
  struct hdr h {};
  answer("A");
  EXPECT_EQ(readHeader(space, h, attr), -51);
  EXPECT_TRUE(all_keys_used());
  EXPECT_EQ(tree(root.c_str(), file_found), pc::dos::err_not_ready);
  answer("RA");
  EXPECT_EQ(make_path(at("X\\").c_str()), -51);  // the search fails: Retry and Abort only
  EXPECT_TRUE(all_keys_used());
}

TEST_P(floppy_errors, the_boxes_name_the_dos_error_and_the_file) {
  protect(true);
  struct hdr h = sample();
  answer("A");
  EXPECT_EQ(writeHeader(space, h, attr), -51);
  EXPECT_TRUE(all_keys_used());
  std::string shown = screens();
  EXPECT_NE(shown.find(msg_text(slot_create_header)), std::string::npos) << shown;
  // DOS error numbers start at 1 and the table at index 0, hence the minus one.
  EXPECT_NE(shown.find(dos_error[pc::dos::err_write_protect - 1]), std::string::npos) << shown;
  answer("A");
  EXPECT_EQ(make_path(at("NEW\\").c_str()), -51);
  EXPECT_TRUE(all_keys_used());
  // For make_path just the text of the DOS error is looked for, not a message of its own.
  shown = screens();
  EXPECT_NE(shown.find(dos_error[pc::dos::err_write_protect - 1]), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(drives, floppy_errors, testing::Values(target_kind::floppy), kind_name);

}  // namespace
