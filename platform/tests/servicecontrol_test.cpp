#include "servicecontrol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vlt::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vlt_svc_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits, however long it takes, until the service's log holds `lines`.
  void awaitLog(const std::string& lines) {
    while (slurp(dir_ / "service.log") != lines) usleep(10000);
  }
  ServiceState state(ServiceControl& c, const std::string& profile) {
    ServiceState s{};
    const Status st = c.query(profile, &s);
    EXPECT_TRUE(st.ok()) << st.message();
    return s;
  }

  fs::path dir_;
};

TEST(ServiceState, CodesAndTexts) {
  const std::pair<int, const char*> expected[] = {
      {1, "Stopped"},          {2, "Starting"},      {3, "Stopping"}, {4, "Running"},
      {5, "Continue Pending"}, {6, "Pause Pending"}, {7, "Paused"}};
  for (const auto& [code, text] : expected) {
    EXPECT_EQ(serviceStateText(static_cast<ServiceState>(code)), text);
  }
}

TEST(ServiceProfile, OnlyNamesThatNeedNoEscaping) {
  for (const char* good : {"PROD", "vlt_test_1", "a.b:c"}) EXPECT_TRUE(usableProfile(good)) << good;
  for (const char* bad : {"", ".hidden", "../etc", "a/b", "two words", "a-b", "x%i", "$HOME",
                          "a\nb", "q\"", "back\\slash"}) {
    EXPECT_FALSE(usableProfile(bad)) << bad;
  }
}

// The pid-file manager for real: a stand-in service program is installed, started,
// paused, continued and stopped, and each signal is seen by it.
TEST_F(ServiceControlTest, PidFileManagerRunsTheServiceForReal) {
  setenv("VLT_TEST_SERVICE_LOG", (dir_ / "service.log").c_str(), 1);
  auto control = makePidFileServiceControl((dir_ / "services").string());
  ServiceState s{};
  EXPECT_EQ(control->query("P1", &s).message(),
            "The specified service does not exist as an installed service.");
  EXPECT_EQ(control->start("P1").message(),
            "The specified service does not exist as an installed service.");
  EXPECT_FALSE(control->install(VLT_TEST_SERVICE, "").ok());
  EXPECT_FALSE(control->install(VLT_TEST_SERVICE, "../P1").ok());
  EXPECT_FALSE(control->install((dir_ / "nothing").string(), "P1").ok());

  ASSERT_TRUE(control->install(VLT_TEST_SERVICE, "P1").ok());
  ASSERT_TRUE(control->install(VLT_TEST_SERVICE, "P1").ok());  // repeating is harmless
  EXPECT_EQ(state(*control, "P1"), ServiceState::Stopped);
  EXPECT_EQ(control->stop("P1").message(), "The service has not been started.");
  EXPECT_EQ(control->pause("P1").message(), "The service has not been started.");

  ASSERT_TRUE(control->start("P1").ok());
  awaitLog("start P1\n");
  EXPECT_EQ(state(*control, "P1"), ServiceState::Running);
  EXPECT_EQ(control->start("P1").message(), "An instance of the service is already running.");
  ASSERT_TRUE(control->pause("P1").ok());
  awaitLog("start P1\npause\n");
  EXPECT_EQ(state(*control, "P1"), ServiceState::Paused);
  ASSERT_TRUE(control->resume("P1").ok());
  awaitLog("start P1\npause\ncontinue\n");
  EXPECT_EQ(state(*control, "P1"), ServiceState::Running);
  ASSERT_TRUE(control->stop("P1").ok());
  awaitLog("start P1\npause\ncontinue\nstop\n");
  while (state(*control, "P1") != ServiceState::Stopped) usleep(10000);

  ASSERT_TRUE(control->uninstall("P1").ok());
  EXPECT_FALSE(control->query("P1", &s).ok());
  EXPECT_EQ(control->uninstall("P1").message(),
            "The specified service does not exist as an installed service.");
}

