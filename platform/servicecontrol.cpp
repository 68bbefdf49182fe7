/*
 * Implements ServiceControl in two back ends, and makeServiceControl picks one: systemd when
 * /run/systemd/system is a directory, else pid files. The pid-file back end keeps a registration
 * file of "Name=value" lines for each profile. While the agent runs, it also keeps a pid file with
 * the agent's pid and the state last asked for, starts the agent detached and steers it with
 * signals. The systemd back end writes or reuses a template unit, drives everything through
 * systemctl and reads unit properties back with valueOf.
 */
#include "servicecontrol.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;

namespace vlt::platform {
namespace {

// kNotInstalled is returned both for a missing registration file and for a unit whose LoadState is
// not "loaded".
constexpr const char* kNotInstalled =
    "The specified service does not exist as an installed service.";
constexpr const char* kAlreadyRunning = "An instance of the service is already running.";
constexpr const char* kNotActive = "The service has not been started.";
constexpr const char* kNoProfile = "Start parameter needed to identify the workflow database.";

// usableProfile admits no "/" and no leading ".", so a file name built from an accepted profile
// stays inside the service directory.
Status checkProfile(std::string_view profile) {
  if (profile.empty()) return Status::Error(kNoProfile);
  if (!usableProfile(profile)) {
    return Status::Error("The profile name \"" + std::string(profile) +
                         "\" cannot name a service: use letters, digits, \"_\", \".\" and \":\".");
  }
  return Status::Ok();
}

// A file that is missing or cannot be opened reads as "", which callers take as not installed or
// as no pid.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
Status writeText(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return Status::Error("cannot write " + tmp.string());
  }
  std::error_code ec;
  fs::permissions(tmp, fs::perms(0644), ec);
  fs::rename(tmp, path, ec);
  if (ec) return Status::Error("cannot write " + path.string() + ": " + ec.message());
  return Status::Ok();
}

// "Name=value" lines: the value of the first line named `name`.
std::string valueOf(const std::string& text, std::string_view name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// Pid-file back end: a registration file and, while the agent runs, a pid file with
// the state the manager last asked for.

class PidFileServiceControl : public ServiceControl {
 public:
  explicit PidFileServiceControl(std::string directory) : dir_(std::move(directory)) {}

  // The registration file records the program for start and runningPid. It also records the
  // profile, so an uninstall of every service can recover each name from the file's content.
  Status install(const std::string& program, const std::string& profile) override {
    if (Status s = checkProfile(profile); !s.ok()) return s;
    if (program.empty() || program[0] != '/' || !isExecutable(program)) {
      return Status::Error(program + " is not an executable file");
    }
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return Status::Error("cannot create " + dir_.string() + ": " + ec.message());
    return writeText(registration(profile), "ExecStart=" + program + "\nProfile=" + profile + "\n");
  }

  Status uninstall(const std::string& profile) override {
    if (profile.empty()) {
      std::error_code ec;
      std::vector<std::string> profiles;
      // Profiles are collected before any is removed, so the iteration does not run over files
      // deleted under it. Only kServiceName@*.service files match, so ".pid" files are skipped. A
      // directory that cannot be read yields no profiles, and the result is Ok.
      for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string(kServiceName) + "@", 0) == 0 && name.ends_with(".service")) {
          profiles.push_back(valueOf(readText(entry.path()), "Profile"));
        }
      }
      for (const auto& p : profiles) {
        if (Status s = uninstall(p); !s.ok()) return s;
      }
      return Status::Ok();
    }
    if (Status s = checkProfile(profile); !s.ok()) return s;
    if (!fs::exists(registration(profile))) return Status::Error(kNotInstalled);
    // SIGTERM goes only to a pid that runningPid has matched to the registered program, and the
    // agent is not waited for before its files are removed.
    if (auto pid = runningPid(profile)) kill(*pid, SIGTERM);
    std::error_code ec;
    fs::remove(pidFile(profile), ec);
    fs::remove(registration(profile), ec);
    if (ec) return Status::Error(ec.message());
    return Status::Ok();
  }

  Status start(const std::string& profile) override {
    std::string program;
    if (Status s = registered(profile, &program); !s.ok()) return s;
    if (runningPid(profile)) return Status::Error(kAlreadyRunning);
    // The profile is the agent's only argument, the form that runs it in the foreground. Being
    // detached, it is no child of this process, so later checks rely on the pid file; pid 4321 is
    // written as "4321 running".
    const Spawned child = spawnDetached({program, profile});
    if (child.pid < 0) return Status::Error(child.error);
    return writeText(pidFile(profile), std::to_string(child.pid) + " running\n");
  }

  // Each request records the state word that query later reports: "stopping", "paused" or
  // "running".
  Status stop(const std::string& profile) override { return signal(profile, SIGTERM, "stopping"); }
  Status pause(const std::string& profile) override { return signal(profile, SIGUSR1, "paused"); }
  Status resume(const std::string& profile) override { return signal(profile, SIGUSR2, "running"); }

  Status query(const std::string& profile, ServiceState* state) override {
    if (Status s = registered(profile, nullptr); !s.ok()) return s;
    *state = ServiceState::Stopped;
    // The state comes from the word last written, not from the agent. A pid file saying "4321
    // paused" reads as Paused while pid 4321 runs the registered program, and as Stopped once it
    // does not.
    if (!runningPid(profile)) return Status::Ok();
    const std::string asked = recorded(profile).second;
    *state = asked == "paused"     ? ServiceState::Paused
             : asked == "stopping" ? ServiceState::StopPending
                                   : ServiceState::Running;
    return Status::Ok();
  }

 private:
  fs::path registration(const std::string& profile) const {
    return dir_ / (systemdUnitName(profile));
  }
  fs::path pidFile(const std::string& profile) const {
    return dir_ / (std::string(kServiceName) + "@" + profile + ".pid");
  }

  Status registered(const std::string& profile, std::string* program) const {
    if (Status s = checkProfile(profile); !s.ok()) return s;
    const std::string text = readText(registration(profile));
    if (text.empty()) return Status::Error(kNotInstalled);
    if (program) *program = valueOf(text, "ExecStart");
    return Status::Ok();
  }

  // The pid and state of the pid file; pid 0 when there is none.
  std::pair<pid_t, std::string> recorded(const std::string& profile) const {
    std::istringstream in(readText(pidFile(profile)));
    long pid = 0;
    std::string state;
    // Both a pid and a state word must parse. A pid of 0 or less is refused, since kill would then
    // reach a process group or every permitted process; values above the bound also read as none.
    // Example: "4321 running" gives {4321, "running"}, while "4321" alone gives {0, ""}.
    if (!(in >> pid >> state) || pid <= 0 || pid > 0x3fffffff) return {0, {}};
    return {static_cast<pid_t>(pid), state};
  }

  // The pid of the running agent, checked against the registered program, so a pid file
  // left by a crash whose number now belongs to another process reads as stopped.
  std::optional<pid_t> runningPid(const std::string& profile) const {
    const pid_t pid = recorded(profile).first;
    if (pid <= 0) return std::nullopt;
    // Signal 0 only probes. EPERM means the process exists but may not be signalled by this
    // process, so the check goes on.
    if (kill(pid, 0) != 0 && errno != EPERM) return std::nullopt;
    const std::string program = valueOf(readText(registration(profile)), "ExecStart");
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    // When /proc refuses to show the executable, the pid is accepted as is; any other failure,
    // such as a vanished process, reads as stopped.
    if (ec) return ec == std::errc::permission_denied ? std::optional<pid_t>(pid) : std::nullopt;
    const fs::path wanted = fs::weakly_canonical(program, ec);
    // Linux shows " (deleted)" after the path once the binary has been removed or replaced since
    // the agent started; that still counts as the same program.
    if (exe != wanted && exe.string() != wanted.string() + " (deleted)") return std::nullopt;
    return pid;
  }

  Status signal(const std::string& profile, int signo, const char* state) {
    if (Status s = registered(profile, nullptr); !s.ok()) return s;
    const auto pid = runningPid(profile);
    if (!pid) return Status::Error(kNotActive);
    if (kill(*pid, signo) != 0) return Status::Error(std::strerror(errno));
    return writeText(pidFile(profile), std::to_string(*pid) + " " + state + "\n");
  }

  fs::path dir_;
};

