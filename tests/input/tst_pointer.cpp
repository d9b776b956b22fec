// Pointer, window and drop events through cosmosdl: a real pointer and window manager on the X
// server, and SDL events put into SDL's own queue for the cases they cannot produce on demand.
#include "heldpointer.h"
#include "pointerchildprocess.h"
#include "recordingwindow.h"
#include "windowmanager.h"

#include <algorithm>
#include <climits>
#include <limits>

#include <qcosmosdlscreen.h>

#include <QtCore/QScopeGuard>
#include <QtGui/QScreen>
#include <QtGui/qpa/qplatformscreen.h>
#include <QtGui/qpa/qwindowsysteminterface.h>

using namespace InputTest;
using namespace Qt::StringLiterals;

// Every test works on one shared window. Qt Test runs the slots in the order declared here, calls
// init() before each data row, and takes the rows from the slot of the same name ending in _data.
// A test causes input, either with xdotool or by queueing SDL events, waits until the window has
// recorded it, and compares the records. Tests run one after another on the same window, so
// whatever a test changes in state, position, focus or held buttons has to be put back for the
// next.
class tst_Pointer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void realButtons_data();
    void realButtons();
    void realWheel_data();
    void realWheel();
    void realClose();
    void buttons_data();
    void buttons();
    void motionMask_data();
    void motionMask();
    void fractions_data();
    void fractions();
    void wheel_data();
    void wheel();
    void windowEvents_data();
    void windowEvents();
    void popupFocus();
    void displayChanged();
    void drops_data();
    void drops();
    void rejectedDrop();
    void dragPassingOver();

private:
    // Lives from initTestCase() to cleanupTestCase(). Popup and drop tests use it too, as
    // transient parent or as target.
    std::unique_ptr<RecordingWindow> window;
};

