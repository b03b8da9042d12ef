// Feeds random fields to the entry composition and checks that the entry
// is pure ASCII, that no field adds markup or a marker, and, for fields a
// run accepts as text, that decoding the entry as a browser would gives
// every field back exactly.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "entry/entry.h"
#include "entry/field_text.h"
#include "support/browser_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  EntryFields fields;
  fields.kindFlag = provider.ConsumeBool() ? "1" : provider.ConsumeRandomLengthString(4);
  fields.entryName = provider.ConsumeRandomLengthString(64);
  fields.commandArgument = provider.ConsumeRandomLengthString(64);
  fields.showImgArg2 = provider.ConsumeRandomLengthString(64);
  fields.showImgArg3 = provider.ConsumeRandomLengthString(64);
  fields.showImgArg1 = provider.ConsumeRemainingBytesAsString();

  const std::string entry = composeEntry(fields);
  for (const unsigned char byte : entry) {
    if (byte >= 0x80) std::abort();
  }
  const auto decoded = decodeEntry(entry);
  if (!decoded || decoded->trailer != " </div><!--new-->") std::abort();
  if (!checkFieldText(fields).ok()) return 0;  // refused before composing in a run
  // No command line can hold a NUL, and a browser reads the reference a
  // name gives it as U+FFFD: nothing to give back there.
  if (fields.entryName.find('\0') != std::string::npos) return 0;
  const bool plain = fields.kindFlag == "1";
  const std::vector<std::string> showImg = {fields.showImgArg1, fields.showImgArg2,
                                            fields.showImgArg3};
  const std::vector<std::string> launch = {"setcursor.cmd " + fields.commandArgument +
                                           (plain ? " 1" : " 2")};
  if (decoded->showImgArguments != showImg || decoded->launchArguments != launch ||
      decoded->linkText != fields.entryName || decoded->trailer != " </div><!--new-->" ||
      decoded->linkAttributes.size() != 4 || decoded->divAttributes.count("class") == plain) {
    std::abort();
  }
  return 0;
}