// ---------------------------------------------------------------------------
// systemd back end.

// One ExecStart item: quoted, with C escapes for "\" and the quote, "%%" for a
// specifier sign and "$$" for a variable sign, so the path stays literal.
std::string execItem(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

class SystemdServiceControl : public ServiceControl {
 public:
  SystemdServiceControl(std::string systemctl, std::string unitDirectory,
                        std::string packagedUnitDirectory)
      : systemctl_(std::move(systemctl)),
        unitDir_(std::move(unitDirectory)),
        packagedDir_(std::move(packagedUnitDirectory)) {}

  Status install(const std::string& program, const std::string& profile) override {
    if (Status s = checkProfile(profile); !s.ok()) return s;
    // A newline or carriage return would end the ExecStart line and let the path add lines of its
    // own to the unit.
    if (program.empty() || program[0] != '/' ||
        program.find_first_of("\n\r") != std::string::npos) {
      return Status::Error(program + " is not an absolute path");
    }
    // The package's template unit runs the agent as its own account; a unit written
    // here would take its place.
    std::error_code ec;
    const bool packaged = !packagedDir_.empty() && fs::exists(packagedDir_ / templateName(), ec);
    if (!packaged) {
      if (Status s = writeText(unitDir_ / templateName(), systemdUnitText(program)); !s.ok())
        return s;
    }
    // daemon-reload comes before enable so that systemd knows a freshly written template. enable
    // only links the instance into the target's wants and does not start it.
    if (Status s = systemctl({"daemon-reload"}); !s.ok()) return s;
    return systemctl({"enable", systemdUnitName(profile)});
  }

  Status uninstall(const std::string& profile) override {
    if (!profile.empty()) {
      if (Status s = checkProfile(profile); !s.ok()) return s;
      return systemctl({"disable", "--now", systemdUnitName(profile)});
    }
    // Without a profile, a glob stops every instance and the enable links are then removed by
    // hand. Only the template under unitDir_ is deleted, so a packaged one stays. Failed removals
    // are ignored.
    if (Status s = systemctl({"stop", std::string(kServiceName) + "@*.service"}); !s.ok()) return s;
    // The enabled instances are links in the targets' ".wants" directories.
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(unitDir_, ec)) {
      if (!dir.is_directory() || !dir.path().string().ends_with(".wants")) continue;
      for (const auto& link : fs::directory_iterator(dir.path(), ec)) {
        if (link.path().filename().string().rfind(std::string(kServiceName) + "@", 0) == 0) {
          fs::remove(link.path(), ec);
        }
      }
    }
    fs::remove(unitDir_ / templateName(), ec);
    return systemctl({"daemon-reload"});
  }

  Status start(const std::string& profile) override {
    if (Status s = installed(profile); !s.ok()) return s;
    // --no-block returns once the job is queued, before the agent is ready. installed() runs
    // first, so an unknown unit yields kNotInstalled rather than systemctl's own text.
    return systemctl({"start", "--no-block", systemdUnitName(profile)});
  }
  Status stop(const std::string& profile) override {
    if (Status s = installed(profile); !s.ok()) return s;
    return systemctl({"stop", "--no-block", systemdUnitName(profile)});
  }
  // The signals reach only the main process. The agent reports its pause through the status text
  // "Paused", which query reads back.
  Status pause(const std::string& profile) override { return kill(profile, "SIGUSR1"); }
  Status resume(const std::string& profile) override { return kill(profile, "SIGUSR2"); }

  Status query(const std::string& profile, ServiceState* state) override {
    std::string out;
    if (Status s = show(profile, &out); !s.ok()) return s;
    const std::string active = valueOf(out, "ActiveState");
    // Example: "ActiveState=active" with "StatusText=Paused" gives Paused. "reloading" counts as
    // running, and "inactive", "failed" or any other value as Stopped.
    if (active == "active" || active == "reloading") {
      *state =
          valueOf(out, "StatusText") == "Paused" ? ServiceState::Paused : ServiceState::Running;
    } else if (active == "activating") {
      *state = ServiceState::StartPending;
    } else if (active == "deactivating") {
      *state = ServiceState::StopPending;
    } else {
      *state = ServiceState::Stopped;
    }
    return Status::Ok();
  }

 private:
  static std::string templateName() { return std::string(kServiceName) + "@.service"; }

  Status systemctl(std::vector<std::string> args, std::string* output = nullptr) {
    // The command goes first, so args[1] is the verb in the fallback message, e.g. "systemctl
    // daemon-reload failed" for a silent failure. The output is handed back even on failure. A
    // nonzero status, including -1 for a run that did not exit normally, becomes an error with the
    // trimmed output.
    args.insert(args.begin(), systemctl_);
    const Captured run = runCaptured(args);
    if (output) *output = run.output;
    if (!run.error.empty()) return Status::Error(run.error);
    if (run.status != 0) {
      std::string text = run.output;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return Status::Error(text.empty() ? args[0] + " " + args[1] + " failed" : text);
    }
    return Status::Ok();
  }

  Status show(const std::string& profile, std::string* out) {
    if (Status s = checkProfile(profile); !s.ok()) return s;
    if (Status s = systemctl({"show", "--property=LoadState,ActiveState,SubState,StatusText",
                              systemdUnitName(profile)},
                             out);
        !s.ok()) {
      return s;
    }
    // Any LoadState other than "loaded" is reported as not installed.
    if (valueOf(*out, "LoadState") != "loaded") return Status::Error(kNotInstalled);
    return Status::Ok();
  }

  Status installed(const std::string& profile) {
    std::string out;
    return show(profile, &out);
  }

  Status kill(const std::string& profile, const char* signal) {
    std::string out;
    if (Status s = show(profile, &out); !s.ok()) return s;
    // Only a unit in ActiveState "active" is signalled; one still starting or stopping gets
    // kNotActive.
    if (valueOf(out, "ActiveState") != "active") return Status::Error(kNotActive);
    return systemctl(
        {"kill", "--kill-who=main", std::string("--signal=") + signal, systemdUnitName(profile)});
  }

  std::string systemctl_;
  fs::path unitDir_;
  fs::path packagedDir_;
};

}  // namespace

