#pragma once
// A window's control by its object name, the name the program gives it, as
// the window's own fields are not for tests to reach. A control that is not
// there fails the test (the exception reaches gtest) instead of crashing it.
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace halvorn::test {

template <class T>
T* Child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        throw std::runtime_error(std::string("no ") + T::staticMetaObject.className() + " named " + name + " in " +
                                 parent.objectName().toStdString());
    return found;
}

}  // namespace halvorn::test
