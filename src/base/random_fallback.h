#pragma once

#include <chrono>
#include <span>

// Where no generator answers: different for each process and moment.
inline void clockBytes(std::span<unsigned char> bytes, unsigned long long processId) {
  const auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      processId;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(seed >> (8 * (i % 8)));
  }
}
