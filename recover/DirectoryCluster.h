// Whether a cluster holds a folder's entries. A folder's cluster stays on a
// card after its folder is deleted or the FAT is lost, and its entries are
// no frame's bytes: no film's piece lies there.
#pragma once

#include <cstdint>

namespace VEKRecover {

// True where the bytes (a whole cluster, from its start) open with FAT
// slots (8.3 entries and long-name parts, live or deleted) that film data
// would not spell by chance, or hold an exFAT entry set whose checksum
// holds (its in-use bits put back where it was deleted).
bool ReadsAsDirectory(const unsigned char* cluster, std::int64_t bytes);

}  // namespace VEKRecover
