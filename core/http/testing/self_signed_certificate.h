/*
 * Makes the key and certificate in memory with OpenSSL and loads both into an Asio context, so a
 * TLS test needs no files on disk. The order matters: the fields are filled in first, the
 * signature is made over them, and the context takes the finished pair.
 */
#pragma once

// A TLS server context whose certificate a test makes on the spot: a fresh P-256 key and a
// self-signed certificate for `host`, trusted by nobody. Header-only.

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>

namespace pelko::test_support {

inline std::shared_ptr<boost::asio::ssl::context>
selfSignedServerContext(const std::string& host = "127.0.0.1") {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        throw std::runtime_error("certificate");
    // X.509 stores the version counted from zero, so 2 means version 3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from a minute ago, so that a small clock step does not matter, until an hour ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(certificate.get(), name);
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("certificate");

    auto context =
        std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    // The context takes its own references to both objects, so the unique_ptrs may release theirs
    // on return.
    if (SSL_CTX_use_certificate(context->native_handle(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context->native_handle(), key.get()) != 1)
        throw std::runtime_error("certificate");
    return context;
}

} // namespace pelko::test_support