// A pid file left behind by a crash, whose number now belongs to another program (here
// the test itself), reads as stopped; uninstall without a profile removes every one.
TEST_F(ServiceControlTest, PidFileManagerIgnoresStalePidsAndUninstallsAll) {
  const fs::path services = dir_ / "services";
  auto control = makePidFileServiceControl(services.string());
  ASSERT_TRUE(control->install(VLT_TEST_SERVICE, "A").ok());
  ASSERT_TRUE(control->install(VLT_TEST_SERVICE, "B").ok());
  std::ofstream(services / "VeltaraAgent@A.pid") << getpid() << " running\n";
  EXPECT_EQ(state(*control, "A"), ServiceState::Stopped);
  std::ofstream(services / "VeltaraAgent@B.pid") << "garbage\n";
  EXPECT_EQ(state(*control, "B"), ServiceState::Stopped);
  ASSERT_TRUE(control->uninstall("").ok());
  EXPECT_TRUE(fs::is_empty(services));
}

// systemd cannot run here: a stand-in systemctl writes down its command lines and
// answers "show" from a file, so the back end's commands and its reading of the answers
// are what is tested.
class SystemdTest : public ServiceControlTest {
 protected:
  void SetUp() override {
    ServiceControlTest::SetUp();
    fs::create_directories(dir_ / "units/multi-user.target.wants");
    systemctl_ = (dir_ / "systemctl").string();
    std::ofstream(systemctl_) << "#!/bin/sh\n"
                                 "printf '%s|' \"$@\" >> '" +
                                     (dir_ / "calls").string() +
                                     "'\n"
                                     "echo >> '" +
                                     (dir_ / "calls").string() +
                                     "'\n"
                                     "if [ \"$1\" = show ]; then cat '" +
                                     (dir_ / "show").string() +
                                     "'; fi\n"
                                     "if [ -f '" +
                                     (dir_ / "fail").string() + "' ]; then cat '" +
                                     (dir_ / "fail").string() + "' >&2; exit 1; fi\n";
    fs::permissions(systemctl_, fs::perms(0755));
    control_ = makeSystemdServiceControl(systemctl_, (dir_ / "units").string());
  }
  void answer(const std::string& show) { std::ofstream(dir_ / "show") << show; }
  std::string calls() {
    const std::string c = slurp(dir_ / "calls");
    fs::remove(dir_ / "calls");
    return c;
  }

  std::string systemctl_;
  std::unique_ptr<ServiceControl> control_;
};

