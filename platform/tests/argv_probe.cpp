// Writes argv[2..] to the file argv[1], each argument followed by a NUL byte, so a test
// sees exactly the arguments a program received.
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream out(argv[1], std::ios::binary);
  for (int i = 2; i < argc; ++i) out << argv[i] << '\0';
  return 0;
}
