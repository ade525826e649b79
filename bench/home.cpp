// Prepares a HALVORN_HOME for the benchmarks: the shipped Config.ini with its
// service addresses pointed at the stand-in, and, with --signed-in, a
// remembered sign-in (AUTO=1) whose password is sealed by the program's own
// code under the key directory the program uses (XDG_CONFIG_HOME decides it).
//
//   bench_home DIR BASEURL [--signed-in EMAIL PASSWORD]
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/LoginSettings.h"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 6 && std::strcmp(argv[3], "--signed-in") == 0)) {
        std::fprintf(stderr, "usage: bench_home DIR BASEURL [--signed-in EMAIL PASSWORD]\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        const std::string site = argv[2];
        std::filesystem::create_directories(dir);
        const std::filesystem::path config = dir / "Config.ini";
        std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini", config,
                                   std::filesystem::copy_options::overwrite_existing);
        halvorn::IniFile ini(config.string());
        ini.WriteString("SERVICE", "ApiBaseUrl", site);
        ini.WriteString("SERVICE", "ServiceSiteUrl", site);
        ini.WriteString("SERVICE", "AddressPageUrl", site + "/ip2city.asp");
        if (argc == 6) {
            const halvorn::Seal seal(halvorn::DefaultSealKeyDir());
            halvorn::SaveLogin(config.string(), seal, argv[4], argv[5], true);
            halvorn::SaveAutoLogin(config.string(), true);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_home: %s\n", e.what());
        return 1;
    }
    return 0;
}
