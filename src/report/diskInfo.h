// The machine identifier: a signed 64-bit number that stands for this computer in the
// download reports. It comes from the serial number of the first disk that answers one of
// four kinds of drive query, with the disk's model (or serial) choosing a vendor class that
// sets the leading decimal digits; when no disk answers, from the first volume combined with
// the first network adapter's hardware address.
//
// Texts are byte strings. One object serves one computation on one thread. Nothing here
// throws: a query that fails is traced (when debug output is on) and the next one is tried.
// The readers are each system's own (diskInfo_posix.cpp, diskInfo_win.cpp); the decoding,
// the arithmetic and the trace format are shared (diskInfo.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lf {
class DeviceIo;
}  // namespace lf

class diskInfo {
 public:
  static constexpr int64_t kClassUnit = 1000000000000000LL;  // 10^15
  static constexpr int kTextSize = 1024;
  static constexpr int kDescriptorTextSize = 1000;

  // outputMode: 0 silent, 1 the debugger stream (standard error on Linux), 2 the daily file
  // "PII-yyyy-MM-dd.log" in debugFolder; any other value is silent.
  explicit diskInfo(int outputMode, const char* debugFolder = nullptr);
  virtual ~diskInfo();
  diskInfo(const diskInfo&) = delete;
  diskInfo& operator=(const diskInfo&) = delete;

  // Where the readers ask; each system's readers use their own and ignore the other. Linux:
  // the folder below which /dev, /sys, /run and /proc are read, "/" unless a test points it at
  // a fixture tree. Windows: the device calls, the system's unless a test hands in recorded
  // answers (null: the system's); `io` must outlive the computations.
  void SetSystemRoot(const std::string& root) { systemRoot_ = root; }
  void SetDeviceIo(lf::DeviceIo* io) { deviceIo_ = io; }

  // Runs the readers in order until one stores a serial number and returns the identifier.
  // Afterwards modelNumber() and serialNumber() hold the texts found (empty when none).
  int64_t ComputeMachineId();
  const char* modelNumber() const { return modelNumber_; }
  const char* serialNumber() const { return serialNumber_; }

  // The readers, each true when it stored a serial number. The first four store only while
  // serialNumber() is empty; the last one overwrites both texts.
  bool ReadPhysicalDriveInNTWithAdminRights();  // IDENTIFY through the disk driver
  bool ReadIdeDriveAsScsiDrive();               // IDENTIFY through the SCSI controllers
  bool ReadPhysicalDriveInNTWithZeroRights();   // the disk's descriptive texts
  bool ReadPhysicalDriveUsingSmart();           // IDENTIFY through SMART or ATA pass-through
  bool ReadLogicalVolumeInfo();                 // the first volume that answers

  // Takes serial and model from an IDENTIFY block (256 words, one per entry); true when it
  // stored them.
  bool PrintIdeInfo(int drive, const uint32_t words[256]);
  // Words first..last (ATA numbering), high byte first, trailing white space cut but never the
  // first character. `dest` needs 2 * (last - first + 1) + 1 bytes.
  static char* ExtractIdentifyString(const uint32_t words[256], int first, int last, char* dest);
  // A text at `offset` in a device descriptor of `size` bytes, hex-decoded when it is hex,
  // pair-swapped when asked, trimmed. `dest` needs kDescriptorTextSize bytes.
  static char* DecodeDescriptorString(const unsigned char* descriptor, size_t size, int offset,
                                      bool swap, char* dest);
  // Four bytes of the first network adapter's hardware address; 1 when the adapter list
  // cannot be read.
  uint32_t ReadAdapterValue();
  void WriteDebugLine(const char* label, const char* value);

  // The raw number of a serial text: prefixes skipped, "-" passed over, digits and letters
  // as base-36 values in a decimal positional sum, wrapping in 64 bits.
  static int64_t MakeRawSerialNumber(const char* serial);
  // The identifier of a serial and model text: the raw number modulo 10^17 plus the vendor
  // class base; `adapterValue` counts only for volume serials.
  static int64_t MakeMachineId(const char* serial, const char* model, uint32_t adapterValue);

 private:
  // A drive command's answer: a 16-byte header, then the 512-byte IDENTIFY block.
  static constexpr size_t kIdentifyHeaderSize = 16;
  static constexpr size_t kIdentifyBufferSize = kIdentifyHeaderSize + 512;

  // What the zero-rights reader's trace shows of a storage device descriptor, and its bytes.
  struct DeviceDescriptor {
    const unsigned char* bytes = nullptr;
    size_t size = 0;  // the bytes that were returned
    unsigned long version = 0;
    unsigned long descriptorSize = 0;
    unsigned deviceType = 0;
    unsigned deviceTypeModifier = 0;
    bool removable = false;
    bool commandQueueing = false;
    unsigned long vendorOffset = 0;
    unsigned long productOffset = 0;
    unsigned long revisionOffset = 0;
    unsigned long serialOffset = 0;
    std::string bus;
    unsigned long rawPropertiesLength = 0;
  };

  // Each system's reader steps, beside that system's calls.
  struct Readers;

  void WriteDebugLineF(const char* label, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Hands a formatted trace line to the debugger stream or the daily file.
  void EmitDebugText(const char* text);
  bool StoreIfUsable(const char* serial, const char* model);
  bool PrintIdentifyBlock(int drive, const unsigned char* block);
  // Traces the descriptor, decodes its four texts (the serial pair-swapped when asked), stores
  // serial and product when usable and traces the texts; true when it stored them.
  bool TakeDeviceDescriptor(int drive, const DeviceDescriptor& descriptor, bool swapSerial);

  char debugDirectory_[260] = {};
  char modelNumber_[kTextSize] = {};
  char serialNumber_[kTextSize] = {};
  unsigned char identifyBuffer_[kIdentifyBufferSize] = {};
  int32_t outputMode_ = 0;
  std::string systemRoot_ = "/";
  lf::DeviceIo* deviceIo_ = nullptr;
};
