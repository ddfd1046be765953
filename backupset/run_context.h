// Program-wide variables that the shared routines use and that both programs
// hold (defined once, in run_context.cpp of the shared library; a program does
// not define them again), and the result codes of the shared routines.
#pragma once

#include <cstdint>

#include "backupset/header.h"
#include "backupset/log.h"  // logfile
#include "console/msgbox.h"  // res_abort

// Result codes of the shared routines (the programs' own tables hold the rest;
// res_abort, -51, is the message boxes', console/msgbox.h).
enum : int16_t {
  res_ok = 0,
  res_no_memory = -1,      // make_path: no work buffer
  res_bad_header = -42,    // readHeader: the set header is not valid
  res_no_saving = -57,     // compressed_name: no free N.{hh number, store unchanged
  res_no_dir = -58,        // make_path: a directory cannot be created
  res_file_found = -60,    // file_found: the tree holds a file
};

extern struct hdr hdr;            // the set header record of the run
extern struct space space;        // target (backup) or source (restore) drive and its space
extern int16_t hard_drive;        // 1: the set lives in a hard-disk directory, 0: on floppies
extern char hard_drive_path[128]; // hard-disk set directory, ending in a backslash
extern char bu_path[80];          // default backup path, filled by default_dir

// Start values of the variables above, as a run's set-up gives them: hdr with
// diskNum 1 and everything else 0 or empty; space with drive 1 (A:), setNum 1;
// hard_drive 0; hard_drive_path and bu_path empty; logfile null.
void reset_shared_context();
