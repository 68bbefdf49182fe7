// Starting programs without a shell: an argument vector goes to the program as it is,
// so no value can add arguments or run a command. Children start with standard input
// from /dev/null, no inherited descriptor above 2, an empty signal mask and default
// signal handlers. Call from any thread; the caller reaps what spawnProgram starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vlt::platform {

struct Spawned {
  pid_t pid = -1;     // the child's process id; -1 when it could not be started
  std::string error;  // why not, when pid is -1
};

// Starts argv[0] (a path) with argv; its standard output goes to /dev/null, its
// standard error stays the caller's. The caller must wait for it.
Spawned spawnProgram(const std::vector<std::string>& argv);
// The same with "NAME=value" entries added to (or replacing those of) the caller's
// environment, for a hand-over to the child that its command line cannot carry, and,
// when `input` is a descriptor, that as the child's standard input.
Spawned spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int input = -1);

// A channel for one word from a parent to a child: the parent keeps the write end and
// starts the child with the read end as its standard input (spawnProgram's `input`).
// Both ends are close-on-exec, so no other child inherits them, and both are closed by
// the destructor; a child whose parent ends before it speaks reads end-of-file.
class WordPipe {
 public:
  WordPipe();  // ok() says whether the pipe could be made
  ~WordPipe();
  WordPipe(const WordPipe&) = delete;
  WordPipe& operator=(const WordPipe&) = delete;
  bool ok() const { return write_ >= 0; }
  int readEnd() const { return read_; }
  // Closes the parent's copy of the read end (after the child has been started).
  void closeReadEnd();
  // Writes `word` (one byte) and closes the write end; a child that has ended already
  // does not hear it, which is no error.
  void say(char word);

 private:
  int read_ = -1;
  int write_ = -1;
};

// Starts argv[0] in a session of its own with every standard stream on /dev/null and
// returns at once; the program is not the caller's child (init reaps it).
Spawned spawnDetached(const std::vector<std::string>& argv);

struct Captured {
  int status = -1;     // exit status; -1 when it did not start or did not exit normally
  std::string output;  // standard output and standard error, interleaved
  std::string error;   // why it did not start
};

// Runs argv[0] (a path, or a bare name looked up on PATH) and waits for it.
Captured runCaptured(const std::vector<std::string>& argv);

// The directory of the running program, without a trailing "/".
std::string ownDirectory();

// `name` in `firstDirectory` when an executable file is there, else the first
// executable `name` on PATH; "" when there is none.
std::string findProgram(const std::string& name, const std::string& firstDirectory);

// Whether `path` names an executable regular file.
bool isExecutable(const std::string& path);

}  // namespace vlt::platform
