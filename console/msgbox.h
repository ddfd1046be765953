// Message boxes with response keys, the critical-error box and handler, the exit
// question and the fatal stop.
#pragma once
#include <cstdint>

// The result of a routine whose box the user answered Abort; callers pass it
// up unchanged.
constexpr int16_t res_abort = -51;

// Shows a box of the texts of the msg slots, then the prompts slots (at most 19
// lines, each centred), spacing rows apart; centred on the screen when
// center_flag is 1, else at (row, col). cmd 0: beep, show, wait for a key of
// response_keys (empty list: any key; F1 opens help and the box waits on),
// close, return the key; 1: beep, show, return 0 with the box open; 2: wait on a
// box opened with 1, return the key; 3: close it, return 0. Keys: upper-case
// character, the Esc character (pc::key::esc_char), scan code x 256 (the BIOS
// word) for extended keys.
uint16_t misc_msg(int center_flag, int row, int col, int spacing, const uint16_t* msg, uint8_t msg_fra,
                  uint8_t msg_txt, const uint16_t* prompts, const uint16_t* response_keys, int cmd);

// The DOS error box: slot_disk_or_file_error, the DOS text of the recorded
// extended error (else of special_err, else of the last DOS error; above 36 and
// below 1: entry 36), special_msg (cut to 36 characters in the caller's buffer) when not empty, and
// the first slot of prompt. response 1: R or A; 4: C or A; 5: R, C or A; -51: any
// key (an extended key as scan code x 256); otherwise A. Returns the key; the
// attribute is err_txt afterwards.
uint16_t critical_error(uint8_t err_fra, uint8_t err_txt, int device, int response, const uint16_t* prompt,
                        int special_err, char* special_msg);

// A program whose run has no one at the keyboard answers critical_error's
// boxes itself: while a function is set, critical_error calls it with the
// box's response, the DOS error it would show (1 to 36) and its extra line,
// and returns its key without a box; 0 from it shows the box after all.
// panic asks it too, with response -51, error 0 and its text.
using unattended_answer = uint16_t (*)(int response, int error, const char* special_msg);
void set_unattended_answer(unattended_answer answer);  // nullptr: every box asks

// msg_CONFIRMEXIT with pr_CONFIRMEXIT, centred, spacing 2: Y or N.
uint16_t confirm_exit(uint8_t err_fra, uint8_t err_txt);

// Fatal stop: beep, clear the screen, print the text for error (-1, -16, -14,
// -19; the restore program prints slots 1 to 4), "Press any key to return to DOS",
// wait for a key, free the texts and end the program with the error's low
// byte as its status (255, 240, 242, 237; through DOS function 4Ch,
// pc::dos::terminate). Other codes print no text line. When the unattended
// answer (set_unattended_answer) answers it, called with response -51, error 0
// and the text, the prompt is not shown and no key is waited for.
[[noreturn]] void panic(int error);

// The extended error recorded by the critical-error handler since the last
// call (0: none); the record is cleared.
uint16_t extended_error();
uint16_t vgetextt();
// Installs KZCRIT on interrupt 24h, keeping the previous vector; vcritout puts
// the previous vector back.
void vcritin();
void vcritout();
// The handler: records DOS's extended error code and answers Ignore.
uint8_t KZCRIT(uint16_t ax, uint16_t di);
