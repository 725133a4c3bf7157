/*
 * Generates throw-away X.509 material with OpenSSL: a self-signed CA over a P-256 key, server
 * certificates it signs for given subject alternative names, and RSA key pairs as PEM. unique_ptr
 * aliases bound to OpenSSL free functions own the intermediate objects, and any failing step
 * throws through check(). TestCa keeps its key and certificate as raw pointers released from those
 * owners and frees them in its destructor.
 */
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace kelpforge::testing {

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter, so each alias calls the free function
// matching its type.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

KeyPtr newEcKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

// The memory BIO keeps its own buffer, so the text is copied out before the BIO is freed.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string certToPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return bioText(bio.get());
}

std::string keyToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return bioText(bio.get());
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // Passing both issuer and subject lets key-identifier extensions read the right certificate's
  // key; the value uses OpenSSL's config syntax, e.g. "critical,CA:TRUE".
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr makeCert(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                 EVP_PKEY* issuerKey, long serial) {
  CertPtr cert(X509_new());
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago until seven days ahead, so small clock differences do not make a new
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  // A null issuer makes a self-signed CA certificate; otherwise it is a leaf for server
  // authentication that names its issuer's key identifier.
  if (issuer == nullptr) {
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
  }
  check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : subjectKey, EVP_sha256()) > 0,
        "X509_sign");
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& commonName) {
  KeyPtr key = newEcKey();
  CertPtr cert = makeCert(key.get(), commonName, nullptr, nullptr, 1);
  certPem_ = certToPem(cert.get());
  // Ownership moves to the raw members only after every step that can throw has succeeded.
  key_ = key.release();
  cert_ = cert.release();
}

TestCa::~TestCa() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
  X509_free(static_cast<X509*>(cert_));
}

CertifiedKey TestCa::issue(const std::string& subjectAltNames) const {
  // Shared by every TestCa, so issued serials count up from 101 across all CAs in the process.
  static long serial = 100;
  KeyPtr key = newEcKey();
  CertPtr cert = makeCert(key.get(), "kelpforge test server", static_cast<X509*>(cert_),
                          static_cast<EVP_PKEY*>(key_), ++serial);
  // The alternative names are added after makeCert has already signed, so the certificate is
  // signed again below to cover them.
  addExtension(cert.get(), static_cast<X509*>(cert_), NID_subject_alt_name,
               subjectAltNames.c_str());
  check(X509_sign(cert.get(), static_cast<EVP_PKEY*>(key_), EVP_sha256()) > 0, "X509_sign");
  return {certToPem(cert.get()), keyToPem(key.get())};
}

RsaKeyPair generateRsaKey(int bits) {
  KeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  check(key != nullptr, "RSA key generation");
  BioPtr pub(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PUBKEY(pub.get(), key.get()) == 1, "PEM_write_bio_PUBKEY");
  return {keyToPem(key.get()), bioText(pub.get())};
}

}  // namespace kelpforge::testing
