#pragma once
// Serves the routes of an httplib::Server without giving each connection a thread. One thread
// waits on every socket (epoll) and gathers each request whole, head and declared body, before a
// worker sees it; the worker runs the route and writes the answer to memory, which the waiting
// thread then sends. A client that trickles its request, idles between requests or reads its
// answer slowly holds a socket and a buffer, never a worker, so the workers only ever run
// handlers and a few of them serve any number of connections.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace tendalia::http {

struct TransportLimits {
  size_t workers = 16;
  size_t max_connections = 4096;  // beyond this, new connections are closed at once
  size_t max_head = 64 * 1024;
  size_t max_body = 6 << 20;
  size_t max_requests_per_connection = 1000;
  std::chrono::seconds head_timeout{10};     // from a request's first byte to its blank line
  std::chrono::seconds request_timeout{60};  // from its first byte to the end of its body
  std::chrono::seconds idle_timeout{30};     // a kept-alive connection with no request
  std::chrono::seconds send_timeout{30};     // an answer that the client stops reading
};

class Transport : public httplib::Server {
 public:
  Transport();
  ~Transport() override;

  // Binds `host:port` (port 0 picks a free one); false when the address cannot be bound.
  bool Bind(const std::string& host, int port);
  int bound_port() const { return bound_port_; }
  // Serves until Stop(); answers false when not bound.
  bool Serve(const TransportLimits& limits);
  // Safe to call from a signal handler.
  void Stop();

 private:
  class Loop;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int bound_port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace tendalia::http
