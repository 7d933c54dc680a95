/*
 * Turns a disk's serial and model texts into the machine identifier and writes the trace lines
 * that every reader shares. ComputeMachineId clears both texts, runs the five readers in order
 * until one reports a stored serial, then derives the identifier from serialNumber_, modelNumber_
 * and, for volume serials only, the adapter value. Disk readers hand IDENTIFY blocks to
 * PrintIdentifyBlock and PrintIdeInfo, or descriptors to TakeDeviceDescriptor, and both paths end
 * in StoreIfUsable, where the first usable serial wins. Every trace goes through WriteDebugLineF
 * or WriteDebugLine, which do nothing unless the output mode is 1 or 2, and ends in the system's
 * EmitDebugText.
 */
#include "report/diskInfo.h"

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The raw number is reduced below 10^17, which is 100 class units, before MakeMachineId adds the
// class base.
constexpr int64_t kRawModulus = 100000000000000000LL;  // 10^17

// Character classes of the C locale, whatever locale the program runs in.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsPrint(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Only ASCII capitals are folded; bytes 0x80 and above pass unchanged.
unsigned char ToLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Compares over the prefix's length only, case-insensitively. A text shorter than the prefix fails
// at its terminator. StartsWithNoCase("wd-wx1", "WD-W") is true.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text == 0 || ToLower(static_cast<unsigned char>(*text)) !=
                          ToLower(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

// Case-sensitive, unlike StartsWithNoCase, which is why MakeMachineId tests "MAXTOR" and "Maxtor"
// separately.
bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// snprintf cuts a longer source and always terminates dest when size is above zero.
void CopyText(char* dest, size_t size, const char* source) {
  std::snprintf(dest, size, "%s", source);
}

// Each word is built from a little-endian byte pair: bytes 0x41, 0x42 give word 0x4241, which
// ExtractIdentifyString writes back high byte first as "BA".
void ToWords(const unsigned char* block, uint32_t words[256]) {
  for (int i = 0; i < 256; ++i)
    words[i] = block[2 * i] | (static_cast<uint32_t>(block[2 * i + 1]) << 8);
}

// A descriptor offset as DecodeDescriptorString takes it; one beyond int is outside any
// descriptor.
int OffsetOf(unsigned long offset) {
  // A value above INT_MAX becomes -1, which DecodeDescriptorString treats like an absent text
  // (offset <= 0).
  return offset > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<int>(offset);
}

}  // namespace

diskInfo::diskInfo(int outputMode, const char* debugFolder) : outputMode_(outputMode) {
  // An absent or empty folder leaves debugDirectory_ empty; a folder longer than 259 bytes is cut.
  if (debugFolder && *debugFolder) CopyText(debugDirectory_, sizeof debugDirectory_, debugFolder);
}

diskInfo::~diskInfo() = default;

int64_t diskInfo::ComputeMachineId() {
  // Cleared first so that a second call does not keep the texts of an earlier one; StoreIfUsable
  // stores only while serialNumber_ is empty.
  modelNumber_[0] = 0;
  serialNumber_[0] = 0;
  static const struct {
    bool (diskInfo::*read)();
    const char* label;
  } readers[] = {
      {&diskInfo::ReadPhysicalDriveInNTWithAdminRights,
       "Trying to read the drive IDs using physical access with admin rights"},
      {&diskInfo::ReadIdeDriveAsScsiDrive, "Trying to read the drive IDs using the SCSI back door"},
      {&diskInfo::ReadPhysicalDriveInNTWithZeroRights,
       "Trying to read the drive IDs using physical access with zero rights"},
      {&diskInfo::ReadPhysicalDriveUsingSmart, "Trying to read the drive IDs using Smart"},
      {&diskInfo::ReadLogicalVolumeInfo, "Trying to read the logical volume information"},
  };
  bool found = false;
  // Each reader that runs is traced with its result. The loop stops after the first one that
  // returns true, so the later readers never run.
  for (const auto& reader : readers) {
    if (found) break;
    found = (this->*reader.read)();
    WriteDebugLineF(reader.label, "Result (%d)", found ? 1 : 0);
  }

  WriteDebugLineF("Make Raw Serial Number__________", "%" PRId64,
                  MakeRawSerialNumber(serialNumber_));
  // The adapter is only queried for a volume serial, the one case in which MakeMachineId adds it.
  const uint32_t adapterValue = Contains(serialNumber_, "VolNo") ? ReadAdapterValue() : 0;
  const int64_t id = MakeMachineId(serialNumber_, modelNumber_, adapterValue);
  WriteDebugLine("Hard Drive Serial Number___________", serialNumber_);
  WriteDebugLine("Hard Drive Model Number___________", modelNumber_);
  WriteDebugLineF("Computer ID_______________________", "%" PRId64, id);
  return id;
}

