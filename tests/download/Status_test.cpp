// The two values the window derives from a Status.
#include "download/Status.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(StatusTest, NewStatusIsEmpty) {
  const Status status;
  EXPECT_EQ(STATUS_NONE, status.code);
  EXPECT_EQ(0u, status.totalSize + status.totalDownloaded + status.speed + status.fileSize +
                    status.fileDownloaded);
  EXPECT_TRUE(status.url.empty() && status.group.empty() && status.message.empty());
  EXPECT_EQ(0, status.Percent());
  EXPECT_EQ(0u, status.RemainingMs());
}

TEST(StatusTest, Percent) {
  struct Row {
    uint64_t total, downloaded;
    int percent;
  };
  const Row rows[] = {
      {0, 0, 0},
      {0, 12345, 0},  // unknown total
      {1000, 0, 0},
      {1000, 9, 0},     // 0.9 truncated
      {1000, 999, 99},  // 99.9 truncated, never rounded up
      {1000, 1000, 100},
      {3, 1, 33},
      {3, 2, 66},
      {kMax, kMax / 2, 50},  // exact values through double
      {kMax, kMax, 100},
      {kMax, 1, 0},
      {200, 199, 99},  // 99.5 truncated
      {7, 1, 14},
      {1000, 1500, 150},                           // more arrived than announced
      {1, kMax, std::numeric_limits<int>::max()},  // no overflowing conversion
  };
  for (const Row& row : rows) {
    Status status;
    status.totalSize = row.total;
    status.totalDownloaded = row.downloaded;
    EXPECT_EQ(row.percent, status.Percent()) << row.total << " / " << row.downloaded;
  }
}

TEST(StatusTest, RemainingMs) {
  struct Row {
    uint64_t total, downloaded, speed, ms;
  };
  const Row rows[] = {
      {0, 0, 100, 0},   // unknown total
      {1000, 0, 0, 0},  // no speed yet
      {1000, 0, 1000, 1000},
      {5000, 1000, 1000, 4000},
      {1000, 0, 3, 333333},  // 333333.33 truncated
      {1000, 999, 3, 333},
      {1000, 1000, 100, 0},   // done
      {1000, 1500, 100, 0},   // more arrived than announced: nothing left, not a wrap
      {kMax, 0, 1000, kMax},  // exact: the multiplication would wrap
      {kMax, 0, 1, kMax},     // does not fit: saturates
      {kMax / 1000 + 1, 0, 1, kMax},
      {kMax / 1000, 0, 1, kMax / 1000 * 1000},
      {kMax, 0, kMax, 1000},
      {kMax, 1, kMax, 999},  // (kMax - 1) * 1000 / kMax
      {kMax - 1, 0, 1ull << 62, 3999},
  };
  for (const Row& row : rows) {
    Status status;
    status.totalSize = row.total;
    status.totalDownloaded = row.downloaded;
    status.speed = row.speed;
    EXPECT_EQ(row.ms, status.RemainingMs())
        << row.total << " - " << row.downloaded << " at " << row.speed;
  }
}

}  // namespace
