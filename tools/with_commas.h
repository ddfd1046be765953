// A count as both tools print it: thousands marked with commas (1,474,560).
#pragma once
#include <cstdint>
#include <string>

inline std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
