/*
 * Builds a throwaway P-256 certificate authority with OpenSSL and lets it sign server
 * certificates, with the results written as PEM files. The TestAuthority constructor makes a
 * self-signed certificate and keeps it in memory with its key, behind keys_, for as long as the
 * object lives. issue() then makes a fresh key pair, signs its certificate with that stored key
 * and writes both halves to the authority's folder. Failed key generation, extension building,
 * signing or file writing surfaces as a std::runtime_error through check().
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace quorvel::desktop::test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

// The context matters for values that OpenSSL computes: "hash" digests the public key of
// `certificate`, so the key must be set first, and "keyid" copies the subject key identifier of
// `issuer`, so the authority must already carry one. X509_add_ext stores its own copy, which is
// why the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* new_certificate(EVP_PKEY* key, const std::string& common_name, long serial) {
    X509* certificate = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that permits extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Validity starts an hour before now, so a slightly slow clock still accepts the certificate,
    // and ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return certificate;
}

void write_pem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    // A non-null certificate takes precedence and the key is then ignored; with a null certificate
    // the key is written, unencrypted because no cipher is passed.
    check(file != nullptr, "open output");
    bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                          : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    check(ok, "write PEM");
}

}  // namespace

struct TestAuthority::Keys {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

TestAuthority::TestAuthority(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), certificate_file_(folder / (name + ".pem")), keys_(new Keys) {
    keys_->key = new_key();
    keys_->certificate = new_certificate(keys_->key, "Quorvel test authority " + name, 1);
    X509_set_issuer_name(keys_->certificate, X509_get_subject_name(keys_->certificate));
    add_extension(keys_->certificate, keys_->certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(keys_->certificate, keys_->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(keys_->certificate, keys_->certificate, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the extensions added above. X509_sign
    // returns the signature's length, hence the test for a positive value.
    check(X509_sign(keys_->certificate, keys_->key, EVP_sha256()) > 0, "sign authority");
    write_pem(certificate_file_, keys_->certificate, nullptr);
}

TestAuthority::~TestAuthority() {
    X509_free(keys_->certificate);
    EVP_PKEY_free(keys_->key);
    delete keys_;
}

ServerCertificate TestAuthority::issue(const std::string& name, const std::string& subject_alt_name) const {
    // Shared by all authorities in the process, so the first issued certificate gets 101, clear of
    // the authority's own serial 1.
    static long serial = 100;
    EVP_PKEY* key = new_key();
    X509* certificate = new_certificate(key, name, ++serial);
    X509_set_issuer_name(certificate, X509_get_subject_name(keys_->certificate));
    add_extension(certificate, keys_->certificate, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate, keys_->certificate, NID_key_usage, "critical,digitalSignature");
    add_extension(certificate, keys_->certificate, NID_ext_key_usage, "serverAuth");
    add_extension(certificate, keys_->certificate, NID_subject_alt_name, subject_alt_name.c_str());
    add_extension(certificate, keys_->certificate, NID_authority_key_identifier, "keyid");
    check(X509_sign(certificate, keys_->key, EVP_sha256()) > 0, "sign server");
    // `name` is both the common name and the file stem: "site" gives site.pem and site.key, and
    // repeating a name in one folder overwrites the earlier files.
    ServerCertificate files{folder_ / (name + ".pem"), folder_ / (name + ".key")};
    write_pem(files.certificate, certificate, nullptr);
    write_pem(files.key, nullptr, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return files;
}

}  // namespace quorvel::desktop::test
