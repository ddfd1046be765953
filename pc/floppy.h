// Floppy drives of the emulated PC: disk images (*.img with an optional
// *.img.meta sidecar), the change line, and the magazine folder of a drive.
// Drive numbers: 0 = A:, 1 = B:. Operations for people and key scripts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc::floppy {

bool is_floppy(uint8_t drive);
// Image file in the drive, "" when it is empty.
std::string current_image(uint8_t drive);
// Images of the drive's magazine in name order, and the index of the one in
// the drive (-1 when none of them).
std::vector<std::string> magazine(uint8_t drive);
int magazine_index(uint8_t drive);
// Each returns false and sets `error` to a one-line reason when it cannot act.
bool insert_next(uint8_t drive, std::string& error);   // next image; a new blank one when none is left
bool insert(uint8_t drive, const std::string& name, std::string& error);  // by file name in the magazine
bool eject(uint8_t drive, std::string& error);
bool set_write_protect(uint8_t drive, bool on, std::string& error);

}  // namespace pc::floppy
