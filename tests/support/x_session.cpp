/*
 * Turns each user action or window query into a shell command for xdotool or xwininfo and reads
 * the answer from its output. Searches give window ids, which the other calls take as they are.
 * The waiting calls repeat a query until it holds or the limit passes. Typing and key presses name
 * no window and go to the one with the keyboard, so Focus has to come first, as it does in the
 * sign-in.
 */
#include "support/x_session.h"

#include <utility>

#include "support/shell_tools.h"

namespace halvorn::test::x {
namespace {

using namespace std::chrono_literals;

// xdotool joins its conditions with "or" by default; --all makes it ask for both the pid and the
// title. The ^ and $ keep a longer title that merely contains this one from matching.
std::vector<std::string> Search(const std::string& title, pid_t pid, bool visibleOnly) {
    const std::string owner = pid > 0 ? "--all --pid " + std::to_string(pid) + " " : "";
    return SplitLines(Shell("xdotool search " + owner + (visibleOnly ? "--onlyvisible " : "") + "--name '^" + title +
                            "$' 2>/dev/null"));
}

}  // namespace

std::vector<std::string> Windows(const std::string& title, pid_t pid) { return Search(title, pid, true); }

std::vector<std::string> AllWindows(const std::string& title, pid_t pid) { return Search(title, pid, false); }

std::string WaitForWindow(const std::string& title, pid_t pid, std::chrono::milliseconds limit) {
    std::string id;
    WaitFor(
        [&] {
            const std::vector<std::string> ids = Windows(title, pid);
            if (!ids.empty()) id = ids.front();
            return !ids.empty();
        },
        limit, 100ms);
    return id;
}

bool WaitUntilNoWindow(const std::string& title, pid_t pid, std::chrono::milliseconds limit) {
    return WaitFor([&] { return Windows(title, pid).empty(); }, limit, 100ms);
}

bool Viewable(const std::string& window) {
    return Shell("xwininfo -id " + window + " 2>/dev/null").find("Map State: IsViewable") != std::string::npos;
}

bool WaitUntilHidden(const std::string& window, std::chrono::milliseconds limit) {
    return WaitFor([&] { return !Viewable(window); }, limit);
}

void Focus(const std::string& window) { Shell("xdotool windowfocus --sync " + window + " 2>/dev/null"); }

std::string FocusedWindow() { return Shell("xdotool getwindowfocus 2>/dev/null"); }

void Key(const std::string& keys, int delayMs) {
    Shell("xdotool key --delay " + std::to_string(delayMs) + " " + keys);
}

void Type(const std::string& text, int delayMs) {
    const std::string typePlain = "xdotool type --delay " + std::to_string(delayMs) + " '";
    std::string plain;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte of a UTF-8 character gives its length: "é" is C3 A9, and C3 is below E0,
        // so 2 bytes are taken.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1) {
            plain += text[i];
        } else {
            // What has gathered so far must go out before the special character to keep the order:
            // "aéb" is sent as "a", "é", a pause, then "b".
            if (!plain.empty()) Shell(typePlain + std::exchange(plain, {}) + "'");
            Shell("xdotool type '" + text.substr(i, length) + "'");
            Shell("sleep 0.2");
        }
        i += length;
    }
    if (!plain.empty()) Shell(typePlain + plain + "'");
}

void Click(const std::string& window, int x, int y) {
    Shell("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
          " click 1 mousemove 0 0");
}

void SignInThroughLogin(const std::string& login, const std::string& user, const std::string& password) {
    Focus(login);
    Type(user, 20);
    Key("Return");  // on to the password
    Type(password, 20);
    Key("Return");  // signs in
}

}  // namespace halvorn::test::x
