#include "servicecommand.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vlt::platform {
namespace {

using Mode = ServiceCommand::Mode;

TEST(ServiceCommand, EverySpellingOfTheSwitches) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    bool silent;
    std::string profile;
  } cases[] = {
      {{"PROD"}, Mode::Run, false, "PROD"},
      {{}, Mode::Run, false, ""},  // refused later with the start-parameter message
      {{"--install", "PROD"}, Mode::Install, false, "PROD"},
      {{"/install", "PROD"}, Mode::Install, false, "PROD"},
      {{"-INSTALL", "PROD"}, Mode::Install, false, "PROD"},
      {{"/InStAlL", "/SILENT", "PROD"}, Mode::Install, true, "PROD"},
      {{"PROD", "--install", "--silent"}, Mode::Install, true, "PROD"},
      {{"-silent", "-install", "PROD"}, Mode::Install, true, "PROD"},
      {{"--uninstall"}, Mode::Uninstall, false, ""},
      {{"/UNINSTALL", "/silent"}, Mode::Uninstall, true, ""},
      {{"-Uninstall", "PROD"}, Mode::Uninstall, false, "PROD"},
      {{"--help"}, Mode::Help, false, ""},
      {{"/?"}, Mode::Help, false, ""},
      {{"-h", "--install", "P"}, Mode::Help, false, "P"},
      {{"--install", "--uninstall", "P"}, Mode::Invalid, false, "P"},
      {{"--frobnicate"}, Mode::Invalid, false, ""},
      {{"A", "B"}, Mode::Invalid, false, "A"},
      {{"--silent", "P"}, Mode::Invalid, true, "P"},
      {{"--version"}, Mode::Version, false, ""},
      {{"-VERSION", "P"}, Mode::Version, false, "P"},
      {{"--start", "P"}, Mode::Start, false, "P"},
      {{"/stop", "P"}, Mode::Stop, false, "P"},
      {{"--Status", "P"}, Mode::Status, false, "P"},
      {{"--start"}, Mode::Invalid, false, ""},  // which service?
      {{"--start", "--stop", "P"}, Mode::Invalid, false, "P"},
      {{"--install", "--start", "P"}, Mode::Invalid, false, "P"},
      {{"--status", "--silent", "P"}, Mode::Invalid, true, "P"},
  };
  for (const auto& c : cases) {
    const ServiceCommand got = parseServiceCommand(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(got.mode, c.mode) << line;
    if (c.mode == Mode::Invalid) {
      EXPECT_FALSE(got.error.empty()) << line;
      continue;
    }
    EXPECT_EQ(got.silent, c.silent) << line;
    EXPECT_EQ(got.profile, c.profile) << line;
  }
}

TEST(ServiceCommand, HelpNamesEverySwitch) {
  const std::string text = serviceUsage("vltagent");
  for (const char* s : {"--install", "--uninstall", "--silent", "--help", "/install", "-INSTALL",
                        "--start", "--stop", "--status", "--version", "VLT_CONFIG_DIR",
                        "VeltaraAgent@PROFILE.service", "SIGTERM", "syslog"}) {
    EXPECT_NE(text.find(s), std::string::npos) << s;
  }
}

// A ServiceControl that answers as told: the outcome texts are the program's own.
class Answering : public ServiceControl {
 public:
  explicit Answering(Status answer) : answer_(std::move(answer)) {}
  Status install(const std::string&, const std::string&) override { return answer_; }
  Status uninstall(const std::string&) override { return answer_; }
  Status start(const std::string&) override { return answer_; }
  Status stop(const std::string&) override { return answer_; }
  Status pause(const std::string&) override { return answer_; }
  Status resume(const std::string&) override { return answer_; }
  Status query(const std::string&, ServiceState*) override { return answer_; }

 private:
  Status answer_;
};

TEST(ServiceCommand, OutcomeTextsAndSilence) {
  struct Case {
    const char* sw;
    bool silent;
    Status answer;
    int status;
    std::string out, err;
  } cases[] = {
      {"--install", false, Status::Ok(), 0, "Service installed successfully\n", ""},
      {"--uninstall", false, Status::Ok(), 0, "Service uninstalled successfully\n", ""},
      {"--install", false, Status::Error("Access denied"), 1, "",
       "Service \"VeltaraAgent\" failed to install with error: \"Access denied\"\n"},
      {"--uninstall", false, Status::Error("gone"), 1, "",
       "Service \"VeltaraAgent\" failed to uninstall with error: \"gone\"\n"},
      {"--install", true, Status::Ok(), 0, "", ""},
      {"--install", true, Status::Error("Access denied"), 1, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.sw, "PROD"};
    if (c.silent) args.push_back("--silent");
    Answering control(c.answer);
    std::ostringstream out, err;
    EXPECT_EQ(runRegistration(parseServiceCommand(args), "/x/vltagent", control, out, err),
              c.status);
    EXPECT_EQ(out.str(), c.out) << c.sw;
    EXPECT_EQ(err.str(), c.err) << c.sw;
  }
}

}  // namespace
}  // namespace vlt::platform
