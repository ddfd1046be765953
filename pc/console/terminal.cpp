// Terminal console (ncursesw): the 80 x 25 screen drawn with CP437 shown as
// Unicode and PC colours, keys read as raw bytes and decoded to BIOS key
// words (console_keys), F12 for the drive menu. Drawing is coalesced: the
// screen is redrawn when the program waits for a key, when it polls (at most
// every 50 ms) and while it changes the screen (at most every 100 ms).
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define NCURSES_NOMACROS  // curses' function-like macros would hit names of ours
#include <ncursesw/curses.h>

#include "pc/console/backend.h"
#include "pc/console/backends.h"
#include "pc/console/keys.h"
#include "pc/floppy.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace pc::console {
namespace {

// Terminal requests: xterm's modifyOtherKeys level 2 and the CSI u keyboard
// protocol (disambiguate flag), so that Ctrl-Enter and Ctrl-Esc arrive as keys
// of their own where the terminal can; and their undoing.
constexpr char keys_on[] = "\033[>4;2m\033[>1u";
// Takes back the two requests of keys_on in reverse order. stop() sends it on an orderly end, and
// it also heads restore_seq for the abrupt ends.
constexpr char keys_off[] = "\033[<u\033[>4m";

// What the signal and terminate handlers write to give the terminal back.
char restore_seq[256];
// Bytes in use in restore_seq, which carries no terminating zero. The handlers write by this
// count, so they need no strlen or allocation.
size_t restore_len = 0;
struct termios saved_tio;
bool have_tio = false;
// Set by the SIGWINCH handler and cleared in redraw(), which does the real resizing. Curses calls
// don't belong in a signal handler.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t active_terminal = 0;
std::terminate_handler previous_terminate = nullptr;

// Runs from signal handlers, the terminate handler and atexit, so it sticks to write() and
// tcsetattr() and avoids curses. Clearing active_terminal first makes it work once: a later call,
// or one after stop(), does nothing.
void restore_raw() {
  if (!active_terminal) return;
  active_terminal = 0;
  if (restore_len) (void)!write(STDOUT_FILENO, restore_seq, restore_len);
  if (have_tio) tcsetattr(STDIN_FILENO, TCSANOW, &saved_tio);
}

// Puts the default action back and raises the signal again, so the process ends by that signal and
// its parent sees the true cause. The signal stays blocked while the handler runs and is delivered
// when it returns.
void on_fatal_signal(int sig) {
  restore_raw();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_winch(int) { resized = 1; }

// The terminal is given back first, so whatever the previous handler prints lands on the normal
// screen. abort() is reached only if there was no previous handler or it returned.
void on_terminate() {
  restore_raw();
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Skips a capability the terminal lacks: tigetstr returns null for an absent one and -1 for a name
// that is not a string capability. A string that would not fit is dropped whole, so no half escape
// sequence is ever stored.
void add_restore(const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  if (restore_len + n > sizeof restore_seq) return;
  std::memcpy(restore_seq + restore_len, s, n);
  restore_len += n;
}

// Monotonic, so a change of the wall clock can't upset the Esc timeout or the drawing intervals.
uint64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// CGA counts blue as 1 and red as 4, curses the other way round: index 1 gives COLOR_BLUE (4),
// index 4 gives COLOR_RED (1).
constexpr short cga_to_curses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

using cell_grid = uint8_t[screen::rows][screen::columns][2];
constexpr uint8_t max_units = 4;  // BIOS floppy units the menu looks at

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Owns the curses screen from construction to stop(). Bytes go from wait_input() into decoder_,
// and fill_queue() moves finished keys to queue_, from which next_key() and the poll calls serve
// the program. The terminal state and handlers are process-wide, so only one instance can be
// active at a time.
class terminal final : public backend {
 public:
  explicit terminal(const console_config&) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
      throw machine_error("console", 0, "the terminal console needs a terminal (use mode = \"headless\")");
    std::setlocale(LC_CTYPE, "");
    // Screen characters are drawn as wide Unicode, which curses encodes by the locale. If the
    // user's locale is not UTF-8, C.UTF-8 is tried instead.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    // Must come before newterm() and cbreak(), which change the modes that are to be restored
    // later.
    have_tio = tcgetattr(STDIN_FILENO, &saved_tio) == 0;
    scr_ = newterm(nullptr, stdout, stdin);
    if (!scr_) throw machine_error("console", 0, "the terminal type is unknown (TERM)");
    set_term(scr_);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    setup_colours();
    // The restore sequence is built completely before active_terminal is set and the handlers are
    // installed, so a handler finds it whole. Starting from 0 drops what an earlier instance left.
    restore_len = 0;
    add_restore(keys_off);
    add_restore(tigetstr(const_cast<char*>("sgr0")));
    add_restore(tigetstr(const_cast<char*>("cnorm")));
    add_restore(tigetstr(const_cast<char*>("rmcup")));
    add_restore("\r\n");
    std::fputs(keys_on, stdout);
    std::fflush(stdout);
    active_terminal = 1;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_winch;
    sigaction(SIGWINCH, &sa, nullptr);
    previous_terminate = std::set_terminate(on_terminate);
    // The static makes the registration happen once per process, however many terminals are
    // constructed.
    static const bool at_exit = (std::atexit(restore_raw), true);  // a plain exit() also gives it back
    (void)at_exit;
    clearok(stdscr, TRUE);
    redraw();
  }

  ~terminal() override { stop(); }

  // Draws outstanding changes before waiting, so the program's prompt is visible. wait_input(-1)
  // returns after a while even without input, and the loop then looks at dirty_ and resized again.
  uint16_t next_key() override {
    for (;;) {
      uint16_t k;
      if (take(k)) return k;
      if (dirty_ || resized) redraw();
      wait_input(-1);
    }
  }

  // Only peeks: the key stays at the head of the queue until take_polled_key() or next_key()
  // removes it. `key` may be null when the caller just wants to know whether one waits.
  bool poll_key(uint16_t* key) override {
    wait_input(0);
    fill_queue();
    if (dirty_ && now_ms() - last_draw_ >= 50) redraw();
    if (queue_.empty()) return false;
    if (key) *key = queue_.front();
    return true;
  }

  void take_polled_key() override {
    if (!queue_.empty()) queue_.erase(queue_.begin());
  }

  // A change that comes too soon after the last drawing only leaves dirty_ set; next_key() or
  // poll_key() draws it later. drawing_ keeps a call made during redraw() from starting another
  // one.
  void screen_changed() override {
    dirty_ = true;
    if (drawing_) return;
    uint64_t t = now_ms();
    if (t - last_draw_ >= 100) redraw();
  }

  // Pitch and length are ignored, as the terminal has just one bell. Beeps less than 250 ms after
  // the last sounded one are dropped.
  void beep(unsigned, unsigned) override {
    uint64_t t = now_ms();
    if (t - last_beep_ < 250) return;
    last_beep_ = t;
    ::beep();
  }

  // May be called repeatedly, as the destructor also does after a lost terminal: a null scr_ marks
  // the work as done. active_terminal is cleared once curses has ended, so restore_raw() at exit
  // won't write its sequence a second time.
  void stop() override {
    if (!scr_) return;
    std::fputs(keys_off, stdout);
    std::fflush(stdout);
    curs_set(1);
    endwin();
    delscreen(scr_);
    scr_ = nullptr;
    active_terminal = 0;
    if (have_tio) tcsetattr(STDIN_FILENO, TCSANOW, &saved_tio);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaction(sig, &sa, nullptr);
    std::set_terminate(previous_terminate);
  }

 private:
  void setup_colours() {
    if (!has_colors()) return;
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // 8 backgrounds times 16 foregrounds make 128 pairs, and pair 0 is reserved for the default,
    // hence 129. Attribute 1Fh (foreground 15, background 1) becomes pair 1 + 16 + 15 = 32.
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      colours16_ = true;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(short(1 + bg * 16 + fg), short(cga_to_curses[fg & 7] + (fg & 8)), cga_to_curses[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours8_ = true;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
          int p = pair8(fg, bg);
          // Pair 0 was already set by assume_default_colors and is left out. The XOR in pair8()
          // puts white on black there: 0 * 8 + (7 ^ 7) = 0. Blue on black gives 4 ^ 7 = 3, and the
          // highest number is 63, so 64 pairs are enough.
          if (p != 0) init_pair(short(p), cga_to_curses[fg], cga_to_curses[bg]);
        }
    }
  }

  // Eight colours: pair 0 (the default, white on black) is CGA 07h.
  static int pair8(int fg, int bg) { return cga_to_curses[bg] * 8 + (cga_to_curses[fg] ^ COLOR_WHITE); }

  void cell_style(uint8_t attr, attr_t& a, short& pair) const {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (screen::mode() == 7) {  // monochrome: underline, intensity, reverse
      if ((attr & 0x77) == 0) a |= A_INVIS;  // black on black: nothing shows
      else if ((attr & 0x77) == 0x70) a |= A_REVERSE;
      else if ((attr & 0x07) == 0x01) a |= A_UNDERLINE;
      if (fg & 8) a |= A_BOLD;
      return;
    }
    if (colours16_) {
      pair = short(1 + bg * 16 + fg);
    } else if (colours8_) {
      pair = short(pair8(fg & 7, bg));
      if (fg & 8) a |= A_BOLD;
    } else {
      // Without colours any background but black shows as reverse, so 1Fh comes out reverse and
      // bold.
      if (bg != 0) a |= A_REVERSE;
      if (fg & 8) a |= A_BOLD;
    }
  }

  // A terminal smaller than the PC screen shows the upper left part of it; the rest is cut off,
  // not scrolled.
  void draw_cells(const cell_grid& cells) {
    int h = LINES < screen::rows ? LINES : screen::rows;
    int w = COLS < screen::columns ? COLS : screen::columns;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        wchar_t wc[2] = {static_cast<wchar_t>(screen::cp437_to_unicode(cells[r][c][0])), 0};
        attr_t a;
        short pair;
        cell_style(cells[r][c][1], a, pair);
        cchar_t cc;
        setcchar(&cc, wc, a, pair, nullptr);
        mvwadd_wch(stdscr, r, c, &cc);
      }
  }

  void snapshot(cell_grid& cells) {
    screen::save_rect(1, 1, screen::columns, screen::rows, &cells[0][0][0]);
  }

  void redraw() {
    if (!scr_) return;
    drawing_ = true;
    // The flag is cleared before the size is read, so a resize arriving in between sets it again
    // and is handled by the next redraw.
    if (resized) {
      resized = 0;
      winsize ws{};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
      clearok(stdscr, TRUE);
    }
    cell_grid cells;
    snapshot(cells);
    if (menu_open_) paint_menu(cells);
    draw_cells(cells);
    // The PC cursor counts from 1 and curses from 0, hence <= here and the - 1 in wmove(). Outside
    // the visible part, or under the menu, the cursor is hidden.
    if (!menu_open_ && screen::cursor_visible() && screen::cursor_row() <= LINES && screen::cursor_col() <= COLS) {
      uint8_t start, end;
      screen::get_cursor_shape(start, end);
      curs_set(end > start + 2 ? 2 : 1);  // a tall (insert) shape: the very visible cursor
      wmove(stdscr, screen::cursor_row() - 1, screen::cursor_col() - 1);
    } else {
      curs_set(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
    dirty_ = false;
    last_draw_ = now_ms();
    drawing_ = false;
  }

  // Reads what the terminal has sent, waiting up to `ms` (-1: until a byte
  // comes, or a pending Esc times out, or a redraw is due).
  void wait_input(int ms) {
    int t = decoder_.timeout(now_ms());
    // With no Esc pending the wait is cut to 250 ms, so the callers' loops come round to check for
    // a resize or a redraw.
    if (ms < 0) ms = t >= 0 ? t : 250;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, ms) > 0 && (pfd.revents & (POLLIN | POLLHUP))) {
      uint8_t buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0) {  // the terminal is gone
        stop();
        std::fprintf(stderr, "the terminal closed\n");
        pc::exit_program(1);
      }
      // All bytes of one read get the same time, so an escape sequence that arrives in one piece
      // is not split by the Esc timeout.
      uint64_t now = now_ms();
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], now);
    }
  }

  void fill_queue() {
    uint16_t k;
    while (decoder_.next(k, now_ms())) {
      // F12 is kept from the program. The menu runs right here until it is closed, and decoding
      // then goes on with the keys that follow.
      if (k == key::f12 && !menu_open_) {
        drive_menu();
        continue;
      }
      queue_.push_back(k);
    }
  }

  bool take(uint16_t& k) {
    fill_queue();
    if (queue_.empty()) return false;
    k = queue_.front();
    queue_.erase(queue_.begin());
    return true;
  }

  // Takes keys straight from the decoder, past queue_: keys typed before F12 remain there for the
  // program, and menu keys never reach it.
  uint16_t menu_key() {
    for (;;) {
      uint16_t k;
      if (decoder_.next(k, now_ms())) return k;
      if (resized) redraw();
      wait_input(-1);
    }
  }

  // The drive menu: drawn over a copy of the screen, so the emulated screen
  // stays as it is.
  void drive_menu() {
    menu_open_ = true;
    menu_drive_ = 0;
    // Counts down, so the last match, the lowest floppy drive, wins.
    for (uint8_t d = max_units; d-- > 0;)
      if (floppy::is_floppy(d)) menu_drive_ = d;
    menu_sel_ = 0;
    menu_msg_.clear();
    for (;;) {
      redraw();
      uint16_t k = menu_key();
      uint8_t ch = k & 0xFF;
      if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 32);
      const drive_ops& ops = current_drive_ops();
      // Fetched anew for each key, so the index checks below hold for the current list of the
      // selected drive.
      std::vector<std::string> images = floppy::magazine(menu_drive_);
      std::string error;
      bool ok = true, acted = true;
      if (k == key::esc || k == key::f12) break;
      if (k == key::tab || k == key::left || k == key::right) {
        for (int step = 1; step < max_units; ++step) {  // the next floppy drive, round
          auto d = uint8_t((menu_drive_ + step) % max_units);
          if (floppy::is_floppy(d)) {
            menu_drive_ = d;
            break;
          }
        }
        // The selection is an index into the old drive's list and means nothing in the new one.
        menu_sel_ = 0;
        acted = false;
      } else if (k == key::up) {
        if (menu_sel_ > 0) --menu_sel_;
        acted = false;
      } else if (k == key::down) {
        if (menu_sel_ + 1 < static_cast<int>(images.size())) ++menu_sel_;
        acted = false;
      } else if (k == key::enter && menu_sel_ < static_cast<int>(images.size())) {
        ok = ops.insert(menu_drive_, base_name(images[menu_sel_]), error);
      } else if (ch >= '1' && ch <= '9' && ch - '1' < static_cast<int>(images.size())) {
        menu_sel_ = ch - '1';
        ok = ops.insert(menu_drive_, base_name(images[menu_sel_]), error);
      } else if (ch == 'N') {
        ok = ops.insert_next(menu_drive_, error);
      } else if (ch == 'E') {
        ok = ops.eject(menu_drive_, error);
      } else if (ch == 'P') {
        ok = ops.set_write_protect(menu_drive_, !floppy::write_protected(menu_drive_), error);
      } else {
        acted = false;
      }
      // Moving about or an unknown key leaves the last message standing; only an operation on a
      // drive replaces it.
      if (acted) menu_msg_ = ok ? "Done." : error;
    }
    menu_open_ = false;
    clearok(stdscr, TRUE);
    redraw();
  }

  // Changes only the caller's copy of the cells. The frame covers rows 4 to 20 and columns 8 to
  // 71.
  void paint_menu(cell_grid& cells) {
    constexpr int left = 8, top = 4, width = 64, height = 17;  // 0-based corner, frame included
    constexpr uint8_t frame = 0x1F, text = 0x1F, hilite = 0x1E, select = 0x70;
    auto put = [&](int r, int c, const std::string& s, uint8_t attr) {
      // Text is cut before the right frame column, so a long image name can't overwrite it.
      for (size_t i = 0; i < s.size() && c + int(i) < left + width - 1; ++i) {
        cells[r][c + i][0] = static_cast<uint8_t>(s[i]);
        cells[r][c + i][1] = attr;
      }
    };
    for (int r = top; r < top + height; ++r)
      for (int c = left; c < left + width; ++c) {
        uint8_t ch = ' ';
        bool edge_r = r == top || r == top + height - 1, edge_c = c == left || c == left + width - 1;
        if (edge_r && edge_c) {
          ch = r == top ? (c == left ? 0xC9 : 0xBB) : (c == left ? 0xC8 : 0xBC);
        } else if (edge_r) {
          ch = 0xCD;
        } else if (edge_c) {
          ch = 0xBA;
        }
        cells[r][c][0] = ch;
        cells[r][c][1] = frame;
      }
    put(top, left + 2, " Drives ", hilite);
    int r = top + 1;
    for (uint8_t d = 0; d < max_units; ++d) {
      if (!floppy::is_floppy(d)) continue;
      std::string line = std::string(d == menu_drive_ ? "> " : "  ") + char('A' + d) + ": ";
      std::string img = floppy::current_image(d);
      if (img.empty()) {
        line += "empty";
      } else {
        line += base_name(img);
        int idx = floppy::magazine_index(d);
        size_t n = floppy::magazine(d).size();
        if (idx >= 0) line += "  disk " + std::to_string(idx + 1) + " of " + std::to_string(n);
        if (floppy::write_protected(d)) line += "  write-protected";
      }
      put(r++, left + 2, line, d == menu_drive_ ? hilite : text);
    }
    if (r == top + 1) put(r++, left + 2, "This machine has no floppy drives.", text);
    // With four drives on rows 5 to 8, the list starts at row 10 and its eight rows end at 17,
    // just above the message on row 18. More drives or list rows would need a larger height.
    ++r;
    std::vector<std::string> images = floppy::is_floppy(menu_drive_) ? floppy::magazine(menu_drive_)
                                                                       : std::vector<std::string>{};
    constexpr int list_rows = 8;
    // Scrolls just far enough to keep the selection on the last list row: selection 10 gives first
    // = 3, showing entries 3 to 10.
    int first = menu_sel_ >= list_rows ? menu_sel_ - list_rows + 1 : 0;
    for (int i = 0; i < list_rows && first + i < static_cast<int>(images.size()); ++i) {
      int n = first + i;
      std::string line = std::to_string(n + 1) + ". " + base_name(images[n]);
      // Pads or cuts to 40 characters, so the selection bar has the same width for every name.
      line.resize(40, ' ');
      put(r + i, left + 4, line, n == menu_sel_ ? select : text);
    }
    if (images.empty()) put(r, left + 4, "(no images in the drive's folder)", text);
    r += list_rows;
    put(top + height - 3, left + 2, menu_msg_, hilite);
    put(top + height - 2, left + 2, "Enter/1-9 insert  N next  E eject  P protect  Tab drive", text);
    put(top + height - 1, left + width - 14, " Esc closes ", hilite);
  }

  // Non-null only while curses is running; redraw() and stop() return at once when it is null.
  SCREEN* scr_ = nullptr;
  bool colours16_ = false, colours8_ = false;
  bool dirty_ = true, drawing_ = false;
  uint64_t last_draw_ = 0, last_beep_ = 0;
  key_decoder decoder_;
  // Decoded keys the program has not taken yet, oldest first.
  std::vector<uint16_t> queue_;
  bool menu_open_ = false;
  uint8_t menu_drive_ = 0;
  int menu_sel_ = 0;
  std::string menu_msg_;
};

}  // namespace

std::unique_ptr<backend> make_terminal(const console_config& cfg) { return std::make_unique<terminal>(cfg); }

}  // namespace pc::console
