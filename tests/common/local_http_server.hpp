#pragma once
// A minimal local HTTP server for tests: cpp-httplib on 127.0.0.1 and a free
// port, served from its own thread until the object goes away. Register
// routes on server(), then call start(). Kept small on purpose; the shared
// test-support server can replace it.

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace zelvo::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() {
    // SO_REUSEADDR instead of the library's SO_REUSEPORT, so a taken port fails.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One request per connection, so stopping never waits on an idle keep-alive.
    server_.set_keep_alive_max_count(1);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  ~LocalHttpServer() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& server() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A port on 127.0.0.1 with nothing listening on it (a server that was
  // started and stopped), for connection failures.
  static int closed_port() {
    LocalHttpServer server;
    server.start();
    return server.port();
  }

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // True once the server is being torn down; slow handlers poll it.
  bool stopping() const { return stopping_; }

  // Sleeps up to `limit`, returning early when the server stops.
  void sleep_unless_stopping(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

}  // namespace zelvo::testing
