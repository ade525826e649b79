// halvorn-notification-server: a private session bus with the tests'
// notification service on it, in a process of its own. It prints
//     DBUS_SESSION_BUS_ADDRESS=<address>
// then one line per Notify it receives, fields separated by tabs (a tab,
// a line break and a backslash in them written \t, \n and \\):
//     notify <id> <replaces id> <app name> <icon> <summary> <body> <actions, space-separated>
// and takes commands on standard input, one a line:
//     invoke <id> <action>    a click: ActionInvoked, then NotificationClosed
//     mute                    stop answering Notify
// It ends, with its bus, when standard input ends.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "support/notification_server.h"

namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

}  // namespace

int main() {
    try {
        halvorn::test::PrivateBus bus;
        halvorn::test::NotificationServer server(bus.address());
        std::mutex out;
        server.OnNotice([&](const halvorn::test::ReceivedNotice& n) {
            std::string actions;
            for (const std::string& a : n.actions) actions += (actions.empty() ? "" : " ") + a;
            const std::lock_guard lock(out);
            std::printf("notify\t%u\t%u\t%s\t%s\t%s\t%s\t%s\n", n.id, n.replacesId, Escaped(n.appName).c_str(),
                        Escaped(n.icon).c_str(), Escaped(n.summary).c_str(), Escaped(n.body).c_str(),
                        Escaped(actions).c_str());
            std::fflush(stdout);
        });
        {
            const std::lock_guard lock(out);
            std::printf("DBUS_SESSION_BUS_ADDRESS=%s\n", bus.address().c_str());
            std::fflush(stdout);
        }
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "invoke") {
                unsigned id = 0;
                std::string action;
                words >> id >> action;
                server.InvokeAction(id, action);
            } else if (command == "mute") {
                server.StopAnswering();
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "halvorn-notification-server: %s\n", e.what());
        return 1;
    }
}
