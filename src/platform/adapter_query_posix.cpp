/*
 * Lists network interfaces by reading each interface's attribute files under /sys/class/net
 * through SystemTree. An interface is dropped as loopback when its name, its type or its flags say
 * so. The rest get their index and hardware address parsed from text and are sorted with known
 * indices first.
 */
#include "platform/adapter_query.h"

#include <algorithm>
#include <climits>

#include "gear/text/ByteText.h"

namespace lf {

namespace {

constexpr long kLoopbackType = 772;  // ARPHRD_LOOPBACK
constexpr long kLoopbackFlag = 0x8;  // IFF_LOOPBACK

// A decimal or 0x-prefixed number of at most 18 digits.
bool ParseNumber(const std::string& text, long& value) {
  if (text.empty() || text.size() > 20) return false;
  size_t i = 0;
  int base = 10;
  // The prefix needs at least one character after it, so "0x" alone is not taken as hexadecimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  long result = 0;
  for (; i < text.size(); ++i) {
    int digit = lf::byte_text::HexValue(text[i]);
    // A digit must be below the base, so "1a" fails as decimal while "0x1a" gives 26.
    if (digit < 0 || digit >= base) return false;
    if (result > (LONG_MAX - digit) / base) return false;
    result = result * base + digit;
  }
  value = result;
  return true;
}

}  // namespace

bool ParseHardwareAddress(const std::string& text, std::vector<unsigned char>& address) {
  address.clear();
  if (text.empty()) return false;
  size_t i = 0;
  while (true) {
    // A trailing colon or a single-digit group leaves fewer than two characters and fails. The
    // size check refuses a 33rd group.
    if (i + 2 > text.size() || address.size() == 32) return false;
    int high = lf::byte_text::HexValue(text[i]);
    int low = lf::byte_text::HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    address.push_back(static_cast<unsigned char>(high * 16 + low));
    i += 2;
    if (i == text.size()) return true;
    if (text[i] != ':') return false;
    ++i;
  }
}

AdapterQuery::AdapterQuery(std::string root) : tree_(std::move(root)) {}

std::optional<std::vector<NetworkAdapter>> AdapterQuery::Adapters() const {
  auto names = tree_.ListNames("/sys/class/net");
  if (!names) return std::nullopt;
  std::vector<std::pair<bool, NetworkAdapter>> found;  // first: the index is unknown
  for (const std::string& name : *names) {
    const std::string folder = "/sys/class/net/" + name;
    long type = 0, flags = 0;
    bool loopback = name == "lo";
    if (ParseNumber(tree_.ReadAttribute(folder + "/type").value_or(""), type) &&
        type == kLoopbackType)
      loopback = true;
    if (ParseNumber(tree_.ReadAttribute(folder + "/flags").value_or(""), flags) &&
        (flags & kLoopbackFlag))
      loopback = true;
    if (loopback) continue;
    NetworkAdapter adapter;
    adapter.name = name;
    bool known = ParseNumber(tree_.ReadAttribute(folder + "/ifindex").value_or(""), adapter.index);
    if (!ParseHardwareAddress(tree_.ReadAttribute(folder + "/address").value_or(""),
                              adapter.address)) {
      // ParseHardwareAddress may have stored groups before it reached bad text, so a failure
      // clears them here.
      adapter.address.clear();
    }
    found.emplace_back(!known, std::move(adapter));
  }
  // Known indices come first, in ascending order. An unknown index stays 0, so those adapters keep
  // the order ListNames gave, since stable_sort leaves equal elements in place.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return !a.first;
    return a.second.index < b.second.index;
  });
  std::vector<NetworkAdapter> adapters;
  for (auto& entry : found) adapters.push_back(std::move(entry.second));
  return adapters;
}

}  // namespace lf
