#pragma once

// The Linux runner: the installer's Authenticode signature is verified by
// osslsigncode (started by its full path), its signer read from the signature
// itself; the installer is started detached.

#include "update/installer_runner.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace corvane {

inline constexpr const char *kOsslsigncodePath = "/usr/bin/osslsigncode";

// The organisation values ("O") of the primary signer's certificate in a PE
// file's Authenticode signature; none when the file carries no readable
// signature with exactly one signer.
std::optional<QStringList> signerOrganisations(const QByteArray &peFile);

class OsslsigncodeRunner : public InstallerRunner {
public:
    // Starts a program detached; false when it cannot be started.
    using StartDetached = std::function<bool(const QString &program, const QStringList &arguments)>;

    // `caFile`: the trusted certificates for the chain; empty: the verifier's
    // default (the system's bundle). `start` null: QProcess::startDetached.
    explicit OsslsigncodeRunner(QString organisation, QString caFile = {}, QString verifier = kOsslsigncodePath,
                                StartDetached start = {});

    QCoro::Task<bool> isSignedByUs(QString path) override;
    QCoro::Task<> launch(QString path) override;

private:
    QString m_organisation;
    QString m_caFile;
    QString m_verifier;
    StartDetached m_start;
};

} // namespace corvane
