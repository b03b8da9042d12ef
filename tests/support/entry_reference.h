#pragma once

#include <string>
#include <vector>

// The entry that a run with these six arguments (NAME KIND COMMAND SHOWIMG2
// SHOWIMG3 SHOWIMG1) inserts, written out here from the entry's literal
// text so that no test takes its expectation from the code it tests. It
// knows only printable ASCII fields; the cases beyond that state their
// entries literally (text_test.cpp), and any other field fails the test.
std::string entryFor(const std::vector<std::string>& args);
