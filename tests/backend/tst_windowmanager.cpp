// What the window manager sees of the program's windows: a title changed while shown, modal
// dialogs and their parents, frame margins against the frame the window manager drew, and the X
// server's screen saver while the program idles.
#include "backendtest.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <optional>

// Last: Xlib's macros would otherwise rename parts of the toolkit's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

// The test's own connection to the X server, which the program's windows share.
Display *xDisplay = nullptr;

// A property of a window as raw items of its own format, or nothing when it is not set.
struct XProperty
{
    bool present = false;
    Atom type = None;
    QByteArray bytes;     // format 8
    QList<quint64> items; // format 32, as Xlib hands them over
};

XProperty readProperty(quint64 window, const char *name)
{
    XProperty result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(xDisplay, Window(window), XInternAtom(xDisplay, name, False), 0, 65536,
                           False, AnyPropertyType, &type, &format, &count, &after, &data)
                != Success
        || type == None) {
        if (data)
            XFree(data);
        return result;
    }
    result.present = true;
    result.type = type;
    if (format == 8) {
        result.bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
    } else if (format == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            result.items.append(longs[i]);
    }
    XFree(data);
    return result;
}

QString atomName(quint64 atom)
{
    char *name = XGetAtomName(xDisplay, Atom(atom));
    const QString text = name ? QString::fromLatin1(name) : QString();
    if (name)
        XFree(name);
    return text;
}

// _NET_WM_NAME, which window managers show; an unreadable value reads as a description of it.
QString netWmName(quint64 window)
{
    const XProperty name = readProperty(window, "_NET_WM_NAME");
    if (!name.present)
        return u"(not set)"_s;
    if (atomName(name.type) != u"UTF8_STRING"_s)
        return u"(of type %1)"_s.arg(atomName(name.type));
    return QString::fromUtf8(name.bytes);
}

// WM_NAME in whatever encoding the program chose, read back as window managers without
// _NET_WM_NAME read it.
QString wmName(QWindow *window)
{
    XTextProperty text{};
    if (!XGetWMName(xDisplay, Window(window->winId()), &text))
        return u"(not set)"_s;
    char **list = nullptr;
    int count = 0;
    const int status = Xutf8TextPropertyToTextList(xDisplay, &text, &list, &count);
    QString result = u"(not convertible: %1)"_s.arg(status);
    if (status >= Success)
        result = count > 0 ? QString::fromUtf8(list[0]) : QString();
    if (list)
        XFreeStringList(list);
    if (text.value)
        XFree(text.value);
    return result;
}

QStringList netWmState(quint64 window)
{
    QStringList names;
    const QList<quint64> atoms = readProperty(window, "_NET_WM_STATE").items;
    for (quint64 atom : atoms)
        names.append(atomName(atom));
    return names;
}

quint64 transientFor(quint64 window)
{
    const QList<quint64> items = readProperty(window, "WM_TRANSIENT_FOR").items;
    return items.size() == 1 ? items.first() : 0;
}

// The window manager has taken the window on: it gave it a state of its own.
bool managed(QWindow *window)
{
    return readProperty(window->winId(), "WM_STATE").present;
}

// _NET_FRAME_EXTENTS as margins; the property holds left, right, top, bottom.
std::optional<QMargins> frameExtents(quint64 window)
{
    const QList<quint64> items = readProperty(window, "_NET_FRAME_EXTENTS").items;
    if (items.size() != 4)
        return std::nullopt;
    return QMargins(int(items[0]), int(items[2]), int(items[1]), int(items[3]));
}

QByteArray described(const std::optional<QMargins> &margins)
{
    if (!margins)
        return "none";
    return QByteArray::number(margins->left()) + ' ' + QByteArray::number(margins->top()) + ' '
            + QByteArray::number(margins->right()) + ' ' + QByteArray::number(margins->bottom());
}

int screenSaverState()
{
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        return -1;
    int state = -1;
    if (XScreenSaverQueryInfo(xDisplay, DefaultRootWindow(xDisplay), info))
        state = info->state;
    XFree(info);
    return state;
}

// The server's screen saver set to come on after a second without input, until the guard goes;
// then the server's own settings are back and the saver is off.
auto quickScreenSaver()
{
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(xDisplay, &timeout, &interval, &blanking, &exposures);
    XSetScreenSaver(xDisplay, 1, 0, PreferBlanking, AllowExposures);
    XSync(xDisplay, False);
    return qScopeGuard([=] {
        XSetScreenSaver(xDisplay, timeout, interval, blanking, exposures);
        XForceScreenSaver(xDisplay, ScreenSaverReset);
        XSync(xDisplay, False);
    });
}

