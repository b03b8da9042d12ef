#pragma once

// What stat(2) says of a file. A call that fails fails the test, naming the
// file and the reason, and gives a status of zeros, so that no check passes
// on a file that was never looked at.

#include <sys/stat.h>

#include <filesystem>

struct stat statOf(const std::filesystem::path& file);
struct stat statOf(int fd);
