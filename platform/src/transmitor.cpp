// The statistics service's client: one Unix-socket exchange per request (see zelo/transmitor.h).
#include "zelo/transmitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// 4 MiB, or 4194304 bytes. Receive checks it after each append, so the buffer can pass it by up to
// one 8192-byte read before the reply is refused.
constexpr size_t kMaxReply = 4 << 20;

using Clock = std::chrono::steady_clock;

// Owns one socket for one Run; a second Run would overwrite fd_ without closing it. The steps
// return false after storing their code in error_, which Run hands back.
class Exchange {
 public:
  // The deadline is fixed here, so connecting, sending and receiving share one time budget. With 0
  // it is computed but not used.
  explicit Exchange(int timeoutMs)
      : bounded_(timeoutMs > 0), deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  ~Exchange() {
    if (fd_ >= 0) close(fd_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  int Run(const std::string& request, std::string& reply) {
    if (!Connect()) return error_;
    // Shutting down the write side tells the service that the request is complete. A failed
    // shutdown stores no code of its own, hence the fallback.
    if (!SendAll(request) || shutdown(fd_, SHUT_WR) != 0) return error_ ? error_ : QLIBC_ERR_IO;
    return Receive(reply) ? 0 : error_;
  }

 private:
  bool Connect() {
    const std::string path = zelo::SysPath(zelo::kStatServiceSocket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path that exactly fills it is refused.
    if (path.size() >= sizeof(address.sun_path)) return Failed(QLIBC_ERR_NOT_FOUND);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Failed(QLIBC_ERR_IO);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) return Failed(QLIBC_ERR_NOT_FOUND);
    if (!Wait(POLLOUT)) return false;
    int soError = 0;
    socklen_t length = sizeof(soError);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0)
      return Failed(QLIBC_ERR_NOT_FOUND);
    return true;
  }

  bool SendAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      // Without MSG_NOSIGNAL, a service that has closed the connection would end this process by
      // SIGPIPE. A send may take only part of the text, so done moves by n.
      const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n >= 0) {
        done += static_cast<size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!Wait(POLLOUT)) return false;
      } else if (errno != EINTR) {
        return Failed(QLIBC_ERR_IO);
      }
    }
    return true;
  }

  bool Receive(std::string& reply) {
    char buffer[8192];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      // The service closing its side marks the end of the reply; there is no length or terminator
      // to look for.
      if (n == 0) return true;
      if (n > 0) {
        reply.append(buffer, static_cast<size_t>(n));
        if (reply.size() > kMaxReply) return Failed(QLIBC_ERR_IO);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!Wait(POLLIN)) return false;
      } else if (errno != EINTR) {
        return Failed(QLIBC_ERR_IO);
      }
    }
  }

  // Waits until the socket is ready for events, within what is left of the bound.
  bool Wait(short events) {
    for (;;) {
      int timeout = -1;
      if (bounded_) {
        // Worked out anew each round, so interrupted polls don't extend the bound. The cast cuts
        // fractions: 0.6 ms left becomes 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return Failed(QLIBC_ERR_LOCK_TIMEOUT);
        timeout = static_cast<int>(left);
      }
      pollfd entry{fd_, events, 0};
      const int ready = poll(&entry, 1, timeout);
      // Also reached on an error or hangup; the caller's next socket call then reports it.
      if (ready > 0) return true;
      if (ready == 0) return Failed(QLIBC_ERR_LOCK_TIMEOUT);
      if (errno != EINTR) return Failed(QLIBC_ERR_IO);
    }
  }

  bool Failed(int code) {
    error_ = code;
    return false;
  }

  bool bounded_;
  Clock::time_point deadline_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

Transmitor::Transmitor(const char* host) : host_(host ? host : "") {}

void Transmitor::SetTimeout(int milliseconds) { timeoutMs_ = milliseconds > 0 ? milliseconds : 0; }

int Transmitor::Transmit(const Json::Value& request) {
  SIM_ENTER(-1);
  answered_ = false;
  reply_.clear();
  if (host_ != "localhost" && host_ != "127.0.0.1") {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  Exchange exchange(timeoutMs_);
  if (const int error = exchange.Run(zelo::toString(request), reply_); error != 0) {
    // Drops whatever part of the reply arrived before the failure.
    reply_.clear();
    QLIBCErrSetEx(error, __FILE__, __LINE__);
    return -1;
  }
  answered_ = true;
  return 0;
}

// Parses into a local value first, so the caller's reply stays untouched when there is no answer
// or the text doesn't parse.
int Transmitor::GetDataJson(Json::Value& reply) const {
  Json::Value parsed;
  if (!answered_ || !zelo::fromStringBounded(parsed, reply_, 64)) return -1;
  reply = parsed;
  return 0;
}
