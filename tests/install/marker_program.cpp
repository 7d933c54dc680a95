// Stands in for an installer in tests: writes "{name}.marker" into its working folder, holding
// its working folder and its arguments, one per line. It runs from a private copy, so its name
// comes from argv[0], the path it was started as.
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 1) return 2;
  std::string name = argv[0];
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
    name.erase(0, slash + 1);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 3;
  const std::string marker = name + ".marker";
  const std::string temp = marker + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return 4;
  std::fprintf(out, "pwd=%s\n", cwd);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "arg=%s\n", argv[i]);
  if (std::fclose(out) != 0) return 5;
  return std::rename(temp.c_str(), marker.c_str()) == 0 ? 0 : 6;
}
