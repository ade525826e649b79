/*
 * Finds the window module from the running executable's own location, loads it and hands control
 * to its entry function, whose result becomes the exit status.
 */
#include "launcher/WindowModule.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace halvorn {

std::filesystem::path WindowModulePath(const std::filesystem::path& exeDir) {
    const std::filesystem::path beside = exeDir / kWindowModuleName;
    // The ".." is folded as text, without following links: /usr/bin gives /usr/lib/halvorn-dns.
    const std::filesystem::path installed = (exeDir / "../lib/halvorn-dns" / kWindowModuleName).lexically_normal();
    std::error_code ec;
    // When neither file exists the path beside the executable is returned, so the load fails on
    // that one.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed;
    return beside;
}

int RunWindow(int argc, char** argv, std::FILE* problems) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string module = WindowModulePath(exe.parent_path()).string();
    // Never closed: the window's code runs until the program ends.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    const auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, kWindowEntryName)) : nullptr;
    if (entry == nullptr) {
        // Read before any other dl call, since dlerror reports the latest failure and clears it.
        const char* why = ::dlerror();
        std::fprintf(problems, "halvorn-dns: the window cannot be started: %s\n",
                     why ? why : (module + ": no " + kWindowEntryName).c_str());
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace halvorn
