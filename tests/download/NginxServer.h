// A real web server for the download tests: nginx as one process (no daemon, no master) on
// 127.0.0.1, serving a folder, with a generated configuration in a scratch folder. nginx cannot
// bind port 0, so a free port is picked by binding and releasing it, and a collision retries.
#pragma once

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "FindProgram.h"
#include "HttpTestServer.h"
#include "TempDir.h"
#include "WaitFor.h"

class NginxServer {
 public:
  // The nginx program, or empty when it is not installed.
  static std::string Program() { return test_support::FindProgram("nginx"); }

  // `rate`: nginx's limit_rate per connection ("0" for none), to make a transfer last.
  explicit NginxServer(const std::string& rate = "0") {
    const std::string program = Program();
    if (program.empty()) return;
    std::filesystem::create_directories(Root());
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
      const uint16_t port = test_support::HttpTestServer::UnusedPort();
      WriteConfig(port, rate);
      auto child = std::make_unique<test_support::ChildProcess>(
          std::vector<std::string>{program, "-p", dir_.Path().string() + "/", "-c", ConfigPath()},
          std::map<std::string, std::string>{});
      if (!child->Started()) continue;
      if (test_support::WaitFor([&] { return !child->Running() || Accepts(port); },
                                std::chrono::seconds(10)) &&
          child->Running()) {
        port_ = port;
        process_ = std::move(child);
      }
    }
  }

  bool Running() const { return process_ != nullptr; }
  std::filesystem::path Root() const { return dir_.Path() / "www"; }
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }
  std::string ErrorLog() const {
    return test_support::ReadFileText((dir_.Path() / "error.log").string());
  }

 private:
  std::string ConfigPath() const { return (dir_.Path() / "nginx.conf").string(); }

  void WriteConfig(uint16_t port, const std::string& rate) const {
    const std::string dir = dir_.Path().string();
    std::ofstream out(ConfigPath(), std::ios::trunc);
    out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "error_log " << dir << "/error.log warn;\npid " << dir << "/nginx.pid;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n  default_type application/octet-stream;\n"
        << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
        << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
        << "  scgi_temp_path " << dir << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << Root().string() << ";\n"
        << "    limit_rate " << rate << ";\n  }\n}\n";
  }

  static bool Accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  test_support::TempDir dir_;
  uint16_t port_ = 0;
  std::unique_ptr<test_support::ChildProcess> process_;
};
