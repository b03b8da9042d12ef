#pragma once

// One gallery entry: its six fields and the markup they make.

#include <string>

// The six fields of one gallery entry, each taken verbatim from one
// positional argument. The order of the members follows the argument
// positions; note that the first showImg argument comes last on the
// command line.
struct EntryFields {
  std::string entryName;        // argument 1: console echo and link text
  std::string kindFlag;         // argument 2: "1" is a plain entry
  std::string commandArgument;  // argument 3: follows "setcursor.cmd "
  std::string showImgArg2;      // argument 4
  std::string showImgArg3;      // argument 5
  std::string showImgArg1;      // argument 6
};

// The markup that the page rewrite inserts at each marker: a div holding one
// link whose events call the page's showImg, resetImg and launch, ending
// with the marker so the next run inserts after it. Pure: no I/O.
std::string composeEntry(const EntryFields& fields);
