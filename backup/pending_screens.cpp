// TEMPORARY: the script reader until it arrives through main; this file is
// deleted then. A script cannot be read yet, so script mode answers as for a
// script file that cannot be opened.
#include "backup/flopsave.h"

int16_t load_script(const char*) { return res_no_script; }
