// The statistics box, the files window, the log lines and the end report.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>
#include <functional>
#include <string>

#include "backup/display.h"
#include "backupset/stats.h"
#include "screens_fixture.h"

namespace {

using display_test = screens_test;

// Row offset of the statistics box -> its 30 cells.
std::string stats_line(int offset) { return cells(pos.stats_col, pos.stats_row + offset, pos.stats_len); }

// Checks the box before any file is counted: byte totals show 0, while the percentage and the disk
// numbers stay blank instead of showing a figure with no basis.
TEST_F(display_test, StatisticsBeforeCountingFloppyTarget) {
  start();
  date = {1992, 12, 20};
  ttime = {3, 12, 45};
  display_stats();
  // Each entry is one row of the box at its offset from the top; a null entry is a row this test
  // does not compare.
  const char* golden[] = {
      " 20 Dec 03:12:45 1992         ",
      nullptr,
      " Total bytes                0 ",
      " Bytes backed up            0 ",
      " % backed up                  ",  // nothing counted yet: five blanks, no sign
      "                              ",  // compression off
      " Disk number            of    ",  // no estimate yet: blanks around " of "
      " Verify                    ON ",
      " Files selected             0 ",
      " Compression              OFF ",
      " Target drive              A: ",
      " Target type      Floppy disk ",
      " Disk size              1.44M ",
  };
  // The box is drawn a second time with the size code set, so the last row has to follow the new
  // value, here 1.44M for code 3.
  disk_size = 3;
  display_stats();
  for (int k = 0; k < 13; k++)
    if (golden[k]) {
      EXPECT_EQ(stats_line(k), golden[k]) << "offset " << k;
    }
  // Drawing the box must leave the cursor hidden.
  EXPECT_FALSE(pc::screen::cursor_visible());
}

// Each case sets the counters, redraws the box and compares the one row they affect.
TEST_F(display_test, StatisticsLinesOfARun) {
  start();
  struct row {
    const char* what;
    uint32_t total, copied, stored;
    int compress, disk, disks;
    int offset;
    const char* golden;
  } rows[] = {
      {"half done", 1024000, 512000, 512000, 0, 1, 2, 4, " % backed up            50.0% "},
      {"three quarters saved", 80000, 40000, 10000, 1, 1, 2, 5, " % saved                75.0% "},
      {"nothing copied yet, compressing", 80000, 0, 0, 1, 1, 2, 5, " % saved                      "},
      {"disk beyond the estimate", 1, 0, 0, 0, 3, 2, 6, " Disk number         03 of ?? "},
      {"disk within the estimate", 1, 0, 0, 0, 2, 9, 6, " Disk number         02 of 09 "},
      {"all copied", 700, 700, 700, 0, 1, 1, 4, " % backed up           100.0% "},
  };
  // The cases share one box without a fresh start, so each also has to replace what the case
  // before it left. All the counters are set every time for the same reason.
  for (const auto& r : rows) {
    hdr.bytesTotal = r.total;
    bytes_copied = r.copied;
    bytes_compressed = r.stored;
    compression = static_cast<int16_t>(r.compress);
    hdr.diskNum = static_cast<uint8_t>(r.disk);
    hdr.numDisks = static_cast<uint8_t>(r.disks);
    display_stats();
    EXPECT_EQ(stats_line(r.offset), r.golden) << r.what;
  }
}

// A date filter takes the place of the run's date in the first row. A hard-disk target blanks the
// disk number row, takes the drive letter from the path and shows the directory where the disk
// size would be.
TEST_F(display_test, StatisticsDateFilterAndHardDiskTarget) {
  start();
  date_flag = 1;
  std::strcpy(datestr, "01/31/91");
  hard_drive = 1;
  std::strcpy(hard_drive_path, "D:\\BACK\\");
  verify_flag = 0;
  hdr.filesTotal = 123;
  display_stats();
  EXPECT_EQ(stats_line(0), " Files dated from 01/31/91    ");
  EXPECT_EQ(stats_line(6), "                              ");
  EXPECT_EQ(stats_line(7), " Verify                   OFF ");
  EXPECT_EQ(stats_line(8), " Files selected           123 ");
  EXPECT_EQ(stats_line(10), " Target drive              D: ");
  EXPECT_EQ(stats_line(11), " Target type        Hard disk ");
  EXPECT_EQ(stats_line(12), " D:\\BACK\\                     ");
  // A long target directory is cut to the box.
  std::strcpy(hard_drive_path, "D:\\A23456789\\B23456789\\C23456789\\");
  // The row keeps a blank at either end of its 30 cells, so 28 characters of the 33 in this path
  // remain.
  display_stats();
  EXPECT_EQ(stats_line(12), " D:\\A23456789\\B23456789\\C2345 ");
}

// A width of 4 draws six cells: a blank, the text cut or padded to four characters, and a closing
// blank.
TEST_F(display_test, PrintstatsCutsAndPads) {
  start();
  printstats(10, 2, "ABCDEFGH", attr, 4);
  EXPECT_EQ(cells(10, 2, 6), " ABCD ");
  printstats(10, 2, "AB", attr, 4);
  EXPECT_EQ(cells(10, 2, 6), " AB   ");
  // Drawn again: ending in blanks, then longer by what showed as blanks.
  printstats(10, 2, "AB ", attr, 4);
  EXPECT_EQ(cells(10, 2, 6), " AB   ");
  printstats(10, 2, "AB C", attr, 4);
  EXPECT_EQ(cells(10, 2, 6), " AB C ");
  EXPECT_EQ(pc::screen::attr_at(10, 2), attr.stats);
  // At the right edge the line is cut, never wrapped onto the next row.
  uint8_t next_row = pc::screen::char_at(1, 4);
  // From column 76 only five cells are left in the row, enough for the leading blank and four
  // letters. The first cell of row 4 was read beforehand to show that nothing spilled over.
  printstats(76, 3, "ABCDEFGH", attr, 8);
  EXPECT_EQ(cells(76, 3, 5), " ABCD");
  EXPECT_EQ(pc::screen::char_at(1, 4), next_row);
}

// A line drawn again as it stands must still be on the screen afterwards,
// whatever wrote over its row in between, and leave the cursor where writing
// it leaves it.
TEST_F(display_test, StatisticsLineDrawnAgainAfterTheRowWasWritten) {
  start();
  // One row of 80 cells, with a character byte and an attribute byte for each.
  std::vector<uint8_t> saved(80 * 2);
  // Each entry disturbs the row in a different way between two identical calls, so a printstats
  // that skipped the second drawing because the text is unchanged would be caught. "nothing"
  // covers the case where the line is still intact.
  const std::vector<std::pair<const char*, std::function<void()>>> scribbles = {
      {"nothing", [] {}},
      {"a cell", [] { pc::screen::set_cell(12, 5, 'X', 0x4F); }},
      {"text", [] { pc::screen::set_bios_cursor(4, 10); pc::screen::put_text("zz"); }},
      {"a scroll", [] { pc::screen::scroll_rect(1, 1, 80, 25, 1, 0x07); }},
      {"a restored rectangle", [&] { pc::screen::restore_rect(1, 5, 80, 5, saved.data()); }},
      {"a clear", [] { pc::screen::clear(); }},
      {"another attribute", [] {}},
  };
  for (const auto& [what, scribble] : scribbles) {
    attributes a = attr;
    pc::screen::clear();
    // Saved before the line is drawn, so that restoring it later wipes the line out.
    pc::screen::save_rect(1, 5, 80, 5, saved.data());  // the blank row
    printstats(10, 5, "Bytes 123", a, 12);
    scribble();
    // Only the local copy changes, so the cases that follow keep the fixture's attribute. The text
    // is the same, and the second call has to redraw for the attribute alone.
    if (std::string(what) == "another attribute") a.stats ^= 0x08;
    printstats(10, 5, "Bytes 123", a, 12);
    EXPECT_EQ(cells(10, 5, 14), " Bytes 123    ") << what;
    EXPECT_EQ(pc::screen::attr_at(10, 5), a.stats) << what;
    // Width 12 with a blank at either side covers columns 10 to 23. This is the last cell, and the
    // cursor belongs just after it, at 24.
    EXPECT_EQ(pc::screen::attr_at(23, 5), a.stats) << what;
    EXPECT_EQ(pc::screen::cursor_col(), 24) << what;
    EXPECT_EQ(pc::screen::cursor_row(), 5) << what;
  }
}

TEST_F(display_test, FilesWindowScrollsAtTheBottom) {
  start();
  int rows = pos.bottom - pos.top + 1;
  // One entry more than the window has rows forces exactly one scroll. Even entries use message
  // 226, which the expected lines show as "Compressed"; the expected F16 on the bottom row means a
  // window of 15 rows.
  for (int k = 1; k <= rows + 1; k++) show_file(next_file_row(), k % 2 ? 164 : 226, ("F" + std::to_string(k) + ".TXT").c_str());
  // The first line scrolled away; the last one is on the bottom row.
  EXPECT_EQ(cells(pos.left, pos.top, 25), "Compressed         F2.TXT");
  EXPECT_EQ(cells(pos.left, pos.bottom, 25), "Compressed        F16.TXT");
  EXPECT_EQ(pc::screen::attr_at(pos.left, pos.bottom), attr.main);
  // After the scroll the row counter stands one past the bottom row.
  EXPECT_EQ(line, pos.bottom + 1);
}

// Calls each log function once and compares the whole log, so the order of lines, the padding and
// the CR LF endings are all covered.
TEST_F(display_test, EveryLogLine) {
  start();
  // Set before the calls below, because log_start writes this text and log_disk_ready takes its
  // numbers from the header.
  std::strcpy(hdr.est, "20 December 03:12:45 1992");
  hdr.diskNum = 2;
  hdr.numDisks = 3;
  log_start();
  log_bad_script_line("/SDFLT");
  log_nothing_selected("C:\\EMPTY\\*.*");
  log_no_target_dir();
  log_disk_ready();
  // The flag picks the word: true gives "Compressed", false "Stored". Both are padded to 14
  // characters so that the names line up.
  log_stored(true, "C:\\DOC\\REPORT.TXT", "A:\\C\\DOC\\REPORT.{01");
  log_stored(false, "C:\\DOC\\A.TXT", "A:\\C\\DOC\\A.TXT");
  log_continued("REPORT.TXT");
  log_skipped("C:\\DOC\\100%.TXT");  // a percent sign in a name is only a character
  EXPECT_EQ(log(),
            "20 December 03:12:45 1992\r\n"
            "Bad script line: /SDFLT\r\n"
            "Nothing selected by C:\\EMPTY\\*.*\r\n"
            "Directory not found or not usable : A hard-disk target needs a directory of its own, not the root "
            "of the drive.\r\n"
            "Disk 2 of 3 is ready.\r\n"
            "Compressed    C:\\DOC\\REPORT.TXT to A:\\C\\DOC\\REPORT.{01\r\n"
            "Stored        C:\\DOC\\A.TXT to A:\\C\\DOC\\A.TXT\r\n"
            "Continued     REPORT.TXT\r\n"
            "Skipped after an error: C:\\DOC\\100%.TXT\r\n");
}

// Runs end_report over pairs of skipped-file count and error code, and checks both the boxes and
// the log. Skipped files are reported first. An abort after skipped files adds its line to the log
// but no second box, and -55 shows no box at all.
TEST_F(display_test, EndReport) {
  struct row {
    const char* what;
    int16_t badfiles, Error;
    std::vector<const char*> boxes;  // a line of each box shown, in order
    const char* log;
  } rows[] = {
      {"good run", 0, 0, {"The backup is complete"}, "Backup completed without errors.\r\n"},
      {"abort", 0, -51, {"The run was aborted."}, "The run was aborted by the user.\r\n"},
      {"Esc on the options screen", 0, -55, {}, "The run was ended from the options screen.\r\n"},
      {"internal error", 0, -48, {"Internal error"}, "Internal error: a DOS request failed unexpectedly. \r\n"},
      {"target full", 0, -12, {"The target disk is full;"}, "The target disk is full; the run cannot go on.\r\n"},
      {"bad end", 0, -98, {"The backup stopped because of an error;"},
       "The backup stopped because of an error; the run is not complete.\r\n"},
      {"DOS error", 0, 5, {"The backup stopped because of an error;"},
       "The backup stopped because of an error; the run is not complete.\r\n"},
      {"skipped files, then an abort", 1, -51, {"Some files could not be backed up."},
       "Backup ended; 1 file(s) skipped after errors.\r\nThe run was aborted by the user.\r\n"},
      {"skipped files, good end", 2, 0, {"Some files could not be backed up."},
       "Backup ended; 2 file(s) skipped after errors.\r\n"},
      {"skipped files and a bad end", 3, -98,
       {"Some files could not be backed up.", "The backup stopped because of an error;"},
       "Backup ended; 3 file(s) skipped after errors.\r\n"
       "The backup stopped because of an error; the run is not complete.\r\n"},
      {"skipped files and a full target", 1, -12,
       {"Some files could not be backed up.", "The target disk is full;"},
       "Backup ended; 1 file(s) skipped after errors.\r\n"
       "The target disk is full; the run cannot go on.\r\n"},
  };
  start();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    log();  // the log from here on
    std::string before = log();
    // One key for each expected box: a missing box would leave a key over, which all_keys_used
    // reports below.
    answer(std::string(r.boxes.size(), 'X'));  // any key closes a box
    end_report(r.badfiles, r.Error);
    EXPECT_TRUE(all_keys_used());
    std::string shown = screens();
    size_t at = 0;
    for (const char* text : r.boxes) {
      // Each search starts where the previous text was found, so boxes in the wrong order fail.
      at = shown.find(text, at);
      EXPECT_NE(at, std::string::npos) << text;
    }
    if (r.boxes.empty()) {
      EXPECT_EQ(shown.find("The "), std::string::npos);
    }
    // The log grows over all the cases, so only the part added by this one is compared.
    EXPECT_EQ(log().substr(before.size()), r.log);
  }
}

