// How the names of one host directory become the DOS names a fixed disk shows,
// and back. Host names are UTF-8; DOS names are code page 437 bytes.
//
// - A host name whose characters are all in the code page and that is a valid
//   8.3 name there (not a device name) is seen under itself, upper-cased.
// - Of host names that fold to one DOS name, the upper-case one keeps it, else
//   the byte-wise smallest; every other name gets an alias.
// - Every other host name gets an alias: the first characters of its name
//   before the last dot (leading dots, blanks and other dots dropped, upper
//   case, a character DOS cannot show as '_'), a tail ~N, and the first three
//   characters after the last dot the same way. N is the smallest number
//   not taken, in the byte order of the host names: the names of a directory
//   give the same aliases in every run and on every machine.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

namespace pc::host_names {

// The code page 437 bytes of a UTF-8 host name; false when a character is not
// in the code page (or the name is no UTF-8).
bool to_cp437(const std::string& host, std::string& out);
// The UTF-8 host name for a DOS name (code page 437 bytes).
std::string from_cp437(const std::string& dos);

struct entry {
  std::string host;
  bool is_dir;
};
struct named {
  std::string host;
  std::string dos;  // "" when no short name is left for it
  bool is_dir;
  bool alias;       // `dos` is a generated alias
};
// The DOS name of every entry of one host directory (in no particular order
// on input; on output sorted by host name). `kept`: aliases given before
// (host name -> alias), kept by the names that still need one where no name
// of its own took them meanwhile, so that an alias holds for a whole run.
std::vector<named> assign(std::vector<entry> entries,
                          const std::unordered_map<std::string, std::string>* kept = nullptr);

}  // namespace pc::host_names
