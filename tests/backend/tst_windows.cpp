// Platform windows as the X server and its window manager see them: properties at creation,
// title, geometry, visibility, states, opacity, size limits and popups attached to parents.
#include "backendtest.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <algorithm>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

QString xprop(QWindow *window, const QString &property = QString())
{
    QStringList args{ u"-id"_s, QString::number(window->winId()) };
    if (!property.isEmpty())
        args.append(property);
    return QString::fromUtf8(x(u"xprop"_s, args));
}

// Position of the window's own X window on the root, and its size, from xwininfo.
QRect xGeometry(QWindow *window)
{
    const QString info = QString::fromUtf8(x(u"xwininfo"_s, { u"-id"_s, QString::number(window->winId()) }));
    const auto field = [&](const char *name) {
        const QRegularExpression re(QLatin1StringView(name) + u":\\s+(-?\\d+)"_s);
        return re.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

QString mapState(QWindow *window)
{
    const QString info = QString::fromUtf8(x(u"xwininfo"_s, { u"-id"_s, QString::number(window->winId()) }));
    return QRegularExpression(u"Map State: (\\w+)"_s).match(info).captured(1);
}

bool netWmStateHasAll(QWindow *window, const QStringList &atoms)
{
    const QString value = xprop(window, u"_NET_WM_STATE"_s);
    return std::all_of(atoms.cbegin(), atoms.cend(),
                       [&](const QString &atom) { return value.contains(atom); });
}

bool netWmStateHasNone(QWindow *window, const QStringList &atoms)
{
    const QString value = xprop(window, u"_NET_WM_STATE"_s);
    return std::none_of(atoms.cbegin(), atoms.cend(),
                        [&](const QString &atom) { return value.contains(atom); });
}

// The states that the window system reports, in order. QWindow::setWindowStates stores the
// states asked for without this event, so only what SDL reports arrives here.
class StateWindow : public RecordingWindow
{
public:
    QList<Qt::WindowStates> reported;

    bool reportedLast(Qt::WindowStates states, qsizetype after) const
    {
        return reported.size() > after && reported.last() == states;
    }
    QByteArray described() const
    {
        QStringList out;
        for (Qt::WindowStates states : reported)
            out.append(QString::number(int(states)));
        return u"reported: %1"_s.arg(out.join(u' ')).toUtf8();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::WindowStateChange && e->spontaneous())
            reported.append(windowStates());
        return RecordingWindow::event(e);
    }
};

// Moves a shown window the way its window system would, behind the toolkit's back; for a popup
// the position is relative to its parent, as SDL takes it.
void moveInSdl(QWindow *window, const QPoint &pos)
{
    const quint32 id = sdlId(window);
    onSdlThread([&] {
        if (SDL_Window *w = SDL_GetWindowFromID(id))
            SDL_SetWindowPosition(w, pos.x(), pos.y());
    });
}

} // namespace

class tst_Windows : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QTRY_COMPARE(QGuiApplication::topLevelWindows().size(), 0); }

    void creationProperties_data();
    void creationProperties();
    void titleMoveAndResize();
    void showAndHide_data();
    void showAndHide();
    void states_data();
    void states();
    void combinedStates_data();
    void combinedStates();
    void statesOfAHiddenWindow_data();
    void statesOfAHiddenWindow();
    void opacity();
    void sizeLimits_data();
    void sizeLimits();
    void windowManagerKeepsLimits_data();
    void windowManagerKeepsLimits();
    void menuPopupAttachesToItsParent();
    void beforeTheOrigin_data();
    void beforeTheOrigin();
    void beyondWhatXHolds_data();
    void beyondWhatXHolds();
    void movedBeyondWhatXHolds_data();
    void movedBeyondWhatXHolds();
    void churnWhileAnotherWindowRepaints_data();
    void churnWhileAnotherWindowRepaints();
};

