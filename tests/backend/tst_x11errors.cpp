// The plugin's X error handler: a wake-up that SDL sends to a window destroyed a moment before
// is dropped, an error about a window of the program that is gone is logged as such, and every
// other X error is logged and dropped: none ends the process, none reaches the handler that was
// in place before. And the windows that another client destroys.
#include "backendtest.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

struct SeenError
{
    int errorCode = 0;
    int requestCode = 0;
};

QList<SeenError> seen;

// Installed before the application starts, so that the plugin's handler comes after it.
int recordError(Display *, XErrorEvent *error)
{
    seen.append({ error->error_code, error->request_code });
    return 0;
}

// A window of a connection of our own that exists no more.
Window destroyedWindow(Display *display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
}

// The same, made and destroyed by another client.
Window destroyedWindowOfAnotherClient()
{
    Display *other = XOpenDisplay(nullptr);
    if (!other)
        return None;
    const Window window = destroyedWindow(other);
    XCloseDisplay(other);
    return window;
}

QString hex(quint64 id)
{
    return u"0x"_s + QString::number(id, 16);
}

} // namespace

class tst_X11Errors : public QObject
{
    Q_OBJECT
private slots:
    void init() { seen.clear(); }

    void wakeUpToADestroyedWindow();
    void ownWindowThatIsGone_data();
    void ownWindowThatIsGone();
    void windowDestroyedByAnotherClient_data();
    void windowDestroyedByAnotherClient();
    void windowDestroyedInsideSdlCalls_data();
    void windowDestroyedInsideSdlCalls();
    void dialogOutlivesItsWindow_data();
    void dialogOutlivesItsWindow();
    void otherErrorsAreLoggedAndDropped_data();
    void otherErrorsAreLoggedAndDropped();
};

void tst_X11Errors::wakeUpToADestroyedWindow()
{
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    // What SDL sends to wake its event loop.
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.window = destroyedWindow(display);
    event.format = 8;
    XSendEvent(display, event.window, False, NoEventMask, reinterpret_cast<XEvent *>(&event));
    // Xlib's default handler would end the process here.
    XSync(display, False);
    XCloseDisplay(display);
    QCOMPARE(seen.size(), 0);
    // The SDL thread still answers.
    bool ran = false;
    onSdlThread([&] { ran = true; });
    QVERIFY(ran);
}

void tst_X11Errors::ownWindowThatIsGone_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("error");
    QTest::newRow("mapped") << int(X_MapWindow) << u"BadWindow"_s;
    QTest::newRow("drawn on") << int(X_PolyFillRectangle) << u"BadDrawable"_s;
}

// As SDL's requests about its window fail once another client has destroyed it: made on SDL's own
// connection, after the back end has heard of the destruction.
void tst_X11Errors::ownWindowThatIsGone()
{
    QFETCH(int, request);
    QFETCH(QString, error);
    RecordingWindow window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Window xWindow = Window(window.winId());
    Display *display = nullptr;
    const quint32 id = sdlId(&window);
    onSdlThread([&] {
        const SDL_PropertiesID props = SDL_GetWindowProperties(SDL_GetWindowFromID(id));
        display = static_cast<Display *>(
                SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    });
    QVERIFY(display);
    Display *other = XOpenDisplay(nullptr);
    QVERIFY(other);
    XDestroyWindow(other, xWindow);
    XSync(other, False);
    XCloseDisplay(other);
    QTRY_VERIFY(!window.isExposed());
    const QString text = u"X error %1 of request %2.0: window %3 is gone"_s;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(text.arg(error).arg(request).arg(hex(xWindow))));
    onSdlThread([&] {
        if (request == X_MapWindow) {
            XMapWindow(display, xWindow);
        } else {
            GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
            XFillRectangle(display, xWindow, gc, 0, 0, 1, 1);
            XFreeGC(display, gc);
        }
        XSync(display, False);
    });
    QCOMPARE(seen.size(), 0);
}

void tst_X11Errors::windowDestroyedByAnotherClient_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("X11 host") << QString();
    QTest::newRow("Windows host") << u"windows"_s;
}

// `xdotool windowclose` destroys a shown window of the program behind its back: the program goes
// on, its window's later requests fail, and it ends as usual. On a Windows host no X error
// reaches the program, as none would from Windows.
void tst_X11Errors::windowDestroyedByAnotherClient()
{
    QFETCH(QString, host);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QProcessEnvironment env = childEnvironment(host, cache.path());
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"destroyed-by-another-client"_s },
                             env);
    QVERIFY2(child.status == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(u"exit %1: %2"_s.arg(child.exitCode).arg(QString::fromLocal8Bit(child.err))));
    const QList<QByteArray> lines = child.out.split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith("winId "), child.out.constData());
    QCOMPARE(lines.mid(1), QList<QByteArray>({ "not exposed", "done", "" }));
    const QByteArray window = hex(lines[0].mid(6).toULongLong()).toLatin1();
    const QString err = QString::fromLocal8Bit(child.err);
    if (host.isEmpty()) {
        QVERIFY2(err.contains(u"qt.qpa.cosmosdl: window %1 was destroyed by another X client\n"_s
                                      .arg(window)), child.err.constData());
        QVERIFY2(err.contains(QRegularExpression(u"qt.qpa.cosmosdl: X error Bad\\w+ of request "
                                                 "\\d+\\.\\d+: window %1 is gone\n"_s.arg(window))),
                 child.err.constData());
    } else {
        QVERIFY2(!err.contains(u"x error"_s, Qt::CaseInsensitive), child.err.constData());
    }
}

