// we_import over HTTPS, the only scheme of the production addresses, on the host build (libcurl)
// and under Wine (WinINet): loopback TLS servers whose certificates come from a throwaway authority
// made here. A certificate from a trusted authority imports the package; a self-signed one, one for
// another host name, an expired one and one from an authority nobody trusts are refused with the
// reason the user is told, before any request reaches the server; a redirect from HTTPS to plain
// HTTP is refused without asking the HTTP server. The host trusts the authority through the test
// hook WRENQUILL_TEST_CA_FILE, which only adds it to the system's roots; under Wine it is added to
// the prefix's trusted roots for the rows that need it and removed again.
#include <memory>
#include <optional>

#include "e2e/harness.h"
#include "support/http_server.h"
#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Run_options;
using Test_support::Certificate_files;
using Test_support::Recording_http_server;
using Test_support::expansion_count;
using Test_support::Test_certificate;

const std::string package = R"([{"shortcut":"tls","expansion":"secure","type":"key"}])";

// The names the loopback server is reached by (the URLs use 127.0.0.1). Wine matches even an
// address only against a certificate's DNS names, so 127.0.0.1 is listed as one of those too.
constexpr const char* loopback_names = "DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1";

// The certificates of one run: the trusted authority, another one nobody trusts, and the servers'.
struct Certificates {
  explicit Certificates(const fs::path& folder) {
    Test_certificate authority({"Wrenquill test authority", "", -1, 30, true}, nullptr);
    Test_certificate stranger({"Wrenquill stranger authority", "", -1, 30, true}, nullptr);
    trusted_authority = authority.write(folder, "authority");
    untrusted_authority = stranger.write(folder, "stranger");
    trusted = Test_certificate({"127.0.0.1", loopback_names}, &authority).write(folder, "trusted");
    self_signed = Test_certificate({"127.0.0.1", loopback_names}, nullptr).write(folder, "self_signed");
    wrong_host =
        Test_certificate({"elsewhere.example", "DNS:elsewhere.example"}, &authority).write(folder, "wrong_host");
    expired = Test_certificate({"127.0.0.1", loopback_names, -60, -1}, &authority).write(folder, "expired");
    from_stranger = Test_certificate({"127.0.0.1", loopback_names}, &stranger).write(folder, "from_stranger");
  }
  Certificate_files trusted_authority, untrusted_authority;
  Certificate_files trusted, self_signed, wrong_host, expired, from_stranger;
};

class Scenario_https : public E2e::Scenario {};
WQ_E2E_TARGETS(Scenario_https);

TEST_P(Scenario_https, OnlyAVerifiedServerDeliversAPackage) {
  Test_support::Temp_dir keys;
  Certificates certificates(keys.path());
  Recording_http_server plain;
  plain.set("/we/pkg.json", {200, package});
  Recording_http_server trusted(certificates.trusted.certificate, certificates.trusted.key);
  trusted.set("/we/pkg.json", {200, package});
  trusted.set("/we/hop.json", {302, "", "", false, trusted.url("/we/pkg.json")});
  trusted.set("/we/downgrade.json", {302, "", "", false, plain.url("/we/pkg.json")});
  Recording_http_server self_signed(certificates.self_signed.certificate, certificates.self_signed.key);
  Recording_http_server wrong_host(certificates.wrong_host.certificate, certificates.wrong_host.key);
  Recording_http_server expired(certificates.expired.certificate, certificates.expired.key);
  Recording_http_server from_stranger(certificates.from_stranger.certificate, certificates.from_stranger.key);
  for (Recording_http_server* server : {&self_signed, &wrong_host, &expired, &from_stranger}) {
    server->set("/we/pkg.json", {200, package});
  }

  const std::string not_secure =
      "The package could not be downloaded: the server's secure connection could not be verified.";
  const std::string redirect_refused =
      "The package could not be downloaded: the server redirected it to an address that is not allowed.";
  struct Case {
    const char* what;
    Recording_http_server& server;
    std::string name;
    bool trust;          // whether the test's authority is trusted for the row
    std::string reason;  // empty: the package is imported
    bool reaches_server;
  };
  const Case cases[] = {
      {"a certificate from a trusted authority", trusted, "pkg", true, "", true},
      {"a redirect from https to https", trusted, "hop", true, "", true},
      {"a self-signed certificate", self_signed, "pkg", true, not_secure, false},
      {"a certificate for another host name", wrong_host, "pkg", true, not_secure, false},
      {"an expired certificate", expired, "pkg", true, not_secure, false},
      {"a certificate from an authority nobody trusts", from_stranger, "pkg", true, not_secure, false},
      {"the test's authority not trusted", trusted, "pkg", false, not_secure, false},
      {"a redirect from https to http", trusted, "downgrade", true, redirect_refused, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t requests_before = c.server.requests().size();
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    Run_options options{.env = {{"WRENQUILL_WE_BASE_URL", c.server.url("/we/")}}, .timeout = std::chrono::seconds(60)};
    // The host adds an authority through the test hook: the test's own, or one that signed
    // nothing here (so the hook is set, yet verification still refuses).
    const Certificate_files& added = c.trust ? certificates.trusted_authority : certificates.untrusted_authority;
    if (!is_windows()) options.env.push_back({"WRENQUILL_TEST_CA_FILE", added.certificate.string()});
    std::optional<E2e::Wine_trusted_root> wine_root;
    if (is_windows() && c.trust) {
      wine_root.emplace(certificates.trusted_authority.certificate_der);
      ASSERT_TRUE(wine_root->added()) << wine_root->report();
    }
    E2e::Run_result result = dir.run("wrenquill://we_import/" + c.name, options);
    wine_root.reset();

    bool imported = c.reason.empty();
    EXPECT_EQ(result.exit_code, imported ? 0 : 1);
    if (!is_windows()) {
      EXPECT_EQ(result.notice, imported ? "Successfully applied" : "Not applied: " + c.reason);
    }
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    EXPECT_NE(log.find(imported ? "link applied" : "link failed: " + c.reason), std::string::npos) << log;
    EXPECT_EQ(expansion_count(dir.file("plugins/word_expansions.db")), imported ? 1 : 0);
    EXPECT_EQ(c.server.requests().size() > requests_before, c.reaches_server);
  }
  EXPECT_TRUE(plain.requests().empty()) << "the plain HTTP server was asked after a redirect from https";
}

}  // namespace