void tst_Windows::creationProperties_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QSize>("fixedSize");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("unexpected");
    QTest::newRow("normal") << int(Qt::Window) << QSize()
                            << QStringList{ u"_NET_WM_WINDOW_TYPE_NORMAL"_s }
                            << QStringList{ u"maximum size"_s, u"_NET_WM_STATE_ABOVE"_s };
    QTest::newRow("fixed size") << int(Qt::Window) << QSize(300, 200)
                                << QStringList{ u"program specified minimum size: 300 by 200"_s,
                                                u"program specified maximum size: 300 by 200"_s }
                                << QStringList();
    QTest::newRow("frameless") << int(Qt::Window | Qt::FramelessWindowHint) << QSize()
                               << QStringList{ u"_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"_s }
                               << QStringList();
    QTest::newRow("tool") << int(Qt::Tool) << QSize()
                          << QStringList{ u"_NET_WM_WINDOW_TYPE_UTILITY"_s } << QStringList();
    QTest::newRow("stays on top") << int(Qt::Window | Qt::WindowStaysOnTopHint) << QSize()
                                  << QStringList{ u"_NET_WM_STATE_ABOVE"_s } << QStringList();
}

void tst_Windows::creationProperties()
{
    QFETCH(int, flags);
    QFETCH(QSize, fixedSize);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, unexpected);

    RecordingWindow window;
    window.setFlags(Qt::WindowFlags(flags));
    window.setTitle(u"Größe ✓"_s);
    window.setGeometry(150, 160, 300, 200);
    if (fixedSize.isValid()) {
        window.setMinimumSize(fixedSize);
        window.setMaximumSize(fixedSize);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(mapState(&window), u"IsViewable"_s);
    QTRY_COMPARE(xGeometry(&window), QRect(150, 160, 300, 200));
    const QString props = xprop(&window);
    QVERIFY2(props.contains(u"_NET_WM_NAME(UTF8_STRING) = \"Größe ✓\""_s), qPrintable(props));
    QVERIFY2(props.contains(u"WM_NAME(UTF-8) = \"Größe ✓\""_s), qPrintable(props));
    for (const QString &fact : std::as_const(expected))
        QVERIFY2(props.contains(fact), qPrintable(fact + u"\n"_s + props));
    for (const QString &fact : std::as_const(unexpected))
        QVERIFY2(!props.contains(fact), qPrintable(fact + u"\n"_s + props));
}

