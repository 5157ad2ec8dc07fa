#include "recover/DirectoryCluster.h"

#include <algorithm>

#include "recover/ExFatDirectory.h"
#include "util/Endian.h"

namespace VEKRecover {

namespace {

constexpr int SlotBytes = 32;
constexpr std::uint8_t Erased = 0xE5, ErasedKanji = 0x05, AttrLongName = 0x0F;
// A run of slots this long from the cluster's start is a folder's: each
// 8.3 slot of film data passes the test below about once in 10^5.
constexpr int FolderSlots = 4;
// Or fewer, where the folder's last slot follows them.
constexpr int ShortFolderSlots = 2;

// A byte an 8.3 name may hold on disk: upper-case letters, digits, a
// space's padding, the punctuation DOS allowed, and the OEM code page's.
bool NameByte(std::uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c >= 0x80) return true;
  for (const char allowed : {'!', '#', '$', '%', '&', '\'', '(', ')', '-', '@', '^', '_', '`', '{', '}', '~'})
    if (c == static_cast<std::uint8_t>(allowed)) return true;
  return false;
}

bool ShortSlot(const unsigned char* p) {
  const std::uint8_t attr = p[11];
  if ((attr & 0xC0) != 0 || attr == AttrLongName) return false;
  // Windows NT's lower-case flags are all byte 12 holds.
  if ((p[12] & ~0x18) != 0) return false;
  const bool dots = p[0] == '.' && (p[1] == ' ' || (p[1] == '.' && p[2] == ' '));
  for (int i = dots ? 2 : 1; i < 11; ++i)
    if (!NameByte(p[i])) return false;
  return dots || p[0] == Erased || p[0] == ErasedKanji || NameByte(p[0]);
}

bool LongNameSlot(const unsigned char* p) {
  if (p[11] != AttrLongName || p[12] != 0 || VEK::LoadLe16(p + 26) != 0) return false;
  const std::uint8_t order = p[0] & 0x3F;
  return p[0] == Erased || ((p[0] & 0x80) == 0 && order >= 1 && order <= 20);
}

bool FatSlots(const unsigned char* p, std::int64_t bytes) {
  int run = 0;
  for (std::int64_t at = 0; bytes - at >= SlotBytes; at += SlotBytes, ++run) {
    const unsigned char* slot = p + at;
    if (slot[0] == 0) return run >= ShortFolderSlots;
    if (!ShortSlot(slot) && !LongNameSlot(slot)) break;
    if (run + 1 >= FolderSlots) return true;
  }
  return false;
}

// exFAT's File entry (type 0x85; 0x05 once deleted) opens a set of 2 to 18
// more entries, the first of them its Stream Extension (0xC0 or 0x40).
bool ExFatSet(const unsigned char* p, std::int64_t bytes) {
  constexpr int MaxSet = 19;
  unsigned char set[MaxSet * SlotBytes];
  for (std::int64_t at = 0; bytes - at >= 3 * SlotBytes; at += SlotBytes) {
    const unsigned char* file = p + at;
    if ((file[0] & 0x7F) != 0x05) continue;
    const int count = 1 + file[1];
    if (count < 3 || count > MaxSet || bytes - at < count * SlotBytes) continue;
    const std::uint8_t inUse = file[0] & 0x80;
    if (file[SlotBytes] != (0x40 | inUse)) continue;
    std::copy_n(file, count * SlotBytes, set);
    for (int i = 0; i < count; ++i) set[i * SlotBytes] |= 0x80;
    if (ExFatSetChecksum(set, count) == VEK::LoadLe16(file + 2)) return true;
  }
  return false;
}

}  // namespace

bool ReadsAsDirectory(const unsigned char* cluster, std::int64_t bytes) {
  return FatSlots(cluster, bytes) || ExFatSet(cluster, bytes);
}

}  // namespace VEKRecover
