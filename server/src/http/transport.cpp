#include "http/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "http/framing.h"

namespace tendalia::http {
namespace {

using Clock = std::chrono::steady_clock;

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  } else {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
    port = ntohs(in4.sin_port);
  }
  ip = text;
}

// One request already in memory, read by the HTTP library as if from the socket; what the library
// writes is kept for the poller to send.
class BufferedStream : public httplib::Stream {
 public:
  BufferedStream(const std::string& request, std::string& answer, const std::string& peer_ip, int peer_port,
                 const std::string& local_ip, int local_port, int fd)
      : request_(request),
        answer_(answer),
        peer_ip_(peer_ip),
        local_ip_(local_ip),
        peer_port_(peer_port),
        local_port_(local_port),
        fd_(fd) {}

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - read_);
    request_.copy(ptr, n, read_);
    read_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    answer_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_ip_;
    port = peer_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_ip_;
    port = local_port_;
  }
  socket_t socket() const override { return fd_; }

 private:
  const std::string& request_;
  std::string& answer_;
  const std::string& peer_ip_;
  const std::string& local_ip_;
  int peer_port_;
  int local_port_;
  int fd_;
  size_t read_ = 0;
};

std::string PlainAnswer(int status, const char* reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: 0\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n";
}

}  // namespace

class Transport::Loop {
 public:
  Loop(Transport& transport, const TransportLimits& limits)
      : transport_(transport), limits_(limits), pool_(std::max<size_t>(limits.workers, 1)) {}
  // Handlers still running finish before the pool ends; their answers are not sent.
  ~Loop() { StopWorkers(); }