void tst_Windows::titleMoveAndResize()
{
    RecordingWindow window;
    window.setGeometry(100, 120, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.setTitle(u"renamed"_s);
    QTRY_VERIFY(xprop(&window, u"_NET_WM_NAME"_s).contains(u"\"renamed\""_s));
    QTRY_VERIFY(xprop(&window, u"WM_NAME"_s).contains(u"\"renamed\""_s));
    window.setGeometry(300, 250, 320, 180);
    QTRY_COMPARE(xGeometry(&window), QRect(300, 250, 320, 180));
    QTRY_COMPARE(window.geometry(), QRect(300, 250, 320, 180));
    // The toolkit repaints at the new size and the surface follows.
    QTRY_VERIFY(presented(sdlId(&window)));
}

void tst_Windows::showAndHide_data()
{
    QTest::addColumn<bool>("popup");
    QTest::newRow("window") << false;
    QTest::newRow("popup") << true;
}

// Showing and hiding reach the X server before they return, without the event loop: another
// client sees the window mapped right after show() and unmapped right after hide().
void tst_Windows::showAndHide()
{
    QFETCH(bool, popup);
    RecordingWindow parent(Qt::blue);
    parent.setGeometry(100, 120, 300, 250);
    RecordingWindow window;
    window.setGeometry(100, 120, 200, 150);
    if (popup) {
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        window.setFlags(Qt::Popup);
        window.setTransientParent(&parent);
        window.setGeometry(150, 170, 120, 90);
    }
    window.show();
    QCOMPARE(mapState(&window), u"IsViewable"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.hide();
    QCOMPARE(mapState(&window), u"IsUnMapped"_s);
    QTRY_VERIFY(!window.isExposed());
    window.show();
    QCOMPARE(mapState(&window), u"IsViewable"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void tst_Windows::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("netWmState");
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << QStringList{ u"_NET_WM_STATE_HIDDEN"_s };
    QTest::newRow("maximised") << int(Qt::WindowMaximized)
                               << QStringList{ u"_NET_WM_STATE_MAXIMIZED_VERT"_s,
                                               u"_NET_WM_STATE_MAXIMIZED_HORZ"_s };
    QTest::newRow("full screen") << int(Qt::WindowFullScreen)
                                 << QStringList{ u"_NET_WM_STATE_FULLSCREEN"_s };
}

void tst_Windows::states()
{
    QFETCH(int, state);
    QFETCH(QStringList, netWmState);

    StateWindow window;
    window.setGeometry(100, 120, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(mapState(&window), u"IsViewable"_s);

    window.setWindowState(Qt::WindowState(state));
    QTRY_VERIFY2(netWmStateHasAll(&window, netWmState), qPrintable(xprop(&window, u"_NET_WM_STATE"_s)));
    QTRY_VERIFY2(window.reportedLast(Qt::WindowStates(state), 0), window.described());
    const auto wmState = [&] { return xprop(&window, u"WM_STATE"_s); };
    if (state == Qt::WindowMinimized)
        QTRY_VERIFY2(wmState().contains(u"window state: Iconic"_s), qPrintable(wmState()));
    if (state != Qt::WindowMinimized) {
        const QRect desktop = window.screen()->availableGeometry();
        QTRY_VERIFY(xGeometry(&window).width() > 200);
        QVERIFY(xGeometry(&window).width() <= desktop.width());
    }

    // Leaving the state is reported too.
    const qsizetype entered = window.reported.size();
    window.setWindowState(Qt::WindowNoState);
    QTRY_VERIFY2(netWmStateHasNone(&window, netWmState), qPrintable(xprop(&window, u"_NET_WM_STATE"_s)));
    QTRY_VERIFY2(window.reportedLast(Qt::WindowNoState, entered), window.described());
    QTRY_COMPARE(xGeometry(&window).size(), QSize(200, 150));
    QTRY_COMPARE(mapState(&window), u"IsViewable"_s);
    QTRY_VERIFY2(wmState().contains(u"window state: Normal"_s), qPrintable(wmState()));
}

void tst_Windows::combinedStates_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<int>("reported");

    const QStringList maximised{ u"_NET_WM_STATE_MAXIMIZED_VERT"_s, u"_NET_WM_STATE_MAXIMIZED_HORZ"_s };
    const QStringList fullScreen{ u"_NET_WM_STATE_FULLSCREEN"_s };
    const QStringList minimised{ u"_NET_WM_STATE_HIDDEN"_s };
    QTest::newRow("minimised over maximised")
            << int(Qt::WindowNoState) << int(Qt::WindowMinimized | Qt::WindowMaximized)
            << minimised << maximised << int(Qt::WindowMinimized);
    QTest::newRow("minimised over full screen")
            << int(Qt::WindowNoState) << int(Qt::WindowMinimized | Qt::WindowFullScreen)
            << minimised << fullScreen << int(Qt::WindowMinimized);
    QTest::newRow("full screen over maximised")
            << int(Qt::WindowNoState) << int(Qt::WindowFullScreen | Qt::WindowMaximized)
            << fullScreen << maximised << int(Qt::WindowFullScreen);
    QTest::newRow("maximised after full screen")
            << int(Qt::WindowFullScreen) << int(Qt::WindowMaximized) << maximised << fullScreen
            << int(Qt::WindowMaximized);
}

// Several states asked of a shown window at once: one of them wins, and the window manager and
// the toolkit end up with that one.
void tst_Windows::combinedStates()
{
    QFETCH(int, from);
    QFETCH(int, asked);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(int, reported);

    StateWindow window;
    window.setGeometry(100, 120, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(mapState(&window), u"IsViewable"_s);
    if (from != Qt::WindowNoState) {
        window.setWindowStates(Qt::WindowStates(from));
        QTRY_VERIFY2(window.reportedLast(Qt::WindowStates(from), 0), window.described());
    }

    const qsizetype before = window.reported.size();
    window.setWindowStates(Qt::WindowStates(asked));
    QTRY_VERIFY2(netWmStateHasAll(&window, present) && netWmStateHasNone(&window, absent),
                 qPrintable(xprop(&window, u"_NET_WM_STATE"_s)));
    QTRY_VERIFY2(window.reportedLast(Qt::WindowStates(reported), before), window.described());
    if (asked == Qt::WindowNoState)
        QTRY_COMPARE(xGeometry(&window).size(), QSize(200, 150));
    // Nothing that arrives later takes it back: once a window of its own is up, the window
    // manager has answered every earlier request.
    RecordingWindow later;
    later.setGeometry(500, 120, 100, 100);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    QTRY_COMPARE(mapState(&later), u"IsViewable"_s);
    QVERIFY2(netWmStateHasAll(&window, present) && netWmStateHasNone(&window, absent),
             qPrintable(xprop(&window, u"_NET_WM_STATE"_s)));
}

void tst_Windows::statesOfAHiddenWindow_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("netWmState");
    QTest::addColumn<bool>("iconic");
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << QStringList{ u"_NET_WM_STATE_HIDDEN"_s } << true;
    QTest::newRow("maximised") << int(Qt::WindowMaximized)
                               << QStringList{ u"_NET_WM_STATE_MAXIMIZED_VERT"_s,
                                               u"_NET_WM_STATE_MAXIMIZED_HORZ"_s }
                               << false;
    QTest::newRow("full screen") << int(Qt::WindowFullScreen)
                                 << QStringList{ u"_NET_WM_STATE_FULLSCREEN"_s } << false;
    // Full screen first, then shown, then minimised: a full-screen window in the task list.
    QTest::newRow("full screen and minimised") << int(Qt::WindowFullScreen | Qt::WindowMinimized)
                                               << QStringList{ u"_NET_WM_STATE_FULLSCREEN"_s,
                                                               u"_NET_WM_STATE_HIDDEN"_s }
                                               << true;
}

// A state set while the window is hidden waits, SDL untouched, until the window is shown.
void tst_Windows::statesOfAHiddenWindow()
{
    QFETCH(int, state);
    QFETCH(QStringList, netWmState);
    QFETCH(bool, iconic);

    RecordingWindow window;
    window.setGeometry(100, 120, 200, 150);
    window.create();
    const quint32 id = sdlId(&window);
    const auto sdlStates = [id] {
        SDL_WindowFlags flags = 0;
        onSdlThread([&] {
            if (SDL_Window *w = SDL_GetWindowFromID(id))
                flags = SDL_GetWindowFlags(w);
        });
        return flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN);
    };
    window.setWindowStates(Qt::WindowStates(state));
    QCOMPARE(sdlStates(), SDL_WindowFlags(0));
    QCOMPARE(mapState(&window), u"IsUnMapped"_s);

    window.setVisible(true);
    const auto netWmStateHas = [&] {
        const QString value = xprop(&window, u"_NET_WM_STATE"_s);
        return std::all_of(netWmState.cbegin(), netWmState.cend(),
                           [&](const QString &atom) { return value.contains(atom); });
    };
    QTRY_VERIFY2(netWmStateHas(), qPrintable(xprop(&window, u"_NET_WM_STATE"_s)));
    const auto wmState = [&] { return xprop(&window, u"WM_STATE"_s); };
    QTRY_VERIFY2(wmState().contains(iconic ? u"window state: Iconic"_s : u"window state: Normal"_s),
                 qPrintable(wmState()));
    if (!iconic)
        QTRY_VERIFY(xGeometry(&window).width() > 200);
}

void tst_Windows::opacity()
{
    RecordingWindow window;
    window.setOpacity(0.5);
    window.setGeometry(100, 120, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Given at creation, before the first show.
    QTRY_VERIFY(xprop(&window, u"_NET_WM_WINDOW_OPACITY"_s).contains(u"= 2147483647"_s));
    window.setOpacity(0.25);
    QTRY_VERIFY(xprop(&window, u"_NET_WM_WINDOW_OPACITY"_s).contains(u"= 1073741823"_s));
    window.setOpacity(1.0);
    QTRY_VERIFY(xprop(&window, u"_NET_WM_WINDOW_OPACITY"_s).contains(u"not found"_s));
}

void tst_Windows::sizeLimits_data()
{
    QTest::addColumn<QSize>("min");
    QTest::addColumn<QSize>("max");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("both") << QSize(150, 100) << QSize(400, 300)
                          << QStringList{ u"program specified minimum size: 150 by 100"_s,
                                          u"program specified maximum size: 400 by 300"_s }
                          << QStringList();
    // Each needs the other limit cleared first, or SDL refuses the new one.
    QTest::newRow("minimum above the old maximum")
            << QSize(500, 400) << QSize(600, 500)
            << QStringList{ u"program specified minimum size: 500 by 400"_s,
                            u"program specified maximum size: 600 by 500"_s }
            << QStringList();
    QTest::newRow("maximum below the old minimum")
            << QSize(50, 40) << QSize(100, 80)
            << QStringList{ u"program specified minimum size: 50 by 40"_s,
                            u"program specified maximum size: 100 by 80"_s }
            << QStringList();
    QTest::newRow("unbounded") << QSize(0, 0) << QSize(QWINDOWSIZE_MAX, QWINDOWSIZE_MAX)
                               << QStringList()
                               << QStringList{ u"minimum size"_s, u"maximum size"_s };
    // The toolkit leaves an unset side at QWINDOWSIZE_MAX; X holds no more than 32767.
    QTest::newRow("maximum width alone")
            << QSize(0, 0) << QSize(300, QWINDOWSIZE_MAX)
            << QStringList{ u"program specified maximum size: 300 by 32767"_s }
            << QStringList{ u"minimum size"_s };
    QTest::newRow("maximum height alone")
            << QSize(0, 0) << QSize(QWINDOWSIZE_MAX, 240)
            << QStringList{ u"program specified maximum size: 32767 by 240"_s }
            << QStringList{ u"minimum size"_s };
    QTest::newRow("maximum wider than X holds")
            << QSize(0, 0) << QSize(40000, 300)
            << QStringList{ u"program specified maximum size: 32767 by 300"_s }
            << QStringList{ u"minimum size"_s };
    QTest::newRow("maximum beyond X on both sides")
            << QSize(0, 0) << QSize(40000, 40000)
            << QStringList{ u"program specified maximum size: 32767 by 32767"_s }
            << QStringList{ u"minimum size"_s };
}

void tst_Windows::sizeLimits()
{
    QFETCH(QSize, min);
    QFETCH(QSize, max);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    RecordingWindow window;
    window.setGeometry(100, 120, 300, 200);
    window.setMinimumSize(QSize(200, 150));
    window.setMaximumSize(QSize(320, 240));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(xprop(&window, u"WM_NORMAL_HINTS"_s).contains(u"program specified maximum size: 320 by 240"_s));
    window.setMinimumSize(min);
    window.setMaximumSize(max);
    const auto hintsMatch = [&] {
        const QString hints = xprop(&window, u"WM_NORMAL_HINTS"_s);
        for (const QString &fact : std::as_const(present)) {
            if (!hints.contains(fact))
                return false;
        }
        for (const QString &fact : std::as_const(absent)) {
            if (hints.contains(fact))
                return false;
        }
        return true;
    };
    QTRY_VERIFY2(hintsMatch(), qPrintable(xprop(&window, u"WM_NORMAL_HINTS"_s)));
}

void tst_Windows::windowManagerKeepsLimits_data()
{
    QTest::addColumn<QSize>("max");
    QTest::addColumn<QSize>("resized"); // when the window manager is asked for 600 x 400
    QTest::newRow("maximum width alone") << QSize(300, QWINDOWSIZE_MAX) << QSize(300, 400);
    QTest::newRow("maximum height alone") << QSize(QWINDOWSIZE_MAX, 300) << QSize(600, 300);
    QTest::newRow("maximum wider than X holds") << QSize(40000, 300) << QSize(600, 300);
    QTest::newRow("both") << QSize(400, 300) << QSize(400, 300);
    QTest::newRow("unbounded") << QSize(QWINDOWSIZE_MAX, QWINDOWSIZE_MAX) << QSize(600, 400);
}

// A resize that the window manager makes, as a user's drag would, stays within the limits the
// program set. Every row's result differs from the shown size, so it shows the resize happened.
void tst_Windows::windowManagerKeepsLimits()
{
    QFETCH(QSize, max);
    QFETCH(QSize, resized);

    RecordingWindow window;
    window.setGeometry(100, 120, 200, 150);
    window.setMaximumSize(max);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(xGeometry(&window), QRect(100, 120, 200, 150));
    x(u"xdotool"_s, { u"windowsize"_s, QString::number(window.winId()), u"600"_s, u"400"_s });
    QTRY_COMPARE(xGeometry(&window).size(), resized);
    QTRY_COMPARE(window.geometry(), xGeometry(&window));
}

void tst_Windows::menuPopupAttachesToItsParent()
{
    RecordingWindow parent;
    parent.setGeometry(100, 100, 400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTRY_COMPARE(xGeometry(&parent).topLeft(), QPoint(100, 100));
    // The window manager may place the frame in steps; the popup is placed from where the
    // toolkit last heard the parent is.
    QTRY_COMPARE(parent.geometry().topLeft(), QPoint(100, 100));

    RecordingWindow menu(Qt::green);
    menu.setFlags(Qt::Popup);
    menu.setTransientParent(&parent);
    menu.setGeometry(150, 180, 120, 90);
    menu.show();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    auto *handle = static_cast<QCosmoSdlWindow *>(menu.handle());
    QCOMPARE(handle->popupParentId, sdlId(&parent));
    QTRY_COMPARE(xGeometry(&menu), QRect(150, 180, 120, 90));
    const QString props = xprop(&menu);
    QVERIFY2(props.contains(u"_NET_WM_WINDOW_TYPE_POPUP_MENU"_s), qPrintable(props));

    // Moved through the toolkit in global terms, placed by SDL relative to the parent.
    menu.setGeometry(220, 200, 120, 90);
    QTRY_COMPARE(xGeometry(&menu), QRect(220, 200, 120, 90));

    // Moved by SDL while shown, relative to the parent: the toolkit hears of it in global terms.
    moveInSdl(&menu, QPoint(30, 40));
    QTRY_COMPARE(xGeometry(&menu), QRect(130, 140, 120, 90));
    QTRY_COMPARE(menu.geometry(), QRect(130, 140, 120, 90));
    moveInSdl(&menu, QPoint(-40, -30));
    QTRY_COMPARE(xGeometry(&menu), QRect(60, 70, 120, 90));
    QTRY_COMPARE(menu.geometry(), QRect(60, 70, 120, 90));
}

void tst_Windows::beforeTheOrigin_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QPoint>("movedBySdl"); // relative to the parent for a popup
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("window") << false << QRect() << QRect(-50, -40, 200, 150) << QPoint(-70, -60)
                            << QPoint(-70, -60);
    QTest::newRow("popup off the screen's corner") << true << QRect(20, 30, 300, 200)
                                                   << QRect(-30, -20, 120, 90) << QPoint(-60, -45)
                                                   << QPoint(-40, -15);
    QTest::newRow("popup left of and above its parent") << true << QRect(300, 250, 300, 200)
                                                        << QRect(250, 220, 120, 90)
                                                        << QPoint(-100, -80) << QPoint(200, 170);
}

// Windows and popups partly or wholly left of and above the screen's or their parent's origin
// stay where they were put, and moves there reach the toolkit.
void tst_Windows::beforeTheOrigin()
{
    QFETCH(bool, popup);
    QFETCH(QRect, parent);
    QFETCH(QRect, placed);
    QFETCH(QPoint, movedBySdl);
    QFETCH(QPoint, moved);

    RecordingWindow owner;
    if (popup) {
        owner.setGeometry(parent);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QTRY_COMPARE(xGeometry(&owner).topLeft(), parent.topLeft());
        QTRY_COMPARE(owner.geometry().topLeft(), parent.topLeft());
    }
    RecordingWindow window(Qt::green);
    if (popup) {
        window.setFlags(Qt::Popup);
        window.setTransientParent(&owner);
    }
    window.setGeometry(placed);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (popup)
        QCOMPARE(static_cast<QCosmoSdlWindow *>(window.handle())->popupParentId, sdlId(&owner));
    QTRY_COMPARE(xGeometry(&window), placed);

    moveInSdl(&window, movedBySdl);
    QTRY_COMPARE(xGeometry(&window), QRect(moved, placed.size()));
    QTRY_COMPARE(window.geometry(), QRect(moved, placed.size()));
}

void tst_Windows::beyondWhatXHolds_data()
{
    QTest::addColumn<QRect>("shown");
    QTest::addColumn<QString>("how"); // "resized" or "minimum"; empty: as shown
    QTest::addColumn<QRect>("asked"); // the size or the minimum
    QTest::addColumn<QSize>("size");  // the X window's, as the toolkit's xcb back end makes it
    const QRect usual(100, 100, 300, 200);
    QTest::newRow("wider") << usual << u"resized"_s << QRect(0, 0, 70000, 200) << QSize(32767, 200);
    QTest::newRow("a multiple of 65536 wide") << usual << u"resized"_s << QRect(0, 0, 65536, 200)
                                              << QSize(32767, 200);
    QTest::newRow("taller") << usual << u"resized"_s << QRect(0, 0, 300, 65537) << QSize(300, 32767);
    // SDL reports nothing then: the window keeps its size.
    QTest::newRow("wider again") << QRect(100, 100, 40000, 200) << u"resized"_s
                                 << QRect(0, 0, 50000, 200) << QSize(32767, 200);
    QTest::newRow("empty") << usual << u"resized"_s << QRect() << QSize(1, 1);
    QTest::newRow("created wider") << QRect(100, 100, 124949, 200) << QString() << QRect()
                                   << QSize(32767, 200);
    QTest::newRow("minimum wider") << usual << u"minimum"_s << QRect(0, 0, 124949, 100)
                                   << QSize(32767, 200);
}

// X carries a window's position and size in 16 bits, while the toolkit's widgets may ask for up
// to 16777215: what is asked beyond that must neither wrap nor leave the window out of reach,
// and the toolkit must hear what the window became.
void tst_Windows::beyondWhatXHolds()
{
    QFETCH(QRect, shown);
    QFETCH(QString, how);
    QFETCH(QRect, asked);
    QFETCH(QSize, size);

    RecordingWindow window;
    window.setGeometry(shown);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.geometry(), xGeometry(&window));
    if (how == u"resized"_s)
        window.resize(asked.size());
    else if (how == u"minimum"_s)
        window.setMinimumSize(asked.size());
    QTRY_COMPARE(xGeometry(&window).size(), size);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_VERIFY2(xGeometry(&window).intersects(screen),
                 qPrintable(u"at %1, %2"_s.arg(xGeometry(&window).x())
                                    .arg(xGeometry(&window).y())));
    QTRY_COMPARE(window.geometry(), xGeometry(&window));
}

void tst_Windows::movedBeyondWhatXHolds_data()
{
    QTest::addColumn<QPoint>("asked");
    QTest::addColumn<QPoint>("at"); // where the X window ends up, as with the toolkit's xcb
    // Wrapped into 16 bits, each would land on the other side of the screen. Openbox keeps a
    // tenth of the frame (1, 1, 20, 5 around 300 x 200) on the screen of 1280 x 1024.
    QTest::newRow("far left") << QPoint(-40000, 100) << QPoint(-270, 100);
    QTest::newRow("far right and below") << QPoint(50000, 40000) << QPoint(1251, 1022);
}

// A position beyond what X holds puts the window at that side of the screen, and the toolkit
// hears where it is.
void tst_Windows::movedBeyondWhatXHolds()
{
    QFETCH(QPoint, asked);
    QFETCH(QPoint, at);

    RecordingWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(xGeometry(&window), QRect(100, 100, 300, 200));
    window.setPosition(asked);
    QTRY_COMPARE(xGeometry(&window), QRect(at, QSize(300, 200)));
    QTRY_COMPARE(window.geometry(), QRect(at, QSize(300, 200)));
}

void tst_Windows::churnWhileAnotherWindowRepaints_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("X11 host") << QString();
    QTest::newRow("Windows host") << u"windows"_s;
}

// Windows made and deleted in quick succession, each waking the SDL thread, must not end the
// process: a wake-up may be on its way to a window that the SDL thread is destroying.
void tst_Windows::churnWhileAnotherWindowRepaints()
{
    QFETCH(QString, host);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const QProcessEnvironment env = childEnvironment(host, cache.path());
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"churn"_s, u"300"_s }, env, 240000);
    QVERIFY2(child.status == QProcess::NormalExit && child.exitCode == 0, child.err.constData());
    QCOMPARE(child.out, QByteArray("platform cosmosdl\nrounds 300\n"));
}

COSMOSDL_TEST_MAIN(tst_Windows, QGuiApplication)
#include "tst_windows.moc"
