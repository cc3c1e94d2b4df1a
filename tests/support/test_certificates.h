// Throwaway certificates for HTTPS tests (host only), made with OpenSSL into a folder: a
// certificate authority and server certificates that it signs or that sign themselves, for given
// host names and a given validity. Nothing here is trusted anywhere until a test says so.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace Test_support {

// A certificate and its private key as PEM files, and the certificate as DER (for Windows).
struct Certificate_files {
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::filesystem::path certificate_der;
};

class Test_certificate {
 public:
  struct Options {
    std::string common_name;
    std::string alt_names;      // subjectAltName, e.g. "DNS:localhost,IP:127.0.0.1"; none when empty
    long valid_from_days = -1;  // relative to now
    long valid_until_days = 30;
    bool authority = false;  // CA:TRUE, may sign certificates
  };

  // Signs with the issuer's key, or with its own when there is no issuer.
  Test_certificate(const Options& options, const Test_certificate* issuer)
      : key_(EVP_RSA_gen(2048), EVP_PKEY_free), certificate_(X509_new(), X509_free) {
    X509* x = certificate_.get();
    if (!key_ || !x) throw std::runtime_error("no test certificate");
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial_counter());
    X509_gmtime_adj(X509_getm_notBefore(x), options.valid_from_days * 86400);
    X509_gmtime_adj(X509_getm_notAfter(x), options.valid_until_days * 86400);
    X509_set_pubkey(x, key_.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Wrenquill tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(options.common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->certificate_.get()) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer->certificate_.get() : x, x, nullptr, nullptr, 0);
    add_extension(context, NID_basic_constraints, options.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_extension(context, NID_key_usage,
                  options.authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    add_extension(context, NID_subject_key_identifier, "hash");
    if (issuer) add_extension(context, NID_authority_key_identifier, "keyid:always");
    if (!options.authority) add_extension(context, NID_ext_key_usage, "serverAuth");
    if (!options.alt_names.empty()) add_extension(context, NID_subject_alt_name, options.alt_names.c_str());
    if (X509_sign(x, issuer ? issuer->key_.get() : key_.get(), EVP_sha256()) <= 0) {
      throw std::runtime_error("cannot sign the test certificate");
    }
  }

  // Writes <stem>.pem, <stem>.key and <stem>.der into the folder.
  Certificate_files write(const std::filesystem::path& folder, const std::string& stem) const {
    Certificate_files files{folder / (stem + ".pem"), folder / (stem + ".key"), folder / (stem + ".der")};
    with_file(files.certificate, [&](std::FILE* f) { return PEM_write_X509(f, certificate_.get()); });
    with_file(files.key,
              [&](std::FILE* f) { return PEM_write_PrivateKey(f, key_.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    with_file(files.certificate_der, [&](std::FILE* f) { return i2d_X509_fp(f, certificate_.get()); });
    return files;
  }

 private:
  static long& serial_counter() {
    static long serial = 1000;
    return serial;
  }

  void add_extension(X509V3_CTX& context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error(std::string("bad test certificate extension ") + value);
    X509_add_ext(certificate_.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }

  template <class Writer>
  static void with_file(const std::filesystem::path& path, Writer writer) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file || writer(file.get()) <= 0) throw std::runtime_error("cannot write " + path.string());
  }

  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
  std::unique_ptr<X509, void (*)(X509*)> certificate_;
};

}  // namespace Test_support
