// Test helper: adds a certificate authority to the user's trusted roots, or removes it again, so
// that WinINet in a test prefix trusts a throwaway authority for the length of a scenario. (Wine
// serves the machine's Root store from the host's certificates in memory: what is added there is
// gone with the process. The user's Root store lives in the prefix's registry.)
// Usage: wq_trust_root add|remove <DER certificate file>; either first removes every root with the
// certificate's subject name. Exit code 0 when done.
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
  // The registry store itself: a deletion through Wine's collection of Root stores is not written out.
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) {
    std::printf("cannot open the Root store: %lu\n", GetLastError());
    CertFreeCertificateContext(certificate);
    return 4;
  }
  // Every root of the same name goes first: also what an interrupted scenario may have left.
  BOOL done = TRUE;
  while (PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                                           &certificate->pCertInfo->Subject, nullptr)) {
    if (!(done = CertDeleteCertificateFromStore(found))) break;  // deleting frees the context
  }
  if (done && add) {
    done = CertAddCertificateContextToStore(root, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  }
  if (!done) std::printf("%s failed: %lu\n", add ? "add" : "remove", GetLastError());
  CertCloseStore(root, 0);
  CertFreeCertificateContext(certificate);
  return done ? 0 : 5;
}
