// The Windows back ends against the real Windows calls (run under Wine).
#include "check.h"
#include "test_files.h"

#include "platform/credential_vault_win32.h"
#include "platform/global_shortcut_win32.h"
#include "platform/idle_source.h"
#include "platform/idle_time_win32.h"
#include "platform/installer_win32.h"
#include "platform/key_usage.h"
#include "platform/start_at_login_win32.h"

#include <windows.h>
#include <wincred.h>

#include <vector>

using namespace corvane::win32;
using corvane::check::fileExists;
using corvane::check::makeTempFolder;
using corvane::check::readFile;
using corvane::check::waitFor;

namespace {

// The test credential's target name. The group deletes it first, so a leftover from an earlier run
// cannot satisfy the checks.
const std::wstring target = L"Corvane/sign-in (127.0.0.1:8787)";

// The credential as Windows holds it.
struct StoredCredential {
    DWORD type = 0;
    DWORD persist = 0;
    std::wstring userName;
    std::string blob;
};

// Reads through `CredReadW` rather than `readCredential` to see the stored type, persistence, user
// name and raw blob. Everything is copied before `CredFree` releases Windows' buffer, and a null
// user name becomes empty.
std::optional<StoredCredential> stored(const std::wstring &name)
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    StoredCredential result{credential->Type, credential->Persist, credential->UserName ? credential->UserName : L"",
                            std::string(reinterpret_cast<const char *>(credential->CredentialBlob),
                                        credential->CredentialBlobSize)};
    CredFree(credential);
    return result;
}

// Drains the queue without waiting, dispatching each message so a posted `WM_HOTKEY` reaches the
// window's handler before the next check.
void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

TEST_GROUP(credential_vault)
{
    deleteCredential(target);
    CHECK(!readCredential(target));

    // The blob is the token's UTF-8 bytes, without a terminator.
    const std::string token = "42|s3cr\xC3\xA9t\xE2\x80\xA6";
    writeCredential(target, token);
    CHECK_EQ(readCredential(target).value_or("<none>"), token);
    const auto raw = stored(target);
    // `CHECK` returns its result, so the field checks run only when the credential was found.
    if (CHECK(raw)) {
        CHECK_EQ(raw->type, DWORD(CRED_TYPE_GENERIC));
        CHECK_EQ(raw->persist, DWORD(CRED_PERSIST_LOCAL_MACHINE));
        CHECK(raw->userName == L"Corvane");
        CHECK_EQ(raw->blob, token);
    }

    // A second write replaces the first; another target stays apart.
    writeCredential(target, "43|other");
    writeCredential(target + L"x", "44|third");
    CHECK_EQ(readCredential(target).value_or("<none>"), std::string("43|other"));
    // Removes the second target so only the first is left for the checks below.
    deleteCredential(target + L"x");

    // Bytes that are not UTF-8 read as no token.
    std::wstring name = target, user = L"Corvane";
    BYTE invalid[] = {'4', '5', '|', 0xC3, 0x28};
    // Written through the raw API with the same type, persistence and user name that the checks
    // above found on a `writeCredential` entry, so only the blob differs.
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = sizeof invalid;
    credential.CredentialBlob = invalid;
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user.data();
    CHECK(CredWriteW(&credential, 0));
    CHECK(!readCredential(target));

    // Deleting twice is silent.
    deleteCredential(target);
    deleteCredential(target);
    CHECK(!readCredential(target));
    CHECK(!stored(target));

    // A refused write (a target name past the longest allowed) raises the Windows error.
    bool raised = false;
    try {
        // The name is 40000 characters. Only `Win32Error` is caught, and a negative HRESULT counts
        // as the error, so any other exception escapes the group.
        writeCredential(std::wstring(40000, L'a'), "1|x");
    } catch (const Win32Error &error) {
        raised = error.hresult() < 0;
    }
    CHECK(raised);
}

namespace {

// A `REG_SZ` size counts the terminating null in bytes. For example, 10 characters give (10+1)*2 =
// 22 bytes.
void setRun(const std::wstring &value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, L"Corvane", REG_SZ, value.c_str(),
                    DWORD((value.size() + 1) * sizeof(wchar_t)));
}

