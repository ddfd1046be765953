// Expanded memory (EMS: a page frame of four 16 KiB physical pages at E000h,
// logical pages owned by handles) and the XMS driver's A20 services, as the
// int 67h and XMS entry point calls they stand for. EMS results are the status
// in AH: 0 success, 80h internal error, 83h invalid handle, 84h undefined
// function, 85h no free handle, 87h more pages than there are, 88h more pages
// than are free, 8Ah logical page out of range, 8Bh physical page out of range.
#pragma once
#include <cstdint>

#include "pc/farptr.h"
#include "pc/machine.h"

namespace pc::ems {

constexpr uint16_t frame_segment = 0xE000;
constexpr uint16_t page_bytes = 0x4000;
constexpr uint8_t physical_pages = 4;
constexpr uint16_t unmap_page = 0xFFFF;  // logical page that unmaps a physical page

// Machine start (after pc::mem::reset): cfg.ems_pages of EMS (none when 0) and
// the XMS driver when cfg.xms.
void boot(const machine_config& cfg);

bool present();                                              // the EMM is installed
uint16_t page_frame();                                       // 41h: segment of the frame
void page_counts(uint16_t& free_pages, uint16_t& total);     // 42h
uint8_t allocate(uint16_t pages, uint16_t& handle);          // 43h: handles from 1 on
uint8_t map(uint16_t handle, uint8_t physical, uint16_t logical);  // 44h (logical FFFFh unmaps)
uint8_t release(uint16_t handle);                            // 45h
// Which handle and logical page a physical page shows (handle 0: none), so a
// caller can put a mapping back.
void mapping(uint8_t physical, uint16_t& handle, uint16_t& logical);

}  // namespace pc::ems

namespace pc::xms {

bool installed();        // int 2Fh 4300h: AL = 80h
far_ptr entry_point();   // int 2Fh 4310h: ES:BX, null without a driver
// A far call to the driver at `entry` with AH = function. Returns AX and sets
// BL (error: 80h not implemented). Functions: 00h version (AX 0300h), 03h / 04h
// global enable / disable A20, 05h / 06h local enable / disable, 07h query A20
// (AX 1 when enabled).
uint16_t call(far_ptr entry, uint8_t function, uint8_t& bl);

}  // namespace pc::xms
