// Floppy drives of the emulated PC: disk images (*.img with an optional
// *.img.meta sidecar, docs/floppy.md), the change line, and the magazine folder
// of a drive. Drive numbers: 0 = A:, 1 = B: (BIOS unit numbers, up to 4).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/floppy_geometry.h"
#include "pc/machine.h"

namespace pc::floppy {

// One program at a time on a disk: each image in a drive is locked (flock) by
// the machine holding it, and a magazine folder while a drive picks or makes
// its next disk. A machine that finds an image or the folder locked by
// another program stops at once, before it writes anything: at boot as a
// fault of the machine (exit status 2), during a run with one line on stderr
// and this exit status.
constexpr int disk_in_use_status = 4;

// Operations for people and key scripts (F12 drive menu, <next A:> ...).
bool is_floppy(uint8_t drive);
// Image file in the drive (host path), "" when it is empty.
std::string current_image(uint8_t drive);
// Images of the drive's magazine (file names) in name order, and the index of
// the one in the drive (-1 when none of them).
std::vector<std::string> magazine(uint8_t drive);
int magazine_index(uint8_t drive);
// Each returns false and sets `error` to a one-line reason when it cannot act.
bool insert_next(uint8_t drive, std::string& error);   // next image; a new blank one when none is left
bool insert(uint8_t drive, const std::string& name, std::string& error);  // by file name in the magazine
// A disk held in memory only, no file behind it (for tests and fuzzing): a raw
// image, laid out by its size as a file without a sidecar is.
bool insert_bytes(uint8_t drive, std::vector<uint8_t> bytes, std::string& error);
bool eject(uint8_t drive, std::string& error);
bool set_write_protect(uint8_t drive, bool on, std::string& error);
bool write_protected(uint8_t drive);
// Disks whose image file another program deleted, replaced or cut short while
// a drive held them: what was written on them is in no file, or not whole. A disk is checked when
// its drive lets go of it (eject, another disk) and, for the
// disks in the drives, by this call, which returns the drive (0 = A:) of each
// disk found so since the last call, each disk once, with a note on stderr.
std::vector<uint8_t> take_lost_disks();
// Writes the sidecar of every disk formatted since its sidecar was last
// written (a format writes it once, not once a track); the machine calls it
// when it shuts down.
void save_sidecars();

// Media of a disk: form factor and density. DD media takes only double-density
// tracks (9 sectors); HD media takes both.
enum class media : uint8_t { d525_dd, d525_hd, d35_dd, d35_hd };
bool parse_media(const std::string& text, media& out);  // "5.25DD", "5.25HD", "3.5DD", "3.5HD"
const char* media_name(media m);
media native_media(drive_kind kind);                     // the media a drive is made for
media media_for_format(int index);  // the media of standard format `index` (pc/floppy_geometry.h), 0 to 3


// Writes a new disk image: blank and unformatted (format_index -1) or formatted
// with the standard geometry `format_index` (raw sectors only; the file system
// is the caller's). Writes the sidecar when the disk needs one. False + error.
bool create_image(const std::string& path, media m, int format_index, std::string& error);

// Whether a host file name is a disk image a drive takes: NAME.img (a raw
// image), or an archived image read through LibDsk (.IMD ImageDisk, .TD0
// TeleDisk, .CQM CopyQM, .DSK APRIDISK, .CFI; case ignored), which a drive
// holds write-protected (docs/floppy.md).
bool is_disk_image_name(const std::string& name);
bool is_archived_image_name(const std::string& name);  // one of the archived kinds only
// Copies the disk image `from` (of any kind a drive takes) to `to`: a raw
// image with the sidecar its layout and damaged sectors need, or an ImageDisk
// file when `to` ends in .IMD (refused for a disk with damaged sectors, which
// LibDsk cannot mark there). `from` is only read. False + error.
bool convert_image(const std::string& from, const std::string& to, std::string& error);

// The first sectors of an empty FAT-12 volume of standard format `format_index`
// as formatters write it: boot sector with the BPB, serial and label ("" = NO
// NAME), two empty FATs and an empty root with the label entry when one is given.
std::vector<uint8_t> empty_volume(int format_index, uint32_t serial, const std::string& label);

}  // namespace pc::floppy