void tst_X11Errors::windowDestroyedInsideSdlCalls_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("recipe");
    QTest::newRow("X11 host, a window and then its popup")
            << QString() << u"popup-after-its-window"_s;
    QTest::newRow("X11 host, hidden as it is destroyed") << QString() << u"hidden-as-destroyed"_s;
    QTest::newRow("Windows host, a window and then its popup")
            << u"windows"_s << u"popup-after-its-window"_s;
}

// SDL hears of a destroyed window inside its own calls, which go on using the window: it is torn
// down only once they have returned. SDL's memory is fenced in the child, so that a write into a
// freed window ends it.
void tst_X11Errors::windowDestroyedInsideSdlCalls()
{
    QFETCH(QString, host);
    QFETCH(QString, recipe);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const Result child = run(QStringLiteral(BACKEND_CHILD),
                             { u"destroyed-inside-sdl-calls"_s, recipe },
                             childEnvironment(host, cache.path()));
    QVERIFY2(child.status == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(u"status %1, exit %2: %3"_s.arg(child.status).arg(child.exitCode)
                                .arg(QString::fromLocal8Bit(child.err))));
    QCOMPARE(child.out, QByteArray("torn down\ndone\n"));
}

void tst_X11Errors::dialogOutlivesItsWindow_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("modal");
    QTest::newRow("X11 host, transient") << QString() << QString();
    QTest::newRow("X11 host, modal") << QString() << u"modal"_s;
    QTest::newRow("Windows host, transient") << u"windows"_s << QString();
    QTest::newRow("Windows host, modal") << u"windows"_s << u"modal"_s;
}

// Another client destroys a window while its dialog is open; the program keeps the dialog, as
// with the toolkit's xcb back end.
void tst_X11Errors::dialogOutlivesItsWindow()
{
    QFETCH(QString, host);
    QFETCH(QString, modal);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    QStringList args{ u"dialog-outlives-its-window"_s };
    if (!modal.isEmpty())
        args.append(modal);
    const Result child =
            run(QStringLiteral(BACKEND_CHILD), args, childEnvironment(host, cache.path()));
    QVERIFY2(child.status == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(u"status %1, exit %2: %3"_s.arg(child.status).arg(child.exitCode)
                                .arg(QString::fromLocal8Bit(child.err))));
    QCOMPARE(child.out, QByteArray("dialog pressed\ndialog exposed\ndialog IsViewable\n"));
}

void tst_X11Errors::otherErrorsAreLoggedAndDropped_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("error");
    QTest::newRow("map a destroyed window of another client") << int(X_MapWindow) << u"BadWindow"_s;
    QTest::newRow("name of an unknown atom") << int(X_GetAtomName) << u"BadAtom"_s;
    QTest::newRow("send with a bad event mask") << int(X_SendEvent) << u"BadValue"_s;
    // A pixmap of the connection's own is no window of the program.
    QTest::newRow("draw on a freed pixmap") << int(X_PolyFillRectangle) << u"BadDrawable"_s;
}

// Xlib's default handler, which the test put in place before the application started, would end
// the process.
void tst_X11Errors::otherErrorsAreLoggedAndDropped()
{
    QFETCH(int, request);
    QFETCH(QString, error);
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    // Bits above the defined event masks are a value error.
    const long badMask = 0x7e000000;
    XID resource = 0;
    switch (request) {
    case X_MapWindow:
        resource = destroyedWindowOfAnotherClient();
        break;
    case X_GetAtomName:
        resource = 0x1fffffff;
        break;
    case X_SendEvent:
        resource = badMask;
        break;
    case X_PolyFillRectangle:
        resource = XCreatePixmap(display, DefaultRootWindow(display), 1, 1,
                                 DefaultDepth(display, DefaultScreen(display)));
        XFreePixmap(display, resource);
        break;
    }
    QVERIFY(resource);
    const QString text = u"X error %1 of request %2.0, resource %3"_s;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(text.arg(error).arg(request).arg(hex(resource))));
    switch (request) {
    case X_MapWindow:
        XMapWindow(display, resource);
        break;
    case X_GetAtomName:
        XFree(XGetAtomName(display, Atom(resource)));
        break;
    case X_SendEvent: {
        XClientMessageEvent event{};
        event.type = ClientMessage;
        event.window = DefaultRootWindow(display);
        event.format = 8;
        XSendEvent(display, event.window, False, badMask, reinterpret_cast<XEvent *>(&event));
        break;
    }
    case X_PolyFillRectangle: {
        GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        XFillRectangle(display, resource, gc, 0, 0, 1, 1);
        XFreeGC(display, gc);
        break;
    }
    }
    XSync(display, False);
    XCloseDisplay(display);
    QCOMPARE(seen.size(), 0);
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    XSetErrorHandler(recordError);
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QGuiApplication app(argc, argv);
    tst_X11Errors tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_x11errors.moc"
