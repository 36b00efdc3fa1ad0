/*
 * Makes signed test installers at test time. Signing creates a throw-away EC certificate authority
 * with openssl, issues code-signing leaf certificates for chosen subjects, writes the minimal PE
 * image from tinyPe and signs it with osslsigncode. Every key, certificate and image lives in the
 * object's own TempDir. The constructor builds the authority named "ca", so callers must check
 * ready() before asking for signed files. Each signedPe call numbers its files from an increasing
 * counter, so no call overwrites another's key, certificate or image. Every tool is run through
 * runProgram by its absolute path under /usr/bin.
 */
#pragma once

// Throw-away code-signing certificates made with openssl at test time, a tiny
// PE file, and osslsigncode to sign it.

#include "support/temp_dir.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

namespace corvane::test {

// The organisation a runner is told to require. signedByUs spells the same name out in its subject
// string, so the two must be changed together.
inline constexpr const char *kOrganisation = "Corvane Studio Ltd";

// Runs a program to its end and returns its exit code (-1 when it did not run).
inline int runProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    // Merged channels put stderr into output too, so a failed tool's messages reach ADD_FAILURE.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits at most 60 s. A timeout or a program that could not start returns -1, and output is
    // left as it was.
    if (!process.waitForFinished(60'000))
        return -1;
    const QByteArray all = process.readAll();
    if (output)
        *output = all;
    // A crash also gives -1, so a crashed tool is never taken for one that exited with code 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A 1 KiB PE32+ image: headers, one section holding a return instruction.
inline QByteArray tinyPe()
{
    // Fixed at 1024 zero bytes, so any field not set below stays zero. signedPe checks the written
    // size against 1024.
    QByteArray pe(1024, '\0');
    auto put16 = [&pe](int at, quint16 v) { std::memcpy(pe.data() + at, &v, 2); };
    auto put32 = [&pe](int at, quint32 v) { std::memcpy(pe.data() + at, &v, 4); };
    auto put64 = [&pe](int at, quint64 v) { std::memcpy(pe.data() + at, &v, 8); };
    pe[0] = 'M';
    pe[1] = 'Z';
    // The value stored at 0x3c is the offset where the signature is written next. coff, opt and
    // section are all counted from it, so all of them move together.
    put32(0x3c, 64);
    std::memcpy(pe.data() + 64, "PE\0\0", 4);
    const int coff = 68;
    put16(coff, 0x8664);
    put16(coff + 2, 1);
    put16(coff + 16, 240);
    put16(coff + 18, 0x0022);
    const int opt = coff + 20;
    put16(opt, 0x20b);
    put32(opt + 16, 0x1000);
    put64(opt + 24, 0x140000000);
    put32(opt + 32, 0x1000);
    put32(opt + 36, 0x200);
    put16(opt + 40, 6);
    put16(opt + 48, 6);
    put32(opt + 56, 0x2000);
    put32(opt + 60, 0x200);
    put16(opt + 68, 3);
    put64(opt + 72, 0x100000);
    put64(opt + 80, 0x1000);
    put64(opt + 88, 0x100000);
    put64(opt + 96, 0x1000);
    put32(opt + 108, 16);
    // The section header starts 240 bytes after opt, the same 240 that was stored at coff + 16.
    const int section = opt + 240;
    std::memcpy(pe.data() + section, ".text", 5);
    put32(section + 8, 0x1000);
    put32(section + 12, 0x1000);
    put32(section + 16, 0x200);
    put32(section + 20, 0x200);
    put32(section + 36, 0x60000020);
    // The one code byte sits at 0x200, the offset stored at section + 20. signer_test overwrites
    // this byte to tamper with a signed file.
    pe[0x200] = char(0xc3);
    return pe;
}

// A certificate authority of its own and leaf certificates issued by it.
class Signing {
public:
    // Only the authority named "ca" is made here. m_ready records whether openssl succeeded.
    Signing() { m_ready = makeCa(QStringLiteral("ca")); }

    bool ready() const { return m_ready; }
    // A path inside m_dir. The file exists only when ready() is true.
    QString caFile() const { return m_dir.file(QStringLiteral("ca.pem")); }

    // The tiny PE signed by a fresh leaf with `subject` (openssl's -subj
    // form, "/O=..."); `ownCa` false: by a leaf of an authority nobody trusts.
    QByteArray signedPe(const QString &subject, bool ownCa = true)
    {
        // The counter is incremented first, so the first call uses 1. It keeps every call's key,
        // certificate and image names distinct.
        const QString n = QString::number(++m_count);
        QString ca = QStringLiteral("ca");
        if (!ownCa) {
            // When ownCa is false, a new authority named "stranger" plus the number is made, and
            // its certificate is never the one caFile returns.
            ca = QStringLiteral("stranger") + n;
            if (!makeCa(ca))
                return {};
        }
        const QString key = m_dir.file(QStringLiteral("leaf%1.key").arg(n));
        const QString cert = m_dir.file(QStringLiteral("leaf%1.pem").arg(n));
        QByteArray output;
        // req -x509 with -CA and -CAkey issues the leaf under the chosen authority instead of
        // self-signing it. The leaf gets the codeSigning usage and a two-day lifetime, and -nodes
        // leaves its key unencrypted so osslsigncode can read it.
        if (runProgram(QStringLiteral("/usr/bin/openssl"),
                       {QStringLiteral("req"),
                        QStringLiteral("-x509"),
                        QStringLiteral("-newkey"),
                        QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:P-256"),
                        QStringLiteral("-nodes"),
                        QStringLiteral("-CA"),
                        m_dir.file(ca + QStringLiteral(".pem")),
                        QStringLiteral("-CAkey"),
                        m_dir.file(ca + QStringLiteral(".key")),
                        QStringLiteral("-keyout"),
                        key,
                        QStringLiteral("-out"),
                        cert,
                        QStringLiteral("-days"),
                        QStringLiteral("2"),
                        QStringLiteral("-subj"),
                        subject,
                        QStringLiteral("-addext"),
                        QStringLiteral("extendedKeyUsage=codeSigning")},
                       &output) != 0) {
            // Records a non-fatal failure with the tool's output. The empty return lets callers
            // ASSERT on emptiness.
            ADD_FAILURE() << output.toStdString();
            return {};
        }
        const QString in = m_dir.file(QStringLiteral("in%1.exe").arg(n));
        const QString out = m_dir.file(QStringLiteral("out%1.exe").arg(n));
        QFile file(in);
        // A short write counts as a failure: 1024 is the size tinyPe returns.
        if (!file.open(QIODevice::WriteOnly) || file.write(tinyPe()) != 1024)
            return {};
        // Closed so the data is flushed before osslsigncode reads the file.
        file.close();
        // Signs in into out, leaving in as the unsigned image.
        if (runProgram(QStringLiteral("/usr/bin/osslsigncode"),
                       {QStringLiteral("sign"), QStringLiteral("-certs"), cert, QStringLiteral("-key"), key,
                        QStringLiteral("-in"), in, QStringLiteral("-out"), out},
                       &output) != 0) {
            ADD_FAILURE() << output.toStdString();
            return {};
        }
        QFile result(out);
        // Empty when the signed file cannot be read back.
        return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
    }

    // The subject the runner accepts, with CN and C around the exact O. Each call issues a fresh
    // leaf.
    QByteArray signedByUs() { return signedPe(QStringLiteral("/CN=Corvane Studio Ltd/O=Corvane Studio Ltd/C=GB")); }

private:
    // Makes a self-signed authority as name.key and name.pem in m_dir. Its CN carries the name,
    // and any openssl output is logged as a failure.
    bool makeCa(const QString &name)
    {
        QByteArray output;
        const int code =
            runProgram(QStringLiteral("/usr/bin/openssl"),
                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                        QStringLiteral("-keyout"), m_dir.file(name + QStringLiteral(".key")), QStringLiteral("-out"),
                        m_dir.file(name + QStringLiteral(".pem")), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Throw-away test CA ") + name},
                       &output);
        if (code != 0)
            ADD_FAILURE() << output.toStdString();
        return code == 0;
    }

    // Holds every key, certificate and image made by this object. caFile points into it.
    TempDir m_dir;
    // Only ever incremented by signedPe, to number its files.
    int m_count = 0;
    bool m_ready = false;
};

} // namespace corvane::test
