// Stands in for vltengine where a test needs the exact arguments the agent passes: it
// writes its arguments, each followed by a NUL byte, to a file of its own in
// $VLT_RECORDER_DIR, and ends.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* dir = std::getenv("VLT_RECORDER_DIR");
  if (dir == nullptr) return 2;
  const std::string path = std::string(dir) + "/" + std::to_string(getpid());
  {
    std::ofstream out(path + ".tmp", std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
  return 0;
}
