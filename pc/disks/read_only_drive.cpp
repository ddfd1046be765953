// A fixed disk that DOS sees but no program can change: every write is
// refused with the write-protect error, as on a floppy with its tab set.
#include "pc/disks/drive.h"
#include "pc/dos.h"

namespace pc {
namespace {

// Wraps another drive backend and lets through only what reads: queries, listings, sector reads
// and read-only opens go to the inner drive, whose result comes back unchanged. Calls that would
// change the disk are answered here and never reach it.
class read_only_drive : public drive_backend {
 public:
  explicit read_only_drive(std::unique_ptr<drive_backend> inner) : in_(std::move(inner)) {}

  bool removable() const override { return in_->removable(); }
  uint16_t media_check() override { return in_->media_check(); }
  uint16_t rebuild() override { return in_->rebuild(); }
  uint16_t stat(const std::string& path, dir_entry& out) override { return in_->stat(path, out); }
  uint16_t list(const std::string& dir, std::vector<dir_entry>& out) override { return in_->list(dir, out); }
  uint16_t search(const std::string& dir, std::unique_ptr<dir_listing>& out) override { return in_->search(dir, out); }
  uint16_t volume(volume_info& out) override { return in_->volume(out); }
  uint16_t read_sectors(uint32_t first, uint16_t count, void* buf) override {
    return in_->read_sectors(first, count, buf);
  }
  uint16_t open(const std::string& path, uint8_t mode, std::unique_ptr<open_file>& out) override {
    // Only the low three bits hold the access mode, so 40h still counts as a read, while 42h masks
    // to 2 and is refused. The inner drive gets the whole byte.
    if ((mode & 7) != dos::open_read) {
      dir_entry e;  // a name that is not there stays "not found"
      if (uint16_t err = in_->stat(path, e)) return err;
      return dos::err_write_protect;
    }
    return in_->open(path, mode, out);
  }

  // The refusals below don't look at their arguments, so a missing path also gets error 19, unlike
  // in open.
  uint16_t make_dir(const std::string&) override { return dos::err_write_protect; }
  uint16_t remove_dir(const std::string&) override { return dos::err_write_protect; }
  uint16_t remove_file(const std::string&) override { return dos::err_write_protect; }
  uint16_t rename(const std::string&, const std::string&) override { return dos::err_write_protect; }
  uint16_t set_attr(const std::string&, uint8_t) override { return dos::err_write_protect; }
  bool set_attr_finds_first() const override { return false; }
  uint16_t set_entry_time(const std::string&, uint16_t, uint16_t) override { return dos::err_write_protect; }
  // Refused even for a new name; the caller's pointer is left as it was.
  uint16_t create(const std::string&, uint8_t, std::unique_ptr<open_file>&) override { return dos::err_write_protect; }
  uint16_t set_label(const std::string&) override { return dos::err_write_protect; }
  // AL is 0 here, as on success, so a caller must test the whole word.
  uint16_t write_sectors(uint32_t, uint16_t, const void*) override { return 0x0300; }  // AL 0 write protect, AH 03h
  const host_names_report* host_names() const override { return in_->host_names(); }

 private:
  std::unique_ptr<drive_backend> in_;
};

}  // namespace

// Takes ownership of the inner drive, which must not be null: the forwarding calls use it
// unchecked.
std::unique_ptr<drive_backend> make_read_only(std::unique_ptr<drive_backend> inner) {
  return std::make_unique<read_only_drive>(std::move(inner));
}

}  // namespace pc