void tst_Pointer::initTestCase()
{
    window = std::make_unique<RecordingWindow>();
    // The size is part of later expectations: windowEvents_data() waits for "expose 300x200". The
    // position is only a request to the window manager, so tests that need global coordinates read
    // geometry() again instead of counting on 100, 100.
    window->setGeometry(100, 100, 300, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_Pointer::cleanupTestCase()
{
    // The window is destroyed here and not with the test object, so that the check below can see
    // its entry leave the platform's window map.
    window.reset();
    QTRY_VERIFY(integration()->windowMap.isEmpty());
}

void tst_Pointer::init()
{
    // rejectedDrop() turns this off and may return early on a failed check, so it is set again for
    // each row.
    window->acceptDrops = true;
    // Flush first, clear second: events still on their way from the previous row would otherwise
    // land in the emptied list and be counted for this one.
    QVERIFY(flushed(window.get()));
    window->records.clear();
}

static QString run(const QStringList &args)
{
    // The result is the error text, and empty means success: callers check isEmpty() and print the
    // text when it is not.
    return xdotool(args);
}

void tst_Pointer::realButtons_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("windowsHost");
    QTest::newRow("straight through") << false << false;
    // A window manager's click to focus (openbox's, for one) freezes the pointer at a press
    // until it has done its work; on a busy machine the rest of the sequence is made meanwhile.
    QTest::newRow("held by a grab") << true << false;
    // The Windows-host build reads a click as a Windows host gives it, once.
    QTest::newRow("held by a grab, Windows host") << true << true;
}

// The child's report of its mouse events, as the window here records them.
static QList<InputRecord> childRecords(PointerChildProcess &child)
{
    QList<InputRecord> records;
    // A line has eight fields parted by single spaces: kind, x, y, button, buttons, global x,
    // global y, timestamp. For example "press 30 40 1 1 130 140 5000" becomes a left button press
    // at 30, 40 in the window and 130, 140 on the screen.
    for (const QByteArray &line : child.lines()) {
        const QList<QByteArray> f = line.split(' ');
        // Lines with another number of fields, and below those whose first word is none of the
        // three kinds, are passed over, so other reports from the child do not shift the indexes
        // of the mouse records.
        if (f.size() != 8)
            continue;
        InputRecord r;
        if (f[0] == "press")
            r.type = QEvent::MouseButtonPress;
        else if (f[0] == "release")
            r.type = QEvent::MouseButtonRelease;
        else if (f[0] == "move")
            r.type = QEvent::MouseMove;
        else
            continue;
        r.position = QPointF(f[1].toDouble(), f[2].toDouble());
        // The numbers are cast as they are, so the child has to print Qt's own values: 1 is left,
        // 2 is right, and a held set of 3 is both.
        r.button = Qt::MouseButton(f[3].toInt());
        r.buttons = Qt::MouseButtons(f[4].toInt());
        r.globalPosition = QPointF(f[5].toDouble(), f[6].toDouble());
        r.timestamp = f[7].toULong();
        records.append(r);
    }
    return records;
}

// Presses left, drags, clicks right during the drag and lets go of left, then checks that each
// event carries the position and held buttons of its own moment. In the held rows the whole
// sequence is made while the pointer is frozen, so a position or button state read late, at
// delivery, would show the end of the sequence and fail.
void tst_Pointer::realButtons()
{
    QFETCH(bool, held);
    QFETCH(bool, windowsHost);

    PointerChildProcess child;
    QString id;
    if (windowsHost) {
        QVERIFY2(child.start(u"buttons"_s), "the child's window was never exposed");
        id = child.window;
        const QString error = run({ u"windowactivate"_s, u"--sync"_s, id });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Being activated by the window manager is not enough: the child has to report the focus
        // itself before the clicks start.
        QTRY_VERIFY(child.said("focused"));
    } else {
        QVERIFY(activate(window.get()));
        id = QString::number(window->winId());
    }
    // Each call gives a fresh copy, parsed anew from the child's lines in the Windows-host case.
    // Both sources only grow during the test, which keeps the index in "before" valid.
    const auto records = [&] { return windowsHost ? childRecords(child) : window->records; };
    const auto ofType = [&](std::initializer_list<QEvent::Type> types) {
        QList<InputRecord> out;
        for (const InputRecord &r : records()) {
            if (std::find(types.begin(), types.end(), r.type) != types.end())
                out.append(r);
        }
        return out;
    };
    // Puts the pointer where the left press is expected, 30, 40, and waits for the move so that it
    // counts as before the sequence.
    QString error = run({ u"mousemove"_s, u"--window"_s, id, u"30"_s, u"40"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY(!ofType({ QEvent::MouseMove }).isEmpty());
    // Marks where the sequence starts. Records from the activation and the first move lie in front
    // of it and are cut off by mid(before) later.
    const qsizetype before = records().size();
    std::unique_ptr<HeldPointer> hold;
    // The grab has to exist before the button goes down, or the press would go straight through to
    // the window.
    if (held)
        hold = std::make_unique<HeldPointer>(1);
    error = run({ u"mousedown"_s, u"1"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Only once the grab has the press is the pointer frozen. Sending the steps earlier could let
    // some of them through unheld, and the row would no longer test what it is named for.
    if (held)
        QVERIFY2(hold->waitForPress(), "the grab never took the press");
    // Right goes down and up while left stays down, so the held set runs through left, left and
    // right, left, none.
    const QList<QStringList> steps{ { u"mousemove"_s, u"--window"_s, id, u"50"_s, u"60"_s },
                                    { u"mousedown"_s, u"3"_s },
                                    { u"mouseup"_s, u"3"_s },
                                    { u"mouseup"_s, u"1"_s } };
    for (const QStringList &step : steps) {
        error = run(step);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Released only after the last step has been made: the window then gets the press and all that
    // followed it in one go.
    if (held)
        hold->replay();
    // A last move to a place of its own reaches the window after everything before it.
    error = run({ u"mousemove"_s, u"--window"_s, id, u"40"_s, u"90"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Looks at the last move only, since the drag to 50, 60 is a move as well and must not end the
    // wait.
    const auto arrived = [&] {
        const QList<InputRecord> moves = ofType({ QEvent::MouseMove });
        return !moves.isEmpty() && moves.last().position == QPointF(40, 90);
    };
    QTRY_VERIFY(arrived());

    const QList<InputRecord> since = records().mid(before);
    QList<InputRecord> clicks;
    QList<InputRecord> moves;
    for (const InputRecord &r : since) {
        if (r.type == QEvent::MouseButtonPress || r.type == QEvent::MouseButtonRelease)
            clicks.append(r);
        else if (r.type == QEvent::MouseMove)
            moves.append(r);
    }
    // Two presses and two releases. More than four would mean that a click held by the grab was
    // delivered twice, fewer that one was lost.
    QCOMPARE(clicks.size(), 4);
    // The child's window stands where its window manager put it.
    const QPointF origin = windowsHost ? clicks[0].globalPosition - clicks[0].position
                                       : QPointF(window->geometry().topLeft());
    QCOMPARE(clicks[0].type, QEvent::MouseButtonPress);
    QCOMPARE(clicks[0].button, Qt::LeftButton);
    // The held set describes the state after the event: a press includes its own button, and a
    // release, as in the third and fourth click, no longer does.
    QCOMPARE(clicks[0].buttons, Qt::LeftButton);
    QCOMPARE(clicks[0].position, QPointF(30, 40));
    QCOMPARE(clicks[0].globalPosition, origin + QPointF(30, 40));
    QCOMPARE(clicks[1].type, QEvent::MouseButtonPress);
    QCOMPARE(clicks[1].button, Qt::RightButton);
    QCOMPARE(clicks[1].buttons, Qt::LeftButton | Qt::RightButton);
    QCOMPARE(clicks[1].position, QPointF(50, 60));
    // For the child the origin was worked out from the first press, so this second place is what
    // shows that window and global positions keep the same distance.
    QCOMPARE(clicks[1].globalPosition, origin + QPointF(50, 60));
    QCOMPARE(clicks[2].type, QEvent::MouseButtonRelease);
    QCOMPARE(clicks[2].button, Qt::RightButton);
    QCOMPARE(clicks[2].buttons, Qt::LeftButton);
    QCOMPARE(clicks[3].type, QEvent::MouseButtonRelease);
    QCOMPARE(clicks[3].button, Qt::LeftButton);
    QCOMPARE(clicks[3].buttons, Qt::NoButton);

    // The drag between the presses moved with the left button held, and nothing moved after it
    // but the last move.
    QVERIFY(moves.size() >= 2);
    // Counted from the end, because further moves may have been recorded before the drag. The last
    // is the closing move to 40, 90, and the one before it has to be the drag.
    QCOMPARE(moves[moves.size() - 2].position, QPointF(50, 60));
    QCOMPARE(moves[moves.size() - 2].buttons, Qt::LeftButton);
    QCOMPARE(moves.last().buttons, Qt::NoButton);

    // Goes over all records since init(), not only the sequence. Equal timestamps are allowed,
    // going back is not.
    ulong last = 0;
    for (const InputRecord &r : records()) {
        if (r.type == QEvent::Enter || r.type == QEvent::Leave)
            continue;
        QVERIFY(r.timestamp >= last);
        last = r.timestamp;
    }
    // Timestamps that were all left at 0 would pass the loop above, so at least the last one must
    // be a real time.
    QVERIFY(last > 0);
}

void tst_Pointer::realWheel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPoint>("angleDelta");

    QTest::addColumn<int>("x");

    // X has no wheel events in its core protocol and reports wheel steps as clicks of buttons 4 to
    // 7. One step is 120 in Qt, positive for up and for left, which is why "right" is negative.
    QTest::newRow("up") << u"4"_s << QPoint(0, 120) << 70;
    QTest::newRow("down") << u"5"_s << QPoint(0, -120) << 71;
    QTest::newRow("left") << u"6"_s << QPoint(120, 0) << 72;
    QTest::newRow("right") << u"7"_s << QPoint(-120, 0) << 73;
}

void tst_Pointer::realWheel()
{
    QFETCH(QString, button);
    QFETCH(QPoint, angleDelta);
    QFETCH(int, x);

    // Each case moves somewhere new: the toolkit drops a move to where the pointer already is.
    const QString id = QString::number(window->winId());
    QString error = run({ u"mousemove"_s, u"--window"_s, id, QString::number(x), u"80"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // X sends a wheel click to the window under the pointer, so the pointer has to have arrived
    // before the button is clicked.
    QTRY_VERIFY(!window->ofType({ QEvent::MouseMove }).isEmpty());
    error = run({ u"click"_s, button });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The click is a press and a release in X, but has to give one wheel event, not two.
    QTRY_COMPARE(window->ofType({ QEvent::Wheel }).size(), 1);

    const InputRecord wheel = window->ofType({ QEvent::Wheel }).first();
    QCOMPARE(wheel.angleDelta, angleDelta);
    QCOMPARE(wheel.pixelDelta, QPoint());
    QVERIFY(!wheel.inverted);
    QCOMPARE(wheel.position, QPointF(x, 80));
    QCOMPARE(wheel.globalPosition, QPointF(window->geometry().topLeft()) + QPointF(x, 80));
    QVERIFY(wheel.timestamp > 0);
}

// The window manager's close (Alt+F4 in openbox) asks the window to close.
void tst_Pointer::realClose()
{
    // The window manager's close key acts on the active window, so this one has to be active
    // first.
    QVERIFY(activate(window.get()));
    // The first key that the test's input device types gives the X server's keyboard that
    // device's key map. Every client hears of a new mapping, and openbox gives up all its key
    // grabs and takes them again, one round trip each: a key typed meanwhile goes past them to
    // the window. So a key of no meaning to anyone goes first, and the window manager has to
    // have caught up with it before the keys that it takes.
    QString error = run({ u"key"_s, u"shift"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(windowManagerCaughtUp(), "the window manager never answered");
    error = run({ u"key"_s, u"alt+F4"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(window->ofType({ QEvent::Close }).size(), 1);
    // The close event is only recorded; the window has to stay up because the tests after this one
    // go on using it.
    QVERIFY(window->isVisible());
}

static SDL_Event buttonEvent(QWindow *w, bool down, int button, float x, float y)
{
    // SDL_Event is a union and a plain local is uninitialised. Zeroing it first leaves fields that
    // are not set below, the timestamp among them, at 0.
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = sdlId(w);
    e.button.button = Uint8(button);
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The toolkit drops a move to where the pointer already is: motions that must arrive go to a
// place of their own.
static float fresh()
{
    static float offset = 0;
    // The offset runs on through the whole program and is never reset, so no two calls give the
    // same value, across rows and tests alike. Steps of 0.125 are exact in binary, so no rounding
    // can make two places equal.
    offset += 0.125f;
    return offset;
}

static SDL_Event motionEvent(QWindow *w, quint32 mask, float x, float y)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = sdlId(w);
    // SDL gives button n the bit n - 1, so 0x01 is left, 0x02 middle and 0x04 right. Qt orders
    // them differently, with right as 2 and middle as 4.
    e.motion.state = mask;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

void tst_Pointer::buttons_data()
{
    QTest::addColumn<int>("sdlButton");
    QTest::addColumn<Qt::MouseButton>("button");

    QTest::newRow("1") << 1 << Qt::LeftButton;
    QTest::newRow("2") << 2 << Qt::MiddleButton;
    QTest::newRow("3") << 3 << Qt::RightButton;
    QTest::newRow("4") << 4 << Qt::XButton1;
    QTest::newRow("5") << 5 << Qt::XButton2;
    // There is no Qt button for this one: its events still arrive, but with NoButton.
    QTest::newRow("6") << 6 << Qt::NoButton;
}

// Each button pressed while the left one is held, at positions of its own: the held set grows
// and shrinks by the button alone, and button 6 leaves it as it is.
void tst_Pointer::buttons()
{
    QFETCH(int, sdlButton);
    QFETCH(Qt::MouseButton, button);

    QWindow *w = window.get();
    // The motion brings the left button into the held set through its mask, without a press event.
    // That is why three button events are expected although left is released at the end.
    pushSdlEvents({ motionEvent(w, SDL_BUTTON_LMASK, 5, fresh()), buttonEvent(w, true, sdlButton, 11, 12),
                    buttonEvent(w, false, sdlButton, 13, 14), buttonEvent(w, false, 1, 15, 16) });
    QTRY_COMPARE(window->ofType({ QEvent::MouseButtonPress, QEvent::MouseButtonRelease }).size(), 3);

    const QList<InputRecord> r = window->ofType({ QEvent::MouseButtonPress, QEvent::MouseButtonRelease });
    const Qt::MouseButtons held = Qt::LeftButton;
    QCOMPARE(r[0].type, QEvent::MouseButtonPress);
    QCOMPARE(r[0].button, button);
    QCOMPARE(r[0].buttons, held | button);
    QCOMPARE(r[0].position, QPointF(11, 12));
    QCOMPARE(r[1].type, QEvent::MouseButtonRelease);
    QCOMPARE(r[1].button, button);
    // With button 3 the held sets are left and right, then left, then none. With button 1 the
    // press adds nothing, the release already empties the set, and the second release of left is
    // still reported with nothing held.
    QCOMPARE(r[1].buttons, button == Qt::LeftButton ? Qt::MouseButtons() : held);
    QCOMPARE(r[1].position, QPointF(13, 14));
    QCOMPARE(r[2].button, Qt::LeftButton);
    QCOMPARE(r[2].buttons, Qt::MouseButtons());
}

void tst_Pointer::motionMask_data()
{
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<Qt::MouseButtons>("buttons");

    QTest::newRow("none") << 0u << Qt::MouseButtons();
    // 0x05 is bits 0 and 2, SDL's buttons 1 and 3. Handed to Qt unchanged it would read as left
    // and middle, so the bits have to be translated one by one.
    QTest::newRow("left and right") << 0x05u << (Qt::LeftButton | Qt::RightButton);
    QTest::newRow("middle") << 0x02u << Qt::MouseButtons(Qt::MiddleButton);
    QTest::newRow("extra buttons") << 0x18u << (Qt::XButton1 | Qt::XButton2);
    // 0xE1 is bit 0 plus bits 5 to 7. Only bit 0 belongs to a button that is known here.
    QTest::newRow("unknown bits ignored") << 0xE1u << Qt::MouseButtons(Qt::LeftButton);
}

void tst_Pointer::motionMask()
{
    QFETCH(quint32, mask);
    QFETCH(Qt::MouseButtons, buttons);

    pushSdlEvents({ motionEvent(window.get(), mask, 20, 30 + fresh()) });
    QTRY_COMPARE(window->ofType({ QEvent::MouseMove }).size(), 1);
    const InputRecord move = window->ofType({ QEvent::MouseMove }).first();
    QCOMPARE(move.buttons, buttons);
    QCOMPARE(move.button, Qt::NoButton);
    // Lets go of the buttons from the mask, so that the next row or test does not start with some
    // held. Waiting for the second move makes sure that this has happened.
    pushSdlEvents({ motionEvent(window.get(), 0, 20, 30 + fresh()) });
    QTRY_COMPARE(window->ofType({ QEvent::MouseMove }).size(), 2);
}

void tst_Pointer::fractions_data()
{
    QTest::addColumn<QPointF>("at");
    // Halves and quarters survive the way through SDL's float unchanged, so the comparison can be
    // exact.
    QTest::newRow("inside") << QPointF(10.5, 20.25);
    // SDL reports positions outside the window while a button is held.
    QTest::newRow("left of and above the window") << QPointF(-10.5, -20.25);
}

void tst_Pointer::fractions()
{
    QFETCH(QPointF, at);
    pushSdlEvents({ motionEvent(window.get(), 0, float(at.x()), float(at.y())) });
    QTRY_COMPARE(window->ofType({ QEvent::MouseMove }).size(), 1);
    const InputRecord move = window->ofType({ QEvent::MouseMove }).first();
    QCOMPARE(move.position, at);
    // The fraction has to be kept in the global position too: 10.5 in a window at 100 is 110.5,
    // not 110 or 111.
    QCOMPARE(move.globalPosition, QPointF(window->geometry().topLeft()) + at);
}

void tst_Pointer::wheel_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<QPoint>("angleDelta");

    // The expected angle is the amount times 120, with x negated because SDL counts right as
    // positive and Qt counts left. A flipped event has both signs turned once more, so flipped up
    // is -1 * -120 = 120.
    QTest::newRow("up") << 0.0f << 1.0f << false << QPoint(0, 120);
    QTest::newRow("right") << 1.0f << 0.0f << false << QPoint(-120, 0);
    QTest::newRow("flipped up") << 0.0f << -1.0f << true << QPoint(0, 120);
    QTest::newRow("flipped right") << -1.0f << 0.0f << true << QPoint(-120, 0);
    QTest::newRow("quarter") << 0.0f << 0.25f << false << QPoint(0, 30);
    QTest::newRow("negative fraction") << 0.0f << -0.6f << false << QPoint(0, -72);
    // 0.004 * 120 is 0.48 and rounds to 0. The event is still expected to arrive, with an empty
    // delta.
    QTest::newRow("below one unit") << 0.0f << 0.004f << false << QPoint(0, 0);
    // 0.0625 * 120 is 7.5. Both axes end at -7.5, x through its negation, and round to -8;
    // rounding halves upwards would give -7.
    QTest::newRow("halves away from zero") << 0.0625f << -0.0625f << false << QPoint(-8, -8);
    // Amounts no int can hold end at the nearest end of the range; NaN moves nothing.
    QTest::newRow("beyond the range") << 1e30f << 1e30f << false << QPoint(INT_MIN, INT_MAX);
    // The sign has to be turned before the amount is limited. Limiting to INT_MAX first and
    // negating afterwards would give INT_MIN + 1 instead of the INT_MIN expected here.
    QTest::newRow("beyond the range, flipped") << 1e30f << 1e30f << true << QPoint(INT_MAX, INT_MIN);
    QTest::newRow("infinite") << 0.0f << -std::numeric_limits<float>::infinity() << false
                              << QPoint(0, INT_MIN);
    // The axes are independent: the NaN in x becomes 0 while y keeps its full step.
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 1.0f << false
                                  << QPoint(0, 120);
}

void tst_Pointer::wheel()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(bool, flipped);
    QFETCH(QPoint, angleDelta);

    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.windowID = sdlId(window.get());
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouse_x = 40.5f;
    e.wheel.mouse_y = 50.75f;
    // The wheel's own position counts, not the last motion's.
    pushSdlEvents({ motionEvent(window.get(), 0, 1, fresh()), e });
    QTRY_VERIFY(!window->ofType({ QEvent::Wheel }).isEmpty());

    const InputRecord wheel = window->ofType({ QEvent::Wheel }).first();
    QCOMPARE(wheel.angleDelta, angleDelta);
    QCOMPARE(wheel.pixelDelta, QPoint());
    // The flag tells only that the device scrolls the flipped way; angleDelta has already been
    // turned back, as the two flipped rows show.
    QCOMPARE(wheel.inverted, flipped);
    QCOMPARE(wheel.position, QPointF(40.5, 50.75));
    QCOMPARE(wheel.globalPosition, QPointF(window->geometry().topLeft()) + QPointF(40.5, 50.75));
}

// What the window heard, in words, without the pointer and key traffic around it.
static QStringList described(const RecordingWindow &w)
{
    QStringList out;
    for (const InputRecord &r : w.records) {
        switch (r.type) {
        case QEvent::Expose:
            // The plus binds tighter than the stream operator, so size and exposure become one
            // string, such as "expose 300x200 exposed". An empty region gives "expose empty"
            // instead of a size.
            out << (r.region.isEmpty() ? u"expose empty"_s
                                       : u"expose %1x%2"_s.arg(r.region.boundingRect().width())
                                                 .arg(r.region.boundingRect().height()))
                            + (r.exposed ? u" exposed"_s : u" unexposed"_s);
            break;
        case QEvent::WindowStateChange:
            // Written as Qt's number for the state: 1 minimized, 2 maximized, 4 fullscreen, 0
            // normal.
            out << u"state %1"_s.arg(int(r.states));
            break;
        case QEvent::Move:
            out << u"move %1,%2"_s.arg(r.position.x()).arg(r.position.y());
            break;
        case QEvent::Enter:
            out << u"enter"_s;
            break;
        case QEvent::Leave:
            out << u"leave"_s;
            break;
        case QEvent::FocusIn:
            out << u"focus in"_s;
            break;
        case QEvent::FocusOut:
            out << u"focus out"_s;
            break;
        case QEvent::Close:
            out << u"close"_s;
            break;
        default:
            break;
        }
    }
    return out;
}

void tst_Pointer::windowEvents_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<int>("data1");
    QTest::addColumn<int>("data2");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("focusAfter");
    QTest::addColumn<quint32>("before"); // an event that puts the window in a state first, or 0

    // The defaults suit most rows: focus stays, no data, no event beforehand. To set "before", a
    // row has to spell out the four arguments in front of it.
    auto row = [](const char *name, quint32 type, QStringList expected, bool focus = true,
                  int data1 = 0, int data2 = 0, quint32 before = 0) {
        QTest::newRow(name) << type << data1 << data2 << expected << focus << before;
    };
    row("shown", SDL_EVENT_WINDOW_SHOWN, { u"expose 300x200 exposed"_s });
    row("hidden", SDL_EVENT_WINDOW_HIDDEN, { u"expose empty unexposed"_s });
    row("exposed", SDL_EVENT_WINDOW_EXPOSED, { u"expose 300x200 exposed"_s });
    row("moved", SDL_EVENT_WINDOW_MOVED, { u"move 150,160"_s }, true, 150, 160);
    row("minimized", SDL_EVENT_WINDOW_MINIMIZED, { u"state %1"_s.arg(int(Qt::WindowMinimized)) });
    row("maximized", SDL_EVENT_WINDOW_MAXIMIZED, { u"state %1"_s.arg(int(Qt::WindowMaximized)) });
    row("enter fullscreen", SDL_EVENT_WINDOW_ENTER_FULLSCREEN,
        { u"state %1"_s.arg(int(Qt::WindowFullScreen)) });
    // Leaving a state.
    row("restored after minimized", SDL_EVENT_WINDOW_RESTORED, { u"state 0"_s }, true, 0, 0,
        SDL_EVENT_WINDOW_MINIMIZED);
    row("restored after maximized", SDL_EVENT_WINDOW_RESTORED, { u"state 0"_s }, true, 0, 0,
        SDL_EVENT_WINDOW_MAXIMIZED);
    row("leave fullscreen", SDL_EVENT_WINDOW_LEAVE_FULLSCREEN, { u"state 0"_s }, true, 0, 0,
        SDL_EVENT_WINDOW_ENTER_FULLSCREEN);
    row("moved left of and above the screen", SDL_EVENT_WINDOW_MOVED, { u"move -150,-160"_s },
        true, -150, -160);
    row("mouse enter", SDL_EVENT_WINDOW_MOUSE_ENTER, { u"enter"_s });
    row("mouse leave", SDL_EVENT_WINDOW_MOUSE_LEAVE, { u"leave"_s });
    row("focus lost", SDL_EVENT_WINDOW_FOCUS_LOST, { u"focus out"_s }, false);
    row("close requested", SDL_EVENT_WINDOW_CLOSE_REQUESTED, { u"close"_s });
    // From here on the rows expect nothing to be heard. The size given is the one the window
    // already has.
    row("pixel size changed", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, {}, true, 300, 200);
    row("hit test", SDL_EVENT_WINDOW_HIT_TEST, {});
    row("occluded", SDL_EVENT_WINDOW_OCCLUDED, {});
    row("destroyed", SDL_EVENT_WINDOW_DESTROYED, {});
    row("HDR state changed", SDL_EVENT_WINDOW_HDR_STATE_CHANGED, {});
}

// Each event on a focused, shown window in its normal state; the window is put back afterwards.
void tst_Pointer::windowEvents()
{
    QFETCH(quint32, type);
    QFETCH(int, data1);
    QFETCH(int, data2);
    QFETCH(QStringList, expected);
    QFETCH(bool, focusAfter);
    QFETCH(quint32, before);

    QWindow *w = window.get();
    QVERIFY(activate(w));
    // Read before any event is sent, since the moved rows change the position and it has to be
    // restored from here.
    const QPoint origin = w->geometry().topLeft();
    // Sent, flushed and cleared before the event under test, so that what it causes does not show
    // up among the expected events.
    if (before)
        pushSdlEvent(windowEvent(w, before));
    QVERIFY(flushed(window.get()));
    window->records.clear();

    pushSdlEvent(windowEvent(w, type, data1, data2));
    QVERIFY(flushed(window.get()));
    const QStringList events = described(*window);
    // The state is only noted here and compared at the end. A failing QCOMPARE returns at once,
    // and the window would stay hidden, moved or without focus for the rows that follow.
    const bool focused = QGuiApplication::focusWindow() == w;
    const Qt::WindowStates states = w->windowStates();
    const bool exposed = w->isExposed();

    // Undoes whatever any row may have done, without asking which row it was; the checks below
    // confirm normal state, exposure and focus before the noted results are judged.
    pushSdlEvents({ windowEvent(w, SDL_EVENT_WINDOW_RESTORED), windowEvent(w, SDL_EVENT_WINDOW_SHOWN),
                    windowEvent(w, SDL_EVENT_WINDOW_MOVED, origin.x(), origin.y()),
                    windowEvent(w, SDL_EVENT_WINDOW_FOCUS_GAINED) });
    QVERIFY(flushed(window.get()));
    QTRY_COMPARE(QGuiApplication::focusWindow(), w);
    QCOMPARE(w->windowStates(), Qt::WindowNoState);
    QVERIFY(w->isExposed());

    QCOMPARE(events, expected);
    QCOMPARE(focused, focusAfter);
    if (type == SDL_EVENT_WINDOW_HIDDEN)
        QVERIFY(!exposed);
    // Besides the event, the window's own state has to agree: a minimized row must have reported
    // "state 1" and also return 1 from windowStates().
    if (!expected.isEmpty() && expected.first().startsWith(u"state"_s))
        QCOMPARE(u"state %1"_s.arg(int(states)), expected.first());
}

// Popups never take or give up the keyboard focus through SDL's focus events, and a focus loss
// of a window that is not the focus window changes nothing; enter and leave reach popups too.
void tst_Pointer::popupFocus()
{
    QVERIFY(activate(window.get()));
    RecordingWindow popup;
    popup.setFlags(Qt::Popup);
    popup.setTransientParent(window.get());
    popup.setGeometry(150, 150, 80, 60);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    // Showing the popup must already leave the focus alone, or the checks after the SDL events
    // would prove nothing.
    QCOMPARE(QGuiApplication::focusWindow(), window.get());
    QVERIFY(flushed(&popup));
    popup.records.clear();

    pushSdlEvents({ windowEvent(&popup, SDL_EVENT_WINDOW_FOCUS_GAINED),
                    windowEvent(&popup, SDL_EVENT_WINDOW_FOCUS_LOST),
                    windowEvent(&popup, SDL_EVENT_WINDOW_MOUSE_ENTER),
                    windowEvent(&popup, SDL_EVENT_WINDOW_MOUSE_LEAVE) });
    QVERIFY(flushed(&popup));
    // The exact list matters: focus gained and lost were sent first, so a "focus in" or "focus
    // out" in front of "enter" would fail here.
    QCOMPARE(described(popup), QStringList({ u"enter"_s, u"leave"_s }));
    QCOMPARE(QGuiApplication::focusWindow(), window.get());

    // The popup is not the focus window: its focus loss leaves the focus where it is, and so
    // does a plain window's.
    popup.setFlags(Qt::Window);
    // Makes sure that the new flags have reached the platform window. Otherwise the next step
    // would only repeat the popup case.
    QVERIFY(!static_cast<QCosmoSdlWindow *>(popup.handle())->isPopup());
    pushSdlEvent(windowEvent(&popup, SDL_EVENT_WINDOW_FOCUS_LOST));
    QVERIFY(flushed(&popup));
    QCOMPARE(QGuiApplication::focusWindow(), window.get());
    popup.hide();
}

// A display change names a display: the window moves to that display's screen, and to the first
// screen when the display has none.
void tst_Pointer::displayChanged()
{
    QCosmoSdlScreen *first = integration()->screens.first();
    QCosmoSdlDisplayInfo info;
    // An id of its own, different from the first screen's, so that a lookup by id can tell the two
    // apart.
    info.id = first->info.id + 1000;
    info.name = u"second"_s;
    info.geometry = QRect(1280, 0, 800, 600);
    info.availableGeometry = info.geometry;
    auto *second = new QCosmoSdlScreen(info);
    integration()->screens.append(second);
    QWindowSystemInterface::handleScreenAdded(second);
    // Runs on every way out, failed checks included. The screen leaves the list before
    // handleScreenRemoved(), which deletes it, so the list never holds a dangling pointer; for the
    // same reason nothing here deletes it.
    auto removeSecond = qScopeGuard([&] {
        integration()->screens.removeOne(second);
        QWindowSystemInterface::handleScreenRemoved(second);
    });
    QWindow *w = window.get();
    QCOMPARE(w->screen(), first->screen());

    // The window goes back to the second screen before the unknown id is sent. Were it still on
    // the first, falling back to the first would look the same as ignoring the event.
    const struct { qint32 display; QScreen *screen; } steps[] = {
        { qint32(info.id), second->screen() },
        { qint32(first->info.id), first->screen() },
        { qint32(info.id), second->screen() },
        { 987654, first->screen() },
    };
    for (const auto &step : steps) {
        pushSdlEvent(windowEvent(w, SDL_EVENT_WINDOW_DISPLAY_CHANGED, step.display));
        QVERIFY(flushed(window.get()));
        QCOMPARE(w->screen(), step.screen);
    }
}

static SDL_Event dropEvent(QWindow *w, quint32 type, const char *data = nullptr, float x = 0,
                           float y = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.drop.windowID = sdlId(w);
    // Only the pointer is stored, and SDL_PushEvent() copies the event but not the text behind it,
    // so the caller has to keep the text alive. String literals need no care.
    e.drop.data = data;
    e.drop.x = x;
    e.drop.y = y;
    return e;
}

void tst_Pointer::drops_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("pos");

    QTest::newRow("two files and a text")
            << QStringList{ u"/tmp/one file.txt"_s, u"/tmp/zwei/\u00fc.png"_s } << QStringList{ u"hello"_s }
            << QPointF(10.5, 20.5)
            << QList<QUrl>{ QUrl::fromLocalFile(u"/tmp/one file.txt"_s),
                            QUrl::fromLocalFile(u"/tmp/zwei/\u00fc.png"_s) }
            << u"hello"_s << QPoint(11, 21);
    // The pieces are joined with nothing between them. Positions round to the nearest whole number
    // with halves away from zero: -0.5 becomes -1, 2.4 becomes 2, and 10.5 in the row above
    // becomes 11.
    QTest::newRow("text in two pieces") << QStringList() << QStringList{ u"ab"_s, u"cd"_s }
                                        << QPointF(-0.5, 2.4) << QList<QUrl>() << u"abcd"_s
                                        << QPoint(-1, 2);
    // Positions no int can hold end at the nearest end of the range; NaN counts as 0.
    QTest::newRow("beyond the range") << QStringList() << QStringList{ u"far"_s }
                                      << QPointF(1e30, -1e30) << QList<QUrl>() << u"far"_s
                                      << QPoint(INT_MAX, INT_MIN);
    QTest::newRow("not a number") << QStringList() << QStringList{ u"nan"_s }
                                  << QPointF(qQNaN(), 7) << QList<QUrl>() << u"nan"_s << QPoint(0, 7);
}

void tst_Pointer::drops()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, texts);
    QFETCH(QPointF, at);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QPoint, pos);

    QWindow *w = window.get();
    QList<QByteArray> data; // alive until the SDL thread has captured the events
    for (const QString &f : files)
        data.append(f.toUtf8());
    for (const QString &t : texts)
        data.append(t.toUtf8());
    onSdlThread([&] {
        SDL_Event begin = dropEvent(w, SDL_EVENT_DROP_BEGIN);
        SDL_PushEvent(&begin);
        // The files come first in the list, so the index alone decides the kind: with two files
        // and one text, 0 and 1 are file events and 2 is a text event.
        for (qsizetype i = 0; i < data.size(); ++i) {
            SDL_Event e = dropEvent(w, i < files.size() ? SDL_EVENT_DROP_FILE : SDL_EVENT_DROP_TEXT,
                                    data[i].constData(), float(at.x()), float(at.y()));
            SDL_PushEvent(&e);
        }
        SDL_Event complete = dropEvent(w, SDL_EVENT_DROP_COMPLETE, nullptr, float(at.x()), float(at.y()));
        SDL_PushEvent(&complete);
    });
    QTRY_COMPARE(window->ofType({ QEvent::Drop }).size(), 1);

    const QList<InputRecord> r = window->ofType({ QEvent::DragEnter, QEvent::DragMove, QEvent::Drop,
                                                  QEvent::DragLeave });
    // DragLeave is in the filter to show that it does not happen: an accepted drop is enter, move,
    // drop and nothing more.
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].type, QEvent::DragEnter);
    QCOMPARE(r[1].type, QEvent::DragMove);
    QCOMPARE(r[2].type, QEvent::Drop);
    for (const InputRecord &rec : r) {
        QVERIFY(rec.hasMime);
        QCOMPARE(rec.urls, urls);
        QCOMPARE(rec.mimeText, text);
        QCOMPARE(rec.position, QPointF(pos));
        QCOMPARE(rec.actions, Qt::CopyAction);
    }
    // The integration gathers files and text here between events. Anything left would turn up in
    // the next drop.
    QVERIFY(integration()->dropUrls.isEmpty());
    QVERIFY(integration()->dropText.isEmpty());
}

// SDL ends a drag that only passes over the window as it ends a drop, but with nothing dropped
// before the end: the application sees no drop.
void tst_Pointer::dragPassingOver()
{
    QWindow *w = window.get();
    pushSdlEvents({ dropEvent(w, SDL_EVENT_DROP_BEGIN), dropEvent(w, SDL_EVENT_DROP_POSITION, nullptr, 5, 6),
                    dropEvent(w, SDL_EVENT_DROP_POSITION, nullptr, 50, 60),
                    dropEvent(w, SDL_EVENT_DROP_COMPLETE, nullptr, 50, 60) });
    // There is no event to wait for when nothing should happen. Flushing makes sure the four
    // events have been handled before their absence is checked.
    QVERIFY(flushed(window.get()));
    QCOMPARE(window->ofType({ QEvent::DragEnter, QEvent::DragMove, QEvent::Drop, QEvent::DragLeave })
                     .size(),
             0);
    QVERIFY(integration()->dropUrls.isEmpty());
    QVERIFY(integration()->dropText.isEmpty());

    // The next drop is whole.
    pushSdlEvents({ dropEvent(w, SDL_EVENT_DROP_BEGIN), dropEvent(w, SDL_EVENT_DROP_TEXT, "after"),
                    dropEvent(w, SDL_EVENT_DROP_COMPLETE, nullptr, 5, 6) });
    QTRY_COMPARE(window->ofType({ QEvent::Drop }).size(), 1);
    QCOMPARE(window->ofType({ QEvent::Drop }).first().mimeText, u"after"_s);
}

// A drop the window refuses ends as a drag that leaves; the next drop starts empty.
void tst_Pointer::rejectedDrop()
{
    QWindow *w = window.get();
    window->acceptDrops = false;
    pushSdlEvents({ dropEvent(w, SDL_EVENT_DROP_BEGIN), dropEvent(w, SDL_EVENT_DROP_FILE, "/tmp/refused"),
                    dropEvent(w, SDL_EVENT_DROP_TEXT, "refused"),
                    dropEvent(w, SDL_EVENT_DROP_COMPLETE, nullptr, 5, 6) });
    // The leave marks the end of the refused drag, so only after it does the count of 0 drops mean
    // anything.
    QTRY_COMPARE(window->ofType({ QEvent::DragLeave }).size(), 1);
    QCOMPARE(window->ofType({ QEvent::Drop }).size(), 0);
    QVERIFY(integration()->dropUrls.isEmpty());
    QVERIFY(integration()->dropText.isEmpty());

    window->acceptDrops = true;
    window->records.clear();
    // No begin event is sent this time. The gathered data must therefore have been emptied when
    // the refused drop ended, not by the start of a new one: leftovers would give "refusedtaken"
    // and a file.
    pushSdlEvents({ dropEvent(w, SDL_EVENT_DROP_TEXT, "taken"),
                    dropEvent(w, SDL_EVENT_DROP_COMPLETE, nullptr, 5, 6) });
    QTRY_COMPARE(window->ofType({ QEvent::Drop }).size(), 1);
    const InputRecord drop = window->ofType({ QEvent::Drop }).first();
    QCOMPARE(drop.mimeText, u"taken"_s);
    QVERIFY(drop.urls.isEmpty());
}

// The class with Q_OBJECT stands in a source file, so the code that moc generates for it has to be
// included below it.
COSMOSDL_TEST_MAIN(tst_Pointer, QGuiApplication)
#include "tst_pointer.moc"
