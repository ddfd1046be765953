// Archived floppy images through LibDsk: every track's sector IDs, then every
// sector, each read's result kept as the fault a BIOS read of it reports.
#include "pc/disks/archived_image.h"

#include <cstddef>  // libdsk.h uses size_t without including it
#include <libdsk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pc/bios.h"

namespace pc::floppy {
namespace {

constexpr int probe_cylinders = 84;  // the most a drive of this PC steps to
constexpr int max_track_sectors = 36;
constexpr size_t sector_size = 512;

// LibDsk reports progress ("Checking compression...") on the terminal by default.
void quiet_report(const char*) {}
void quiet_end() {}
// The static flag makes the handlers register once per process. Both entry points call this before
// they open or create an image, since LibDsk can report progress from the start.
void silence() {
  static bool done = false;
  if (!done) dsk_reportfunc_set(quiet_report, quiet_end);
  done = true;
}

// The result keeps its leading dot. The cast matters because std::tolower is undefined for the
// negative values a signed char gives for bytes above 7Fh.
std::string lower_extension(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Cylinders decide only at up to 10 sectors a track: 40 cylinders of 9 sectors give d525_dd, 80 of
// 9 give d35_dd. Above that the sector count alone chooses: 15 gives d525_hd, 18 gives d35_hd.
media media_of_layout(uint8_t cylinders, uint8_t sectors) {
  if (sectors <= 10) return cylinders <= 42 ? media::d525_dd : media::d35_dd;
  return sectors <= 15 ? media::d525_hd : media::d35_hd;
}

// Closes the image on every early return. dsk_close nulls the pointer it is given, so a handle
// closed by hand is not closed again here.
struct dsk_handle {
  DSK_PDRIVER d = nullptr;
  ~dsk_handle() {
    if (d) dsk_close(&d);
  }
};

}  // namespace

uint8_t bios_status_of(int e) {
  switch (e) {
    case DSK_ERR_DATAERR: return bios::st_crc;
    case DSK_ERR_NODATA: return bios::st_not_found;
    case DSK_ERR_NOADDR: return bios::st_address_mark;
    case DSK_ERR_RDONLY: return bios::st_write_protect;
    case DSK_ERR_NOTRDY: return bios::st_timeout;
    default: return bios::st_crc;
  }
}

// Has three outcomes: a driver name, an empty string for an extension that fixes no driver, and
// nullptr for an unlisted extension.
const char* archived_driver(const std::string& name) {
  static const struct {
    const char* ext;
    const char* driver;
  } kinds[] = {{".imd", "imd"}, {".td0", "tele"}, {".cqm", "copyqm"}, {".cfi", "cfi"}, {".dsk", ""}};
  std::string ext = lower_extension(name);
  for (const auto& k : kinds)
    if (ext == k.ext) return k.driver;
  return nullptr;
}

bool read_archived(const std::string& path, archived_image& out, std::string& error) {
  silence();
  const char* driver = archived_driver(path);
  dsk_handle h;
  // Both the empty string and nullptr become a null driver, which leaves LibDsk to detect the
  // format itself.
  dsk_err_t e = dsk_open(&h.d, path.c_str(), driver && *driver ? driver : nullptr, nullptr);
  if (e != DSK_ERR_OK) {
    error = path + ": not an image LibDsk reads (" + dsk_strerror(e) + ")";
    return false;
  }
  // The caller's image stays untouched if the open fails; a failure further down leaves it partly
  // filled.
  out = archived_image{};
  out.driver = dsk_drvname(h.d);
  DSK_GEOMETRY g{};
  bool probed = dsk_getgeom(h.d, &g) == DSK_ERR_OK;
  // The standard format fills the fields not overwritten below, so g is complete even when the
  // probe fails.
  if (!probed) dg_stdformat(&g, FMT_1440K, nullptr, nullptr);
  // Kept before g is widened to the probing range, because the branch for formats without sector
  // IDs needs the probed layout.
  const DSK_GEOMETRY found = g;
  g.dg_sidedness = SIDES_ALT;
  g.dg_cylinders = probe_cylinders;
  g.dg_heads = 2;
  g.dg_secbase = 1;
  g.dg_secsize = sector_size;
  // Both track tables are indexed by cylinder * 2 + head, even for a one-sided disk, whose head 1
  // entries stay 0.
  out.track_sectors.assign(probe_cylinders * 2, 0);
  out.track_unreadable.assign(probe_cylinders * 2, false);
  std::vector<archived_fault> absent;  // numbers missing among a track's IDs: sectors not found
  // The IDs of every track: a track of 512-byte sectors with its own address
  // and no number twice is as wide as its highest sector number (numbers
  // missing below it are sectors not found); any other track is unreadable.
  for (int t = 0; t < probe_cylinders * 2; ++t) {
    auto cyl = dsk_pcyl_t(t / 2);
    auto head = dsk_phead_t(t % 2);
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    e = dsk_ptrackids(h.d, &g, cyl, head, &count, &ids);
    if (e == DSK_ERR_NOTIMPL) {
      // A format without sector IDs (a raw image named .DSK): the layout its
      // boot sector gives, every track alike.
      std::free(ids);
      // Leaving here with the counts still 0 ends in the "no track" error below.
      if (!probed || found.dg_secsize != sector_size || found.dg_heads < 1 || found.dg_heads > 2 ||
          found.dg_sectors < 1 || found.dg_sectors > max_track_sectors || found.dg_cylinders > probe_cylinders)
        break;
      for (unsigned c = 0; c < found.dg_cylinders; ++c)
        for (unsigned hd = 0; hd < found.dg_heads; ++hd) out.track_sectors[c * 2 + hd] = uint8_t(found.dg_sectors);
      g.dg_cylinders = found.dg_cylinders;  // the driver finds sectors by this geometry
      g.dg_heads = found.dg_heads;
      g.dg_sectors = found.dg_sectors;
      break;
    }
    if (e != DSK_ERR_OK || count == 0) {
      std::free(ids);
      continue;  // unformatted
    }
    std::vector<bool> seen(max_track_sectors + 1, false);
    bool good = true;
    unsigned highest = 0;
    for (dsk_psect_t i = 0; i < count; ++i) {
      const DSK_FORMAT& f = ids[i];
      // The range tests must stand before seen[f.fmt_sector], which has entries only up to
      // max_track_sectors.
      if (f.fmt_secsize != sector_size || f.fmt_cylinder != cyl || f.fmt_head != head || f.fmt_sector < 1 ||
          f.fmt_sector > max_track_sectors || seen[f.fmt_sector]) {
        good = false;
        break;
      }
      seen[f.fmt_sector] = true;
      highest = std::max<unsigned>(highest, f.fmt_sector);
    }
    std::free(ids);
    // IDs 1, 2, 3 and 5 make the track 5 wide and record sector 4 as absent.
    if (good)
      for (unsigned n = 1; n < highest; ++n)
        if (!seen[n]) absent.push_back({uint8_t(cyl), uint8_t(head), uint8_t(n), bios::st_not_found});
    // An unreadable track keeps its ID count, capped at 36, so that it still counts towards the
    // disk's size.
    out.track_sectors[t] = uint8_t(good ? highest : std::min<unsigned>(count, max_track_sectors));
    out.track_unreadable[t] = !good;
  }
  // Tracks run upwards, so the last formatted one sets the cylinder count: t = 79 gives 40.
  for (int t = 0; t < probe_cylinders * 2; ++t)
    if (out.track_sectors[t]) {
      out.cylinders = uint8_t(t / 2 + 1);
      out.sectors = std::max(out.sectors, out.track_sectors[t]);
    }
  bool any_good = false;
  for (int t = 0; t < probe_cylinders * 2; ++t) any_good |= out.track_sectors[t] && !out.track_unreadable[t];
  if (!any_good) {
    error = path + ": no track of 512-byte sectors numbered from 1 (not a PC floppy image)";
    return false;
  }
  out.kind = media_of_layout(out.cylinders, out.sectors);
  out.track_sectors.resize(size_t(out.cylinders) * 2);
  out.track_unreadable.resize(size_t(out.cylinders) * 2);
  // Every track gets the room of the widest one, and whatever is not read stays zero. 40 cylinders
  // of 9 sectors take 40 * 2 * 9 * 512 = 368640 bytes.
  out.bytes.assign(size_t(out.cylinders) * 2 * out.sectors * sector_size, 0);
  for (int t = 0; t < out.cylinders * 2; ++t) {
    // Sectors of an unreadable track get no entries in faults; track_unreadable alone marks them.
    if (!out.track_sectors[t] || out.track_unreadable[t]) continue;
    auto cyl = uint8_t(t / 2), head = uint8_t(t % 2);
    for (uint8_t s = 1; s <= out.track_sectors[t]; ++s) {
      auto gone = std::find_if(absent.begin(), absent.end(), [&](const archived_fault& f) {
        return f.cyl == cyl && f.head == head && f.sector == s;
      });
      if (gone != absent.end()) {
        out.faults.push_back(*gone);
        continue;
      }
      // With 9 sectors a track, cylinder 1, head 0, sector 3 is t = 2 and lies at (2 * 9 + 2) *
      // 512 = 10240.
      uint8_t* at = &out.bytes[(size_t(t) * out.sectors + (s - 1)) * sector_size];
      e = dsk_pread(h.d, &g, at, cyl, head, s);
      if (e == DSK_ERR_OK) continue;
      // A sector read with a data error keeps the bytes LibDsk gives for it;
      // any failure but a data error or missing data is a missing address mark.
      if (e != DSK_ERR_DATAERR) std::fill(at, at + sector_size, 0);
      // Other errors bypass bios_status_of, whose default would report them as CRC errors.
      bool known = e == DSK_ERR_DATAERR || e == DSK_ERR_NODATA;
      out.faults.push_back({cyl, head, s, known ? bios_status_of(e) : uint8_t(bios::st_address_mark)});
    }
  }
  return true;
}

// Refuses damaged images before creating anything, then builds a temporary file beside the target
// and renames it, so an existing target is replaced only by a completed image.
bool write_imd(const std::string& path, const archived_image& img, std::string& error) {
  silence();
  if (!img.faults.empty()) {
    const archived_fault& f = img.faults.front();
    error = "sector " + std::to_string(f.cyl) + "/" + std::to_string(f.head) + "/" + std::to_string(f.sector) +
            " is damaged, and LibDsk cannot mark a damaged sector in an IMD file: convert to .img, whose "
            "sidecar keeps the marks";
    return false;
  }
  for (size_t t = 0; t < img.track_unreadable.size(); ++t)
    if (img.track_unreadable[t]) {
      error = "track " + std::to_string(t) + " is unreadable, which LibDsk cannot write to an IMD file";
      return false;
    }
  std::string tmp = path + ".tmp";
  dsk_handle h;
  dsk_err_t e = dsk_creat(&h.d, tmp.c_str(), "imd", nullptr);
  // Closes before removing, as Windows does not delete a file that is open. The message carries
  // the error passed in, not one from this cleanup.
  auto failed = [&](dsk_err_t err) {
    if (h.d) dsk_close(&h.d);
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    error = "cannot write " + path + " (" + dsk_strerror(err) + ")";
    return false;
  };
  if (e != DSK_ERR_OK) return failed(e);
  for (int t = 0; t < img.cylinders * 2; ++t) {
    uint8_t n = img.track_sectors[size_t(t)];
    if (!n) continue;
    // Built anew for each track, because sector count and data rate may differ between tracks.
    DSK_GEOMETRY g{};
    dg_stdformat(&g, FMT_1440K, nullptr, nullptr);
    g.dg_cylinders = img.cylinders;
    g.dg_heads = 2;
    g.dg_sectors = n;
    g.dg_secsize = sector_size;
    g.dg_datarate = n > 10 ? RATE_HD : RATE_SD;
    std::vector<DSK_FORMAT> ids(n);
    // IDs run from 1 in ascending order, the numbering read_archived expects.
    for (uint8_t s = 0; s < n; ++s) ids[s] = {dsk_pcyl_t(t / 2), dsk_phead_t(t % 2), dsk_psect_t(s + 1), sector_size};
    if ((e = dsk_pformat(h.d, &g, dsk_pcyl_t(t / 2), dsk_phead_t(t % 2), ids.data(), 0xF6)) != DSK_ERR_OK)
      return failed(e);
    for (uint8_t s = 1; s <= n; ++s) {
      // The stride is img.sectors, not n: a shorter track still occupies the widest track's room.
      const uint8_t* at = &img.bytes[(size_t(t) * img.sectors + (s - 1)) * sector_size];
      if ((e = dsk_pwrite(h.d, &g, at, dsk_pcyl_t(t / 2), dsk_phead_t(t % 2), s)) != DSK_ERR_OK) return failed(e);
    }
  }
  // Closed explicitly because closing can still fail, and the destructor would drop that error
  // after the rename.
  if ((e = dsk_close(&h.d)) != DSK_ERR_OK) return failed(e);
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace pc::floppy