int64_t diskInfo::MakeRawSerialNumber(const char* serial) {
  if (!serial) return 0;
  const auto first = static_cast<unsigned char>(serial[0]);
  // An empty text, or one whose first byte is 0x80 or above, gives 0.
  if (first == 0 || first >= 0x80) return 0;
  const size_t length = std::strlen(serial);
  size_t skip = 0;
  // Five bytes are skipped although these prefixes have four, so "WD-WX12" keeps only "12"; "VBD"
  // skips exactly its three.
  if (StartsWithNoCase(serial, "WD-W") || StartsWithNoCase(serial, "VolN")) {
    skip = 5;
  } else if (StartsWithNoCase(serial, "VBD")) {
    skip = 3;
  }
  // Keeps the start inside the text when it is shorter than the skip; "VolN" alone gives 0.
  if (skip > length) skip = length;
  uint64_t raw = 0;  // unsigned, so that overflow wraps as two's complement does
  for (const char* p = serial + skip; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '-') continue;
    // Any other byte counts as 0 but still shifts the sum. "A1" gives 10*10+1 = 101 and "1 2"
    // gives 102. "1A" gives 1*10+10 = 20, the same as "20".
    unsigned value = 0;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'A' && c <= 'Z')
      value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 10;
    raw = raw * 10 + value;
  }
  // A wrapped sum above INT64_MAX comes back negative.
  return static_cast<int64_t>(raw);
}

int64_t diskInfo::MakeMachineId(const char* serial, const char* model, uint32_t adapterValue) {
  if (!serial) serial = "";
  if (!model) model = "";
  // C++ division truncates toward zero, so the remainder keeps the raw number's sign.
  const int64_t reduced = MakeRawSerialNumber(serial) % kRawModulus;
  const auto modelFirst = static_cast<unsigned char>(model[0]);
  uint64_t base;
  // The serial's text picks the class first. Only when none of its four markers appears does the
  // model decide, and an empty or non-ASCII model goes to 180 before any model marker is tested.
  // Serial "VBD123" with model "HITACHI X" gives 123 + 125*10^15 = 125000000000000123.
  if (Contains(serial, "VolNo")) {
    // Only this class adds adapterValue, at most 2^32-1, to the base.
    base = 111 * kClassUnit + static_cast<uint64_t>(adapterValue);
  } else if (Contains(serial, "IBM-")) {
    base = 112 * kClassUnit;
  } else if (Contains(serial, "MAXTOR") || Contains(serial, "Maxtor")) {
    base = 113 * kClassUnit;
  } else if (Contains(serial, "WDC ")) {
    base = 114 * kClassUnit;
  } else if (modelFirst == 0 || modelFirst >= 0x80) {
    base = 180 * kClassUnit;
  } else if (Contains(model, "ST325") || Contains(model, "ST332")) {
    base = 121 * kClassUnit;
  } else if (Contains(model, "MCG8GC")) {
    base = 122 * kClassUnit;
  } else if (Contains(model, "LITEONIT")) {
    base = 123 * kClassUnit;
  } else if (Contains(model, "ADATA")) {
    base = 124 * kClassUnit;
  } else if (Contains(model, "HITACHI")) {
    base = 125 * kClassUnit;
  } else if (Contains(model, "Samsung SSD")) {
    base = 130 * kClassUnit;
  } else if (Contains(model, "SanDisk")) {
    base = 140 * kClassUnit;
  } else if (Contains(model, "VFRT")) {
    base = 151 * kClassUnit;
  } else {
    base = 160 * kClassUnit;
  }
  // The sum is taken unsigned, so a negative reduced value subtracts from the base: reduced -5
  // with class 160 gives 159999999999999995.
  return static_cast<int64_t>(static_cast<uint64_t>(reduced) + base);
}

