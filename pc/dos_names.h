// DOS name rules shared by DOS and the drive backends inside pc/.
#pragma once
#include <cstddef>
#include <string>

namespace pc::dos_names {

// The longest path of a directory below the root that DOS takes: "C:\" and 63
// characters and the NUL fill the 67 bytes of the CDS (function 47h gives the
// same 63 characters in its 64-byte buffer). A file or search pattern may add
// one backslash and its own 8.3 name to such a directory.
constexpr size_t max_dir_path = 63;

// A character DOS allows in a file name (after upper-casing): code page 437
// letters and signs from 80h to FFh too.
bool valid_char(char c);
// Is `name` a valid 8.3 name as it stands (upper or lower case, one optional
// dot, 1-8 + 0-3 characters, no wildcard)? `.` and `..` are not.
bool valid_83(const std::string& name);
// Upper case as DOS's code page 437 has it: a-z, and the accented letters
// whose capital is in the code page (ü Ü, é É, ç Ç, ä Ä, å Å, æ Æ, ö Ö, ñ Ñ);
// other characters stay.
char upper_char(char c);
std::string upper(std::string s);
// Is `label` (upper case) a volume label DOS writes: 1 to 11 characters of
// file names or blanks, not beginning with a blank? False with the reason.
bool valid_label(const std::string& label, std::string& why);
// CON, NUL, AUX, PRN, COM1-4, LPT1-3, CLOCK$, with or without an extension.
bool is_device(const std::string& name);
// Does the 8.3 `name` match the pattern (with ? and *) as DOS matches an FCB
// pattern: name and extension padded to 8 and 3, * fills with ?.
bool match(const std::string& pattern, const std::string& name);

}  // namespace pc::dos_names
