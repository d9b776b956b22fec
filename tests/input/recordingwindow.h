// A window that writes down every input, window and drag event the toolkit delivers to it, and
// helpers to drive the plugin from outside: SDL's own queue and xdotool on the test's X server.
#pragma once

#include <cosmosdltest.h>
#include <qcosmosdlwindow.h>

#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtGui/QCloseEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QExposeEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <initializer_list>

struct InputRecord
{
    QEvent::Type type = QEvent::None;
    ulong timestamp = 0;
    // Keys
    int key = 0;
    QString text;
    quint32 scanCode = 0;
    quint32 virtualKey = 0;
    bool autoRepeat = false;
    quint32 nativeModifiers = 0;
    // As the back end handed them over: QKeyEvent::modifiers() flips a modifier key's own flag.
    Qt::KeyboardModifiers handedModifiers;
    Qt::KeyboardModifiers modifiers;
    // Pointer and drags
    QPointF position;
    QPointF globalPosition;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    QPoint angleDelta;
    QPoint pixelDelta;
    bool inverted = false;
    QList<QUrl> urls;
    QString mimeText;
    bool hasMime = false;
    Qt::DropActions actions;
    // Exposure
    QRegion region;
    bool exposed = false;
    Qt::WindowStates states;
};

class RecordingWindow : public QWindow
{
public:
    bool acceptDrops = true;
    bool acceptClose = false;
    QList<InputRecord> records;

    QList<InputRecord> ofType(std::initializer_list<QEvent::Type> types) const
    {
        QList<InputRecord> out;
        for (const InputRecord &r : records) {
            for (QEvent::Type t : types) {
                if (r.type == t)
                    out.append(r);
            }
        }
        return out;
    }
    QList<InputRecord> keys() const { return ofType({ QEvent::KeyPress, QEvent::KeyRelease }); }

protected:
    bool event(QEvent *e) override
    {
        InputRecord r;
        r.type = e->type();
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto *k = static_cast<QKeyEvent *>(e);
            r.timestamp = k->timestamp();
            r.key = k->key();
            r.text = k->text();
            r.scanCode = k->nativeScanCode();
            r.virtualKey = k->nativeVirtualKey();
            r.autoRepeat = k->isAutoRepeat();
            r.nativeModifiers = k->nativeModifiers();
            r.handedModifiers = k->QInputEvent::modifiers();
            r.modifiers = k->modifiers();
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(e);
            r.timestamp = m->timestamp();
            r.position = m->position();
            r.globalPosition = m->globalPosition();
            r.button = m->button();
            r.buttons = m->buttons();
            r.modifiers = m->modifiers();
            break;
        }
        case QEvent::Wheel: {
            auto *w = static_cast<QWheelEvent *>(e);
            r.timestamp = w->timestamp();
            r.position = w->position();
            r.globalPosition = w->globalPosition();
            r.angleDelta = w->angleDelta();
            r.pixelDelta = w->pixelDelta();
            r.inverted = w->inverted();
            r.buttons = w->buttons();
            r.modifiers = w->modifiers();
            // Taken, so that the toolkit does not offer it again.
            records.append(r);
            e->accept();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto *d = static_cast<QDropEvent *>(e);
            r.position = d->position();
            r.actions = d->possibleActions();
            r.buttons = d->buttons();
            r.modifiers = d->modifiers();
            if (const QMimeData *mime = d->mimeData()) {
                r.hasMime = true;
                r.urls = mime->urls();
                r.mimeText = mime->text();
            }
            if (acceptDrops)
                d->acceptProposedAction();
            else
                d->ignore();
            records.append(r);
            return true;
        }
        case QEvent::Expose:
            r.region = static_cast<QExposeEvent *>(e)->region();
            r.exposed = isExposed();
            break;
        case QEvent::Close:
            records.append(r);
            if (!acceptClose) {
                e->ignore();
                return true;
            }
            return QWindow::event(e);
        case QEvent::Move:
            r.position = static_cast<QMoveEvent *>(e)->pos();
            break;
        case QEvent::WindowStateChange:
            r.states = windowStates();
            break;
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::DragLeave:
            break;
        default:
            return QWindow::event(e);
        }
        records.append(r);
        return QWindow::event(e);
    }
};

