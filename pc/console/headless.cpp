// Headless console: keys from a key script, every screen the program waits on
// written to a transcript.
//
// Transcript: for each wait, the line "--- wait N: WHAT ---" (WHAT: the
// script's commands and the key handed over, as written, or "key script used
// up"), then the 25 screen rows as UTF-8 with trailing blanks removed. Between
// waits: "[beep HZ Hz MS ms]" for a tone, "[typed ahead KEY]" when a polling
// program takes a <!KEY> (with the commands before it). At the end of the run:
// "--- end ---" and the last screen.
#include <cstdio>
#include <fstream>

#include "pc/console/backend.h"
#include "pc/console/backends.h"
#include "pc/console/keys.h"
#include "pc/machine.h"
#include "pc/screen.h"

namespace pc::console {
namespace {

bool is_command(const script_item& it) { return it.op != script_op::key && it.op != script_op::typed_ahead; }

// The key script's text, read in pieces up to one byte past the longest
// script taken.
std::string read_script(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw machine_error(path, 0, "cannot read the key script");
  std::string text;
  char piece[64 * 1024];
  while (text.size() <= max_key_script_bytes && in.read(piece, sizeof piece).gcount() > 0)
    text.append(piece, size_t(in.gcount()));
  if (in.bad()) throw machine_error(path, 0, "cannot read the key script");
  if (text.size() > max_key_script_bytes)
    throw machine_error(path, 0, "the key script is longer than " + std::to_string(max_key_script_bytes >> 20) +
                                     " MiB; a longer one is not read");
  return text;
}

class headless final : public backend {
 public:
  explicit headless(const console_config& cfg) : file_(cfg.keys) {
    if (!cfg.keys.empty()) items_ = parse_key_script(read_script(cfg.keys), cfg.keys);
    if (!cfg.transcript.empty()) {
      out_.open(cfg.transcript, std::ios::binary | std::ios::trunc);
      if (!out_) throw machine_error(cfg.transcript, 0, "cannot create the transcript");
    }
  }

  uint16_t next_key() override {
    ++waits_;
    empty_polls_ = 0;
    std::string what;
    while (pos_ < items_.size() && is_command(items_[pos_])) {
      const script_item& it = items_[pos_++];
      what += it.text + " ";
      std::string error;
      if (!run(it, error)) {
        write_screen("wait " + std::to_string(waits_) + ": " + what + "failed: " + error);
        end_run(it.line, it.text + " failed: " + error);
      }
    }
    if (pos_ == items_.size()) {
      write_screen("wait " + std::to_string(waits_) + ": " + what + "key script used up");
      end_run(-1, "the key script is used up at wait " + std::to_string(waits_) + "; the run is ended");
    }
    const script_item& it = items_[pos_++];
    write_screen("wait " + std::to_string(waits_) + ": " + what + it.text);
    return it.key;
  }

  bool poll_key(uint16_t* key) override {
    size_t p = pos_;
    while (p < items_.size() && is_command(items_[p])) ++p;
    if (p == items_.size() || items_[p].op != script_op::typed_ahead) {
      // A program that only polls would wait for ever for a key the script
      // hands over at waits only (or no longer has).
      if (++empty_polls_ >= poll_limit) {
        write_screen("polls without a key");
        end_run(p < items_.size() ? items_[p].line : -1,
                p < items_.size() ? "the program polls the keyboard, but the script's next key " + items_[p].text +
                                        " is for a wait (write <!KEY> for a key typed ahead); the run is ended"
                                  : "the program polls the keyboard, but the key script is used up; the run is ended");
      }
      return false;
    }
    if (key) *key = items_[p].key;
    return true;
  }

  void take_polled_key() override {
    if (!poll_key(nullptr)) return;
    empty_polls_ = 0;
    std::string what;
    while (is_command(items_[pos_])) {
      const script_item& it = items_[pos_++];
      what += it.text + " ";
      std::string error;
      if (!run(it, error)) {
        line("[" + what + "failed: " + error + "]");
        end_run(it.line, it.text + " failed: " + error);
      }
    }
    line("[" + what + "typed ahead " + items_[pos_++].text + "]");
  }

  void beep(unsigned hz, unsigned ms) override {
    line("[beep " + std::to_string(hz) + " Hz " + std::to_string(ms) + " ms]");
  }

  void stop() override {
    if (!out_.is_open()) return;
    write_screen("end");
    out_.close();
  }

 private:
  bool run(const script_item& it, std::string& error) {
    const drive_ops& ops = current_drive_ops();
    switch (it.op) {
      case script_op::next: return ops.insert_next(it.drive, error);
      case script_op::insert: return ops.insert(it.drive, it.name, error);
      case script_op::eject: return ops.eject(it.drive, error);
      case script_op::protect: return ops.set_write_protect(it.drive, it.on, error);
      default: return true;
    }
  }

  [[noreturn]] void end_run(int line_no, const std::string& why) {
    print_machine_error(machine_error(file_.empty() ? "headless run" : file_, line_no, why));
    out_.flush();
    pc::exit_program(script_end_status);
  }

  void line(const std::string& text) {
    if (!out_.is_open()) return;
    out_ << text << '\n';
    out_.flush();
  }

  void write_screen(const std::string& title) {
    if (!out_.is_open()) return;
    std::string t = title;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out_ << "--- " << t << " ---\n";
    for (int r = 1; r <= screen::rows; ++r) {
      std::string row = screen::row_text(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out_ << row << '\n';
    }
    out_.flush();
  }

  std::string file_;
  std::vector<script_item> items_;
  size_t pos_ = 0;
  int waits_ = 0;
  long empty_polls_ = 0;
  std::ofstream out_;
};

}  // namespace

std::unique_ptr<backend> make_headless(const console_config& cfg) { return std::make_unique<headless>(cfg); }

}  // namespace pc::console
