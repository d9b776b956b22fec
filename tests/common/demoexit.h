// How a demo run beside a test ended, for the message of a test that fails: the exit status,
// the exit code or signal and QProcess's error, beside the demo's output, and the core it
// dumped. The kernel's core_pattern is the host's; with a plain name ("core" on a stock Debian)
// the core lands in the demo's working folder, a temporary one of the test's, so it is kept in
// the build folder, where it outlives the test.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaEnum>
#include <QtCore/QProcess>
#include <QtTest/QTest>

#include <cstring>

#include <sys/resource.h>

class DemoExit
{
public:
    // Before the start: the demo works in its own folder and may dump core there, up to the hard
    // limit (the soft one is 0 by default).
    static void prepare(QProcess &process, const QString &folder)
    {
        process.setWorkingDirectory(folder);
        process.setChildProcessModifier([] {
            rlimit limit;
            if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
                limit.rlim_cur = limit.rlim_max;
                ::setrlimit(RLIMIT_CORE, &limit);
            }
        });
    }

    // The demo's state and output; for a demo that has ended, how it ended and where its core is.
    static QString describe(QProcess &process, const QByteArray &output, const QString &folder)
    {
        // An end that the event loop has not seen yet.
        if (process.state() == QProcess::Running)
            process.waitForFinished(0);
        QString text;
        if (process.state() != QProcess::NotRunning) {
            text = QStringLiteral("the demo is running");
        } else {
            const QMetaEnum errors = QMetaEnum::fromType<QProcess::ProcessError>();
            text = process.exitStatus() == QProcess::CrashExit
                    ? QStringLiteral("the demo crashed: signal %1 (%2)")
                              .arg(process.exitCode())
                              .arg(QString::fromLocal8Bit(::strsignal(process.exitCode())))
                    : QStringLiteral("the demo exited: exit code %1").arg(process.exitCode());
            text += QStringLiteral("; QProcess error %1 (%2); %3")
                            .arg(QLatin1StringView(errors.valueToKey(process.error())),
                                 process.errorString(), keepCore(folder));
        }
        return text + QStringLiteral("; its output:\n") + QString::fromLocal8Bit(output);
    }

private:
    static QString keepCore(const QString &folder)
    {
        QFile patternFile(QStringLiteral("/proc/sys/kernel/core_pattern"));
        const QString pattern = patternFile.open(QIODevice::ReadOnly)
                ? QString::fromLocal8Bit(patternFile.readAll()).trimmed()
                : QString();
        const QStringList cores = QDir(folder).entryList({ QStringLiteral("core*") }, QDir::Files);
        if (cores.isEmpty()) {
            return QStringLiteral("no core file in %1 (core_pattern \"%2\")")
                    .arg(folder, pattern);
        }
        const QString build = qEnvironmentVariable("DRAVONI_BUILD", QDir::currentPath());
        const QString kept = build + QStringLiteral("/cores");
        QDir().mkpath(kept);
        QString where;
        for (const QString &core : cores) {
            const QString target =
                    QStringLiteral("%1/%2-%3-%4-%5")
                            .arg(kept, QCoreApplication::applicationName(),
                                 QLatin1StringView(QTest::currentTestFunction()),
                                 QString::number(QDateTime::currentMSecsSinceEpoch()), core);
            const bool moved = QFile::rename(QDir(folder).filePath(core), target);
            where += QStringLiteral(" %1").arg(moved ? shown(target) : QDir(folder).filePath(core));
        }
        return QStringLiteral("core file kept:") + where;
    }

    // A path inside the toolchain root as the machine outside it sees it.
    static QString shown(const QString &path)
    {
        const QString host = qEnvironmentVariable("DRAVONI_HOST_SRC");
        return !host.isEmpty() && path.startsWith(QStringLiteral("/src/"))
                ? host + path.mid(4)
                : path;
    }
};
