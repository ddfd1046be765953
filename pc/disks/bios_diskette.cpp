// BIOS diskette services (interrupt 13h) over the floppy drives of pc/floppy,
// and the diskette parameter tables in emulated memory (vector 1Eh).
#include <cstring>

#include "pc/bios.h"
#include "pc/call_log.h"
#include "pc/disks/floppy_drive.h"
#include "pc/mem.h"

namespace pc::bios {
namespace {

constexpr int max_units = 4;
constexpr uint8_t vector_1e = 0x1E;
constexpr uint8_t table_size = 11;  // bytes of one diskette parameter table


uint8_t last_status[max_units];
far_ptr tables[4];            // parameter tables of the four standard formats
int selected_format[max_units];  // format of the last set media type; -1 = the drive's own
const machine_config* config = nullptr;
machine_config boot_config;

uint8_t finish(uint8_t drive, uint8_t status) {
  if (drive < max_units) last_status[drive] = status;
  return status;
}

// The checks that come before any transfer: the unit, the disk, the change line.
uint8_t access(uint8_t drive) {
  if (!floppy::is_floppy(drive)) return st_bad_command;
  if (!floppy::disk_present(drive)) return st_timeout;
  if (floppy::change_line(drive)) {
    floppy::clear_change_line(drive);  // the seek of this attempt resets the line
    return st_changed;
  }
  return st_ok;
}

// Records the call in the call log when it returns, with the status it left.
struct log13 {
  uint8_t function, drive, head = 0, cyl = 0, sector = 0, count = 0;
  ~log13() {
    uint8_t st = drive < max_units ? last_status[drive] : uint8_t(st_bad_command);
    call_log::record({call_log::service::int13, function, drive, head, cyl, sector, count, st});
  }
};

}  // namespace

uint8_t disk_reset(uint8_t drive) {
  log13 log{0x00, drive};
  return finish(drive, floppy::is_floppy(drive) ? st_ok : st_bad_command);
}

uint8_t disk_status(uint8_t drive) { return drive < max_units ? last_status[drive] : uint8_t(st_bad_command); }

uint8_t disk_read(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t sector, uint8_t count, void* buf, uint8_t* done) {
  log13 log{0x02, drive, head, cyl, sector, count};
  if (done) *done = 0;
  if (uint8_t st = access(drive)) return finish(drive, st);
  uint8_t n = 0;
  uint8_t st = floppy::read_sectors(drive, cyl, head, sector, count, static_cast<uint8_t*>(buf), n);
  if (done) *done = n;
  return finish(drive, st);
}

uint8_t disk_write(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t sector, uint8_t count, const void* buf,
                   uint8_t* done) {
  log13 log{0x03, drive, head, cyl, sector, count};
  if (done) *done = 0;
  if (uint8_t st = access(drive)) return finish(drive, st);
  uint8_t n = 0;
  uint8_t st = floppy::write_sectors(drive, cyl, head, sector, count, static_cast<const uint8_t*>(buf), n);
  if (done) *done = n;
  return finish(drive, st);
}

uint8_t disk_verify(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t sector, uint8_t count) {
  log13 log{0x04, drive, head, cyl, sector, count};
  if (uint8_t st = access(drive)) return finish(drive, st);
  for (uint8_t i = 0; i < count; ++i)
    if (uint8_t st = floppy::verify_sector(drive, cyl, head, uint8_t(sector + i))) return finish(drive, st);
  return finish(drive, st_ok);
}

uint8_t disk_format_track(uint8_t drive, uint8_t head, uint8_t cyl, uint8_t count, const uint8_t* id_table) {
  log13 log{0x05, drive, head, cyl, 0, count};
  if (uint8_t st = access(drive)) return finish(drive, st);
  int f = selected_format[drive] >= 0 ? selected_format[drive] : floppy::native_format(floppy::kind_of(drive));
  // The fill byte comes from the table the vector points at, as the controller is programmed from it.
  far_ptr table = mem::peek_far({0, vector_1e * 4});
  uint8_t fill = is_null(table) ? 0xF6 : mem::peek8(table + 8);
  return finish(drive, floppy::format_track(drive, cyl, head, count, id_table,
                                            floppy::standard_formats[f].high_density, fill));
}

uint8_t disk_get_parameters(uint8_t drive, drive_parameters& out) {
  log13 log{0x08, drive};
  out = drive_parameters{};
  if (config && config->old_bios) return finish(drive, st_bad_command);
  if (!floppy::is_floppy(drive)) return finish(drive, st_bad_command);
  int f = floppy::native_format(floppy::kind_of(drive));
  const auto& g = floppy::standard_formats[f];
  out.drive_type = g.bios_type;
  out.max_cylinder = uint8_t(g.cylinders - 1);
  out.max_sector = g.sectors;
  out.max_head = 1;
  out.drives = floppy::drive_count();
  out.table = tables[f];
  return finish(drive, st_ok);
}

uint8_t disk_change_line(uint8_t drive) {
  log13 log{0x16, drive};
  if (!floppy::is_floppy(drive)) return finish(drive, st_bad_command);
  return finish(drive, floppy::change_line(drive) ? st_changed : st_ok);
}

uint8_t disk_set_media_type(uint8_t drive, uint8_t sectors_per_track, uint8_t max_cylinder, far_ptr& table) {
  log13 log{0x18, drive, 0, max_cylinder, sectors_per_track};
  if (!floppy::is_floppy(drive)) return finish(drive, st_bad_command);
  if (!floppy::disk_present(drive)) return finish(drive, st_timeout);
  // What each drive can format: its own format, and 360K in a 1.2M drive, 720K in a 1.44M drive.
  int own = floppy::native_format(floppy::kind_of(drive));
  int lesser = own == 2 ? 0 : own == 3 ? 1 : -1;
  for (int f : {own, lesser}) {
    if (f < 0) continue;
    const auto& g = floppy::standard_formats[f];
    if (g.sectors == sectors_per_track && g.cylinders - 1 == max_cylinder) {
      selected_format[drive] = f;
      table = tables[f];
      return finish(drive, st_ok);
    }
  }
  return finish(drive, st_media_type);
}

}  // namespace pc::bios

