// The local SSH server of the SFTP tests, on its own: it listens where it says, greets as an
// SSH server, stalls when paused, refuses once killed or stopped, comes back on the same port
// with the same host key, and its URLs escape what they must.
#include "network/ssh_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A TCP connection to 127.0.0.1:port; -1 with errno when refused.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The first line the server sends within `ms` milliseconds (the SSH identification string),
// without its line break; what came so far when the time runs out.
std::string ReadBanner(int fd, int ms) {
  std::string line;
  pollfd entry{fd, POLLIN, 0};
  while (poll(&entry, 1, ms) == 1) {
    char c;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

// Whether the process is gone (a zombie not yet reaped counts as gone).
bool Gone(const std::string& pid) {
  std::string stat = ReadFile("/proc/" + pid + "/stat");
  if (stat.empty()) return true;
  const size_t end = stat.rfind(") ");
  return end != std::string::npos && (stat[end + 2] == 'Z' || stat[end + 2] == 'X');
}

TEST(LocalSshServerTest, StartPauseKillRestartStop) {
  sl::testing::LocalSshServer server;
  ASSERT_TRUE(server.Start()) << server.error();
  const int port = server.port();
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 65536);

  // Who logs in, with which key, trusting which host key.
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(server.user(), me->pw_name);
  EXPECT_EQ(server.identity(), server.directory() + "/id_ed25519");
  EXPECT_EQ(ReadFile(server.identity()).rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(ReadFile(server.directory() + "/authorized_keys"),
            ReadFile(server.identity() + ".pub"));
  const std::string knownHosts = ReadFile(server.knownHosts());
  const std::string prefix = "[127.0.0.1]:" + std::to_string(port) + " ssh-ed25519 AAAA";
  EXPECT_EQ(knownHosts.rfind(prefix, 0), 0u) << knownHosts;
  EXPECT_EQ(std::count(knownHosts.begin(), knownHosts.end(), '\n'), 1) << knownHosts;
  const std::string hostKey = ReadFile(server.directory() + "/host_ed25519_key.pub");
  EXPECT_NE(hostKey.find(knownHosts.substr(knownHosts.find(' ') + 1, 60)), std::string::npos);

  // It greets as an SSH server.
  int fd = Connect(port);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(ReadBanner(fd, 5000).rfind("SSH-2.0-OpenSSH", 0), 0u);
  close(fd);

  // Paused, it takes a new connection but says nothing, and a connection it served already
  // stalls too (after our identification it would send its key exchange offer), until resumed.
  const int served = Connect(port);
  ASSERT_GE(served, 0) << strerror(errno);
  EXPECT_EQ(ReadBanner(served, 5000).rfind("SSH-2.0-OpenSSH", 0), 0u);
  ASSERT_TRUE(server.Pause()) << server.error();
  fd = Connect(port);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(ReadBanner(fd, 500), "");
  const char kIdentification[] = "SSH-2.0-probe\r\n";
  ASSERT_EQ(write(served, kIdentification, sizeof kIdentification - 1),
            static_cast<ssize_t>(sizeof kIdentification - 1));
  pollfd offer{served, POLLIN, 0};
  EXPECT_EQ(poll(&offer, 1, 500), 0);
  ASSERT_TRUE(server.Resume()) << server.error();
  EXPECT_EQ(ReadBanner(fd, 5000).rfind("SSH-2.0-OpenSSH", 0), 0u);
  EXPECT_EQ(poll(&offer, 1, 5000), 1);
  close(served);
  close(fd);

  // Killed, it refuses; started again, it is back on the same port with the same host key.
  const std::string killedPid = ReadFile(server.directory() + "/sshd.pid");
  ASSERT_TRUE(server.Kill()) << server.error();
  EXPECT_TRUE(Gone(killedPid.substr(0, killedPid.find('\n'))));
  EXPECT_EQ(Connect(port), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_FALSE(server.Pause());  // nothing runs to pause
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(ReadFile(server.knownHosts()), knownHosts);
  fd = Connect(port);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(ReadBanner(fd, 5000).rfind("SSH-2.0-OpenSSH", 0), 0u);

  // Stopped, it refuses, and the connection still open was closed with it.
  std::string pid = ReadFile(server.directory() + "/sshd.pid");
  pid = pid.substr(0, pid.find('\n'));
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(server.Stop()) << server.error();
  EXPECT_TRUE(Gone(pid));
  EXPECT_EQ(Connect(port), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  char byte;
  pollfd entry{fd, POLLIN, 0};
  EXPECT_EQ(poll(&entry, 1, 5000), 1);
  EXPECT_LE(read(fd, &byte, 1), 0);  // end of stream or reset
  close(fd);
  EXPECT_TRUE(server.Stop());  // stopping again is no fault
  EXPECT_EQ(server.Log(), "");
}

TEST(LocalSshServerTest, UrlEscapesUserPathAndOptions) {
  struct Row {
    const char* user;
    const char* path;
    const char* knownHosts;
    const char* url;
  };
  const Row rows[] = {
      {"me", "", "/k/kh", "sftp://me@127.0.0.1:2222?known_hosts=/k/kh&identity=/k/id"},
      {"me", "/", "/k/kh", "sftp://me@127.0.0.1:2222/?known_hosts=/k/kh&identity=/k/id"},
      {"me", "/srv/data", "/k/kh",
       "sftp://me@127.0.0.1:2222/srv/data?known_hosts=/k/kh&identity=/k/id"},
      {"me", "~/data", "/k/kh", "sftp://me@127.0.0.1:2222/~/data?known_hosts=/k/kh&identity=/k/id"},
      {"me", "/~", "/k/kh", "sftp://me@127.0.0.1:2222/~?known_hosts=/k/kh&identity=/k/id"},
      {"me", "/a b/50%/x?y#z&w", "/k/kh",
       "sftp://me@127.0.0.1:2222/a%20b/50%25/x%3Fy%23z%26w?known_hosts=/k/kh&identity=/k/id"},
      {"me", "/caf\xc3\xa9", "/k/kh",
       "sftp://me@127.0.0.1:2222/caf%C3%A9?known_hosts=/k/kh&identity=/k/id"},
      {"a@b:c", "/x", "/k/kh",
       "sftp://a%40b%3Ac@127.0.0.1:2222/x?known_hosts=/k/kh&identity=/k/id"},
      {"me", "/x", "/tmp/a&b=c d/kh",
       "sftp://me@127.0.0.1:2222/x?known_hosts=/tmp/a%26b%3Dc%20d/kh&identity=/k/id"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(sl::testing::SftpUrl(row.user, 2222, row.path, row.knownHosts, "/k/id"), row.url)
        << "user " << row.user << ", path " << row.path;
  }
}

}  // namespace
