// zelostatd: the unit's local statistics service (see zelo/transmitor.h). It listens on the
// Unix socket zelo::kStatServiceSocket under the root, answers one request per connection from
// the world, and ends on SIGTERM or SIGINT, removing its socket. The socket appears only once
// the service listens, so a client that sees it can connect.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sim_stat.h"
#include "zelo/sysroot.h"
#include "zelo/transmitor.h"

namespace {

constexpr size_t kMaxRequest = 64 * 1024;

int Listen(const std::string& path) {
  const std::string staging = path + "." + std::to_string(getpid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (staging.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, staging.c_str(), staging.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(staging.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
      rename(staging.c_str(), path.c_str()) != 0) {
    unlink(staging.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Serve(int client) {
  const timeval patience{5, 0};  // a client that never ends its request does not stop the service
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxRequest) return;  // no reply to a request of that size
  }
  Json::Value request;
  if (!zelo::fromStringBounded(request, text, 16)) request = Json::Value();
  WriteAll(client, zelo::toString(zelo::sim::StatServiceReply(request)));
}

}  // namespace

int main() {
  zelo::RequireSysRoot();
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
  const std::string path = zelo::SysPath(zelo::kStatServiceSocket);
  const std::string dir = path.substr(0, path.find_last_of('/'));
  mkdir(zelo::SysPath("/run").c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  const int listener = signals < 0 ? -1 : Listen(path);
  if (listener < 0) {
    std::fprintf(stderr, "zelostatd: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  for (;;) {
    pollfd watched[] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0 && errno != EINTR) break;
    if (watched[1].revents) break;
    if (!(watched[0].revents & POLLIN)) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(client);
    close(client);
  }
  unlink(path.c_str());
  return 0;
}
