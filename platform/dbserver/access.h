// The access list of TCP clients: the IPv4 hosts and networks the server's
// port serves, read from a file of one "127.0.0.1" or "127.0.0.0/8" a line.
// Blank lines and text after '#' are skipped; a line is read whole,
// whatever its length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An IPv4 network of the access list, in host order.
struct Network {
  uint32_t address, mask;
};

// Reads the access list at path into *out. false with *error naming the
// file and the line when a line is neither an address nor a network, or
// naming the file when it cannot be read.
bool readAccessList(const std::string &path, std::vector<Network> *out, std::string *error);
// True when the peer of the TCP connection fd is in one of the networks.
bool peerAllowed(int fd, const std::vector<Network> &networks);
