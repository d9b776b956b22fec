// The demo run beside a test and used as a person would: found on the test's X server, keys
// pressed once it holds the keyboard, and F12 snapshots compared with what the X server shows.
// Nothing is pressed twice: a press that the demo does not answer fails the test.
#pragma once

#include "demoexit.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>

class DemoProcess
{
public:
    ~DemoProcess() { stop(); }

    // The plugin's debug lines tell when the demo's window has taken the keyboard. The demo
    // picks its back end itself.
    bool start(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("COSMOSDL_DEBUG"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        DemoExit::prepare(process, folder.path());
        process.start(qEnvironmentVariable("DRAVONI_BIN"), QStringList());
        return process.waitForStarted();
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }

    const QByteArray &output()
    {
        out += process.readAllStandardError();
        return out;
    }

    // For a failed test: how the demo ended, if it did, and its output. An end is told once and
    // then repeated: its core has been kept by then.
    QString report()
    {
        if (!ending.isEmpty())
            return ending;
        const QString text = DemoExit::describe(process, output(), folder.path());
        if (process.state() == QProcess::NotRunning)
            ending = text;
        return text;
    }

    // SDL names its windows' class after the program; their title is not searchable. A search
    // fails outright when a window goes away while xdotool looks at it, as windows of the test
    // itself or of the demo's start do: the search runs again until the window is found.
    bool findWindow()
    {
        return QTest::qWaitFor([this] { return searchWindow(); }, 30000);
    }

    // The window holds the keyboard once the X server's input focus and the window manager's
    // active window are it and the demo has taken the focus in: SDL reports a focus change only
    // some time after the X server made it, and a key pressed before then reaches no window.
    // The window is looked up again meanwhile: one seen while the demo starts may be gone.
    bool waitForKeyboard()
    {
        QByteArray focus;
        QByteArray active;
        const bool held = QTest::qWaitFor(
                [&] {
                    focus = run(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).trimmed();
                    active = run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }).trimmed();
                    return searchWindow() && focus == window.toLatin1() && active == window.toLatin1()
                            && focusTaken();
                },
                30000);
        if (!held)
            qWarning("the demo's window %s; the X server's focus %s; the active window %s; focus taken %d",
                     qPrintable(window), focus.constData(), active.constData(), focusTaken());
        return held;
    }

    // One press and release of a key by its bare keycode: xdotool's key names can add a
    // modifier on this keymap (the function keys' type has Alt at level one).
    bool press(const QString &keysym)
    {
        const QString code = keycodeOf(keysym);
        bool ok = false;
        if (!code.isEmpty() && process.state() == QProcess::Running)
            run(QStringLiteral("xdotool"), { QStringLiteral("key"), code }, &ok);
        return ok;
    }

    int snapshots() { return int(output().count("snapshot ")); }

    // F12 once; the demo answers with a snapshot line, or the press was lost.
    bool snapshot()
    {
        const int before = snapshots();
        if (!press(QStringLiteral("F12")) || !QTest::qWaitFor([&] { return snapshots() > before; }, 20000))
            return false;
        const QByteArray &all = output();
        const qsizetype line = all.lastIndexOf("snapshot ");
        return all.indexOf(": ok\n", line) == all.indexOf('\n', line) - 4;
    }

    // The demo's window as the X server shows it, read through the root window: SDL's windows
    // may have a colormap of their own, which the server installs only while they have the focus.
    QImage xPicture()
    {
        const QString info = QString::fromLatin1(run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), window }));
        const auto field = [&](const QString &name) {
            const qsizetype at = info.indexOf(name);
            return at < 0 ? -1 : info.mid(at + name.size()).section(u'\n', 0, 0).trimmed().toInt();
        };
        const int x = field(QStringLiteral("Absolute upper-left X:"));
        const int y = field(QStringLiteral("Absolute upper-left Y:"));
        const int width = field(QStringLiteral("Width:"));
        const int height = field(QStringLiteral("Height:"));
        if (x < 0 || y < 0 || width <= 0 || height <= 0)
            return QImage();
        const QByteArray png = run(QStringLiteral("import"),
                                   { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                     QStringLiteral("%1x%2+%3+%4").arg(width).arg(height).arg(x).arg(y),
                                     QStringLiteral("+repage"), QStringLiteral("png:-") });
        return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    }

    // Tab takes the keyboard focus from the line edit to the button, whose frame shows the focus,
    // and the line edit's caret stops blinking. Waits until the X server shows the button changed.
    bool focusNext(const QRect &button)
    {
        const QImage before = xPicture().copy(button);
        return !before.isNull() && press(QStringLiteral("Tab"))
                && QTest::qWaitFor([&] { return xPicture().copy(button) != before; }, 20000);
    }

    QProcess process;
    QString window;

private:
    static QByteArray run(const QString &program, const QStringList &args, bool *ok = nullptr)
    {
        QProcess p;
        p.start(program, args);
        const bool done = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit
                && p.exitCode() == 0;
        if (ok)
            *ok = done;
        return p.readAllStandardOutput();
    }

    bool searchWindow()
    {
        window = QString::fromLatin1(run(QStringLiteral("xdotool"),
                                         { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--limit"), QStringLiteral("1"),
                                           QStringLiteral("--classname"), QStringLiteral("^dravoni$") }))
                         .trimmed();
        return !window.isEmpty() && !window.contains(u'\n');
    }

    static QString keycodeOf(const QString &keysym)
    {
        const QStringList lines =
                QString::fromLatin1(run(QStringLiteral("xmodmap"), { QStringLiteral("-pke") })).split(u'\n');
        for (const QString &line : lines) {
            const QStringList parts = line.simplified().split(u' ');
            if (parts.size() > 3 && parts[0] == u"keycode" && parts[3] == keysym)
                return parts[1];
        }
        return QString();
    }

    // The last focus event of the demo's window that the plugin handled was a gain.
    bool focusTaken()
    {
        const QByteArray &all = output();
        return all.lastIndexOf("window event 20e ") > all.lastIndexOf("window event 20f ");
    }

    QByteArray out;
    QTemporaryDir folder;
    QString ending;
};
