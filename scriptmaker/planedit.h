// The script maker: one form of backup settings, written as a script file for
// the backup program (lines "/" letter value, CR LF).
#pragma once
#include <cstdint>

// Form variables: blank (or 0) at start, but for the file name.
extern char FILENAME[77];
extern char NONSTOP[4];
extern char DISKSIZE[5];
extern char VERIFY[4];
extern int32_t DATEFILT;        // day count of the form runtime, 0 = no date
extern char COMPRESS[4];
extern char ERASEOPT[7];
extern char FORMOPT[7];
extern char TARGETDR[77];
extern char INCLUDE[7][77];
extern char EXCLUDE[7][77];

// 1 if `text` is a valid DOS file name (optionally with drive and path), else 0.
int NAMEVALID(const char* text);

// Start values of every program-wide variable.
void planedit_reset();

// The program: shows the form until it is completed (the script is written)
// or left. Returns the DOS exit code: 0, or 1 when the script could not be
// created or written.
int planedit_main(int argc, char** argv);