namespace pc::floppy {

void bios_boot(const machine_config& cfg) {
  using namespace pc::bios;
  boot_config = cfg;
  config = &boot_config;
  for (int i = 0; i < max_units; ++i) {
    last_status[i] = st_ok;
    selected_format[i] = -1;
  }
  far_ptr block = mem::alloc_paragraphs(3);  // four tables of 11 bytes
  for (int f = 0; f < 4; ++f) {
    const auto& g = standard_formats[f];
    far_ptr t = block + uint16_t(f * table_size);
    tables[f] = t;
    const uint8_t bytes[table_size] = {
        0xDF,                                  // +0 step rate, head unload
        0x02,                                  // +1 head load, DMA mode
        0x25,                                  // +2 motor off delay (ticks)
        0x02,                                  // +3 sector size code: 512 bytes
        g.sectors,                             // +4 last sector on a track
        uint8_t(g.high_density ? 0x1B : 0x2A), // +5 gap length for read and write
        0xFF,                                  // +6 data length
        uint8_t(f == 3 ? 0x6C : g.high_density ? 0x54 : 0x50),  // +7 gap length for format
        0xF6,                                  // +8 fill byte for format
        0x0F,                                  // +9 head settle time (ms)
        0x08,                                  // +10 motor start time (1/8 s)
    };
    if (!is_null(block)) mem::write(t, bytes, table_size);
  }
  // Vector 1Eh: the table for the largest format of drive A: (360K without one).
  int f = floppy::is_floppy(0) ? floppy::native_format(floppy::kind_of(0)) : 0;
  mem::poke_far({0, vector_1e * 4}, tables[f]);
}

}  // namespace pc::floppy
