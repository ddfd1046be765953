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
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 13, 40000));
  for (const auto& f : cases) {
    std::string p = f.stored;
    for (char& ch : p) ch = ch == '\\' ? '/' : ch;
    write_host(save() / p, f.data);
  }
  write_host(save() / "C" / "DOC" / "GOOD.TXT", text_bytes("good"));  // restored all the same
  std::string keys = "C" + std::string(std::size(cases), 'C') + "Z";
  run_result r = run("'C:\\SAVE\\' /NON", keys);
  EXPECT_EQ(r.status, 220) << r.err << r.screens;
  EXPECT_EQ(read_host(c / "DOC" / "GOOD.TXT"), text_bytes("good"));
  for (const auto& f : cases) {
    SCOPED_TRACE(f.why);
    std::string on_disk = f.logged ? f.logged : std::string("C:\\SAVE\\") + f.stored;
    EXPECT_NE(r.log.find("Not restored after an error: " + on_disk + "\r\n"), std::string::npos) << r.log;
    if (f.outside) {
      EXPECT_FALSE(fs::exists(host / f.outside));
    }
  }
  EXPECT_NE(r.log.find("Restore ended; " + std::to_string(std::size(cases)) + " file(s) not restored."),
            std::string::npos)
      << r.log;
  EXPECT_EQ(count_of(r.screens, "This path is not valid or cannot be used."), static_cast<int>(std::size(cases)) - 1);
  EXPECT_EQ(count_of(r.screens, "The set header names no source drive of this letter."), 1);
  EXPECT_NE(r.log.find("The set header names no source drive of this letter. C:\\SAVE\\D\\\r\n"), std::string::npos);
  // Only the good file and the directories of the set were made.
  EXPECT_FALSE(fs::exists(c / "X.TXT"));
  EXPECT_FALSE(fs::exists(d / "X.TXT"));
}

TEST_F(restore_run, abort_at_a_refused_name_ends_the_run) {
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 1, 3000));
  write_host(save() / "C" / "T.{01", with_raw_name("..\\EVIL.TXT", 11));
  run_result r = run("'C:\\SAVE\\' /NON", "AZ");
  EXPECT_EQ(r.status, 205) << r.screens;
  EXPECT_FALSE(fs::exists(host / "EVIL.TXT"));
}

// Header fields that are refused as a whole: the bad-header box, then Abort.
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
    run_result r = run("'C:\\SAVE\\' /NON", "CAZ");
    EXPECT_EQ(r.status, 205) << r.screens;
    EXPECT_NE(r.screens.find("This disk has no valid set header."), std::string::npos) << r.screens;
    EXPECT_FALSE(fs::exists(c / "A.TXT"));
  }
}

}  // namespace
