/*
 * Runs a private accessibility bus and queries it over QtDBus, so that a test can read its own
 * process's widgets as assistive technology would. AccessibilityBus starts the launcher on a
 * private session bus and ends both. AtspiClient asks the session bus for the accessibility bus's
 * address, connects there under a fixed name, subscribes to event signals and registers with the
 * registry. Its queries go through CallOn, which waits while Qt events keep running, and replies
 * are unpacked into AtspiObject, a service name with a path. Signals gather in events_, which
 * WaitForEvent searches. DBUS_SESSION_BUS_ADDRESS must name the private bus before Qt first opens
 * its session connection.
 */
#include "support/atspi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/notification_server.h"
#include "support/shell_tools.h"

namespace halvorn::test {
namespace {

// Serves both as the destination of RegisterEvent and as the service of the desktop root, whose
// children are the applications.
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// The names of AT-SPI's states, by their bit (AtspiStateType).
constexpr std::array<const char*, 44> kStates = {
    "invalid",     "active",       "armed",          "busy",       "checked",          "collapsed",
    "defunct",     "editable",     "enabled",        "expandable", "expanded",         "focusable",
    "focused",     "has-tooltip",  "horizontal",     "iconified",  "modal",            "multi-line",
    "multiselectable", "opaque",   "pressed",        "resizable",  "selectable",       "selected",
    "sensitive",   "showing",      "single-line",    "stale",      "transient",        "vertical",
    "visible",     "manages-descendants", "indeterminate", "required", "truncated",   "animated",
    "invalid-entry", "supports-autocompletion", "selectable-text", "is-default", "visited", "checkable",
    "has-popup",   "read-only"};

// Unpacks an array of (service, path) structures. QDBusArgument is a forward cursor, so the begin,
// read and end calls must follow the order of the D-Bus signature exactly.
std::vector<AtspiObject> ObjectList(const QDBusMessage& reply) {
    std::vector<AtspiObject> objects;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        AtspiObject o;
        QDBusObjectPath path;
        list.beginStructure();
        list >> o.service >> path;
        list.endStructure();
        o.path = path.path();
        objects.push_back(o);
    }
    list.endArray();
    return objects;
}

}  // namespace

AccessibilityBus::AccessibilityBus() : session_(std::make_unique<PrivateBus>()) {
    // Both strings are made before the fork, so the child only passes their characters on to its
    // environment.
    const std::string address = session_->address();
    const std::string runtime = runtime_.path().string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child never gets past this block: either execl replaces it, or _exit ends it without
    // running the test's exit handlers and destructors. The death signal makes the kernel end the
    // launcher if the test dies without reaching the destructor.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // With a display it would publish its bus on the X server's root
        // window, where every program on that display, other tests' too, looks.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl("/usr/libexec/at-spi-bus-launcher", "at-spi-bus-launcher", "--launch-immediately", "--a11y=1",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    launcher_ = pid;
    // The quotes keep the shell from splitting the address at a semicolon, which separates
    // alternatives in a D-Bus address. Asking through dbus-send also means that no Qt session
    // connection is opened in this process yet.
    const std::string ask = "dbus-send --bus='" + address +
                            "' --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                            "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled 2>/dev/null";
    // Until the launcher answers, dbus-send prints nothing to standard output, so the poll simply
    // goes on, for up to 15 seconds.
    if (!WaitFor([&] { return Shell(ask).find("true") != std::string::npos; }, std::chrono::seconds(15)))
        throw std::runtime_error("at-spi-bus-launcher did not start (is the package at-spi2-core installed?)");
}