// backendchild's "window-manager" on either host: it shows a main window renamed while shown and
// a modal dialog on it, reports them, and idles until its standard input closes.
class Child
{
public:
    bool start(const QString &host, const QString &cacheFolder)
    {
        process.setProcessEnvironment(childEnvironment(host, cacheFolder));
        process.start(QStringLiteral(BACKEND_CHILD), { u"window-manager"_s });
        return process.waitForStarted(30000);
    }
    // The value of the first line "key value" that the child wrote, waiting for it.
    QByteArray fact(const QByteArray &key)
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const QList<QByteArray> lines = out.split('\n');
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                if (lines[i].startsWith(key + ' '))
                    return lines[i].mid(key.size() + 1);
            }
            if (process.state() == QProcess::NotRunning)
                break;
            process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
            out += process.readAllStandardOutput();
        }
        out += process.readAllStandardOutput();
        return QByteArray();
    }
    QByteArray output() { return out + process.readAllStandardError(); }
    ~Child()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
    }

private:
    QProcess process;
    QByteArray out;
};

} // namespace

class tst_WindowManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { QTRY_COMPARE(QGuiApplication::topLevelWindows().size(), 0); }

    void titleRenamedWhileShown_data();
    void titleRenamedWhileShown();
    void modality_data();
    void modality();
    void frameMargins_data();
    void frameMargins();
    void screenSaverWhileIdle();
    void eachHost_data();
    void eachHost();
};

void tst_WindowManager::initTestCase()
{
    xDisplay = XOpenDisplay(nullptr);
    QVERIFY2(xDisplay, "cannot open the X display that DISPLAY names");
}

void tst_WindowManager::cleanupTestCase()
{
    if (xDisplay)
        XCloseDisplay(xDisplay);
    xDisplay = nullptr;
}

void tst_WindowManager::titleRenamedWhileShown_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("accents, a symbol and CJK") << u"Grüße ∑ 漢字"_s;
    // Characters that take two UTF-16 units each.
    QTest::newRow("beyond the basic plane") << u"𝄞 Notenschlüssel 😀"_s;
    QTest::newRow("emptied") << QString();
}

