/*
 * Keeps a process-wide table of named test groups and one failure counter, both in function-local
 * statics, so that static objects in any translation unit can register before main runs without
 * depending on initialisation order. TEST_GROUP declares a function and a static Group whose
 * constructor files that function under its name. CHECK and CHECK_EQ go through expect, which
 * counts and prints each failure but lets the group carry on, and returns the outcome so callers
 * can branch on it. run calls the chosen group once and turns the counter into the exit code.
 */
#pragma once

// A small test harness for the Windows test programs: named groups of checks;
// `program GROUP` runs one group and exits non-zero when a check failed.

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace corvane::check {

struct Registry {
    static std::map<std::string, std::function<void()>> &groups()
    {
        static std::map<std::string, std::function<void()>> all;
        return all;
    }
    // A single counter for the whole process; it is never reset, so run sees every failure of the
    // one group it called.
    static int &failures()
    {
        static int count = 0;
        return count;
    }
};

struct Group {
    // Registration assigns by key, so a second group with the same name replaces the first.
    Group(const char *name, std::function<void()> body) { Registry::groups()[name] = std::move(body); }
};

inline bool expect(bool ok, const char *what, const std::string &detail, const char *file, int line)
{
    if (!ok) {
        ++Registry::failures();
        std::printf("%s:%d: failed: %s%s%s\n", file, line, what, detail.empty() ? "" : " -- ", detail.c_str());
        std::fflush(stdout);
    }
    return ok;
}

// Both values must be writable to std::ostream; CHECK_EQ builds this text even when the comparison
// holds, so its arguments are evaluated twice.
template <typename A, typename B> std::string describe(const A &a, const B &b)
{
    std::ostringstream text;
    text << "got [" << a << "], want [" << b << "]";
    return text.str();
}

// `program GROUP`: runs that group; without an argument lists the groups.
inline int run(int argc, char **argv)
{
    if (argc < 2) {
        for (const auto &group : Registry::groups())
            std::printf("%s\n", group.first.c_str());
        return 0;
    }
    const auto found = Registry::groups().find(argv[1]);
    // Exit code 2 keeps an unknown group name apart from a failed check, which gives 1.
    if (found == Registry::groups().end()) {
        std::printf("no group %s\n", argv[1]);
        return 2;
    }
    found->second();
    std::printf("%s: %s\n", argv[1], Registry::failures() ? "FAILED" : "ok");
    return Registry::failures() ? 1 : 0;
}

} // namespace corvane::check

#define CHECK_CONCAT2(a, b) a##b
// The extra level lets macro arguments such as a name expand before ## pastes them.
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
#define TEST_GROUP(name)                                                                                               \
    static void CHECK_CONCAT(group_, name)();                                                                          \
    static const corvane::check::Group CHECK_CONCAT(registered_, name)(#name, CHECK_CONCAT(group_, name));             \
    static void CHECK_CONCAT(group_, name)()
#define CHECK(condition) corvane::check::expect(bool(condition), #condition, std::string(), __FILE__, __LINE__)
#define CHECK_EQ(actual, wanted)                                                                                       \
    corvane::check::expect((actual) == (wanted), #actual " == " #wanted, corvane::check::describe(actual, wanted),     \
                           __FILE__, __LINE__)