// The launcher is ended and reaped first, so that the session bus it is connected to outlives it.
AccessibilityBus::~AccessibilityBus() {
    if (launcher_ > 0) {
        ::kill(launcher_, SIGTERM);
        // A signal may interrupt the wait, so only EINTR repeats it; any other error ends the
        // loop.
        while (::waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    session_.reset();
}

const std::string& AccessibilityBus::address() const { return session_->address(); }

AtspiClient::AtspiClient() : connection_(QStringLiteral("halvorn-test-atspi")) {
    // Qt reads the address from the environment when this shared connection is first used and
    // keeps it from then on.
    QDBusConnection session = QDBusConnection::sessionBus();
    const QDBusMessage address =
        CallOn(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
               QStringLiteral("GetAddress"), {});
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), connection_);
    if (!bus.isConnected()) {
        ADD_FAILURE() << "cannot reach the accessibility bus";
        return;
    }
    // Empty service, path and signal names match every sender, object and member, so Heard tells
    // events apart by the message itself. The subscription comes before the registration below, so
    // that no event sent in between is lost.
    for (const char* interface : {"org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Focus",
                                  "org.a11y.atspi.Event.Window"})
        bus.connect(QString(), QString(), QString::fromLatin1(interface), QString(), this,
                    SLOT(Heard(QDBusMessage)));
    // Qt sends an application's events only while someone listens for them,
    // as the registry tells it.
    for (const char* event : {"object:", "focus:", "window:"})
        CallOn(bus, QString::fromLatin1(kRegistry), QStringLiteral("/org/a11y/atspi/registry"),
               QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
               {QString::fromLatin1(event), QStringList(), QString()});
    // The registry's reply does not show that the bridge has been told. A plain sleep would not
    // do: the bridge runs in this process and needs its event loop.
    QTest::qWait(200);  // the registry's word reaches the program's bridge
}

AtspiClient::~AtspiClient() { QDBusConnection::disconnectFromBus(connection_); }

