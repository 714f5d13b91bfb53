// The server's listening sockets: a UNIX socket and TCP on 127.0.0.1, both
// non-blocking and closed on exec. Each failure is said on standard error,
// after "dbserver:".
#pragma once

#include <string>

// Listens on the UNIX socket path: the socket's descriptor, which the
// caller closes (and unlinks path), or -1. A socket left by an earlier run
// is replaced; a live one, or a file of another kind, is refused.
int listenUnix(const std::string &path);
// Listens on port of 127.0.0.1 (0: any free port), and sets *bound to the
// port taken: the socket's descriptor, which the caller closes, or -1.
int listenTcp(int port, int *bound);