// The statistics lines are built without printf: every piece must come out as
// printf makes it, the shares' rounding above all (halves to even, of the
// exact binary value).
TEST(stat_text, GivesWhatPrintfGives) {
  char want[400];
  // The values include some wider than their field, which must come out whole: 123456789 in eight
  // places, or -123 in two.
  for (long v : {0L, 7L, 42L, 99L, 100L, 12345678L, 123456789L, -5L, -123L}) {
    std::snprintf(want, sizeof want, "%8ld|%02ld|%4ld", v, v, v);
    EXPECT_EQ(std::string(stat_text().num(v, 8).chr('|').num(v, 2, '0').chr('|').num(v, 4).c_str()), want) << v;
  }
  auto same = [&](double v) {
    std::snprintf(want, sizeof want, "%5.1f", v);
    EXPECT_EQ(std::string(stat_text().fixed1(v).c_str()), want) << v;
  };
  // 0.25 is an exact half and goes to the even digit, 0.2; 0.15 is stored slightly low and gives
  // 0.1; -0.04 keeps its sign as -0.0. 1e20 is beyond a 64-bit integer.
  for (double v : {0.0, 0.05, 0.15, 0.25, 0.35, 2.5, 9.95, 99.95, 99.96, 100.0, 123.45, 1e14, 1e20, -0.04, -3.25})
    same(v);
  for (uint32_t whole : {1u, 3u, 7u, 1000u, 4096u, 50000000u, 0xFFFFFFFFu})
    for (uint32_t part = 0; part <= 20000; ++part) {
      // `p` never exceeds `whole`, so the shares stay within 0 to 100. A large total is crossed in
      // even steps, 2500 for 50000000; a small one repeats 0 to `whole`. The largest step, 214748,
      // times 20000 still fits in 32 bits.
      uint32_t p = whole > 20000 ? part * (whole / 20000) : part % (whole + 1);
      same(static_cast<double>(p) * 100.0 / static_cast<double>(whole));
    }
  // Cut at 159 characters, as a 160-byte buffer would cut it.
  std::string text(200, 'x');
  // The number comes after the text is already full, so it must be dropped without moving the end.
  EXPECT_EQ(std::strlen(stat_text().str(text.c_str()).num(5, 3).c_str()), 159u);
}

}  // namespace
