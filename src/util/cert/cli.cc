/*
 * Runs the console dialogues that issue certificates. Each checks that the needed file names are
 * set and that the directory is usable, asks its questions through a Prompter, and issues and
 * writes only after the last answer. The -c path creates a new root CA, signs the server
 * certificate with it and replaces all four files in one ReplaceFiles unit. The -cs path loads the
 * stored CA and replaces only the server pair. Any missing answer ends the dialogue through
 * InputEnded with nothing written.
 */
#include "util/cert/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "util/cert/file.h"
#include "util/cert/issue.h"
#include "util/cert/pem.h"
#include "util/cert/prompt.h"
#include "util/conv/path.h"
#include "util/err/error.h"
#include "util/err/os_error.h"
#include "util/fs/fs.h"
#include "util/log/log.h"

namespace util::cert {
namespace {

// The answers that make a server certificate.
struct ServerAnswers {
  PKIName name;
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addrs;
  // Zero is only the starting value; AskServerDetails sets it from the years row before anything
  // is issued.
  int years = 0;
};

// Years read as 0 and empty subjects would otherwise give certificates
// whose validity ends where it begins, written over the existing ones.
absl::Status InputEnded() {
  return Logged(err::Error("The input ended before the last answer: no certificate was written"));
}

// Rows 5, 9 (with the list of row 10), 11 (with the list of row 12) and 8.
bool AskServerDetails(Prompter& prompter, ServerAnswers& server) {
  std::optional<std::string> common_name = prompter.GetUserInput(kCommonNameRow);
  if (!common_name.has_value()) {
    return false;
  }
  server.name.commonName = *std::move(common_name);
  // Each yes/no row guards the list question at row + 1, so the list row must directly follow it
  // in PromptRow numbering; a "no" leaves that list empty.
  const std::pair<PromptRow, std::vector<std::string>*> lists[] = {
      {kMoreDNSRow, &server.dns_names},
      {kMoreIPRow, &server.ip_addrs},
  };
  for (const auto& [row, list] : lists) {
    std::optional<bool> more = prompter.GetYes(row);
    if (!more.has_value()) {
      return false;
    }
    if (*more) {
      std::optional<std::vector<std::string>> items = prompter.GetList(static_cast<PromptRow>(row + 1));
      if (!items.has_value()) {
        return false;
      }
      *list = *std::move(items);
    }
  }
  std::optional<int> years = prompter.GetYears(kYearsRow);
  if (!years.has_value()) {
    return false;
  }
  server.years = *years;
  return true;
}

// The certificate directory, made for the owner alone when it is missing, and
// writable: checked before any question, so that no answer is given in vain.
// Every file the dialogues read or write.
absl::Status CheckFilesNamed(const CertConfig& config) {
  // Only the CA and server pairs are checked, because these dialogues read or write no other
  // files; a failure is logged here once and returned as it is.
  absl::Status named =
      config.CheckNamed({&CertConfig::CACert, &CertConfig::CAKey, &CertConfig::ServerCert, &CertConfig::ServerKey});
  return named.ok() ? named : Logged(named);
}

absl::Status PrepareDirectory(const CertConfig& config) {
  // Cleaned first: the parent of "/srv/gw/cert/" or "cert//" is the
  // directory itself, which the parents' mode would then make.
  const std::string dir = conv::CleanPath(config.Dir);
  struct stat st {};
  // A stat failure of any kind, not only a missing entry, takes the create path.
  if (::stat(dir.c_str(), &st) != 0) {
    // Only the directory itself is the owner's alone; parents made on the way
    // are like those mkdir -p makes.
    const std::string parent = std::filesystem::path(dir).parent_path().string();
    absl::Status made = fs::MakeDirs(parent, 0755);
    if (made.ok()) {
      made = fs::MakeDirs(dir, kCertDirMode);
    }
    if (!made.ok()) {
      return Logged(err::Wrap(made, "Cannot create the certificate directory"));
    }
    log::InfoLogger.Printf("Created the certificate directory %s", dir);
  }
  // Checked even right after creating it: W_OK lets files be created and renamed in it, and X_OK
  // lets paths through it resolve.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return Logged(err::Wrap(err::OsError("write", dir, errno), "Cannot write to the certificate directory"));
  }
  return absl::OkStatus();
}

// Issues and PEM-encodes in one step for both dialogues; an issue failure is passed on as it is.
absl::StatusOr<PEMPair> IssueServer(const ServerAnswers& server, X509* ca_cert, EVP_PKEY* ca_key) {
  absl::StatusOr<IssuedCertificate> issued =
      CreateServerCertificate(server.name, server.dns_names, server.ip_addrs, server.years, ca_cert, ca_key);
  if (!issued.ok()) {
    return issued.status();
  }
  return EncodePEM(*issued);
}

// Called only after a successful write, so the trace holds answers only for certificates that were
// written.
void LogServer(const ServerAnswers& server) {
  log::TraceLogger.Printf("Server PKI: %s %s %s %s", fmt::V(server.name), fmt::V(server.dns_names),
                          fmt::V(server.ip_addrs), fmt::V(server.years));
}

// Certificate first, key second, each with its own mode and error text; ReplaceFiles renames them
// in this order.
std::vector<FileWrite> PairFiles(const CertConfig& config, const std::string& cert_file, const std::string& key_file,
                                 const PEMPair& pair) {
  return {{config.Path(cert_file), pair.cert, kCertFileMode, "Cannot set the certificate"},
          {config.Path(key_file), pair.key, kKeyFileMode, "Cannot set the key"}};
}

// Issues the root CA and the server certificate it signs, then replaces the
// four files together, so that a failure leaves the old pairs in place.
absl::Status IssueAndWriteBoth(const CertConfig& config, const PKIName& ca_name, int ca_years,
                               const ServerAnswers& server) {
  absl::StatusOr<IssuedCertificate> ca = CreateCA(ca_name, ca_years);
  if (!ca.ok()) {
    return ca.status();
  }
  absl::StatusOr<PEMPair> ca_pem = EncodePEM(*ca);
  if (!ca_pem.ok()) {
    return Logged(err::Wrap(ca_pem.status(), "Cannot create CA certificate"));
  }
  // The CA certificate is decoded back from the PEM text that will be stored, and that copy signs
  // the server certificate, while the key comes from the issue result.
  absl::StatusOr<X509Ptr> ca_cert = DecodePEM(ca_pem->cert);
  if (!ca_cert.ok()) {
    return Logged(err::Wrap(ca_cert.status(), "Cannot parse CA certificate"));
  }
  absl::StatusOr<PEMPair> server_pem = IssueServer(server, ca_cert->get(), ca->key.get());
  if (!server_pem.ok()) {
    return server_pem.status();
  }
  // CA pair first, then server pair: a failed rename rolls back the files already replaced, so the
  // four on disk stay one matching set.
  std::vector<FileWrite> files = PairFiles(config, config.CACert, config.CAKey, *ca_pem);
  for (FileWrite& file : PairFiles(config, config.ServerCert, config.ServerKey, *server_pem)) {
    files.push_back(std::move(file));
  }
  absl::Status written = ReplaceFiles(files);
  return written.ok() ? written : Logged(written);
}

}  // namespace

