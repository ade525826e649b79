#pragma once
// The test seed with an AAAA record beside the A records, for passes over
// both families: record 107, "v6" in example.com (domain 10) on the line
// default, value 2001:db8::1. Header only.
#include <filesystem>
#include <string>

#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn::test {

inline constexpr const char* kAaaaRecord = "107";
inline constexpr const char* kAaaaSeedValue = "2001:db8::1";

// Writes the seed into `dir` and gives its path, for StandinProcess::Options.
inline std::string WriteDualStackSeed(const std::filesystem::path& dir) {
    const std::filesystem::path seed = dir / "dual-stack.seed";
    WriteFile(seed, ReadFile(TestSeedPath()) + "record\t107\t10\tv6\tAAAA\tdefault\t2001:db8::1\t10\t3600\t1\n");
    return seed.string();
}

// The stand-in's echo page over IPv6, as Config.ini's IPv6Sources names it.
inline std::string IPv6EchoPage(const StandinProcess& standin) { return standin.baseUrl6() + "/ip2city.asp"; }

}  // namespace halvorn::test
