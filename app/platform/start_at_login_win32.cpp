/*
 * Turns start at login on and off through two HKEY_CURRENT_USER values named after the entry: the
 * command in the Run key and a binary flag under StartupApproved. enable writes both values and
 * disable deletes both. Write and delete failures become Win32Error carrying the status as an
 * HRESULT, while a failed read only means off.
 */
#include "platform/start_at_login_win32.h"

#include "platform/error_win32.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace corvane::win32 {

namespace {

[[noreturn]] void fail(const char *what, LSTATUS status)
{
    throw Win32Error(std::string("Start at login: ") + what + " failed (error " + std::to_string(long(status)) + ")",
                     std::int32_t(HRESULT_FROM_WIN32(DWORD(status))));
}

std::optional<std::vector<BYTE>> readValue(const wchar_t *key, const std::wstring &name, DWORD flags)
{
    DWORD size = 0;
    // The first call only asks for the size. The second reads into a buffer of that size, and the
    // vector is then trimmed to the size actually returned.
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), flags, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    status = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), flags, nullptr, data.data(), &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<std::wstring> readText(const wchar_t *key, const std::wstring &name)
{
    const auto data = readValue(key, name, RRF_RT_REG_SZ);
    if (!data)
        return std::nullopt;
    // The byte count is divided by the width of wchar_t, and trailing NULs are dropped so the text
    // can equal the stored path.
    std::wstring text(reinterpret_cast<const wchar_t *>(data->data()), data->size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

void setValue(const wchar_t *keyPath, const std::wstring &name, DWORD type, const void *data, DWORD size)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        fail("opening the key", status);
    status = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE *>(data), size);
    // The key is closed before the status check because fail throws, and the handle would
    // otherwise stay open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        fail("writing the value", status);
}

void deleteValue(const wchar_t *keyPath, const std::wstring &name)
{
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath, name.c_str());
    // A value or key that is already missing counts as deleted.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)
        fail("deleting the value", status);
}

} // namespace

StartAtLogin::StartAtLogin(std::wstring name, std::wstring executablePath)
    : m_name(std::move(name)), m_executablePath(std::move(executablePath))
{
}

std::wstring StartAtLogin::runCommand() const
{
    return L"\"" + m_executablePath + L"\"";
}

bool StartAtLogin::isEnabled() const
{
    const auto command = readText(kRunKeyPath, m_name);
    if (!command || (*command != m_executablePath && *command != runCommand()))
        return false;
    const auto approved = readValue(kStartupApprovedKeyPath, m_name, RRF_RT_ANY);
    return !approved || approved->size() < 2 || ((*approved)[0] & 1) == 0;
}

void StartAtLogin::enable() const
{
    const std::wstring command = runCommand();
    // The size counts the terminating NUL along with the text.
    setValue(kRunKeyPath, m_name, REG_SZ, command.c_str(), DWORD((command.size() + 1) * sizeof(wchar_t)));
    // Only the first byte is set and the other eleven are zero. 2 has bit 0 clear, which isEnabled
    // reads as on.
    const BYTE approved[12] = {2};
    setValue(kStartupApprovedKeyPath, m_name, REG_BINARY, approved, sizeof approved);
}

void StartAtLogin::disable() const
{
    deleteValue(kRunKeyPath, m_name);
    deleteValue(kStartupApprovedKeyPath, m_name);
}

} // namespace corvane::win32
