#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Runs a command through the shell, for what only a command sets up
// (setfacl, chattr). A command that fails is a fatal failure that names it;
// as from any helper, the caller goes on unless it asks HasFatalFailure().
inline void shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
