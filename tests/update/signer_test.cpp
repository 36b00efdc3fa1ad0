// The Linux installer runner: the signature is verified by osslsigncode and
// the signer's organisation must match exactly; the installer is started
// detached with its switches.
#include "update/installer_runner_linux.h"

#include "signing_fixture.h"
#include "support/coro.h"
#include "utils/qstring_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Writes data to a file called name inside dir and returns its path. A failed open is only a
// non-fatal EXPECT, so the path is still returned and the caller carries on.
QString write(const TempDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.file(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

class SignerCheck : public ::testing::Test {
protected:
    // One Signing for the whole suite, because building it runs openssl to make the authority.
    // Tests share it and it is deleted after the last one.
    static void SetUpTestSuite() { signing = new Signing; }
    static void TearDownTestSuite()
    {
        delete signing;
        signing = nullptr;
    }

    // Each call writes the bytes under the same installer-like name in this test's dir, replacing
    // the previous file, and blocks until the runner's coroutine gives its verdict.
    bool check(const QByteArray &pe, OsslsigncodeRunner runner)
    {
        return await(runner.isSignedByUs(write(dir, QStringLiteral("Corvane-Setup-1.0.4.exe"), pe)));
    }
    bool check(const QByteArray &pe)
    {
        // The runner used by most cases: it requires kOrganisation, trusts only the suite's own
        // authority and uses its default verifier path.
        return check(pe, OsslsigncodeRunner(QString::fromLatin1(kOrganisation), signing->caFile()));
    }

    static Signing *signing;
    TempDir dir;
};

Signing *SignerCheck::signing = nullptr;

TEST_F(SignerCheck, TheSignersOrganisationMustMatchExactly)
{
    // ready() is false when the authority could not be made. The ASSERT stops the test here
    // instead of failing every case for the same reason.
    ASSERT_TRUE(signing->ready());
    struct Case {
        const char *subject;
        bool passes;
    };
    // A subject passes only when one O attribute equals kOrganisation exactly. Longer, shorter or
    // lower-case values fail, as do the name in OU or CN alone, and the string "O=..." hidden
    // inside another attribute's value.
    const Case cases[] = {
        {"/CN=Corvane Studio Ltd/O=Corvane Studio Ltd/C=GB", true},
        {"/O=Corvane Studio Ltd", true},
        {"/CN=Corvane Studio Ltd/O=Corvane Studio Ltd Evil/C=GB", false},
        {"/CN=Corvane Studio Ltd/O=Evil Corvane Studio Ltd", false},
        {"/CN=Corvane Studio Ltd/O=corvane studio ltd", false},
        {"/CN=Corvane Studio Ltd/O=Corvane Studio Lt", false},
        {"/CN=Corvane Studio Ltd/OU=Corvane Studio Ltd/O=Other Ltd", false},
        // "O=" inside another attribute's value.
        {"/CN=x\\/O=Corvane Studio Ltd/O=Other Ltd", false},
        {"/CN=x, O=Corvane Studio Ltd/O=Other Ltd", false},
        {"/CN=Corvane Studio Ltd", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        // Every case signs with a fresh leaf key and certificate. An empty result means openssl or
        // osslsigncode failed, and signedPe has already logged their output.
        const QByteArray pe = signing->signedPe(QString::fromLatin1(c.subject));
        ASSERT_FALSE(pe.isEmpty());
        EXPECT_EQ(check(pe), c.passes);
    }
}

TEST_F(SignerCheck, AnInvalidSignatureFailsWhoeverItNames)
{
    ASSERT_TRUE(signing->ready());
    // Not signed at all.
    EXPECT_FALSE(check(tinyPe()));
    // The right organisation from an authority that is not trusted.
    const QByteArray stranger = signing->signedPe(QStringLiteral("/O=Corvane Studio Ltd"), false);
    // This leaf comes from a new authority that is not the one passed to the runner, so its O
    // matches but its chain does not.
    ASSERT_FALSE(stranger.isEmpty());
    EXPECT_FALSE(check(stranger));
    // A signed file changed afterwards.
    QByteArray changed = signing->signedByUs();
    ASSERT_FALSE(changed.isEmpty());
    // The unchanged file must pass first, so the failure after the edit is caused by that edit
    // alone.
    EXPECT_TRUE(check(changed));
    // tinyPe writes its single code byte at 0x200, so this changes signed content without touching
    // the appended signature.
    changed[0x200] = char(0x90);
    EXPECT_FALSE(check(changed));
    // Not a PE file.
    EXPECT_FALSE(check(QByteArray("MZ not really")));
}

TEST_F(SignerCheck, TheVerifierIsStartedByItsFullPathOnly)
{
    ASSERT_TRUE(signing->ready());
    // A verifier on PATH that approves everything is never asked.
    TempDir bin;
    // A script that prints Succeeded and exits 0. If the runner looked osslsigncode up through
    // PATH, it would report success for an unsigned file.
    const QString fake = write(bin, QStringLiteral("osslsigncode"), "#!/bin/sh\necho Succeeded\nexit 0\n");
    // Owner-only read, write and execute, so the script can be run as a program.
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Puts the fake folder first, so any lookup through PATH would find it before the real tool.
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    const QByteArray unsignedFile = tinyPe();
    EXPECT_FALSE(check(unsignedFile));
    // The same holds for a runner built without a CA file argument.
    EXPECT_FALSE(check(unsignedFile, OsslsigncodeRunner(QString::fromLatin1(kOrganisation))));
    // PATH is restored before the next part. EXPECT failures above do not return, so this line
    // always runs once PATH has been changed.
    qputenv("PATH", path);

    // A verifier that is not there fails the check.
    EXPECT_FALSE(check(signing->signedByUs(), OsslsigncodeRunner(QString::fromLatin1(kOrganisation), signing->caFile(),
                                                                 dir.file(QStringLiteral("missing/osslsigncode")))));
}

// The installer is a shell script that writes each argument on its own line to a .part file and
// then renames it. The record therefore appears only once it is complete.
TEST(InstallerLaunch, StartsTheInstallerDetachedWithItsSwitches)
{
    TempDir dir;
    const QString record = dir.file(QStringLiteral("arguments.txt"));
    const QString installer =
        write(dir, QStringLiteral("Corvane-Setup-1.0.4.exe"),
              QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1.part'\nmv '%1.part' '%1'\n")
                  .arg(record)
                  .toUtf8());
    // No signature is involved: launch is given an unsigned script and must start it anyway, so
    // starting and verifying are separate steps.
    OsslsigncodeRunner runner(QString::fromLatin1(kOrganisation));
    await(runner.launch(installer));
    // The start is detached and launch returns before the script runs, so the test polls for up to
    // 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10'000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Five switches, in this order, one per line.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n"
                                                                "/CLOSEAPPLICATIONS\n/RELAUNCH\n"));

    // A file that is not there makes launch throw instead of completing.
    EXPECT_THROW(await(runner.launch(dir.file(QStringLiteral("missing.exe")))), InstallerLaunchError);
}

} // namespace