std::string_view serviceStateText(ServiceState state) {
  switch (state) {
    case ServiceState::Stopped:
      return "Stopped";
    case ServiceState::StartPending:
      return "Starting";
    case ServiceState::StopPending:
      return "Stopping";
    case ServiceState::Running:
      return "Running";
    case ServiceState::ContinuePending:
      return "Continue Pending";
    case ServiceState::PausePending:
      return "Pause Pending";
    case ServiceState::Paused:
      return "Paused";
  }
  return {};
}

bool usableProfile(std::string_view profile) {
  // Examples: "prod.eu" and "db:1" pass, while ".x", "a/b" and "a b" fail. The leading-dot rule
  // also keeps out "." and "..".
  if (profile.empty() || profile[0] == '.') return false;
  for (char c : profile) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string systemdUnitName(std::string_view profile) {
  return std::string(kServiceName) + "@" + std::string(profile) + ".service";
}

std::string systemdUnitText(const std::string& program) {
  // Type=notify: the agent says READY=1 once its workflow connection is open, and its
  // pause shows as the status text "Paused". KillMode=mixed sends the stop to the agent
  // alone, which finishes its tick and waits for the engines it started.
  return "[Unit]\n"
         "Description=" +
         std::string(kServiceDisplayName) +
         " (%I)\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "NotifyAccess=main\n"
         "ExecStart=" +
         execItem(program) +
         " %I\n"
         "KillMode=mixed\n"
         "TimeoutStopSec=10min\n"
         "Restart=on-failure\n"
         "RestartSec=30\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

bool systemdRuns() {
  struct stat st {};
  // lstat does not follow a link, so only a real directory at that path counts.
  return lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

std::string pidFileServiceDirectory() {
  const char* dir = std::getenv("VLT_SERVICE_DIR");
  return dir && *dir ? dir : "/var/lib/veltara/services";
}

std::unique_ptr<ServiceControl> makeSystemdServiceControl(
    const std::string& systemctl, const std::string& unitDirectory,
    const std::string& packagedUnitDirectory) {
  return std::make_unique<SystemdServiceControl>(systemctl, unitDirectory, packagedUnitDirectory);
}

std::unique_ptr<ServiceControl> makePidFileServiceControl(const std::string& directory) {
  return std::make_unique<PidFileServiceControl>(directory);
}

std::unique_ptr<ServiceControl> makeServiceControl() {
  // Written units go to /etc/systemd/system, a packaged template is looked for in
  // /lib/systemd/system, and runCaptured finds the bare name systemctl on PATH.
  if (systemdRuns())
    return makeSystemdServiceControl("systemctl", "/etc/systemd/system", "/lib/systemd/system");
  return makePidFileServiceControl(pidFileServiceDirectory());
}

}  // namespace vlt::platform