absl::Status CreateCertCLI(const CertConfig& config, LineReader& reader) {
  return CreateCertCLI(config, reader, std::cout);
}

// The names are checked before the directory, and both before any question; the directory may be
// created even when the dialogue is then abandoned.
absl::Status CreateCertCLI(const CertConfig& config, LineReader& reader, std::ostream& out) {
  if (absl::Status named = CheckFilesNamed(config); !named.ok()) {
    return named;
  }
  if (absl::Status ready = PrepareDirectory(config); !ready.ok()) {
    return ready;
  }
  Prompter prompter(reader, out);
  out << "(1) Create the Root CA\n";
  std::optional<PKIName> ca_name = prompter.GetCAName();
  // Years are asked only when the name was given, so either missing answer leaves ca_years empty
  // and ends the dialogue here.
  std::optional<int> ca_years = ca_name.has_value() ? prompter.GetYears(kCAYearsRow) : std::nullopt;
  if (!ca_years.has_value()) {
    return InputEnded();
  }
  log::TraceLogger.Printf("Root CA: %s %s", fmt::V(*ca_name), fmt::V(*ca_years));

  out << "(2) Create the server certificate\n";
  std::optional<bool> same = prompter.GetYes(kSameAsCARow);
  if (!same.has_value()) {
    return InputEnded();
  }
  ServerAnswers server;
  // A yes reuses the CA's subject for the server; a no asks the name questions again.
  std::optional<PKIName> name = *same ? ca_name : prompter.GetCAName();
  if (!name.has_value()) {
    return InputEnded();
  }
  server.name = *std::move(name);
  if (!AskServerDetails(prompter, server)) {
    return InputEnded();
  }
  if (absl::Status s = IssueAndWriteBoth(config, *ca_name, *ca_years, server); !s.ok()) {
    return s;
  }
  LogServer(server);
  return absl::OkStatus();
}

absl::Status CreateServerCertCLI(const CertConfig& config, LineReader& reader) {
  return CreateServerCertCLI(config, reader, std::cout);
}

// Unlike -c, the header is printed and the stored CA is loaded and parsed before the directory
// check; the directory check still comes before any question.
absl::Status CreateServerCertCLI(const CertConfig& config, LineReader& reader, std::ostream& out,
                                 std::string_view make_ca_command) {
  Prompter prompter(reader, out);
  out << "Create the server certificate\n";
  if (absl::Status named = CheckFilesNamed(config); !named.ok()) {
    return named;
  }
  absl::StatusOr<CertKeyBytes> stored = config.GetCA();
  if (!stored.ok()) {
    // Only a missing CA gets the hint; other read errors, already logged by GetCertificate, are
    // returned alone.
    if (absl::IsNotFound(stored.status())) {
      log::ErrorLogger.Printf("There is no CA to sign the server certificate with: create one with %s",
                              std::string(make_ca_command));
    }
    return stored.status();
  }
  absl::StatusOr<CertificateAndKey> ca = ConvertToCertificate(stored->cert, stored->key);
  if (!ca.ok()) {
    return ca.status();
  }
  if (absl::Status ready = PrepareDirectory(config); !ready.ok()) {
    return ready;
  }
  ServerAnswers server;
  std::optional<PKIName> name = prompter.GetCAName();
  if (!name.has_value()) {
    return InputEnded();
  }
  server.name = *std::move(name);
  if (!AskServerDetails(prompter, server)) {
    return InputEnded();
  }
  absl::StatusOr<PEMPair> pem = IssueServer(server, ca->cert.get(), ca->key.get());
  if (!pem.ok()) {
    return pem.status();
  }
  // Only the server pair is replaced; SetServerCertificate logs its own failure.
  if (absl::Status s = config.SetServerCertificate(pem->cert, pem->key); !s.ok()) {
    return s;
  }
  LogServer(server);
  return absl::OkStatus();
}

}  // namespace util::cert
