#pragma once

// The Linux runner: the installer's Authenticode signature is verified by
// osslsigncode (started by its full path), its signer read from the signature
// itself; the installer is started detached.

#include "update/installer_runner.h"

#include <QByteArray>

#include <optional>

namespace corvane {

inline constexpr const char *osslsigncodePath = "/usr/bin/osslsigncode";

// The organisation values ("O") of the primary signer's certificate in a PE
// file's Authenticode signature; none when the file carries no readable
// signature with exactly one signer.
std::optional<QStringList> signerOrganisations(const QByteArray &peFile);

class OsslsigncodeRunner : public InstallerRunner {
public:
    // `caFile`: the trusted certificates for the chain; empty: the verifier's
    // default (the system's bundle).
    explicit OsslsigncodeRunner(QString organisation, QString caFile = {}, QString verifier = osslsigncodePath);

    QCoro::Task<bool> isSignedByUs(QString path) override;
    QCoro::Task<> launch(QString path) override;

private:
    QString m_organisation;
    QString m_caFile;
    QString m_verifier;
};

} // namespace corvane
