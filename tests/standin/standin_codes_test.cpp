// The message table of the installed Config.ini and the codes the stand-in
// answers with must stay in step: a code without a message would show the
// user "未知错误", a message without a code is dead text.
#include "standin_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace halvorn::test {
namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// section (lower case) -> key (lower case) -> value
using Ini = std::map<std::string, std::map<std::string, std::string>>;

Ini ParseIni(const std::string& text) {
    Ini ini;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            ini[section];
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        ini[section][Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    return ini;
}

TEST(StandinCodes, EveryCodeHasAMessageAndEveryMessageACode) {
    Ini ini = ParseIni(ReadFile(std::string(HALVORN_SOURCE_DIR) + "/resources/Config.ini"));
    std::map<int, std::set<std::string>> codes;
    for (const auto& [action, code] : StandinCodes()) codes[action].insert(code);
    ASSERT_EQ(codes.size(), 10u) << "the stand-in lists codes for all ten actions";

    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE("WT" + std::to_string(n));
        ASSERT_TRUE(ini.count("wt" + std::to_string(n))) << "section missing";
        const auto& section = ini.at("wt" + std::to_string(n));
        std::set<std::string> keys;
        for (const auto& [key, value] : section) {
            ASSERT_EQ(key[0], 'm') << "unexpected key " << key;
            keys.insert(key.substr(1));
        }
        EXPECT_EQ(keys, codes[n]);
        for (const auto& code : codes[n]) {
            if (!section.count("m" + code)) continue;  // reported by the comparison above
            const std::string& message = section.at("m" + code);
            if (code == "1")
                EXPECT_EQ(message, "成功");
            else {
                EXPECT_FALSE(message.empty()) << "M" << code;
                EXPECT_NE(message, "成功") << "M" << code << " is a refusal";
            }
        }
    }
}

}  // namespace
}  // namespace halvorn::test
