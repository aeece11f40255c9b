/*
 * Builds a self-signed server context and runs handshakes with it through OpenSSL. The opaque
 * TlsContext pointer is an SSL_CTX, cast on the way out and back. A handshake makes and frees its
 * own SSL, while the socket stays open for the caller to close.
 */
#include "hostile_tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

bool tls_available() { return true; }

// Valid in every field but trust.
TlsContext* self_signed_context()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means v3, the version that allows the extension added
    // below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // The signature covers the fields set above, so any new field or extension has to go in before
    // this.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to both, so dropping these leaves it usable.
    X509_free(cert);
    EVP_PKEY_free(key);
    return reinterpret_cast<TlsContext*>(ctx);
}

void free_tls_context(TlsContext* context) { SSL_CTX_free(reinterpret_cast<SSL_CTX*>(context)); }

std::string tls_handshake(TlsContext* context, Socket client)
{
    // Only the handshake matters: a client that checks certificates refuses this one.
    set_receive_timeout(client, std::chrono::seconds(5));
    SSL* ssl = SSL_new(reinterpret_cast<SSL_CTX*>(context));
    SSL_set_fd(ssl, static_cast<int>(client));
    std::string outcome;
    if (SSL_accept(ssl) != 1) {
        // A time-out or a hang-up can leave the error queue empty: the reason is then null and the
        // fixed text is used.
        const char* reason = ERR_reason_error_string(ERR_peek_last_error());
        outcome = reason ? reason : "handshake failed";
    }
    ERR_clear_error();
    SSL_free(ssl);
    return outcome;
}