QDBusMessage AtspiClient::CallOn(QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The call's own timeout is a second shorter than the wait, so a silent peer normally ends in
    // an error reply with a message, not in an unfinished call.
    const QDBusPendingCall pending = bus.asyncCall(message, 10'000);
    // The answer comes from this very process: its events must go on.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 11'000)) ADD_FAILURE() << method.toStdString() << ": no answer";
    const QDBusMessage reply = pending.reply();
    // A failure is recorded but the reply still goes back. Callers therefore read arguments with
    // value(n), which gives an invalid QVariant when there are too few.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << " on " << path.toStdString() << ": " << reply.errorMessage().toStdString();
    return reply;
}

QDBusMessage AtspiClient::Call(const AtspiObject& object, const QString& interface, const QString& method,
                               const QVariantList& arguments) {
    // Looks up the connection the constructor opened under this name; it opens none itself.
    QDBusConnection bus(connection_);
    return CallOn(bus, object.service, object.path, interface, method, arguments);
}

QVariant AtspiClient::Property(const AtspiObject& object, const QString& interface, const QString& name) {
    const QDBusMessage reply =
        Call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    // Properties.Get wraps its result in a D-Bus variant, which is taken off here.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

AtspiObject AtspiClient::ObjectIn(const QDBusMessage& reply, int argument) {
    AtspiObject o;
    QVariant value = reply.arguments().value(argument);
    // GetAll-style plain structures and variants both occur as arguments: one from Properties.Get,
    // such as Parent, comes wrapped and is unwrapped first.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    const QDBusArgument structure = value.value<QDBusArgument>();
    QDBusObjectPath path;
    structure.beginStructure();
    structure >> o.service >> path;
    structure.endStructure();
    o.path = path.path();
    return o;
}

AtspiObject AtspiClient::App() {
    const AtspiObject desktop{QString::fromLatin1(kRegistry), QStringLiteral("/org/a11y/atspi/accessible/root")};
    std::vector<AtspiObject> apps;
    // An application joins the registry asynchronously, so the list may be empty at first and is
    // asked for again until it is not.
    WaitFor(
        [&] {
            apps = Children(desktop);
            return !apps.empty();
        },
        std::chrono::seconds(5));
    EXPECT_EQ(apps.size(), 1u) << "this process alone is on its private bus";
    return apps.empty() ? AtspiObject{} : apps.front();
}

std::vector<AtspiObject> AtspiClient::Children(const AtspiObject& object) {
    return ObjectList(Call(object, QString::fromLatin1(kAccessible), QStringLiteral("GetChildren")));
}

QString AtspiClient::Name(const AtspiObject& object) {
    return Property(object, QString::fromLatin1(kAccessible), QStringLiteral("Name")).toString();
}

QString AtspiClient::Description(const AtspiObject& object) {
    return Property(object, QString::fromLatin1(kAccessible), QStringLiteral("Description")).toString();
}

QString AtspiClient::RoleName(const AtspiObject& object) {
    return Call(object, QString::fromLatin1(kAccessible), QStringLiteral("GetRoleName")).arguments().value(0).toString();
}

QStringList AtspiClient::Interfaces(const AtspiObject& object) {
    return Call(object, QString::fromLatin1(kAccessible), QStringLiteral("GetInterfaces"))
        .arguments()
        .value(0)
        .toStringList();
}

// The state set comes as 32-bit words, lowest first, and a state's number is word * 32 + bit. Bit
// 12 of word 0 is "focused"; bit 9 of word 1 is 41, "checkable". A number past the table, such as
// 44, becomes "state-44" and is not dropped.
QStringList AtspiClient::States(const AtspiObject& object) {
    const QDBusMessage reply = Call(object, QString::fromLatin1(kAccessible), QStringLiteral("GetState"));
    const QDBusArgument words = reply.arguments().value(0).value<QDBusArgument>();
    QList<uint> bits;
    words >> bits;
    QStringList names;
    for (int word = 0; word < bits.size(); ++word)
        for (int bit = 0; bit < 32; ++bit)
            if (bits[word] & (1u << bit)) {
                const std::size_t state = static_cast<std::size_t>(word * 32 + bit);
                names << (state < kStates.size() ? QString::fromLatin1(kStates[state])
                                                 : QStringLiteral("state-%1").arg(state));
            }
    return names;
}

AtspiObject AtspiClient::Parent(const AtspiObject& object) {
    return ObjectIn(Call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {QString::fromLatin1(kAccessible), QStringLiteral("Parent")}));
}

// Searches depth first and does not test the root itself. The name is fetched only when the role
// fits, which saves a round trip for the other objects. A table can itself be the match, since it
// is compared before its children are skipped.
AtspiObject AtspiClient::Find(const AtspiObject& root, const QString& roleName, const QString& name) {
    for (const AtspiObject& child : Children(root)) {
        const QString role = RoleName(child);
        if (role == roleName && Name(child) == name) return child;
        // A table's children are its cells; no table holds what is looked for.
        if (role == QLatin1String("table")) continue;
        if (const AtspiObject found = Find(child, roleName, name); found.valid()) return found;
    }
    return {};
}

// Events already heard count too, so the wait may end at once. The whole list is searched again at
// each check, so `match` may see the same event many times and should have no side effects.
bool AtspiClient::WaitForEvent(const std::function<bool(const AtspiEvent&)>& match, std::chrono::milliseconds limit) {
    const auto seen = [&] {
        for (const AtspiEvent& e : events_)
            if (match(e)) return true;
        return false;
    };
    return QTest::qWaitFor(seen, static_cast<int>(limit.count()));
}

// Runs from the event loop, thus also during the waits in CallOn and WaitForEvent. A focus gain,
// for example, arrives as member StateChanged with detail "focused" and detail1 1; the sender and
// path identify the object.
void AtspiClient::Heard(const QDBusMessage& message) {
    AtspiEvent e;
    e.interface = message.interface();
    e.member = message.member();
    e.detail = message.arguments().value(0).toString();
    e.detail1 = message.arguments().value(1).toInt();
    e.source = {message.service(), message.path()};
    events_.push_back(e);
}

}  // namespace halvorn::test