bool diskInfo::StoreIfUsable(const char* serial, const char* model) {
  // The first stored serial wins; a later call leaves both texts and returns false.
  if (serialNumber_[0] != 0) return false;
  // A serial counts when its first byte is a letter or digit, or, for a text of 20 bytes or more,
  // when its twentieth byte is. Eight blanks followed by "ABC" is rejected.
  const bool usable =
      IsAlnum(static_cast<unsigned char>(serial[0])) ||
      (std::strlen(serial) >= 20 && IsAlnum(static_cast<unsigned char>(serial[19])));
  if (!usable) return false;
  CopyText(serialNumber_, sizeof serialNumber_, serial);
  CopyText(modelNumber_, sizeof modelNumber_, model);
  return true;
}

bool diskInfo::PrintIdentifyBlock(int drive, const unsigned char* block) {
  uint32_t words[256];
  ToWords(block, words);
  return PrintIdeInfo(drive, words);
}

bool diskInfo::TakeDeviceDescriptor(int drive, const DeviceDescriptor& d, bool swapSerial) {
  WriteDebugLineF("ReadPhysicalDriveInNTWithZeroRights",
                  "STORAGE_DEVICE_DESCRIPTOR contents for drive %d\n"
                  "                Version: %lu\n"
                  "                   Size: %lu\n"
                  "             DeviceType: %02x\n"
                  "     DeviceTypeModifier: %02x\n"
                  "         RemovableMedia: %s\n"
                  "        CommandQueueing: %s\n"
                  "         VendorIdOffset: %4lu (0x%02lx)\n"
                  "        ProductIdOffset: %4lu (0x%02lx)\n"
                  "  ProductRevisionOffset: %4lu (0x%02lx)\n"
                  "     SerialNumberOffset: %4lu (0x%02lx)\n"
                  "                BusType: %s\n"
                  "    RawPropertiesLength: %lu\n",
                  drive, d.version, d.descriptorSize, d.deviceType, d.deviceTypeModifier,
                  d.removable ? "Yes" : "No", d.commandQueueing ? "Yes" : "No", d.vendorOffset,
                  d.vendorOffset, d.productOffset, d.productOffset, d.revisionOffset,
                  d.revisionOffset, d.serialOffset, d.serialOffset, d.bus.c_str(),
                  d.rawPropertiesLength);

  char vendor[kDescriptorTextSize], product[kDescriptorTextSize], revision[kDescriptorTextSize],
      serial[kDescriptorTextSize];
  // Offsets that do not fit an int become -1 and yield an empty text.
  DecodeDescriptorString(d.bytes, d.size, OffsetOf(d.vendorOffset), false, vendor);
  DecodeDescriptorString(d.bytes, d.size, OffsetOf(d.productOffset), false, product);
  DecodeDescriptorString(d.bytes, d.size, OffsetOf(d.revisionOffset), false, revision);
  DecodeDescriptorString(d.bytes, d.size, OffsetOf(d.serialOffset), swapSerial, serial);

  // The product text becomes the model number.
  const bool stored = StoreIfUsable(serial, product);
  WriteDebugLineF(
      "ReadPhysicalDriveInNTWithZeroRights",
      "**** STORAGE_DEVICE_DESCRIPTOR for drive %d ****\nVendor Id = [%s]\nProduct Id = [%s]\n"
      "Product Revision = [%s]\nSerial Number = [%s]\n",
      drive, vendor, product, revision, serial);
  return stored;
}

