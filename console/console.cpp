/*
 * Holds the shared colours and program flavour, and resets them together with the modules' state
 * and the remembered help file search.
 */
#include "console/console.h"

#include <cstring>

#include "console/help.h"
#include "console/messages.h"

attributes attr{};
uint8_t& err_fra = attr.err_fra;
uint8_t& err_txt = attr.err_txt;
uint8_t help_fra = 0;
uint8_t help_txt = 0;
int restore_program = 0;

void reset_console() {
  reset_screen_state();
  reset_msgbox_state();
  reset_help_state();
  free_msg_strings();
  std::memset(lookfile, 0, sizeof lookfile);
  std::memset(help_dir, 0, sizeof help_dir);
  found = 0;
  // Clears err_fra and err_txt too, as they refer to fields of attr.
  attr = attributes{};
  help_fra = help_txt = 0;
  restore_program = 0;
}
