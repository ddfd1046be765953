// Screen primitives and the window stack. Coordinates are 1-based: column 1 to
// 80, row 1 to 25. Text goes to the screen of the emulated PC.
#pragma once
#include <cstdint>

constexpr int max_windows = 7;  // windows open at the same time
constexpr uint8_t shadow_attr = 0x08;  // dark grey on black

// winbuff[k] is the saved area under the k-th open window (entry 0 unused);
// windows is the number of open windows.
extern uint8_t* winbuff[max_windows + 1];
extern int16_t windows;

// Moves the cursor of display page 0 to column x, row y; goto_xy(0, 0) parks it
// off the screen (BIOS row 255, column 255), which hides it.
void goto_xy(int x, int y);
// Scrolls the rectangle by one line (direction 6 up, 7 down); the new line is
// blanks in attr.
void scroll(int direction, int top, int bottom, int left, int right, uint8_t attr);
// (fore AND 10h) x 8 + (back AND 7) x 16 + (fore AND 0Fh): fore 16 and above blink.
uint8_t onecolor(int fore, int back);
// 300 Hz for 100 ms.
void beep();
// Discards every waiting key, waits for one and returns it upper-cased. An
// extended key gives 0; its scan code is then the result of one read_char().
int getkey();
// One key without echo, as the C runtime's getch: a character; or 0 (E0h for a
// grey key) followed, on the next call, by the scan code.
int read_char();
// Writes text at (x, y) in the current attribute, cut or blank-filled to exactly
// len characters (1 to 127), never past the right edge of the screen.
void disp_field(int x, int y, const char* string, int len);
// mode 0: opens a window of ht rows and wdt columns at (tlr, tlc), frame
// included, with a double-line frame in fra_attr, blank interior in txt_attr and,
// when shadow is 1, a shadow (attribute 08h) one row below and two columns to the
// right; the area under it (shadow included) is saved. Any other mode closes the
// most recent window (same geometry), putting the area back. Returns 0, or 1
// when seven windows are open already or there is no memory (nothing drawn).
// The current attribute is fra_attr afterwards. Cells off the screen are skipped.
int draw_window(int tlr, int tlc, int ht, int wdt, uint8_t fra_attr, uint8_t txt_attr, int mode, int shadow);
