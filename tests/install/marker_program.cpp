// Stands in for an installer in tests: writes "{name}.marker" into its working folder, holding
// its working folder and its arguments, one per line. It runs from a private copy, so its name
// comes from argv[0], the path it was started as (on Windows with its ".exe").
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  if (argc < 1) return 2;
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).u8string();
  if (ec) return 3;
  const std::string marker = name + ".marker";
  const std::string temp = marker + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) return 4;
  std::fprintf(out, "pwd=%s\n", cwd.c_str());
  for (int i = 1; i < argc; ++i) std::fprintf(out, "arg=%s\n", argv[i]);
  if (std::fclose(out) != 0) return 5;
  return std::rename(temp.c_str(), marker.c_str()) == 0 ? 0 : 6;
}
