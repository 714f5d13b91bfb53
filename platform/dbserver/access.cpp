/*
 * Reads an access list file line by line through parseLine, which turns each line into a network
 * in host order, and checks a connection's peer against that list. readAccessList stops at the
 * first bad line and reports its number; blank or comment-only lines add no entry. peerAllowed
 * masks the peer's address with each network's mask in turn. A peer that is not IPv4, or whose
 * address cannot be obtained, is refused.
 */
#include "access.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// The network a line names, without its comment and surrounding blanks;
// false when the line is neither an address nor a network. *text gets what
// the line names ("" for a blank line).
bool parseLine(const std::string &line, std::string *text, Network *network) {
  *text = line.substr(0, line.find('#'));
  size_t first = text->find_first_not_of(" \t\r\n"), last = text->find_last_not_of(" \t\r\n");
  if (first == std::string::npos) {
    text->clear();
    return true;
  }
  *text = text->substr(first, last - first + 1);
  std::string address = text->substr(0, text->find('/'));
  long bits = 32;
  if (address.size() < text->size()) {
    char *end = nullptr;
    std::string prefix = text->substr(address.size() + 1);
    bits = strtol(prefix.c_str(), &end, 10);
    if (prefix.empty() || *end || bits < 0 || bits > 32) return false;
  }
  in_addr a;
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  *network = {ntohl(a.s_addr) & mask, mask};
  return true;
}

}  // namespace

bool readAccessList(const std::string &path, std::vector<Network> *out, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the access list " + path + ": " + strerror(errno);
    return false;
  }
  std::string line, text;
  for (int number = 1; std::getline(in, line); number++) {
    Network network;
    if (!parseLine(line, &text, &network)) {
      *error = path + ":" + std::to_string(number) + ": not an IPv4 address or network: " + text.substr(0, 200);
      return false;
    }
    if (!text.empty()) out->push_back(network);
  }
  if (in.bad()) {
    *error = "cannot read the access list " + path;
    return false;
  }
  return true;
}

bool peerAllowed(int fd, const std::vector<Network> &networks) {
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
  uint32_t address = ntohl(peer.sin_addr.s_addr);
  for (const Network &n : networks)
    if ((address & n.mask) == n.address) return true;
  return false;
}