void setApproved(const std::vector<BYTE> &bytes)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKeyPath, L"Corvane", REG_BINARY, bytes.data(),
                    DWORD(bytes.size()));
}

// `RRF_RT_REG_SZ` rejects other value types. The buffer holds 1024 wide characters, and a larger
// value makes the call fail, so it reads as absent.
std::optional<std::wstring> runValue()
{
    wchar_t text[1024];
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, L"Corvane", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

// `RRF_RT_ANY` accepts any type. Up to 64 bytes are read, and only the bytes returned are kept.
std::optional<std::vector<BYTE>> approvedValue()
{
    BYTE bytes[64];
    DWORD size = sizeof bytes;
    if (RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKeyPath, L"Corvane", RRF_RT_ANY, nullptr, bytes, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::vector<BYTE>(bytes, bytes + size);
}

} // namespace

// Uses a fixed install path and the entry name under which the helpers above write both registry
// values.
TEST_GROUP(start_at_login)
{
    const std::wstring path = L"C:\\Program Files\\Corvane\\Corvane.exe";
    const StartAtLogin entry(L"Corvane", path);
    entry.disable();
    CHECK(!entry.isEnabled());
    CHECK(!runValue());

    // On: the quoted path, and the approved value of 12 bytes with first byte 2.
    entry.enable();
    CHECK(entry.isEnabled());
    CHECK(runValue() == std::optional<std::wstring>(L"\"" + path + L"\""));
    const auto approved = approvedValue();
    if (CHECK(approved)) {
        CHECK_EQ(approved->size(), size_t(12));
        CHECK_EQ(int((*approved)[0]), 2);
        for (size_t i = 1; i < approved->size(); ++i)
            CHECK_EQ(int((*approved)[i]), 0);
    }

    // Reading an entry written by this or an earlier version, or changed by the user.
    struct Case {
        const char *what;
        std::wstring run;
        std::optional<std::vector<BYTE>> approved;
        bool on;
    };
    const std::vector<Case> cases = {
        {"quoted, no approved value", L"\"" + path + L"\"", std::nullopt, true},
        {"unquoted, no approved value", path, std::nullopt, true},
        {"quoted, approved by the system", L"\"" + path + L"\"", std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
        {"unquoted, approved", path, std::vector<BYTE>{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"switched off by the user", L"\"" + path + L"\"", std::vector<BYTE>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         false},
        {"unquoted, switched off", path, std::vector<BYTE>{1, 0}, false},
        {"approved value too short to say", path, std::vector<BYTE>{1}, true},
        {"another program's path", L"\"C:\\Program Files\\Corvane\\Other.exe\"", std::nullopt, false},
        {"the path with arguments", L"\"" + path + L"\" --hidden", std::nullopt, false},
        {"a half-quoted path", L"\"" + path, std::nullopt, false},
    };
    // Each case starts from `disable`, so values from the previous case are gone. An approved
    // value is written only when the case has one, and the case's label is printed on failure.
    for (const Case &c : cases) {
        entry.disable();
        setRun(c.run);
        if (c.approved)
            setApproved(*c.approved);
        if (!CHECK(entry.isEnabled() == c.on))
            std::printf("  case: %s\n", c.what);
    }

    // Off deletes both values, and again is no failure.
    entry.enable();
    entry.disable();
    CHECK(!runValue());
    CHECK(!approvedValue());
    CHECK(!entry.isEnabled());
    // Disabling when both values are already gone must not fail.
    entry.disable();
}

TEST_GROUP(global_shortcut)
{
    struct KeyCase {
        std::int64_t usage;
        std::optional<unsigned> virtualKey;
    };
    const KeyCase keys[] = {
        {0x70017, 'T'},          {0x70004, 'A'},          {0x7001D, 'Z'},          {0x7001E, '1'},
        {0x70027, '0'},          {0x7003A, VK_F1},        {0x70045, VK_F12},       {0x70068, VK_F13},
        {0x7002C, VK_SPACE},     {0x70050, VK_LEFT},      {0x70062, VK_NUMPAD0},   {0x70059, VK_NUMPAD1},
        {0x70036, VK_OEM_COMMA}, {0x70000, std::nullopt}, {0x700E0, std::nullopt}, {0x17, std::nullopt},
        {0x80017, std::nullopt},
    };
    // Usages the table maps to no key must give none.
    for (const KeyCase &key : keys)
        if (!CHECK(virtualKeyForHidUsage(key.usage) == key.virtualKey))
            std::printf("  usage 0x%llx\n", (unsigned long long)key.usage);

    // Key messages' scan codes (bit 8 for the E0-prefixed keys) as the keys' usages.
    struct ScanCase {
        std::uint32_t scanCode;
        std::optional<std::uint32_t> usage;
    };
    const ScanCase scans[] = {
        {0x14, 0x70017},  {0x43, 0x70042},      {0x148, 0x70052},      {0x48, 0x70060},
        {0x153, 0x7004C}, {0x45, 0x70048},      {0x145, 0x70053},      {0x15B, 0x700E3},
        {0x11D, 0x700E4}, {0x00, std::nullopt}, {0x155, std::nullopt},
    };
    // Codes outside the table, such as 0 and 0x155, give no usage.
    for (const ScanCase &scan : scans)
        if (!CHECK(corvane::hidUsageForNativeScanCode(scan.scanCode) == scan.usage))
            std::printf("  scan code 0x%x\n", scan.scanCode);

    const HotKeyModifiers ctrlAlt{true, true, false, false};
    // Two instances, each with its own window, so refusals below come from a second owner asking
    // for a combination the first already holds.
    GlobalShortcuts first;
    GlobalShortcuts second;
    CHECK(first.window() != nullptr);

    int presses = 0;
    const auto id = first.registerHotKey(0x70017, ctrlAlt, [&] { ++presses; });
    CHECK(id.has_value());

    // A combination already held elsewhere is refused; another one is not.
    CHECK(!second.registerHotKey(0x70017, ctrlAlt, [] {}));
    // The same key with the third modifier flag also set counts as a different combination.
    const auto withShift = second.registerHotKey(0x70017, {true, true, true, false}, [] {});
    CHECK(withShift.has_value());
    // A usage with no virtual key (0x700E0 maps to none above) cannot be registered.
    CHECK(!second.registerHotKey(0x700E0, ctrlAlt, [] {}));

    // Key-downs arrive as WM_HOTKEY on the message-only window.
    if (id) {
        PostMessageW(first.window(), WM_HOTKEY, WPARAM(*id), 0);
        pumpMessages();
        CHECK_EQ(presses, 1);
    }
    // An id that was never handed out must not reach the callback.
    PostMessageW(first.window(), WM_HOTKEY, WPARAM(999), 0);
    pumpMessages();
    CHECK_EQ(presses, 1);

    // Released, the combination can be taken again.
    if (id)
        first.unregisterHotKey(*id);
    const auto again = second.registerHotKey(0x70017, ctrlAlt, [] {});
    CHECK(again.has_value());
    second.unregisterAll();
    // After `unregisterAll` on the second instance, the first can take the combination back.
    CHECK(first.registerHotKey(0x70017, ctrlAlt, [] {}).has_value());
}

namespace {

// Plain globals, because `idleMilliseconds` takes plain function pointers, which cannot capture
// the values of each case.
std::uint32_t fakeLastInput = 0;
std::uint32_t fakeNow = 0;
bool fakeLastInputTick(std::uint32_t *tick)
{
    *tick = fakeLastInput;
    return true;
}
bool failingLastInputTick(std::uint32_t *)
{
    return false;
}
std::uint32_t fakeTickCount()
{
    return fakeNow;
}

} // namespace

TEST_GROUP(idle_time)
{
    struct Case {
        std::uint32_t lastInput;
        std::uint32_t now;
        std::uint64_t idle;
    };
    const Case cases[] = {
        {1000, 61000, 60000},
        {5000, 5000, 0},
        // The tick count wrapped after 49.7 days: 0xFFFFFFF0 to 0x10 is 32 ms.
        {0xFFFFFFF0u, 0x10u, 32},
        {0xFFFF0000u, 0x00010000u, 0x20000},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    // The difference is taken in 32 bits. For example, 0x00010000 - 0xFFFF0000 wraps to 0x20000,
    // or 131072 ms. Last input 0 with now 0xFFFFFFFF gives the largest span, 0xFFFFFFFF.
    for (const Case &c : cases) {
        fakeLastInput = c.lastInput;
        fakeNow = c.now;
        CHECK_EQ(idleMilliseconds({fakeLastInputTick, fakeTickCount}), c.idle);
    }
    // A failed read gives no idle time.
    CHECK_EQ(idleMilliseconds({failingLastInputTick, fakeTickCount}), std::uint64_t(0));

    // The real calls: the last input lies no further back than the system's start.
    const std::uint64_t idle = idleMilliseconds();
    // The real last-input time cannot lie further back than the system's uptime.
    CHECK(idle <= GetTickCount64());
    CHECK(!isInputDesktopLocked());
    // The same through the platform's idle source.
    const auto source = corvane::IdleSource::forPlatform();
    CHECK(std::uint64_t(source->idleTime().count()) <= GetTickCount64());
    CHECK(!source->isLocked());
}

namespace {

// Copies the test's child program into a folder ending in `WindowsPowerShell\v1.0\powershell.exe`.
// `FAKE_RECORD` names the file where, per the expectations below, it writes its arguments and the
// update-path variable it saw.
struct FakePowerShell {
    std::wstring folder = makeTempFolder(L"signer");
    std::wstring program = folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    std::wstring record = folder + L"\\record.txt";

    FakePowerShell()
    {
        CreateDirectoryW((folder + L"\\WindowsPowerShell").c_str(), nullptr);
        CreateDirectoryW((folder + L"\\WindowsPowerShell\\v1.0").c_str(), nullptr);
        CopyFileW(corvane::check::environmentVariable(L"CORVANE_TEST_FAKE_CHILD").c_str(), program.c_str(), FALSE);
        SetEnvironmentVariableW(L"FAKE_RECORD", record.c_str());
    }
    // Clears the variables so later groups do not inherit them.
    ~FakePowerShell()
    {
        SetEnvironmentVariableW(L"FAKE_RECORD", nullptr);
        SetEnvironmentVariableW(L"FAKE_SUBJECT", nullptr);
        SetEnvironmentVariableW(L"FAKE_EXIT", nullptr);
    }
    // Deleting the old record first stops a stale one from passing the next check. The subject is
    // what the child prints, and the exit code is what it returns.
    void answer(const wchar_t *subject, const wchar_t *exitCode)
    {
        DeleteFileW(record.c_str());
        SetEnvironmentVariableW(L"FAKE_SUBJECT", subject);
        SetEnvironmentVariableW(L"FAKE_EXIT", exitCode);
    }
};

} // namespace

TEST_GROUP(signer_check)
{
    const std::string organisation = "Corvane Studio Ltd";
    struct SubjectCase {
        const char *subject;
        bool passes;
    };
    const SubjectCase subjects[] = {
        {"CN=Corvane Studio Ltd, O=Corvane Studio Ltd, L=London, C=GB", true},
        {"O=Corvane Studio Ltd", true},
        {"CN=Corvane, O=\"Corvane Studio Ltd\", C=GB", true},
        {"CN=Corvane,O=Corvane Studio Ltd,C=GB", true},
        {"CN=Corvane Studio Ltd, O=Other Maker Ltd, C=GB", false},
        // A longer name that starts with ours, or ours inside another component.
        {"CN=Evil, O=Corvane Studio Ltd Evil Corp, C=GB", false},
        {"CN=O=Corvane Studio Ltd, O=Evil Ltd", false},
        {"CN=\"x, O=Corvane Studio Ltd\", O=Evil Ltd", false},
        {"OU=Corvane Studio Ltd, O=Evil Ltd", false},
        {"", false},
    };
    // Per these cases, only an O= component equal to the whole name passes, quoted or not, with or
    // without a space after the comma. The name inside a CN value, in OU, or as the start of a
    // longer O value fails.
    for (const SubjectCase &c : subjects)
        if (!CHECK(subjectHasOrganisation(c.subject, organisation) == c.passes))
            std::printf("  subject: %s\n", c.subject);

    // Accepts either capitalisation of the system folder in the path's suffix.
    CHECK(systemPowerShellPath().size() > 40);
    CHECK(systemPowerShellPath().ends_with(L"\\System32\\WindowsPowerShell\\v1.0\\powershell.exe") ||
          systemPowerShellPath().ends_with(L"\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"));

    FakePowerShell powershell;
    // The installer's path travels in the environment only: an apostrophe, "$" and ";"
    // in it are no script.
    const std::wstring installer = powershell.folder + L"\\it's $(calc); Corvane-Setup-1.0.4.exe";

    // A CORVANE_UPDATE of our own is not what the child sees.
    SetEnvironmentVariableW(L"CORVANE_UPDATE", L"C:\\elsewhere.exe");
    // The variable set above must not reach the child: the record must show the installer's path,
    // so `isSignedBy` sets it itself.
    powershell.answer(L"CN=Corvane Studio Ltd, O=Corvane Studio Ltd, C=GB", L"0");
    CHECK(isSignedBy(installer, organisation, powershell.program));
    const auto record = readFile(powershell.record);
    const std::string wanted = "-NoProfile\n-NonInteractive\n-Command\n"
                               "$s = Get-AuthenticodeSignature -LiteralPath $env:CORVANE_UPDATE; "
                               "if ($s.Status -eq 'Valid') { $s.SignerCertificate.Subject }\n"
                               "CORVANE_UPDATE=" +
                               corvane::check::utf8(installer) + "\n";
    // The script reads the path from the environment, so the installer's name never appears in the
    // command text.
    CHECK_EQ(record.value_or("<no record>"), wanted);
    SetEnvironmentVariableW(L"CORVANE_UPDATE", nullptr);

    struct RunCase {
        const wchar_t *subject;
        const wchar_t *exitCode;
        bool passes;
    };
    const RunCase runs[] = {
        {L"CN=Corvane Studio Ltd, O=Corvane Studio Ltd, C=GB", L"0", true},
        {L"CN=Corvane Studio Ltd, O=Corvane Studio Ltd, C=GB", L"1", false},
        {L"", L"0", false}, // not signed or not valid: the script prints nothing
        {L"CN=Someone, O=Someone Else, C=GB", L"0", false},
        {L"CN=Evil, O=Corvane Studio Ltd Evil Corp", L"0", false},
    };
    for (const RunCase &run : runs) {
        powershell.answer(run.subject, run.exitCode);
        // A non-zero exit code fails even with the right subject, and empty output fails too.
        CHECK(isSignedBy(installer, organisation, powershell.program) == run.passes);
    }

    // No PowerShell at all.
    CHECK(!isSignedBy(installer, organisation, powershell.folder + L"\\missing\\powershell.exe"));
}

// Copies the test's child program as the installer, so the launched process writes its arguments
// to the record file.
TEST_GROUP(installer_launch)
{
    const std::wstring folder = makeTempFolder(L"installer");
    const std::wstring installer = folder + L"\\Corvane-Setup-1.0.4.exe";
    const std::wstring record = folder + L"\\record.txt";
    CHECK(CopyFileW(corvane::check::environmentVariable(L"CORVANE_TEST_FAKE_CHILD").c_str(), installer.c_str(), FALSE));
    SetEnvironmentVariableW(L"FAKE_RECORD", record.c_str());

    CHECK(launchInstallerDetached(installer));
    // The launch does not wait for the child, so the check polls until the record appears.
    CHECK(waitFor([&] { return fileExists(record); }));
    CHECK_EQ(readFile(record).value_or("<no record>"),
             std::string("/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n/RELAUNCH\nno CORVANE_UPDATE\n"));

    // A missing installer makes the launch return false rather than throw.
    CHECK(!launchInstallerDetached(folder + L"\\missing.exe"));
    SetEnvironmentVariableW(L"FAKE_RECORD", nullptr);
}

int main(int argc, char **argv)
{
    // Hands the arguments to `check::run`, which runs the groups defined above.
    return corvane::check::run(argc, argv);
}
