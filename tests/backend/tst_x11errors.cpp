// The plugin's X error handler: a wake-up that SDL sends to a window destroyed a moment before
// is dropped, an error about a window that its connection made and that is gone is logged, and
// every other X error goes on to the handler that was in place before.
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
    void otherErrorsReachThePreviousHandler_data();
    void otherErrorsReachThePreviousHandler();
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

// As SDL's requests about its window fail once another client has destroyed it.
void tst_X11Errors::ownWindowThatIsGone()
{
    QFETCH(int, request);
    QFETCH(QString, error);
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    const Window window = destroyedWindow(display);
    const QString text = u"X error %1 of request %2.0: window %3 is gone"_s;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(text.arg(error).arg(request).arg(hex(window))));
    if (request == X_MapWindow) {
        XMapWindow(display, window);
    } else {
        GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        XFillRectangle(display, window, gc, 0, 0, 1, 1);
        XFreeGC(display, gc);
    }
    XSync(display, False);
    XCloseDisplay(display);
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

void tst_X11Errors::otherErrorsReachThePreviousHandler_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("error");
    QTest::newRow("map a destroyed window of another client") << int(X_MapWindow) << int(BadWindow);
    QTest::newRow("name of an unknown atom") << int(X_GetAtomName) << int(BadAtom);
    QTest::newRow("send with a bad event mask") << int(X_SendEvent) << int(BadValue);
}

void tst_X11Errors::otherErrorsReachThePreviousHandler()
{
    QFETCH(int, request);
    QFETCH(int, error);
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    switch (request) {
    case X_MapWindow:
        XMapWindow(display, destroyedWindowOfAnotherClient());
        break;
    case X_GetAtomName:
        XFree(XGetAtomName(display, Atom(0x1fffffff)));
        break;
    case X_SendEvent: {
        XClientMessageEvent event{};
        event.type = ClientMessage;
        event.window = DefaultRootWindow(display);
        event.format = 8;
        // Bits above the defined event masks are a value error.
        XSendEvent(display, event.window, False, long(0x7e000000), reinterpret_cast<XEvent *>(&event));
        break;
    }
    }
    XSync(display, False);
    XCloseDisplay(display);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().requestCode, request);
    QCOMPARE(seen.first().errorCode, error);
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
