#pragma once
// The X display of the whole-program tests, driven as a user would: find a
// program's windows by their title, wait for them, give one the keyboard,
// type and press keys into it, and sign in through the login dialog. It
// goes through xdotool and xwininfo on $DISPLAY (the test command runs the
// tests under xvfb-run).
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace halvorn::test::x {

// The visible windows whose title is exactly `title`: of the process `pid`
// alone, or of any when `pid` is 0.
std::vector<std::string> Windows(const std::string& title, pid_t pid = 0);
// The same, mapped or not.
std::vector<std::string> AllWindows(const std::string& title, pid_t pid);
// The first of them, waiting up to `limit` for one to come; empty when none did.
std::string WaitForWindow(const std::string& title, pid_t pid = 0,
                          std::chrono::milliseconds limit = std::chrono::seconds(15));
// Whether none is left within `limit`.
bool WaitUntilNoWindow(const std::string& title, pid_t pid = 0,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
// Whether the window is mapped and shown.
bool Viewable(const std::string& window);
// Whether it stops being shown within `limit`.
bool WaitUntilHidden(const std::string& window, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Gives the window the keyboard, as a window manager does for one that is clicked.
void Focus(const std::string& window);
// The window that has the keyboard.
std::string FocusedWindow();
// Presses keys, in xdotool's names ("Tab", "shift+Tab", "Return Return").
void Key(const std::string& keys, int delayMs = 60);
// Types text into the window that has the keyboard. Characters outside the
// keyboard's map go one at a time: xdotool lends each a key of its own, and
// a second one sent at once can be lost.
void Type(const std::string& text, int delayMs = 40);
// A click of the left button at (x, y) of the window; the pointer then leaves it.
void Click(const std::string& window, int x, int y);

// Signs in through the login dialog `login` with the keyboard alone: the
// address, Enter on to the password, the password, Enter.
void SignInThroughLogin(const std::string& login, const std::string& user = "demo@qelvio.example",
                        const std::string& password = "demo-pass");

}  // namespace halvorn::test::x