  bool Run() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return false;
    Watch(transport_.listen_fd_, EPOLLIN, EPOLL_CTL_ADD);
    Watch(transport_.wake_fd_, EPOLLIN, EPOLL_CTL_ADD);
    std::vector<epoll_event> events(256);
    auto last_sweep = Clock::now();
    while (!transport_.stopping_) {
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 250);
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<size_t>(i)].data.fd;
        const auto what = events[static_cast<size_t>(i)].events;
        if (fd == transport_.listen_fd_) {
          Accept();
        } else if (fd == transport_.wake_fd_) {
          uint64_t count = 0;
          [[maybe_unused]] auto ignored = ::read(fd, &count, sizeof count);
          TakeFinished();
        } else {
          OnSocket(fd, what);
        }
      }
      const auto now = Clock::now();
      if (now - last_sweep >= std::chrono::milliseconds(250)) {
        Sweep(now);
        last_sweep = now;
      }
    }
    StopWorkers();  // before the sockets close, since a worker may be writing to one
    for (auto& [fd, connection] : connections_) ::close(fd);
    connections_.clear();
    ::close(epoll_);
    return true;
  }

 private:
  enum class Phase {
    kReading,
    kWorking,  // a worker holds the request; the socket is not watched meanwhile
    kSending,
    kDraining,  // answered and half-closed; unread request bytes are discarded until the client closes
  };

  struct Connection {
    int fd;
    std::string peer_ip, local_ip;
    int peer_port = 0, local_port = 0;
    Phase phase = Phase::kReading;
    std::string in;
    std::string out;
    size_t sent = 0;
    bool close_after = false;
    bool continue_sent = false;
    bool peer_done = false;  // the client closed its sending side after its request
    uint32_t interest = 0;   // epoll events watched; 0 when not in the set
    size_t requests = 0;
    Clock::time_point started;   // first byte of the request being read
    Clock::time_point deadline;  // of an idle wait or of a send
  };

  struct Finished {
    int fd;
    std::string answer;
    size_t sent;  // already written by the worker
    bool close;
  };

  void StopWorkers() {
    if (workers_stopped_) return;
    pool_.shutdown();
    workers_stopped_ = true;
  }

  void Watch(int fd, uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(epoll_, op, fd, &event);
  }

  // Level-triggered interest in a connection's socket; none at all while a worker has it, since a
  // hang-up would otherwise be reported again on every wait.
  void Interest(Connection& c, uint32_t events) {
    if (events == c.interest) return;
    if (events == 0) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    } else {
      Watch(c.fd, events, c.interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD);
    }
    c.interest = events;
  }

  void Accept() {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd =
          accept4(transport_.listen_fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or out of descriptors: the next wake tries again
      if (connections_.size() >= limits_.max_connections) {
        ::close(fd);
        continue;
      }
      // Small JSON answers must not wait for delayed acknowledgements.
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      Address(peer, connection->peer_ip, connection->peer_port);
      sockaddr_storage local{};
      size = sizeof local;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        Address(local, connection->local_ip, connection->local_port);
      }
      connection->deadline = Clock::now() + limits_.idle_timeout;
      Interest(*connection, EPOLLIN);
      connections_.emplace(fd, std::move(connection));
    }
  }

  void Close(int fd) {
    if (connections_.at(fd)->interest) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections_.erase(fd);
  }

  void OnSocket(int fd, uint32_t what) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    Connection& c = *found->second;
    if (c.phase == Phase::kSending) {
      if (what & EPOLLERR) return Close(fd);
      return Send(c);
    }
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (c.phase == Phase::kDraining) continue;
        if (c.in.empty()) c.started = Clock::now();
        c.in.append(buffer, static_cast<size_t>(n));
        // Never hold more than one request's worth from a client that sends faster than it reads.
        if (c.in.size() > limits_.max_head + limits_.max_body) break;
        continue;
      }
      if (n == 0) {
        if (c.phase == Phase::kDraining || c.in.empty()) return Close(fd);
        // A request followed by a half-close is still answered; nothing can follow it.
        c.peer_done = true;
        Interest(c, 0);
        Advance(c);
        if (c.phase == Phase::kReading) Close(fd);
        return;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      return Close(fd);
    }
    if (c.phase == Phase::kReading) Advance(c);
  }

  // Hands the next whole request in `c.in` to a worker, or answers framing it cannot accept.
  void Advance(Connection& c) {
    // Empty lines between requests are allowed (some clients end a body with an extra CRLF).
    size_t blank = 0;
    while (c.in.compare(blank, 2, "\r\n") == 0) blank += 2;
    if (blank) c.in.erase(0, blank);
    if (c.in.empty()) return;
    const auto frame = FrameRequest(c.in, limits_.max_head, limits_.max_body);
    using State = RequestFrame::State;
    switch (frame.state) {
      case State::kIncomplete:
        if (frame.expect_length && !c.continue_sent) {
          // The client waits for this before sending its body; a few bytes always fit a fresh socket.
          static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
          [[maybe_unused]] auto ignored = send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
          c.continue_sent = true;
        }
        return;
      case State::kHeadTooLarge:
        return Refuse(c, PlainAnswer(431, "Request Header Fields Too Large"));
      case State::kMalformed:
        return Refuse(c, PlainAnswer(400, "Bad Request"));
      case State::kComplete:
      case State::kBodyTooLarge:
        break;
    }
    const bool whole = frame.state == State::kComplete;
    // A body too large goes to the library with its head only: it answers 413 in the protocol's
    // shape, and the connection ends since the body was never read.
    std::string request = c.in.substr(0, whole ? frame.length : frame.head_length);
    c.in.erase(0, whole ? frame.length : c.in.size());
    // The poller already answered the client's expectation; a second interim answer would confuse it.
    if (frame.expect_length) request.erase(frame.expect_offset, frame.expect_length);
    c.continue_sent = false;
    c.phase = Phase::kWorking;
    c.requests++;
    Interest(c, 0);
    const bool last = !whole || c.peer_done || c.requests >= limits_.max_requests_per_connection;
    pool_.enqueue([this, fd = c.fd, request = std::move(request), peer_ip = c.peer_ip, peer_port = c.peer_port,
                   local_ip = c.local_ip, local_port = c.local_port, last] {
      std::string answer;
      BufferedStream stream(request, answer, peer_ip, peer_port, local_ip, local_port, fd);
      bool closed = false;
      const bool ok = transport_.process_request(stream, last, closed, nullptr);
      // The answer leaves from the worker when the socket takes it whole, as it nearly always does,
      // saving the client a hop through the poller; the poller still sends what is left over.
      size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;
        }
      }
      {
        std::lock_guard lock(finished_mutex_);
        finished_.push_back({fd, std::move(answer), sent, !ok || closed || last});
      }
      const uint64_t one = 1;
      [[maybe_unused]] auto ignored = ::write(transport_.wake_fd_, &one, sizeof one);
    });
  }

  void Refuse(Connection& c, std::string answer) {
    c.in.clear();
    c.out = std::move(answer);
    c.sent = 0;
    c.close_after = true;
    c.phase = Phase::kSending;
    c.deadline = Clock::now() + limits_.send_timeout;
    Send(c);
  }

  void TakeFinished() {
    std::deque<Finished> finished;
    {
      std::lock_guard lock(finished_mutex_);
      finished.swap(finished_);
    }
    for (auto& done : finished) {
      const auto found = connections_.find(done.fd);
      if (found == connections_.end()) continue;
      Connection& c = *found->second;
      c.out = std::move(done.answer);
      c.sent = done.sent;
      c.close_after = done.close;
      c.phase = Phase::kSending;
      c.deadline = Clock::now() + limits_.send_timeout;
      Send(c);
    }
  }

  void Send(Connection& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<size_t>(n);
        c.deadline = Clock::now() + limits_.send_timeout;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Interest(c, EPOLLOUT);
        return;
      }
      return Close(c.fd);
    }
    if (c.close_after) {
      // Closing with request bytes unread would reset the connection and could destroy the answer
      // before the client reads it, so the sending side closes first and the rest is discarded.
      shutdown(c.fd, SHUT_WR);
      if (c.peer_done) return Close(c.fd);
      c.in.clear();
      c.out.clear();
      c.phase = Phase::kDraining;
      c.deadline = Clock::now() + std::chrono::seconds(5);
      Interest(c, EPOLLIN);
      return;
    }
    c.out.clear();
    c.out.shrink_to_fit();
    c.sent = 0;
    c.phase = Phase::kReading;
    c.deadline = Clock::now() + limits_.idle_timeout;
    if (!c.in.empty()) c.started = Clock::now();
    Interest(c, EPOLLIN);
    Advance(c);  // a request the client sent before this answer (pipelining)
  }

  // Ends connections past their deadlines: a request whose head or body does not arrive in time
  // (answered 408), an idle kept-alive connection, an answer the client stopped reading.
  void Sweep(Clock::time_point now) {
    std::vector<int> expired;
    std::vector<int> late;
    for (auto& [fd, connection] : connections_) {
      const Connection& c = *connection;
      if ((c.phase == Phase::kSending || c.phase == Phase::kDraining) && now > c.deadline) expired.push_back(fd);
      if (c.phase != Phase::kReading) continue;
      if (c.in.empty()) {
        if (now > c.deadline) expired.push_back(fd);
      } else {
        const bool head_done = c.in.find("\r\n\r\n") != std::string::npos;
        if (now - c.started > (head_done ? limits_.request_timeout : limits_.head_timeout)) late.push_back(fd);
      }
    }
    for (int fd : expired) Close(fd);
    for (int fd : late) Refuse(*connections_.at(fd), PlainAnswer(408, "Request Timeout"));
  }

  Transport& transport_;
  TransportLimits limits_;
  httplib::ThreadPool pool_;
  bool workers_stopped_ = false;
  int epoll_ = -1;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::mutex finished_mutex_;
  std::deque<Finished> finished_;
};

