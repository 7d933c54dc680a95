// The machine identifier: a signed 64-bit number that stands for this computer in the
// download reports. It comes from the serial number of the first disk that answers one of
// four kinds of drive query, with the disk's model (or serial) choosing a vendor class that
// sets the leading decimal digits; when no disk answers, from the first mounted volume
// combined with the first network adapter's hardware address.
//
// Texts are byte strings. One object serves one computation on one thread. Nothing here
// throws: a query that fails is traced (when debug output is on) and the next one is tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lf {
class DriveQuery;
}  // namespace lf

class diskInfo {
 public:
  static constexpr int64_t kClassUnit = 1000000000000000LL;  // 10^15
  static constexpr int kTextSize = 1024;
  static constexpr int kDescriptorTextSize = 1000;

  // outputMode: 0 silent, 1 standard error, 2 the daily file "PII-yyyy-MM-dd.log" in
  // debugFolder; any other value is silent.
  explicit diskInfo(int outputMode, const char* debugFolder = nullptr);
  virtual ~diskInfo();
  diskInfo(const diskInfo&) = delete;
  diskInfo& operator=(const diskInfo&) = delete;

  // The folder below which /dev, /sys, /run and /proc are read; "/" unless a test points it
  // at a fixture tree.
  void SetSystemRoot(const std::string& root) { systemRoot_ = root; }

  // Runs the readers in order until one stores a serial number and returns the identifier.
  // Afterwards modelNumber() and serialNumber() hold the texts found (empty when none).
  int64_t ComputeMachineId();
  const char* modelNumber() const { return modelNumber_; }
  const char* serialNumber() const { return serialNumber_; }

  // The readers, each true when it stored a serial number. The first four store only while
  // serialNumber() is empty; the last one overwrites both texts.
  bool ReadPhysicalDriveInNTWithAdminRights();  // IDENTIFY through the disk driver
  bool ReadIdeDriveAsScsiDrive();               // IDENTIFY through SCSI generic devices
  bool ReadPhysicalDriveInNTWithZeroRights();   // udev database and sysfs
  bool ReadPhysicalDriveUsingSmart();           // IDENTIFY through ATA pass-through on the disk
  bool ReadLogicalVolumeInfo();                 // the first mounted volume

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
  void WriteDebugLineF(const char* label, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  bool StoreIfUsable(const char* serial, const char* model);

  struct DiskWalk;
  static const DiskWalk kAdminRightsWalk, kScsiWalk, kZeroRightsWalk, kSmartWalk;
  bool WalkDisks(const DiskWalk& walk);
  // One unit of each disk reader: a drive, or a controller with its drives.
  bool ReadDriveIdentity(const lf::DriveQuery& query, int drive, const std::string& device);
  bool ReadScsiController(const lf::DriveQuery& query, int controller, const std::string& unused);
  bool ReadDiskDescription(const lf::DriveQuery& query, int drive, const std::string& disk);
  bool ReadDrivePassThrough(const lf::DriveQuery& query, int drive, const std::string& device);
  bool PrintIdentifyBlock(int drive, const unsigned char* block);

  char debugDirectory_[260] = {};
  char modelNumber_[kTextSize] = {};
  char serialNumber_[kTextSize] = {};
  unsigned char identifyBuffer_[512] = {};
  int32_t outputMode_ = 0;
  std::string systemRoot_ = "/";
};
