#pragma once

#include <unistd.h>

#include <chrono>
#include <span>

// Where no generator answers: different for each process and moment.
inline void clockBytes(std::span<unsigned char> bytes) {
  const auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<unsigned long long>(getpid());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(seed >> (8 * (i % 8)));
  }
}
