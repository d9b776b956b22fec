// Where the application's fonts are, and font files made at test time from them.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QString>

// The folder the start-up settings give the demo, or the build's copy of it.
inline QString applicationFontDir()
{
    if (QFile::exists(QStringLiteral("/zip/fonts/DejaVuSans.ttf")))
        return QStringLiteral("/zip/fonts");
    return qEnvironmentVariable("DRAVONI_BUILD") + QStringLiteral("/zip/fonts");
}

// Copies DejaVu Sans to path, renamed to family; false with the reason printed on failure.
inline bool makeFont(const QString &path, const QString &family, bool collection = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QStringList args{ QDir(qEnvironmentVariable("DRAVONI_SOURCE")).filePath(QStringLiteral("tests/services/makefont.py")),
                      applicationFontDir() + QStringLiteral("/DejaVuSans.ttf"), path, family };
    if (collection)
        args << QStringLiteral("--collection");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("python3"), args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}
