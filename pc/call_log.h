// A record of the calls that programs make into the emulated PC's disk
// services, for tests that count them: BIOS diskette calls (int 13h), DOS's
// absolute sector reads and writes (int 25h / 26h), Drive Parameter Block
// requests (21h 32h), the sectors DOS's buffer cache reads from a disk, and
// the EMS mapping and XMS calls. Off until a test turns it on; boot clears it.
#pragma once
#include <cstdint>
#include <vector>

namespace pc::call_log {

enum class service : uint8_t {
  int13,        // function: AH; drive, head, cylinder, sector, count; status: AH after
  int25,        // absolute read: drive (0 = A:), sector, count; status: AX after (0 ok)
  int26,        // absolute write: the same
  get_dpb,      // 21h 32h: drive (1 = A:); status: DOS error
  buffer_read,  // DOS's buffer cache fills a buffer from the disk: drive (0 = A:), sector
  ems_map,      // 67h 44h: handle in drive, physical page in head, logical page in sector; status
  xms,          // XMS entry call: function; status: AX after
};

struct call {
  service what;
  uint8_t function = 0;
  uint16_t drive = 0;
  uint8_t head = 0;
  uint8_t cylinder = 0;
  uint32_t sector = 0;
  uint16_t count = 0;
  uint16_t status = 0;
};

void enable(bool on);   // start (or stop) recording
bool enabled();
void clear();           // forget what was recorded
void record(const call& c);
const std::vector<call>& calls();

}  // namespace pc::call_log