bool diskInfo::PrintIdeInfo(int drive, const uint32_t words[256]) {
  try {
    char serial[kTextSize], model[kTextSize], revision[kTextSize], bufferSize[32];
    ExtractIdentifyString(words, 10, 19, serial);
    // An empty serial, meaning a zero high byte in word 10, ends here without storing or tracing.
    if (serial[0] == 0) return false;
    ExtractIdentifyString(words, 27, 46, model);
    ExtractIdentifyString(words, 23, 26, revision);
    // Word 21 times 512, written as an unsigned decimal.
    std::snprintf(bufferSize, sizeof bufferSize, "%u", (words[21] & 0xFFFF) * 512u);

    const bool stored = StoreIfUsable(serial, model);

    // The drive facts are only worked out when they will be traced.
    if (outputMode_ == 1 || outputMode_ == 2) {
      static const char* const controllers[] = {"Primary Controller - ", "Secondary Controller - ",
                                                "Tertiary Controller - ",
                                                "Quaternary Controller - "};
      auto word = [words](int i) { return static_cast<uint64_t>(words[i] & 0xFFFF); };
      // When word 83 has bit 0x400 set, the 64-bit sector count of words 100-103 is used;
      // otherwise the 32-bit count of words 60-61. Each word contributes its low 16 bits.
      const uint64_t sectors = (word(83) & 0x400)
                                   ? word(100) | word(101) << 16 | word(102) << 32 | word(103) << 48
                                   : word(60) | word(61) << 16;
      char info[512];
      // Drives 0-7 get a controller name from drive / 2, two drives per controller; other numbers
      // get none. Even numbers are labelled master.
      std::snprintf(info, sizeof info, "Drive %d - %s%sDrive Size : %" PRId64 " bytes", drive,
                    drive >= 0 && drive / 2 < 4 ? controllers[drive / 2] : "",
                    drive % 2 == 0 ? "Master drive - " : "Slave drive - ",
                    static_cast<int64_t>(sectors * 512));
      WriteDebugLine("IDE Basic Info", info);
      char label[64];
      std::snprintf(label, sizeof label, "Drive%d ModelNumber", drive);
      WriteDebugLine(label, model);
      std::snprintf(label, sizeof label, "Drive%d SerialNumber", drive);
      WriteDebugLine(label, serial);
      std::snprintf(label, sizeof label, "Drive%d ControllerRevisionNumber", drive);
      WriteDebugLine(label, revision);
      std::snprintf(label, sizeof label, "Drive%d ControllerBufferSize", drive);
      WriteDebugLine(label, bufferSize);
      std::snprintf(label, sizeof label, "Drive%d Type", drive);
      // Bit 0x80 is tested before 0x40, so a word with both set reads "Removable".
      WriteDebugLine(label, (words[0] & 0x80)   ? "Removable"
                            : (words[0] & 0x40) ? "Fixed"
                                                : "Unknown");
    }
    return stored;
  } catch (...) {
    WriteDebugLine("PrintIdeInfo EXCEPTION", "");
    return false;
  }
}

char* diskInfo::ExtractIdentifyString(const uint32_t words[256], int first, int last, char* dest) {
  if (!dest) return dest;
  dest[0] = 0;
  if (!words) return dest;
  // first is clamped at 0 and last at 255 so the loop stays inside the 256 words. A last below
  // first leaves dest empty.
  if (first < 0) first = 0;
  if (last > 255) last = 255;
  int position = 0;
  for (int i = first; i <= last; ++i) {
    // Word 0x4142 writes "AB".
    dest[position++] = static_cast<char>((words[i] >> 8) & 0xFF);
    dest[position++] = static_cast<char>(words[i] & 0xFF);
  }
  dest[position] = 0;
  // Stops at index 1, so a text that is all blanks keeps its first byte.
  for (int i = position - 1; i > 0 && IsSpace(static_cast<unsigned char>(dest[i])); --i)
    dest[i] = 0;
  return dest;
}

