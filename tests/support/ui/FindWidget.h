#pragma once

#include <QLatin1String>
#include <QWidget>
#include <QtGlobal>

namespace tsv::test {

// The child widget of `w` with the objectName `name`; a form without it ends the test at once.
template <typename T> T* Get(QWidget* w, const char* name) {
    auto* found = w->findChild<T*>(QLatin1String(name));
    if (found == nullptr)
        qFatal("no %s", name);
    return found;
}

} // namespace tsv::test
