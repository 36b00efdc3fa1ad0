/*
 * Verifies and starts downloaded PE installers on Linux. isSignedByUs runs the external verifier
 * to check the Authenticode chain and digest, then reads the file again. It finds the PKCS#7 blob
 * by hand (signatureBlob) and asks OpenSSL for the single signer's organisation values, one of
 * which must equal the expected one. launch makes the file executable and passes it to the
 * injectable detached starter.
 */
#include "update/installer_runner_linux.h"

#include <QCoroProcess>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstring>

namespace corvane {

namespace {

// Little-endian and bounds-checked: bytes 01 02 03 04 give 0x04030201, and a negative `at` or one
// that runs past the end gives none.
std::optional<quint32> readU32(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 4 > data.size())
        return std::nullopt;
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(data[at + i]);
    return value;
}

std::optional<quint16> readU16(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 2 > data.size())
        return std::nullopt;
    return quint16(quint8(data[at]) | (quint8(data[at + 1]) << 8));
}

// The DER bytes of the first WIN_CERTIFICATE of the PE's security directory.
std::optional<QByteArray> signatureBlob(const QByteArray &pe)
{
    if (!pe.startsWith("MZ"))
        return std::nullopt;
    // The four bytes at 0x3c give the offset of the "PE\0\0" signature, which must leave 24 bytes
    // in the file.
    const auto peOffset = readU32(pe, 0x3c);
    if (!peOffset || qint64(*peOffset) + 24 > pe.size() || std::memcmp(pe.constData() + *peOffset, "PE\0\0", 4) != 0)
        return std::nullopt;
    const qint64 optional = qint64(*peOffset) + 24;
    const auto magic = readU16(pe, optional);
    if (!magic || (*magic != 0x10b && *magic != 0x20b))
        return std::nullopt;
    // The magic decides where the data directories begin, 96 or 112 bytes into the optional
    // header; their count sits in the four bytes just before them.
    const qint64 directories = optional + (*magic == 0x10b ? 96 : 112);
    const auto count = readU32(pe, directories - 4);
    // Each directory takes eight bytes, and entry 4, read below, exists only when the count is at
    // least five.
    if (!count || *count < 5)
        return std::nullopt;
    const auto offset = readU32(pe, directories + 4 * 8);
    const auto size = readU32(pe, directories + 4 * 8 + 4);
    if (!offset || !size || *size < 8 || qint64(*offset) + qint64(*size) > pe.size())
        return std::nullopt;
    const auto length = readU32(pe, *offset);
    // The certificate header holds its length first and its type at byte 6; the length includes
    // these eight header bytes, which the returned blob skips.
    const auto type = readU16(pe, qint64(*offset) + 6);
    // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    if (!length || !type || *type != 2 || *length < 8 || *length > *size)
        return std::nullopt;
    return pe.mid(qint64(*offset) + 8, qint64(*length) - 8);
}

} // namespace

std::optional<QStringList> signerOrganisations(const QByteArray &peFile)
{
    const std::optional<QByteArray> blob = signatureBlob(peFile);
    if (!blob)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(blob->constData());
    PKCS7 *signature = d2i_PKCS7(nullptr, &bytes, blob->size());
    if (!signature)
        return std::nullopt;
    std::optional<QStringList> organisations;
    if (PKCS7_type_is_signed(signature)) {
        // Zero or several signers, or a type other than signed, leave the result as none.
        STACK_OF(X509) *signers = PKCS7_get0_signers(signature, nullptr, 0);
        if (signers && sk_X509_num(signers) == 1) {
            X509_NAME *subject = X509_get_subject_name(sk_X509_value(signers, 0));
            QStringList values;
            // Each O attribute is read in turn; a value that fails UTF-8 conversion is dropped,
            // and a subject without O yields an empty list.
            for (int i = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1); i >= 0;
                 i = X509_NAME_get_index_by_NID(subject, NID_organizationName, i)) {
                unsigned char *text = nullptr;
                const int length =
                    ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
                if (length >= 0)
                    values << QString::fromUtf8(reinterpret_cast<const char *>(text), length);
                OPENSSL_free(text);
            }
            organisations = values;
        }
        // Only the stack is freed; its certificates belong to `signature`.
        sk_X509_free(signers);
    }
    PKCS7_free(signature);
    return organisations;
}

OsslsigncodeRunner::OsslsigncodeRunner(QString organisation, QString caFile, QString verifier, StartDetached start)
    : m_organisation(std::move(organisation)), m_caFile(std::move(caFile)), m_verifier(std::move(verifier)),
      m_start(std::move(start))
{
    if (!m_start)
        m_start = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
}

QCoro::Task<bool> OsslsigncodeRunner::isSignedByUs(QString path)
{
    QStringList arguments{QStringLiteral("verify"), QStringLiteral("-in"), path};
    if (!m_caFile.isEmpty())
        arguments << QStringLiteral("-CAfile") << m_caFile;
    // Without an executable verifier the file counts as unverified.
    if (!QFileInfo(m_verifier).isExecutable()) {
        qDebug().noquote() << QStringLiteral("Update: no verifier at ") + m_verifier;
        co_return false;
    }
    QProcess verifier;
    verifier.setProcessChannelMode(QProcess::MergedChannels);
    verifier.setStandardInputFile(QProcess::nullDevice());
    verifier.setProgram(m_verifier);
    verifier.setArguments(arguments);
    const bool started = co_await qCoro(verifier).start();
    if (!started) {
        qDebug().noquote() << QStringLiteral("Update: cannot start ") + m_verifier;
        co_return false;
    }
    // The wait lasts at most two minutes; a verifier still running then is killed, given a second
    // to exit, and the file counts as unverified.
    co_await qCoro(verifier).waitForFinished(std::chrono::minutes(2));
    if (verifier.state() != QProcess::NotRunning) {
        verifier.kill();
        verifier.waitForFinished(1000);
        co_return false;
    }
    if (verifier.exitStatus() != QProcess::NormalExit || verifier.exitCode() != 0)
        co_return false;

    // The verifier vouches for the chain and the digest; the signer's
    // organisation is read from the certificate itself, attribute by attribute.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    const std::optional<QStringList> organisations = signerOrganisations(file.readAll());
    // The expected organisation must equal one whole value, case included.
    co_return organisations && organisations->contains(m_organisation);
}

QCoro::Task<> OsslsigncodeRunner::launch(QString path)
{
    // Owner-only read, write and execute, so the downloaded file can be run.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!m_start(path, installerSwitches()))
        throw InstallerLaunchError("cannot start " + path.toStdString());
    co_return;
}

std::unique_ptr<InstallerRunner> makeInstallerRunner(QString organisation)
{
    // Uses the defaults: the verifier's own CA bundle, kOsslsigncodePath and
    // QProcess::startDetached.
    return std::make_unique<OsslsigncodeRunner>(std::move(organisation));
}

} // namespace corvane