// Both names carry the new title in full, whatever it holds; an emptied title is empty, not the
// one before.
void tst_WindowManager::titleRenamedWhileShown()
{
    QFETCH(QString, title);

    RecordingWindow window;
    window.setTitle(u"before"_s);
    window.setGeometry(100, 120, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(managed(&window));
    QCOMPARE(netWmName(window.winId()), u"before"_s);

    window.setTitle(title);
    QTRY_COMPARE(netWmName(window.winId()), title);
    QTRY_COMPARE(wmName(&window), title);
}

void tst_WindowManager::modality_data()
{
    QTest::addColumn<int>("modality");
    QTest::addColumn<bool>("showAgain");
    QTest::newRow("window modal") << int(Qt::WindowModal) << false;
    QTest::newRow("application modal") << int(Qt::ApplicationModal) << false;
    QTest::newRow("not modal") << int(Qt::NonModal) << false;
    // The window manager forgets a window's states when it is hidden.
    QTest::newRow("modal, shown again") << int(Qt::ApplicationModal) << true;
    QTest::newRow("not modal, shown again") << int(Qt::NonModal) << true;
}

// A dialog with a parent belongs to that parent; a modal one also carries the modal state,
// as with the toolkit's xcb back end, and the parent does not.
void tst_WindowManager::modality()
{
    QFETCH(int, modality);
    QFETCH(bool, showAgain);

    RecordingWindow parent(Qt::blue);
    parent.setGeometry(100, 120, 400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    RecordingWindow dialog;
    dialog.setFlags(Qt::Dialog);
    dialog.setTransientParent(&parent);
    dialog.setModality(Qt::WindowModality(modality));
    dialog.setGeometry(150, 170, 200, 120);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(managed(&dialog));
    if (showAgain) {
        dialog.hide();
        QTRY_VERIFY(!managed(&dialog));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(managed(&dialog));
    }

    QCOMPARE(transientFor(dialog.winId()), quint64(parent.winId()));
    const QString modal = u"_NET_WM_STATE_MODAL"_s;
    if (modality != Qt::NonModal)
        QTRY_VERIFY2(netWmState(dialog.winId()).contains(modal),
                     qPrintable(u"states: "_s + netWmState(dialog.winId()).join(u' ')));
    // By now the window manager has answered whatever the program asked when showing it.
    RecordingWindow later;
    later.setGeometry(600, 120, 100, 100);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    QTRY_VERIFY(managed(&later));
    QCOMPARE(netWmState(dialog.winId()).contains(modal), modality != Qt::NonModal);
    QVERIFY2(!netWmState(parent.winId()).contains(modal),
             qPrintable(u"states: "_s + netWmState(parent.winId()).join(u' ')));
    QCOMPARE(transientFor(parent.winId()), quint64(0));
}

void tst_WindowManager::frameMargins_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("showAgain");
    QTest::addColumn<bool>("framed");
    QTest::newRow("window") << int(Qt::Window) << false << true;
    QTest::newRow("dialog") << int(Qt::Dialog) << false << true;
    QTest::newRow("tool") << int(Qt::Tool) << false << true;
    QTest::newRow("window shown again") << int(Qt::Window) << true << true;
    QTest::newRow("frameless") << int(Qt::Window | Qt::FramelessWindowHint) << false << false;
}

// The margins the toolkit places the window's frame by (frame geometry, the position of widgets)
// are the frame that the window manager drew around it.
void tst_WindowManager::frameMargins()
{
    QFETCH(int, flags);
    QFETCH(bool, showAgain);
    QFETCH(bool, framed);

    RecordingWindow window;
    window.setFlags(Qt::WindowFlags(flags));
    window.setGeometry(200, 220, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (showAgain) {
        QTRY_VERIFY(frameExtents(window.winId()));
        window.hide();
        QTRY_VERIFY(!managed(&window));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QTRY_VERIFY(frameExtents(window.winId()));
    const QMargins extents = *frameExtents(window.winId());
    QCOMPARE(extents.isNull(), !framed);
    QTRY_COMPARE(window.frameMargins(), extents);
    QCOMPARE(window.frameGeometry(), window.geometry().marginsAdded(extents));
}

// The program asks SDL not to keep the server's screen saver off, as the toolkit's xcb back end
// leaves it alone: an idle program does not keep the screen awake.
void tst_WindowManager::screenSaverWhileIdle()
{
    int eventBase = 0, errorBase = 0;
    QVERIFY2(XScreenSaverQueryExtension(xDisplay, &eventBase, &errorBase),
             "the X server has no MIT-SCREEN-SAVER extension");
    RecordingWindow window;
    window.setGeometry(100, 120, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto restore = quickScreenSaver();
    QTRY_VERIFY2_WITH_TIMEOUT(screenSaverState() == ScreenSaverOn,
                              "the screen saver did not come on while the program idled", 30000);
}

void tst_WindowManager::eachHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("X11 host") << QString();
    QTest::newRow("Windows host") << u"windows"_s;
}

// The same, seen in a program on either host: the title renamed while shown, a modal dialog, the
// main window's frame margins, and the screen saver while it idles.
void tst_WindowManager::eachHost()
{
    QFETCH(QString, host);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    Child child;
    QVERIFY(child.start(host, cache.path()));

    const quint64 main = child.fact("main").toULongLong();
    const quint64 dialog = child.fact("dialog").toULongLong();
    QVERIFY2(main && dialog, child.output().constData());
    const QByteArray margins = child.fact("margins");

    // The child renames its main window to this before it reports it.
    QTRY_COMPARE(netWmName(main), u"Grüße ∑ 漢字"_s);
    QTRY_VERIFY2(netWmState(dialog).contains(u"_NET_WM_STATE_MODAL"_s),
                 qPrintable(u"states: "_s + netWmState(dialog).join(u' ')));
    QCOMPARE(transientFor(dialog), main);
    QCOMPARE(margins, described(frameExtents(main)));

    const auto restore = quickScreenSaver();
    QTRY_VERIFY2_WITH_TIMEOUT(screenSaverState() == ScreenSaverOn,
                              "the screen saver did not come on while the program idled", 30000);
}

COSMOSDL_TEST_MAIN(tst_WindowManager, QGuiApplication)
#include "tst_windowmanager.moc"
