/*
 * Without a TLS library, reports TLS as unavailable and every handshake as failed.
 */
#include "hostile_tls.h"

bool tls_available() { return false; }
TlsContext* self_signed_context() { return nullptr; }
void free_tls_context(TlsContext*) {}
std::string tls_handshake(TlsContext*, Socket) { return "no TLS in this build"; }
