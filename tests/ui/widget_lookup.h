#pragma once
// A widget of a window by its object name (the names translation files use).
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace lumen::test {

template <typename T> T* Child(const QObject& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("no widget ") + name);
    return widget;
}

} // namespace lumen::test
