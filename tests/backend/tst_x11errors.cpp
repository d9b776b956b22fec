// The plugin's X error handler: a wake-up that SDL sends to a window destroyed a moment before
// is dropped, and every other X error goes on to the handler that was in place before.
#include "backendtest.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

using namespace BackendTest;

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

} // namespace

class tst_X11Errors : public QObject
{
    Q_OBJECT
private slots:
    void init() { seen.clear(); }

    void wakeUpToADestroyedWindow();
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

void tst_X11Errors::otherErrorsReachThePreviousHandler_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("error");
    QTest::newRow("map a destroyed window") << int(X_MapWindow) << int(BadWindow);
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
        XMapWindow(display, destroyedWindow(display));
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
