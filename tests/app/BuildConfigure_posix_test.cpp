// The configure step of the real source tree: a build whose documents are not the demo's must
// not carry the published demo keys unless asked to.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

using test_support::SandboxTest;

namespace {

const std::string kCMake = LF_CMAKE_COMMAND;
const std::string kSourceDir = LF_SOURCE_DIR;

struct Configured {
  int status = -1;
  std::string output;
};

class DemoKeyCheckTest : public SandboxTest {
 protected:
  // Runs the configure step in a new build folder; the output of cmake, both streams.
  Configured Configure(const std::vector<std::string>& settings) {
    std::string command = "'" + kCMake + "' -S '" + kSourceDir + "' -B '" +
                          sandbox_.File("build" + std::to_string(++runs_)) +
                          "' -DLANTERNFLY_TESTS=OFF";
    for (const std::string& setting : settings) command += " '-D" + setting + "'";
    command += " 2>&1";
    Configured result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
      result.status = pclose(pipe);
    }
    // cmake wraps its messages; one blank between words makes them searchable.
    std::string flat;
    for (const char c : result.output) {
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      if (!blank) {
        flat += c;
      } else if (!flat.empty() && flat.back() != ' ') {
        flat += ' ';
      }
    }
    result.output = flat;
    return result;
  }

  int runs_ = 0;
};

// The check comes before the other settings' checks: a modulus out of range then shows that a
// run got past it without configuring the whole project.
constexpr char kPastTheCheck[] = "LANTERNFLY_DESCRIPTION_MULTIPLIER/MODULUS out of range";
constexpr char kRefused[] = "still hold the published demo keys";

TEST_F(DemoKeyCheckTest, ForeignLocationsRefuseEveryDemoKey) {
  const std::string foreignConfig = "LANTERNFLY_CONFIG_URL=https://config.example.com/game.xml";
  const std::string foreignLang = "LANTERNFLY_LANG_URL=https://config.example.com/lang.xml";
  const std::string ownKeys[] = {"LANTERNFLY_REPORT_PUBLIC_KEY=QUJD",
                                 "LANTERNFLY_REPORT_KEY_CONSTANT=0123456789abcdef0123456789abcdef",
                                 "LANTERNFLY_REPORT_IV=0123456789abcdef"};
  const std::string ownPublisher =
      "LANTERNFLY_PUBLISHER_KEY_FILE=" + sandbox_.Write("publisher-public.pem",
                                                        "-----BEGIN PUBLIC KEY-----\nMFkw\n"
                                                        "-----END PUBLIC KEY-----\n");
  const std::string badModulus = "LANTERNFLY_DESCRIPTION_MODULUS=0";

  struct Case {
    const char* name;
    std::vector<std::string> settings;
    bool refused;
    std::vector<std::string> named;  // the settings the message names
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"foreign configuration, every key the demo's", {foreignConfig, badModulus}, true, {"LANTERNFLY_REPORT_PUBLIC_KEY", "LANTERNFLY_REPORT_KEY_CONSTANT", "LANTERNFLY_REPORT_IV", "LANTERNFLY_PUBLISHER_KEY_FILE"}},
      {"foreign texts, only the publisher key the demo's", {foreignLang, ownKeys[0], ownKeys[1], ownKeys[2], badModulus}, true, {"LANTERNFLY_PUBLISHER_KEY_FILE"}},
      {"foreign locations, only the IV the demo's", {foreignConfig, foreignLang, ownKeys[0], ownKeys[1], ownPublisher, badModulus}, true, {"LANTERNFLY_REPORT_IV"}},
      {"foreign locations and own keys", {foreignConfig, foreignLang, ownKeys[0], ownKeys[1], ownKeys[2], ownPublisher, badModulus}, false, {}},
      {"foreign locations, demo keys allowed", {foreignConfig, foreignLang, "LANTERNFLY_ALLOW_DEMO_KEYS=ON", badModulus}, false, {}},
      {"the demo server's locations with the demo keys", {"LANTERNFLY_CONFIG_URL=http://127.0.0.1:8741/config/game.xml", "LANTERNFLY_LANG_URL=http://127.0.0.1:8741/config/lang.xml", badModulus}, false, {}},
      {"the default locations with the demo keys", {badModulus}, false, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Configured run = Configure(c.settings);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find(kRefused) != std::string::npos, c.refused) << run.output;
    EXPECT_EQ(run.output.find(kPastTheCheck) != std::string::npos, !c.refused) << run.output;
    for (const std::string& name : c.named)
      EXPECT_NE(run.output.find(name), std::string::npos) << name << "\n" << run.output;
  }
}

}  // namespace
