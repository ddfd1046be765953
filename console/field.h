// The field editor: one text field on the screen.
#pragma once
#include <cstdint>

// Edits cstring (max_len characters, blank-filled, terminator at max_len;
// max_len 1 to 80) in a view of str_len columns at (input_col, input_row) in
// input_attr. Characters in input_mask are refused with a beep; typed letters are
// upper-cased; Ins toggles insert mode; F1 opens help(). Returns the character
// of Enter or of Esc (pc::key::enter_char, esc_char; Esc: the text as passed
// in). Either way the text ends after its last character in 21h to 7Eh. A text
// shorter than max_len is blank-filled first.
int cinput(int input_row, int input_col, uint8_t input_attr, char* cstring, int str_len, const char* input_mask,
           int max_len, int curs_pos);
