// The colour scheme of both programs, held once: the colours of the main
// screen's areas (get_attrs reads them off the main screen's markers) and the
// help viewer's. Every box, window and field reads its colour from here. Each
// colour is a text-mode attribute byte (background high nibble, foreground low).
#pragma once
#include <cstdint>

// Colours of the main screen's areas, in this order (14 fields).
struct attributes {
  uint8_t main;       // file list text (~r)
  uint8_t mwin;
  uint8_t swin;
  uint8_t path_inp;   // path field while edited (~ of ~p)
  uint8_t path_attr;  // path field text (letter of ~p)
  uint8_t err_fra;    // error box frame (~e)
  uint8_t err_txt;
  uint8_t hlp_fra;
  uint8_t hlp_txt;
  uint8_t dc1_fra;    // dialog box (~d)
  uint8_t dc1_txt;
  uint8_t drv_fra;    // drive window (~i)
  uint8_t drv_txt;
  uint8_t stats;      // statistics field (~s)
};
extern attributes attr;

// The error colours under the names the help viewer, the disk layer and the
// path routines use: attr's err_fra and err_txt themselves, not copies, so the
// two cannot differ.
extern uint8_t& err_fra;
extern uint8_t& err_txt;
// Help window colours: get_attrs fills them from ~h (attr's hlp_fra and
// hlp_txt get nothing from the scan and stay 0).
extern uint8_t help_fra;
extern uint8_t help_txt;
