// The pointer child (pointerchild.cpp) run beside a test on the Windows host, through the
// stand-in SDL3.dll, and what it has reported so far.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

class PointerChildProcess
{
public:
    ~PointerChildProcess()
    {
        process.kill();
        process.waitForFinished();
    }

    // True once the child's window is exposed; window then holds its X window.
    bool start(const QString &mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("cosmosdl"));
        env.insert(QStringLiteral("COSMO_HOSTOS"), QStringLiteral("windows"));
        env.insert(QStringLiteral("TEMP"), cache.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(POINTER_CHILD), { mode });
        if (!process.waitForStarted())
            return false;
        return QTest::qWaitFor(
                [&] {
                    for (const QByteArray &line : lines()) {
                        if (line.startsWith("winId "))
                            window = QString::fromLatin1(line.mid(6));
                    }
                    return !window.isEmpty();
                },
                30000);
    }

    // The lines so far, without the last line's end.
    const QList<QByteArray> &lines()
    {
        const QByteArray more = process.readAllStandardOutput();
        if (!more.isEmpty()) {
            out += more;
            const qsizetype end = out.lastIndexOf('\n');
            seen = end < 0 ? QList<QByteArray>() : out.left(end).split('\n');
        }
        return seen;
    }

    bool said(const QByteArray &line) { return lines().contains(line); }

    QString window;

private:
    QTemporaryDir cache;
    QProcess process;
    QByteArray out;
    QList<QByteArray> seen;
};