TEST_F(SystemdTest, InstallWritesTheTemplateAndEnablesTheInstance) {
  ASSERT_TRUE(control_->install("/opt/vlt 1/bin/vltagent", "PROD").ok());
  EXPECT_EQ(calls(), "daemon-reload|\nenable|VeltaraAgent@PROD.service|\n");
  const std::string unit = slurp(dir_ / "units/VeltaraAgent@.service");
  EXPECT_NE(unit.find("ExecStart=\"/opt/vlt 1/bin/vltagent\" %I\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("KillMode=mixed\n"), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
  EXPECT_FALSE(control_->install("/x/vltagent", "a b").ok());
  EXPECT_FALSE(control_->install("relative/vltagent", "PROD").ok());
  EXPECT_EQ(calls(), "");
}

// The package's template unit (its own account, its environment file) stays in force:
// install only enables the instance.
TEST_F(SystemdTest, InstallBesideThePackagedUnitOnlyEnables) {
  fs::create_directories(dir_ / "lib");
  std::ofstream(dir_ / "lib/VeltaraAgent@.service") << "[Service]\nUser=veltara\n";
  const auto control =
      makeSystemdServiceControl(systemctl_, (dir_ / "units").string(), (dir_ / "lib").string());
  ASSERT_TRUE(control->install("/usr/lib/veltara/vltagent", "PROD").ok());
  EXPECT_EQ(calls(), "daemon-reload|\nenable|VeltaraAgent@PROD.service|\n");
  EXPECT_FALSE(fs::exists(dir_ / "units/VeltaraAgent@.service"));
}

TEST_F(SystemdTest, ProgramPathsStayLiteralInTheUnit) {
  EXPECT_NE(systemdUnitText("/a\"b\\c%d$e").find("ExecStart=\"/a\\\"b\\\\c%%d$$e\" %I\n"),
            std::string::npos);
}

TEST_F(SystemdTest, ControlsBecomeSystemctlCommands) {
  answer("LoadState=loaded\nActiveState=active\nSubState=running\nStatusText=Running\n");
  ASSERT_TRUE(control_->start("PROD").ok());
  ASSERT_TRUE(control_->stop("PROD").ok());
  ASSERT_TRUE(control_->pause("PROD").ok());
  ASSERT_TRUE(control_->resume("PROD").ok());
  const std::string show =
      "show|--property=LoadState,ActiveState,SubState,StatusText|VeltaraAgent@PROD.service|\n";
  EXPECT_EQ(calls(), show + "start|--no-block|VeltaraAgent@PROD.service|\n" + show +
                         "stop|--no-block|VeltaraAgent@PROD.service|\n" + show +
                         "kill|--kill-who=main|--signal=SIGUSR1|VeltaraAgent@PROD.service|\n" +
                         show +
                         "kill|--kill-who=main|--signal=SIGUSR2|VeltaraAgent@PROD.service|\n");
  ASSERT_TRUE(control_->uninstall("PROD").ok());
  EXPECT_EQ(calls(), "disable|--now|VeltaraAgent@PROD.service|\n");
}

TEST_F(SystemdTest, StatesAreReadFromShow) {
  struct Case {
    std::string show;
    ServiceState state;
  } cases[] = {
      {"LoadState=loaded\nActiveState=active\nStatusText=Running\n", ServiceState::Running},
      {"LoadState=loaded\nActiveState=active\nStatusText=Paused\n", ServiceState::Paused},
      {"LoadState=loaded\nActiveState=activating\n", ServiceState::StartPending},
      {"LoadState=loaded\nActiveState=deactivating\n", ServiceState::StopPending},
      {"LoadState=loaded\nActiveState=inactive\n", ServiceState::Stopped},
      {"LoadState=loaded\nActiveState=failed\n", ServiceState::Stopped},
  };
  for (const auto& c : cases) {
    answer(c.show);
    EXPECT_EQ(state(*control_, "PROD"), c.state) << c.show;
  }
  answer("LoadState=not-found\nActiveState=inactive\n");
  ServiceState s{};
  EXPECT_EQ(control_->query("PROD", &s).message(),
            "The specified service does not exist as an installed service.");
  EXPECT_EQ(control_->start("PROD").message(),
            "The specified service does not exist as an installed service.");
  answer("LoadState=loaded\nActiveState=inactive\n");
  EXPECT_EQ(control_->pause("PROD").message(), "The service has not been started.");
}

TEST_F(SystemdTest, SystemctlFailuresCarryItsText) {
  answer("LoadState=loaded\nActiveState=inactive\n");
  std::ofstream(dir_ / "fail") << "Access denied\n";
  EXPECT_EQ(control_->install("/x/vltagent", "PROD").message(), "Access denied");
  fs::remove(dir_ / "fail");
  const auto missing =
      makeSystemdServiceControl((dir_ / "no-systemctl").string(), (dir_ / "units").string());
  EXPECT_FALSE(missing->start("PROD").ok());
}

TEST_F(SystemdTest, UninstallingEverythingRemovesUnitAndLinks) {
  ASSERT_TRUE(control_->install("/x/vltagent", "A").ok());
  std::ofstream(dir_ / "units/multi-user.target.wants/VeltaraAgent@A.service") << "";
  std::ofstream(dir_ / "units/multi-user.target.wants/other.service") << "";
  calls();
  ASSERT_TRUE(control_->uninstall("").ok());
  EXPECT_EQ(calls(), "stop|VeltaraAgent@*.service|\ndaemon-reload|\n");
  EXPECT_FALSE(fs::exists(dir_ / "units/VeltaraAgent@.service"));
  EXPECT_FALSE(fs::exists(dir_ / "units/multi-user.target.wants/VeltaraAgent@A.service"));
  EXPECT_TRUE(fs::exists(dir_ / "units/multi-user.target.wants/other.service"));
}

}  // namespace
}  // namespace vlt::platform
