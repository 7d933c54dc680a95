// The drive texts: a device descriptor decoded at an offset, and an IDENTIFY block (256 words)
// taken apart into serial and model, then made into the machine identifier; then the whole
// computation over a system tree whose disk answers with the same bytes, both as its IDENTIFY
// block and as its udev database record.
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "report/diskInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the offset and the pair swap; the rest is the descriptor.
  const int offset = data[0] | (data[1] & 0x7f) << 8;
  const bool swap = data[1] & 0x80;
  const std::vector<unsigned char> descriptor(data + 2, data + size);
  char text[diskInfo::kDescriptorTextSize];
  diskInfo::DecodeDescriptorString(descriptor.data(), descriptor.size(), offset, swap, text);
  if (std::strlen(text) >= sizeof text) std::abort();
  diskInfo::MakeRawSerialNumber(text);

  // The same bytes as an IDENTIFY block, zero-filled past the input as a short read leaves it.
  uint32_t words[256] = {};
  for (size_t i = 0; i < 256 && 2 * i + 1 < descriptor.size(); ++i)
    words[i] = descriptor[2 * i] | static_cast<uint32_t>(descriptor[2 * i + 1]) << 8;
  diskInfo disk(0);
  if (disk.PrintIdeInfo(0, words)) {
    diskInfo::MakeMachineId(disk.serialNumber(), disk.modelNumber(), 0);
    diskInfo::MakeMachineId(disk.serialNumber(), disk.modelNumber(), 0x12345678);
  }

  namespace fs = std::filesystem;
  static const fs::path root = [] {
    const fs::path tree = fuzz::ScratchFolder() / "system";
    fs::create_directories(tree / "dev");
    fs::create_directories(tree / "sys/block/sda");
    fs::create_directories(tree / "run/udev/data");
    const char number[] = "8:0\n";
    fuzz::WriteFile(tree / "sys/block/sda/dev", reinterpret_cast<const uint8_t*>(number), 4);
    return tree;
  }();
  std::vector<unsigned char> identify = descriptor;
  if (identify.size() < 512) identify.resize(512);
  fuzz::WriteFile(root / "dev/sda", identify.data(), identify.size());
  fuzz::WriteFile(root / "run/udev/data/b8:0", descriptor.data(), descriptor.size());
  diskInfo machine(0);
  machine.SetSystemRoot(root.string());
  machine.ComputeMachineId();
  return 0;
}