Transport::Transport() { wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

Transport::~Transport() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool Transport::Bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  if (getaddrinfo(bare.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  for (auto* address = found; address; address = address->ai_next) {
    const int fd =
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      sockaddr_storage bound{};
      socklen_t size = sizeof bound;
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
      std::string ip;
      Address(bound, ip, bound_port_);
      listen_fd_ = fd;
      break;
    }
    ::close(fd);
  }
  freeaddrinfo(found);
  return listen_fd_ >= 0;
}

bool Transport::Serve(const TransportLimits& wanted) {
  if (listen_fd_ < 0 || wake_fd_ < 0) return false;
  // Each connection is a descriptor: raise the soft limit as far as allowed and keep room for the
  // database, files and mail, so accepting never fails for lack of descriptors (a listening socket
  // that stays readable would then wake the poller in a loop).
  TransportLimits limits = wanted;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    const auto room = files.rlim_cur > 256 ? static_cast<size_t>(files.rlim_cur) - 256 : 16;
    limits.max_connections = std::min(limits.max_connections, room);
  }
  set_keep_alive_timeout(static_cast<time_t>(limits.idle_timeout.count()));
  set_keep_alive_max_count(limits.max_requests_per_connection);
  set_payload_max_length(limits.max_body);
  Loop loop(*this, limits);
  return loop.Run();
}

void Transport::Stop() {
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(wake_fd_, &one, sizeof one);
}

}  // namespace tendalia::http
