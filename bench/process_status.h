#pragma once

// What the kernel tells of this process's memory.
#include <cstdint>
#include <fstream>
#include <string>

namespace corvane::bench {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it is absent.
inline std::int64_t statusKb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size()));
    return 0;
}

} // namespace corvane::bench
