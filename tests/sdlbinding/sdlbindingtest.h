// Shared by the SDL binding's tests: where the test libraries are.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

inline QString sdlbindingLibrary(const QString &name)
{
    // Filled on the first call and kept for the run. Each entry is split at its first "=", so a
    // path may hold further ones; an unknown name gives an empty string.
    static const QHash<QString, QString> libraries = [] {
        QHash<QString, QString> result;
        const QStringList entries = qEnvironmentVariable("SDLBINDING_LIBRARIES").split(u'|');
        for (const QString &entry : entries) {
            const qsizetype eq = entry.indexOf(u'=');
            if (eq > 0)
                result.insert(entry.left(eq), entry.mid(eq + 1));
        }
        return result;
    }();
    return libraries.value(name);
}
