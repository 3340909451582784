#pragma once
// What the page may learn of the operating system it runs on: values true for the running
// program on this platform, answered by the `os` host service.
#include <optional>
#include <string>
#include <string_view>

namespace kwenlo::os {

// The processor architecture the program was built for: "x86_64", "aarch64", "x86", "arm",
// "riscv64", "powerpc64", "s390x", … .
std::string arch();
// The executable file extension: empty on Linux.
std::string exe_extension();
// "unix" (or "windows").
std::string family();
// "linux".
std::string os_type();
std::string platform();
// The distribution's version (VERSION_ID of os-release, "12" on Debian 12), else the kernel
// release.
std::string version();

// The user's locale as a BCP 47 tag, from the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty; none when that is the "C" or "POSIX" locale or nothing is set.
std::optional<std::string> locale();
// A POSIX locale name ("sr_RS.UTF-8@latin") as a BCP 47 tag ("sr-Latn-RS"); none for "C",
// "POSIX" and names that are no language.
std::optional<std::string> bcp47_from_posix(std::string_view name);

}  // namespace kwenlo::os
