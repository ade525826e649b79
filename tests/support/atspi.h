#pragma once
// The accessibility bus a screen reader reads, for tests: a private session
// bus with the desktop's AT-SPI bus launcher on it (accessibility switched
// on, as a screen reader's start does), and a client of that bus that reads
// the program's accessible objects and hears their events, as Orca would.
//
// The bus must exist before the QApplication, which reads
// DBUS_SESSION_BUS_ADDRESS once: the test executables of tests/a11y get it
// from their own main (a11y_main.cpp), which also makes the QApplication on
// the X display (xcb), where Qt's AT-SPI bridge lives.
//
//     AtspiClient atspi;                      // connects and listens
//     AtspiObject table = atspi.Find(atspi.App(), QAccessible-like role, "域名列表");
//     atspi.Int(table, "org.a11y.atspi.Table", "NColumns");
//     atspi.WaitForEvent([&](const AtspiEvent& e) { return e.member == "Focus"; });
#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class QDBusConnection;
class QDBusMessage;

namespace halvorn::test {

class PrivateBus;

// A session bus of its own with at-spi-bus-launcher on it; the launcher's
// accessibility bus and registry go with it. Started without a display, so
// that it publishes nothing on the X server that other tests share.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The session bus address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const;

private:
    TempDir runtime_;
    std::unique_ptr<PrivateBus> session_;
    pid_t launcher_ = -1;
};

// An accessible object on the bus: the bus name of its application and its path.
struct AtspiObject {
    QString service;
    QString path;
    bool valid() const { return !service.isEmpty() && !path.isEmpty(); }
    bool operator==(const AtspiObject&) const = default;
};

// An event signal as the bus carried it: e.g. interface
// "org.a11y.atspi.Event.Object", member "StateChanged", detail "focused",
// detail1 1, for the object at `source`.
struct AtspiEvent {
    QString interface;
    QString member;
    QString detail;
    int detail1 = 0;
    AtspiObject source;
};

// A client of the accessibility bus. Every call is made while this thread
// keeps handling events, since the program that answers it is this process.
class AtspiClient : public QObject {
    Q_OBJECT
public:
    AtspiClient();
    ~AtspiClient() override;

    // This process as the registry lists it.
    AtspiObject App();
    std::vector<AtspiObject> Children(const AtspiObject& object);
    QString Name(const AtspiObject& object);
    QString Description(const AtspiObject& object);
    QString RoleName(const AtspiObject& object);
    QStringList Interfaces(const AtspiObject& object);
    // The state names the object has ("focused", "selected", "enabled", ...).
    QStringList States(const AtspiObject& object);
    // The first object below `root`, depth first, with this role name (as
    // GetRoleName gives it, e.g. "table") and name; an invalid one if none.
    AtspiObject Find(const AtspiObject& root, const QString& roleName, const QString& name);
    AtspiObject Parent(const AtspiObject& object);

    // A property of one of the object's interfaces.
    QVariant Property(const AtspiObject& object, const QString& interface, const QString& name);
    // A method call; fails the test when the program does not answer.
    QDBusMessage Call(const AtspiObject& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    // A reply argument that is an object reference.
    static AtspiObject ObjectIn(const QDBusMessage& reply, int argument = 0);

    // Every event heard since the last ClearEvents.
    const std::vector<AtspiEvent>& Events() const { return events_; }
    void ClearEvents() { events_.clear(); }
    // Handles events until one that `match` accepts has been heard (among
    // those since ClearEvents); false after `limit`.
    bool WaitForEvent(const std::function<bool(const AtspiEvent&)>& match,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));

private slots:
    void Heard(const QDBusMessage& message);

private:
    QDBusMessage CallOn(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                        const QString& method, const QVariantList& arguments);

    QString connection_;
    std::vector<AtspiEvent> events_;
};

}  // namespace halvorn::test
