// Test helper: adds a certificate authority to the machine's trusted roots, or removes it again,
// so that WinINet in a test prefix trusts a throwaway authority for the length of a scenario.
// Usage: wq_trust_root add|remove <DER certificate file>. Exit code 0 when done.
#include <windows.h>
// after windows.h, whose types it uses
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<BYTE> read_all(const wchar_t* path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  bool add = std::wcscmp(argv[1], L"add") == 0;
  std::vector<BYTE> der = read_all(argv[2]);
  PCCERT_CONTEXT certificate =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!certificate) {
    std::printf("not a DER certificate: %lu\n", GetLastError());
    return 3;
  }
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) {
    std::printf("cannot open the Root store: %lu\n", GetLastError());
    CertFreeCertificateContext(certificate);
    return 4;
  }
  BOOL done = FALSE;
  if (add) {
    done = CertAddCertificateContextToStore(root, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  } else {
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
    done = !found || CertDeleteCertificateFromStore(found);  // deleting frees the context
  }
  if (!done) std::printf("%s failed: %lu\n", add ? "add" : "remove", GetLastError());
  CertCloseStore(root, 0);
  CertFreeCertificateContext(certificate);
  return done ? 0 : 5;
}
