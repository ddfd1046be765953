// The set header record byte by byte, and its check: no DOS and no console, so
// that host tools can link it alone.
#include <cstring>

#include "backupset/header.h"

namespace {

void st16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void st32(uint8_t* p, uint32_t v) {
  st16(p, static_cast<uint16_t>(v));
  st16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ld32(const uint8_t* p) { return ld16(p) | static_cast<uint32_t>(ld16(p + 2)) << 16; }

void load_text(char* to, const uint8_t* from, size_t n) {
  std::memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

void hdr_store(const struct hdr& h, uint8_t* out) {
  out[hdr_off_diskNum] = h.diskNum;
  out[hdr_off_numDisks] = h.numDisks;
  st16(out + hdr_off_filesTotal, h.filesTotal);
  st32(out + hdr_off_bytesTotal, h.bytesTotal);
  out[hdr_off_status] = h.status;
  std::memcpy(out + hdr_off_path, h.path, hdr_path_len);
  std::memcpy(out + hdr_off_est, h.est, hdr_est_len);
  std::memcpy(out + hdr_off_split_start_path, h.split_start_path, hdr_split_len);
  std::memcpy(out + hdr_off_split_end_path, h.split_end_path, hdr_split_len);
  std::memcpy(out + hdr_off_source_drives, h.source_drives, hdr_drives_len);
}

void hdr_load(const uint8_t* in, struct hdr& h) {
  h.diskNum = in[hdr_off_diskNum];
  h.numDisks = in[hdr_off_numDisks];
  h.filesTotal = ld16(in + hdr_off_filesTotal);
  h.bytesTotal = ld32(in + hdr_off_bytesTotal);
  h.status = in[hdr_off_status];
  load_text(h.path, in + hdr_off_path, hdr_path_len);
  load_text(h.est, in + hdr_off_est, hdr_est_len);
  load_text(h.split_start_path, in + hdr_off_split_start_path, hdr_split_len);
  load_text(h.split_end_path, in + hdr_off_split_end_path, hdr_split_len);
  load_text(h.source_drives, in + hdr_off_source_drives, hdr_drives_len);
}

bool hdr_status_valid(uint8_t status, hdr_kind kind) {
  if (kind == hk_hard_disk) return status == 0 || status == hs_split_start || status == hs_last_disk;
  switch (status) {
    case 0: case 1: case 2: case 3: case 4: case 8: case 10:
      return true;
    default:
      return false;
  }
}

hdr_fault hdr_check(const struct hdr& h, hdr_kind kind) {
  if (kind == hk_floppy) {
    if (h.diskNum == 0) return hf_disk_num_zero;
    if (h.numDisks < h.diskNum) return hf_num_disks_below;
    if (h.filesTotal == 0) return hf_files_total_zero;
    // bytesTotal 0 is a set made only of empty files: filesTotal counts them.
  }
  if (!hdr_status_valid(h.status, kind)) return hf_bad_status;
  if (!h.est[0]) return hf_empty_est;
  return hf_none;
}

const char* hdr_fault_text(hdr_fault f) {
  switch (f) {
    case hf_none: return "valid";
    case hf_disk_num_zero: return "diskNum is 0";
    case hf_num_disks_below: return "numDisks is below diskNum";
    case hf_files_total_zero: return "filesTotal is 0";
    case hf_bytes_total_zero: return "bytesTotal is 0";
    case hf_bad_status: return "status is not one of 0, 1, 2, 3, 4, 8, 10 (a hard-disk set: 0, 1, 8)";
    case hf_empty_est: return "est is empty";
  }
  return "unknown fault";
}
