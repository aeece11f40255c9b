#pragma once

// The hostile server's TLS: a certificate nobody signed and the server's half of the
// handshake. OpenSSL does it on POSIX (hostile_tls_openssl.cpp); the Windows build has
// no OpenSSL, and no TLS server (hostile_tls_none.cpp).

#include <string>

#include "support/sockets.h"

struct TlsContext;

bool tls_available();
// A context with a certificate for 127.0.0.1 that signs itself; null without TLS.
TlsContext* self_signed_context();
void free_tls_context(TlsContext* context);
// Runs the server's half of a handshake on `client`: "" when it succeeded, else why it
// failed, as OpenSSL names it.
std::string tls_handshake(TlsContext* context, Socket client);