namespace InputTest {

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

// Keys and keycodes read best in hexadecimal when a comparison fails.
inline QString hex(quint32 v)
{
    return u"0x"_s + QString::number(v, 16);
}

inline quint32 sdlId(QWindow *w)
{
    return static_cast<QCosmoSdlWindow *>(w->handle())->sdlWindowId;
}

// Several events land in SDL's queue together, as they would within one X read.
inline void pushSdlEvents(std::initializer_list<SDL_Event> events)
{
    onSdlThread([&] {
        for (SDL_Event e : events)
            SDL_PushEvent(&e);
    });
}

inline SDL_Event keyEvent(QWindow *w, bool down, SDL_Scancode scancode, SDL_Keycode key,
                          SDL_Keymod mod = 0, bool repeat = false)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = sdlId(w);
    e.key.scancode = scancode;
    e.key.key = key;
    e.key.mod = mod;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

// SDL keeps the text pointer of a pushed event: it must outlive the capture on the SDL thread.
inline SDL_Event textEvent(quint32 windowId, const char *utf8)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = windowId;
    e.text.text = utf8;
    return e;
}

inline SDL_Event windowEvent(QWindow *w, quint32 type, int data1 = 0, int data2 = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.window.windowID = sdlId(w);
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// Every event pushed before this one has been handled once the marker comes back: a stray text
// input that only this helper sends.
inline bool flushed(RecordingWindow *w)
{
    pushSdlEvent(textEvent(sdlId(w), "\u00a7"));
    const auto seen = [w] {
        for (const InputRecord &r : std::as_const(w->records)) {
            if (r.type == QEvent::KeyRelease && r.text == u"\u00a7")
                return true;
        }
        return false;
    };
    if (!QTest::qWaitFor(seen))
        return false;
    w->records.removeIf([](const InputRecord &r) { return r.text == u"\u00a7"; });
    return true;
}

inline QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(u"xdotool"_s, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return u"xdotool %1 failed: %2"_s.arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()));
    return QString();
}

// The X keycode of a key sym. xdotool sends a key sym through the first keyboard level it finds
// in the key's type, and the function keys' type lists Alt among its level-one entries, so
// "xdotool key F12" holds Alt down; a keycode goes out with no modifier at all.
inline QString keycodeOf(const QString &keysym)
{
    QProcess p;
    p.start(u"xmodmap"_s, { u"-pke"_s });
    p.waitForFinished(20000);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        const QStringList parts = line.simplified().split(u' ');
        if (parts.size() > 3 && parts[0] == u"keycode" && parts[3] == keysym)
            return parts[1];
    }
    return QString();
}

// What an xdotool query prints, without its line end; empty when it fails.
inline QString xdotoolOutput(const QStringList &args)
{
    QProcess p;
    p.start(u"xdotool"_s, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Waits until the window stands where it was asked to be, both as the X server shows it mapped
// and as the toolkit holds it; returns what was seen last when it does not come. The window
// manager maps a window with the corner of its frame there, which puts the window itself lower
// and to the right by the frame. SDL then asks for the window itself to stand there, and the
// window manager moves it when it gets round to it: on a loaded machine, well after the window
// counts as exposed. What another client reckons from the window's position before then is off
// by the frame.
inline QString placed(QWindow *w, const QPoint &at)
{
    const QString id = QString::number(w->winId());
    QString seen;
    const bool ok = QTest::qWaitFor([&] {
        QProcess p;
        p.start(u"xwininfo"_s, { u"-id"_s, id });
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return false;
        const QString info = QString::fromLatin1(p.readAllStandardOutput());
        const auto field = [&](const QString &name) {
            const qsizetype start = info.indexOf(name);
            return start < 0 ? -1
                             : info.mid(start + name.size()).section(u'\n', 0, 0).trimmed().toInt();
        };
        const QPoint server(field(u"Absolute upper-left X:"_s), field(u"Absolute upper-left Y:"_s));
        const bool viewable = info.contains(u"Map State: IsViewable"_s);
        const QPoint toolkit = w->geometry().topLeft();
        seen = u"the X server shows the window %1 at %2,%3, the toolkit holds it at %4,%5"_s
                       .arg(viewable ? u"mapped"_s : u"unmapped"_s)
                       .arg(server.x())
                       .arg(server.y())
                       .arg(toolkit.x())
                       .arg(toolkit.y());
        return viewable && server == at && toolkit == at;
    }, 20000);
    return ok ? QString() : u"not placed at %1,%2: %3"_s.arg(at.x()).arg(at.y()).arg(seen);
}

// Puts the window under the window manager's keyboard focus, as a click on it would, and waits
// until keys typed now reach it: the window manager calls it active, the X server gives it the
// input focus, and the toolkit has heard of the change.
inline bool activate(QWindow *w)
{
    const QString id = QString::number(w->winId());
    if (!xdotool({ u"windowactivate"_s, u"--sync"_s, id }).isEmpty())
        return false;
    return QTest::qWaitFor([&] {
        return QGuiApplication::focusWindow() == w && xdotoolOutput({ u"getactivewindow"_s }) == id
                && xdotoolOutput({ u"getwindowfocus"_s, u"-f"_s }) == id;
    });
}

} // namespace InputTest