char* diskInfo::DecodeDescriptorString(const unsigned char* descriptor, size_t size, int offset,
                                       bool swap, char* dest) {
  if (!dest) return dest;
  dest[0] = 0;
  // Offset 0 means absent, as in the descriptors the Linux reader builds, and an offset at or past
  // size points outside the bytes; both give an empty text.
  if (!descriptor || offset <= 0 || static_cast<size_t>(offset) >= size) return dest;
  const size_t limit = kDescriptorTextSize - 1;

  size_t length = 0;
  // First pass: read the text as pairs of hex digits, blanks counting as '0'. "4142" gives "AB",
  // and an odd final digit is dropped. The pass is abandoned at any other character, or at a
  // decoded byte that is neither 0 nor printable, as with "1234" (0x12).
  bool hex = true;
  int digits = 0;
  unsigned byte = 0;
  for (size_t i = static_cast<size_t>(offset); i < size && descriptor[i] != 0 && length < limit;
       ++i) {
    unsigned char c = ToLower(descriptor[i]);
    if (IsSpace(c)) c = '0';
    unsigned value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      hex = false;
      break;
    }
    if (digits == 0) {
      byte = value << 4;
      digits = 1;
      continue;
    }
    byte |= value;
    digits = 0;
    // A decoded 0 is written and ends the text at that point.
    if (byte != 0 && !IsPrint(static_cast<unsigned char>(byte))) {
      hex = false;
      break;
    }
    dest[length++] = static_cast<char>(byte);
  }
  dest[length] = 0;

  // Second pass: the bytes as they stand, up to the terminator, size or 999 bytes. One
  // non-printable byte makes the whole text empty. "ST1000" fails the hex pass at 'S' and is
  // copied this way.
  if (!hex) {
    length = 0;
    for (size_t i = static_cast<size_t>(offset); i < size && descriptor[i] != 0 && length < limit;
         ++i) {
      if (!IsPrint(descriptor[i])) {
        dest[0] = 0;
        return dest;
      }
      dest[length++] = static_cast<char>(descriptor[i]);
    }
    dest[length] = 0;
  }

  if (swap) {
    // With an odd length the last exchange moves the terminator forward: the text loses its
    // last character. dest has room for it (length < kDescriptorTextSize).
    const size_t textLength = std::strlen(dest);
    for (size_t i = 0; i < textLength; i += 2) {
      const char kept = dest[i];
      dest[i] = dest[i + 1];
      dest[i + 1] = kept;
    }
  }

  // Trims blanks at both ends; a text of blanks only is left as it is.
  const size_t textLength = std::strlen(dest);
  size_t first = 0;
  while (first < textLength && IsSpace(static_cast<unsigned char>(dest[first]))) ++first;
  if (first < textLength) {
    size_t last = textLength - 1;
    while (IsSpace(static_cast<unsigned char>(dest[last]))) --last;
    std::memmove(dest, dest + first, last - first + 1);
    dest[last - first + 1] = 0;
  }
  return dest;
}

void diskInfo::WriteDebugLineF(const char* label, const char* format, ...) {
  // Returns before formatting when no output is on, so silent mode costs no formatting.
  if (outputMode_ != 1 && outputMode_ != 2) return;
  char value[kTextSize];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the value to 1023 bytes.
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  WriteDebugLine(label, value);
}

void diskInfo::WriteDebugLine(const char* label, const char* value) {
  if (outputMode_ != 1 && outputMode_ != 2) return;
  char text[kTextSize];  // a longer line is cut
  // Traced as "label : value", with a null label or value counting as empty; a formatting error
  // drops the line.
  if (std::snprintf(text, sizeof text, "%s : %s", label ? label : "", value ? value : "") < 0)
    return;
  EmitDebugText(text);
}
