#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "page/page_replacement.h"

// Copies the page into the scratch file of the replacement with every
// marker replaced by the entry, printing one match report per marker to the
// console. Streams through the two given buffers and allocates nothing.
// Where the file system can share blocks between files, the unchanged part
// before the first marker is shared with the page instead of written.
Status copyWithSubstitution(PageReplacement& replacement, std::string_view marker,
                            std::string_view entry, std::span<char> readBuffer,
                            std::span<char> writeBuffer, std::FILE* console,
                            std::int64_t* markersFound);
