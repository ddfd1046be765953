// Key words: the names of key scripts, the BIOS keyboard buffer, and the
// decoder of terminal input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/console/keys.h"
#include "pc/keyboard.h"

namespace {

using namespace pc;
using console::key_decoder;

struct named_key {
  const char* name;
  uint16_t key;
};

// Every key a key script can name, with the word a PC BIOS gives for it.
const named_key script_keys[] = {
    {"Enter", 0x1C0D}, {"Esc", 0x011B}, {"Tab", 0x0F09}, {"Backspace", 0x0E08},
    {"F1", 0x3B00}, {"F2", 0x3C00}, {"F3", 0x3D00}, {"F4", 0x3E00}, {"F5", 0x3F00}, {"F6", 0x4000},
    {"F7", 0x4100}, {"F8", 0x4200}, {"F9", 0x4300}, {"F10", 0x4400}, {"F11", 0x8500}, {"F12", 0x8600},
    {"Up", 0x4800}, {"Down", 0x5000}, {"Left", 0x4B00}, {"Right", 0x4D00},
    {"Home", 0x4700}, {"End", 0x4F00}, {"PgUp", 0x4900}, {"PgDn", 0x5100}, {"Ins", 0x5200}, {"Del", 0x5300},
    {"Ctrl-Home", 0x7700}, {"Ctrl-End", 0x7500}, {"Ctrl-PgUp", 0x8400}, {"Ctrl-PgDn", 0x7600},
    {"Ctrl-Enter", 0x1C0A}, {"Ctrl-Esc", 0x0100},
    // Beyond the list every script needs.
    {"Space", 0x3920}, {"Shift-Tab", 0x0F00}, {"Ctrl-Left", 0x7300}, {"Ctrl-Right", 0x7400},
    {"Shift-F1", 0x5400}, {"Ctrl-F10", 0x6700}, {"Alt-F4", 0x6B00}, {"Ctrl-A", 0x1E01}, {"Ctrl-Z", 0x2C1A},
    {"Alt-X", 0x2D00}, {"Ctrl-Backspace", 0x0E7F},
};

TEST(KeyNames, EveryScriptNameGivesItsBiosWordAndBack) {
  for (const auto& k : script_keys) {
    uint16_t got = 0;
    ASSERT_TRUE(console::key_from_name(k.name, got)) << k.name;
    EXPECT_EQ(got, k.key) << k.name;
    EXPECT_EQ(console::key_name(k.key), std::string("<") + k.name + ">");
  }
  uint16_t got = 0;
  EXPECT_TRUE(console::key_from_name("ctrl-pgdn", got));  // case does not matter
  EXPECT_EQ(got, 0x7600);
  for (const char* bad : {"Enterr", "F13", "Ctrl-", "Alt-Enter", "Shift-Home", "", "Ctrl-1"})
    EXPECT_FALSE(console::key_from_name(bad, got)) << bad;
}

TEST(KeyNames, PrintableCharactersCarryUsLayoutScanCodes) {
  const named_key chars[] = {{"a", 0x1E61}, {"A", 0x1E41}, {"y", 0x1579}, {"Y", 0x1559}, {"1", 0x0231},
                             {"!", 0x0221}, {"0", 0x0B30}, {"-", 0x0C2D}, {"\\", 0x2B5C}, {":", 0x273A},
                             {"/", 0x352F}, {"?", 0x353F}, {"<", 0x333C}, {"~", 0x297E}, {"#", 0x0423}};
  for (const auto& k : chars) {
    uint16_t got = 0;
    ASSERT_TRUE(console::key_from_name(k.name, got)) << k.name;
    EXPECT_EQ(got, k.key) << k.name;
    EXPECT_EQ(console::char_key(uint8_t(k.name[0])), k.key) << k.name;
  }
  EXPECT_EQ(console::char_key(0x82), 0x0082);  // a CP437 letter has no scan code
  EXPECT_EQ(console::key_name(0x333C), "<<>");
  EXPECT_EQ(console::key_name(0x1E61), "a");
}

class KeyboardBuffer : public ::testing::Test {
 protected:
  void SetUp() override { keyboard::reset(); }
  void TearDown() override { keyboard::reset(); }
};

TEST_F(KeyboardBuffer, KeysComeInOrderAndPollDoesNotTake) {
  uint16_t k = 0;
  EXPECT_FALSE(bios::key_waiting(&k));
  keyboard::push_key(0x3B00);
  keyboard::push_key(0x1E61);
  ASSERT_TRUE(bios::key_waiting(&k));
  EXPECT_EQ(k, 0x3B00);
  EXPECT_TRUE(bios::key_waiting(&k));
  EXPECT_EQ(bios::read_key(), 0x3B00);
  EXPECT_EQ(bios::read_key(), 0x1E61);
  EXPECT_FALSE(bios::key_waiting());
  keyboard::push_key(0x1E61);
  keyboard::flush();
  EXPECT_FALSE(bios::key_waiting());
}

TEST_F(KeyboardBuffer, HoldsFifteenKeysAndInsTogglesTheInsertFlag) {
  for (int i = 0; i < 20; ++i) keyboard::push_key(uint16_t(0x1E61 + i));
  for (int i = 0; i < keyboard::buffer_size; ++i) EXPECT_EQ(bios::read_key(), 0x1E61 + i);
  EXPECT_FALSE(bios::key_waiting());
  EXPECT_EQ(bios::shift_flags() & 0x80, 0);
  keyboard::push_key(key::ins);
  EXPECT_EQ(bios::shift_flags() & 0x80, 0x80);
  keyboard::push_key(key::ins);
  EXPECT_EQ(bios::shift_flags() & 0x80, 0);
}

std::vector<uint16_t> decode_all(const std::string& bytes, unsigned wait_ms = 1000) {
  key_decoder d(200);
  for (char b : bytes) d.feed(uint8_t(b), 0);
  std::vector<uint16_t> keys;
  uint16_t k;
  while (d.next(k, wait_ms)) keys.push_back(k);
  return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomeBiosWords) {
  struct { const char* bytes; std::vector<uint16_t> keys; } cases[] = {
      {"\033OP", {0x3B00}},            // F1 (SS3)
      {"\033[11~", {0x3B00}},          // F1 (rxvt)
      {"\033[[A", {0x3B00}},           // F1 (Linux console)
      {"\033[15~", {0x3F00}},          // F5
      {"\033[21~", {0x4400}},          // F10
      {"\033[23~\033[24~", {0x8500, 0x8600}},
      {"\033[1;5P", {0x5E00}},         // Ctrl-F1
      {"\033[A\033[B\033[C\033[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\033OA", {0x4800}},            // Up in application mode
      {"\033[H\033[F\033[1~\033[4~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"\033[5~\033[6~\033[2~\033[3~", {0x4900, 0x5100, 0x5200, 0x5300}},
      {"\033[1;5H\033[1;5F", {0x7700, 0x7500}},   // Ctrl-Home, Ctrl-End
      {"\033[5;5~\033[6;5~", {0x8400, 0x7600}},   // Ctrl-PgUp, Ctrl-PgDn
      {"\033[1;5D\033[1;5C", {0x7300, 0x7400}},
      {"\033[Z", {0x0F00}},            // Shift-Tab
      {"\033[27;5;13~", {0x1C0A}},     // Ctrl-Enter (modifyOtherKeys)
      {"\033[27;5;27~", {0x0100}},     // Ctrl-Esc (modifyOtherKeys)
      {"\033[13;5u", {0x1C0A}},        // Ctrl-Enter (CSI u)
      {"\033[27;5u", {0x0100}},        // Ctrl-Esc (CSI u)
      {"\033[27u", {0x011B}},          // Esc (CSI u): no waiting
      {"\033[97;5u", {0x1E01}},        // Ctrl-A (CSI u)
      {"\033[27;2;33~", {0x0221}},     // Shift-1 (modifyOtherKeys)
      {"\033\r", {0x1C0A}},            // Esc Enter / Alt-Enter: Ctrl-Enter
      {"\033\033", {0x0100}},          // Esc Esc / Alt-Esc: Ctrl-Esc
      {"\033\033[A", {0x4800}},        // Alt prefix before a sequence: dropped
      {"\r\t\x7f\b", {0x1C0D, 0x0F09, 0x0E08, 0x0E08}},
      {"\n", {0x1C0A}},                // Ctrl-J: Ctrl-Enter
      {"\x01\x1a", {0x1E01, 0x2C1A}},  // Ctrl-A, Ctrl-Z
      {"aZ 1", {0x1E61, 0x2C5A, 0x3920, 0x0231}},
      {"\xc3\xa9\xe2\x95\x94", {0x0082, 0x00C9}},  // é and ╔ (UTF-8) as CP437
      {"\033[I\033[M !!\033[?1;2c", {}},            // focus, mouse and reply reports: not keys
      {"\033x", {0x011B, 0x2D78}},     // Esc, then an ordinary key
  };
  for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, ALoneEscWaitsForTheTimeout) {
  key_decoder d(200);
  uint16_t k = 0;
  d.feed(0x1B, 1000);
  EXPECT_FALSE(d.next(k, 1100));
  EXPECT_EQ(d.timeout(1100), 100);
  EXPECT_TRUE(d.next(k, 1200));
  EXPECT_EQ(k, 0x011B);
  EXPECT_EQ(d.timeout(1200), -1);

  // Enter within the time: Ctrl-Enter; after it: Esc, then Enter.
  d.feed(0x1B, 2000);
  d.feed(0x0D, 2150);
  ASSERT_TRUE(d.next(k, 2150));
  EXPECT_EQ(k, 0x1C0A);
  d.feed(0x1B, 3000);
  d.feed(0x0D, 3500);
  ASSERT_TRUE(d.next(k, 3500));
  EXPECT_EQ(k, 0x011B);
  ASSERT_TRUE(d.next(k, 3500));
  EXPECT_EQ(k, 0x1C0D);

  // A sequence split over two reads is still one key.
  d.feed(0x1B, 4000);
  d.feed('[', 4001);
  EXPECT_FALSE(d.next(k, 4002));
  d.feed('6', 4010);
  d.feed(';', 4010);
  d.feed('5', 4010);
  d.feed('~', 4010);
  ASSERT_TRUE(d.next(k, 4010));
  EXPECT_EQ(k, 0x7600);
  EXPECT_FALSE(d.next(k, 9000));
}

}  // namespace
