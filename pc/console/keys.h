// Keys of the console backends: key names of key scripts, the key script
// reader, and the decoder that turns a terminal's input bytes into BIOS key
// words. Host-free and clock-free: the decoder is handed the time.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace pc::console {

// A key by its script name without the brackets ("Enter", "F1", "Ctrl-PgDn",
// "Ctrl-A", "Alt-X", ...; case does not matter), or a single character
// ("<" stands for itself). False for an unknown name.
bool key_from_name(std::string_view name, uint16_t& key);
// The script form of a key: "<F1>", "<Ctrl-Enter>", or the character itself
// for a printable one ("<<>" and "<#>" for the two that need brackets).
std::string key_name(uint16_t key);
// The key word of a character: printable ASCII with its US-layout scan code,
// any other CP437 character with scan code 0.
uint16_t char_key(uint8_t ch);

enum class script_op {
  key,          // handed over when the program waits for a key
  typed_ahead,  // <!KEY>: waiting in the buffer for a program that polls
  next,         // <next A:>
  insert,       // <insert A: NAME>
  eject,        // <eject A:>
  protect,      // <protect A: on|off>
};

struct script_item {
  script_op op;
  uint16_t key = 0;    // key, typed_ahead
  uint8_t drive = 0;   // 0 = A:
  std::string name;    // insert: image name
  bool on = false;     // protect
  int line = 0;        // line of the script it stands on
  std::string text;    // as written, for the transcript
};

// Reads a key script. Printable characters stand for themselves (UTF-8 text
// for CP437 characters above 7Fh); <NAME> is a key, <!NAME> a typed-ahead key;
// machine commands as above; '#' starts a comment to the end of the line.
// Line ends are not keys, nor are blanks at the end of a line (write <Space>).
// A fault throws pc::machine_error naming `file`, the line and the fault.
std::vector<script_item> parse_key_script(const std::string& text, const std::string& file);
// The longest key script read (4 MiB: over 500,000 keys named in brackets);
// a longer file, or one that never ends (a device), is refused unread.
constexpr size_t max_key_script_bytes = size_t(4) << 20;

// Terminal input bytes to BIOS key words: control bytes, UTF-8, CSI and SS3
// sequences with xterm modifiers, modifyOtherKeys (CSI 27;m;c~) and CSI u.
// A lone Esc becomes a key once `esc_ms` have passed without a following
// byte; Esc then Enter within that time is Ctrl-Enter, Esc then Esc Ctrl-Esc
// (what Alt-Enter and Alt-Esc send on most terminals).
class key_decoder {
 public:
  explicit key_decoder(unsigned esc_ms = 200) : esc_ms_(esc_ms) {}
  void feed(uint8_t byte, uint64_t now_ms);
  // The next decoded key, if any is complete at `now_ms`.
  bool next(uint16_t& key, uint64_t now_ms);
  // Milliseconds until a pending Esc resolves; -1 when none is pending.
  int timeout(uint64_t now_ms) const;

 private:
  void decode(uint64_t now_ms);
  // The sequence at the start of pending_, by its kind; each returns the bytes
  // used from pending_, 0 while it is incomplete.
  size_t parse_escape(bool timed_out);         // Esc and what follows it
  size_t parse_double_escape(bool timed_out);  // Esc Esc
  size_t parse_ss3(bool timed_out);            // Esc O and a final byte
  size_t parse_csi(bool timed_out);            // Esc [ ... final byte
  void csi_key(char final, const std::vector<int>& params);  // the key of a complete CSI
  unsigned esc_ms_;
  std::string pending_;
  uint64_t pending_since_ = 0;
  std::deque<uint16_t> keys_;
};

}  // namespace pc::console
