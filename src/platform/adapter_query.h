// The machine's network adapters with their hardware addresses, read without privileges from
// /sys/class/net below a SystemTree root.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system_tree.h"

namespace lf {

struct NetworkAdapter {
  std::string name;
  long index = 0;
  std::vector<unsigned char> address;  // empty when the interface has none or it is unreadable
};

class AdapterQuery {
 public:
  explicit AdapterQuery(std::string root = "/");

  // Every interface but loopback, in interface index order (those without a readable index
  // last, by name); nullopt when the interface list cannot be read.
  std::optional<std::vector<NetworkAdapter>> Adapters() const;

 private:
  SystemTree tree_;
};

// "aa:bb:cc:dd:ee:ff" (any number of two-digit groups, at most 32) into bytes; false for
// anything else.
bool ParseHardwareAddress(const std::string& text, std::vector<unsigned char>& address);

}  // namespace lf
