// The pointer's shape as the X server shows it, and the pointer's position, through the
// cosmosdl cursor.
#include "cosmosdltest.h"
#include "xcursorprobe.h"

#include <QtCore/QProcess>
#include <QtGui/QBitmap>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtTest/QTest>

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

namespace {

// Blocks until the tool ends, for at most ten seconds. A failed start, a timeout or a non-zero
// exit code only logs a warning, and whatever was printed is still returned, so a caller notices
// failure through its own comparison.
QByteArray xdotool(const QStringList &args)
{
    QProcess process;
    process.start(u"xdotool"_s, args);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        qWarning() << "xdotool" << args << process.readAllStandardError();
    return process.readAllStandardOutput();
}

QPoint xPointer()
{
    // "x:123 y:456 screen:0 window:..."
    const QList<QByteArray> fields = xdotool({ u"getmouselocation"_s }).split(' ');
    // Stays at (-1, -1) when the output has no coordinates. No position these tests wait for on
    // the X server is negative, so a failed query cannot pass as a match.
    QPoint p(-1, -1);
    for (const QByteArray &field : fields) {
        // Dropping the two-character prefix leaves the number: "x:641" gives 641. The screen and
        // window fields match neither prefix and are skipped.
        if (field.startsWith("x:"))
            p.setX(field.mid(2).toInt());
        else if (field.startsWith("y:"))
            p.setY(field.mid(2).toInt());
    }
    return p;
}

// Waits until the server has handled every request that SDL sent, so the cursor read next is
// the one SDL set last.
void syncSdlWithServer()
{
    // The SDL calls run on SDL's thread. Here and below the lambdas fill locals that are read
    // straight after the call, so the code relies on onSdlThread returning only once the lambda
    // has run.
    onSdlThread([] {
        int count = 0;
        SDL_Window **windows = SDL_GetWindows(&count);
        if (windows && count > 0) {
            // One window is enough, because SDL's X11 windows share a single display connection.
            // With no window, or no X11 display behind it, the sync is skipped silently.
            void *display = SDL_GetPointerProperty(SDL_GetWindowProperties(windows[0]),
                                                   SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
            if (display)
                xSync(display);
        }
        // The array belongs to the caller, the windows in it do not.
        SDL_free(windows);
    });
}

// One line of the probe's output without its line end; empty when none comes.
QByteArray readProbeLine(QProcess &probe)
{
    // Data can arrive in pieces, so one wakeup may not bring a whole line; the loop goes on until
    // a line end is buffered. The 30 seconds limit each wait, not the whole read.
    while (!probe.canReadLine()) {
        if (!probe.waitForReadyRead(30000)) {
            qWarning() << "cursorprobe" << probe.errorString() << probe.readAllStandardError();
            return {};
        }
    }
    return probe.readLine().chopped(1);
}

XCursorShot shownCursor()
{
    // The sync has to come first: a shape request still on its way to the server would leave the
    // previous cursor in the shot.
    syncSdlWithServer();
    return readXCursor();
}

} // namespace

class tst_Cursor : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once at the start, init before each test function and again for
    // each data row, and cleanupTestCase once at the end. A slot ending in _data supplies the rows
    // for the test of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void shapeTable_data();
    void shapeTable();
    void blankHidesUntilNextShape();
    void sharedSystemCursorIsMadeOnce();
    void bitmapCursorPixels();
    void pixmapCursorHotSpot();

    void setPosMovesServerPointer_data();
    void setPosMovesServerPointer();
    void posFollowsServerPointer_data();
    void posFollowsServerPointer();
    void windowsHostPos_data();
    void windowsHostPos();
    void windowsHostSetPos_data();
    void windowsHostSetPos();

private:
    void showBitmapCursor();
    QByteArray windowsHostCursor(const QString &command);

    // The Windows-host build's cursor in the probe, started on first use, and its class.
    std::unique_ptr<QProcess> windowsHostProbe;
    // Filled from the first line the probe prints, so it is empty until windowsHostCursor has been
    // called once.
    QByteArray windowsHostClass;

    // Shared by the tests, which set their cursors on it; a cursor left by one test is still set
    // when the next begins.
    std::unique_ptr<QRasterWindow> window;
    // What the X server shows for each SDL system cursor, made straight through SDL.
    QHash<int, XCursorShot> reference;
};

void tst_Cursor::initTestCase()
{
    window = std::make_unique<QRasterWindow>();
    window->setGeometry(200, 200, 400, 300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Qt Test calls init only after this function, yet the reference shots below already need the
    // pointer over the window.
    init();
    // Walks the enum by number. The range takes in every SDL shape that shapeTable_data expects,
    // so each row finds its reference.
    for (int id = SDL_SYSTEM_CURSOR_DEFAULT; id <= SDL_SYSTEM_CURSOR_POINTER; ++id) {
        SDL_Cursor *made = nullptr;
        onSdlThread([&] {
            made = SDL_CreateSystemCursor(SDL_SystemCursor(id));
            if (made)
                SDL_SetCursor(made);
        });
        QVERIFY2(made, qPrintable(u"SDL system cursor %1"_s.arg(id)));
        reference.insert(id, shownCursor());
        // A shot without an image stops the setup here instead of becoming a reference for later
        // comparisons.
        QVERIFY(!reference.value(id).image.isNull());
        // Destroyed only after the shot is taken, since SDL drops a destroyed cursor from the
        // screen and falls back to its default one.
        onSdlThread([&] { SDL_DestroyCursor(made); });
    }
}

void tst_Cursor::init()
{
    // The server shows a window's cursor only while the pointer is over it.
    const QPoint centre = window->mapToGlobal(QPoint(200, 150));
    xdotool({ u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()) });
    // The move reaches the server asynchronously, so the position is polled until it matches or
    // the macro times out.
    QTRY_COMPARE(xPointer(), centre);
}

void tst_Cursor::cleanupTestCase()
{
    window.reset();
    if (windowsHostProbe) {
        // Closing its standard input is the signal for the probe to end; it must then exit by
        // itself with code 0. When no Windows-host test ran there is no probe to stop.
        windowsHostProbe->closeWriteChannel();
        QVERIFY(windowsHostProbe->waitForFinished(30000));
        QCOMPARE(windowsHostProbe->exitCode(), 0);
    }
}

// Answers one command with the probe's line: one probe serves every row, on the archive's
// SDL3.dll with the global mouse position of the test's choosing.
QByteArray tst_Cursor::windowsHostCursor(const QString &command)
{
    if (!windowsHostProbe) {
        // The variables are set in a copy handed to the child, so this process keeps its own host
        // setting and SDL library.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"COSMO_HOSTOS"_s, u"windows"_s);
        env.insert(u"COSMOSDL_LIBRARY"_s, qEnvironmentVariable("CURSOR_STANDIN"));
        windowsHostProbe = std::make_unique<QProcess>();
        windowsHostProbe->setProcessEnvironment(env);
        windowsHostProbe->start(qEnvironmentVariable("CURSOR_PROBE"));
        // The greeting must be consumed before the first command is sent, or every answer would be
        // read one line late.
        windowsHostClass = readProbeLine(*windowsHostProbe);
    }
    // One command line gets one answer line, which keeps the two sides in step. The write is only
    // buffered here; waiting for the answer pushes it out.
    windowsHostProbe->write(command.toUtf8() + '\n');
    return readProbeLine(*windowsHostProbe);
}

void tst_Cursor::showBitmapCursor()
{
    // Bitmap and mask both fully set give a solid black 16 by 16 square.
    QBitmap bits(16, 16);
    bits.fill(Qt::color1);
    window->setCursor(QCursor(bits, bits, 0, 0));
}

void tst_Cursor::shapeTable_data()
{
    // Both columns hold enum values as int. The expected one is also the key into reference and
    // into the plugin's cursorCache.
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("expected");
    QTest::newRow("Arrow") << int(Qt::ArrowCursor) << int(SDL_SYSTEM_CURSOR_DEFAULT);
    // Shapes without an SDL counterpart share a substitute: this one, WhatsThis, DragCopy and
    // DragLink all expect the default arrow.
    QTest::newRow("UpArrow") << int(Qt::UpArrowCursor) << int(SDL_SYSTEM_CURSOR_DEFAULT);
    QTest::newRow("Cross") << int(Qt::CrossCursor) << int(SDL_SYSTEM_CURSOR_CROSSHAIR);
    QTest::newRow("Wait") << int(Qt::WaitCursor) << int(SDL_SYSTEM_CURSOR_WAIT);
    QTest::newRow("IBeam") << int(Qt::IBeamCursor) << int(SDL_SYSTEM_CURSOR_TEXT);
    QTest::newRow("SizeVer") << int(Qt::SizeVerCursor) << int(SDL_SYSTEM_CURSOR_NS_RESIZE);
    QTest::newRow("SizeHor") << int(Qt::SizeHorCursor) << int(SDL_SYSTEM_CURSOR_EW_RESIZE);
    QTest::newRow("SizeBDiag") << int(Qt::SizeBDiagCursor) << int(SDL_SYSTEM_CURSOR_NESW_RESIZE);
    QTest::newRow("SizeFDiag") << int(Qt::SizeFDiagCursor) << int(SDL_SYSTEM_CURSOR_NWSE_RESIZE);
    QTest::newRow("SizeAll") << int(Qt::SizeAllCursor) << int(SDL_SYSTEM_CURSOR_MOVE);
    QTest::newRow("SplitV") << int(Qt::SplitVCursor) << int(SDL_SYSTEM_CURSOR_NS_RESIZE);
    QTest::newRow("SplitH") << int(Qt::SplitHCursor) << int(SDL_SYSTEM_CURSOR_EW_RESIZE);
    QTest::newRow("PointingHand") << int(Qt::PointingHandCursor) << int(SDL_SYSTEM_CURSOR_POINTER);
    QTest::newRow("Forbidden") << int(Qt::ForbiddenCursor) << int(SDL_SYSTEM_CURSOR_NOT_ALLOWED);
    QTest::newRow("WhatsThis") << int(Qt::WhatsThisCursor) << int(SDL_SYSTEM_CURSOR_DEFAULT);
    QTest::newRow("Busy") << int(Qt::BusyCursor) << int(SDL_SYSTEM_CURSOR_PROGRESS);
    QTest::newRow("OpenHand") << int(Qt::OpenHandCursor) << int(SDL_SYSTEM_CURSOR_MOVE);
    QTest::newRow("ClosedHand") << int(Qt::ClosedHandCursor) << int(SDL_SYSTEM_CURSOR_MOVE);
    QTest::newRow("DragCopy") << int(Qt::DragCopyCursor) << int(SDL_SYSTEM_CURSOR_DEFAULT);
    QTest::newRow("DragMove") << int(Qt::DragMoveCursor) << int(SDL_SYSTEM_CURSOR_MOVE);
    QTest::newRow("DragLink") << int(Qt::DragLinkCursor) << int(SDL_SYSTEM_CURSOR_DEFAULT);
}

void tst_Cursor::shapeTable()
{
    QFETCH(int, shape);
    QFETCH(int, expected);

    // Start from a cursor that looks like no system cursor, so the change is seen.
    showBitmapCursor();
    QVERIFY(shownCursor() != reference.value(expected));

    window->setCursor(QCursor(Qt::CursorShape(shape)));
    QCOMPARE(shownCursor(), reference.value(expected));
    // Some system cursors look alike on this X server (Wait and Busy are the same watch): the
    // one SDL shows must be the one made for the expected shape.
    SDL_Cursor *shown = nullptr;
    SDL_Cursor *made = nullptr;
    onSdlThread([&] {
        shown = SDL_GetCursor();
        made = integration()->platformCursor.cursorCache.value(expected);
    });
    // The lookup gives null when the shape was never cached, and two null pointers would compare
    // equal below.
    QVERIFY(made);
    QCOMPARE(shown, made);
}

void tst_Cursor::blankHidesUntilNextShape()
{
    window->setCursor(Qt::SizeAllCursor);
    QCOMPARE(shownCursor(), reference.value(SDL_SYSTEM_CURSOR_MOVE));

    window->setCursor(Qt::BlankCursor);
    const XCursorShot hidden = shownCursor();
    // A failed read must not count as a hidden cursor: there has to be an image, and it has to be
    // blank.
    QVERIFY(!hidden.image.isNull());
    QVERIFY(hidden.blank());

    window->setCursor(Qt::IBeamCursor);
    QCOMPARE(shownCursor(), reference.value(SDL_SYSTEM_CURSOR_TEXT));
}

void tst_Cursor::sharedSystemCursorIsMadeOnce()
{
    QCosmoSdlCursor &cursor = integration()->platformCursor;
    auto cache = [&] {
        QHash<int, SDL_Cursor *> copy;
        // The hash is copied on SDL's thread, so the test compares snapshots and not the live
        // cache.
        onSdlThread([&] { copy = cursor.cursorCache; });
        return copy;
    };

    window->setCursor(Qt::SizeVerCursor);
    const QHash<int, SDL_Cursor *> afterSizeVer = cache();
    SDL_Cursor *ns = afterSizeVer.value(SDL_SYSTEM_CURSOR_NS_RESIZE);
    QVERIFY(ns);

    window->setCursor(Qt::SplitVCursor);
    QCOMPARE(shownCursor(), reference.value(SDL_SYSTEM_CURSOR_NS_RESIZE));
    const QHash<int, SDL_Cursor *> afterSplitV = cache();
    // Comparing whole snapshots shows that SplitV neither added an entry nor replaced a pointer.
    // Shapes cached by earlier tests do no harm, as they appear in both.
    QCOMPARE(afterSplitV, afterSizeVer);
    SDL_Cursor *current = nullptr;
    onSdlThread([&] { current = SDL_GetCursor(); });
    QCOMPARE(current, ns);
}

void tst_Cursor::bitmapCursorPixels()
{
    // Mask set in the upper half, bitmap set in the left half: upper left black, upper right
    // white, the lower half transparent whatever the bitmap says.
    QBitmap bits(16, 16);
    // A new QBitmap has undefined contents until it is filled.
    bits.fill(Qt::color0);
    QBitmap mask(16, 16);
    mask.fill(Qt::color0);
    {
        QPainter painter(&bits);
        painter.fillRect(0, 0, 8, 16, Qt::color1);
    }
    {
        QPainter painter(&mask);
        painter.fillRect(0, 0, 16, 8, Qt::color1);
    }
    // The hot spot's coordinates differ, so swapping them would show.
    window->setCursor(QCursor(bits, mask, 2, 3));
    const XCursorShot shot = shownCursor();
    QCOMPARE(shot.image.size(), QSize(16, 16));
    QCOMPARE(shot.hotSpot, QPoint(2, 3));
    struct Probe { QPoint at; QRgb pixel; };
    // The points sit on both sides of the edges at x = 8 and y = 8: (7, 7) is black, (8, 0) white,
    // and (7, 8) transparent although its bitmap bit is set.
    const Probe probes[] = {
        { { 0, 0 }, 0xff000000 },   { { 7, 7 }, 0xff000000 },   { { 8, 0 }, 0xffffffff },
        { { 15, 7 }, 0xffffffff },  { { 7, 8 }, 0x00000000 },   { { 8, 8 }, 0x00000000 },
        { { 0, 15 }, 0x00000000 },  { { 15, 15 }, 0x00000000 },
    };
    for (const Probe &probe : probes)
        QCOMPARE(QString::number(shot.image.pixel(probe.at), 16), QString::number(probe.pixel, 16));

    // The colour cursor outlives a system shape and is replaced by the next colour cursor.
    SDL_Cursor *first = nullptr;
    onSdlThread([&] { first = integration()->platformCursor.colorCursor; });
    QVERIFY(first);
    window->setCursor(Qt::ArrowCursor);
    QCOMPARE(shownCursor(), reference.value(SDL_SYSTEM_CURSOR_DEFAULT));
    SDL_Cursor *kept = nullptr;
    onSdlThread([&] { kept = integration()->platformCursor.colorCursor; });
    QCOMPARE(kept, first);
    window->setCursor(QCursor(bits, mask, 2, 3));
    QCOMPARE(shownCursor(), shot);
    SDL_Cursor *second = nullptr;
    onSdlThread([&] { second = integration()->platformCursor.colorCursor; });
    // Not compared with first, because a new cursor may be allocated at the address of a freed
    // one. What counts is that it exists and is the one SDL shows.
    QVERIFY(second);
    onSdlThread([&] { QCOMPARE(SDL_GetCursor(), second); });
}

void tst_Cursor::pixmapCursorHotSpot()
{
    // Width and height differ so that a swap would show. Columns 0 to 5 become opaque red and 6 to
    // 11 stay transparent.
    QImage image(12, 10, QImage::Format_ARGB32);
    image.fill(0x00000000);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, 0xffff0000);
    window->setCursor(QCursor(QPixmap::fromImage(image), 3, 5));
    const XCursorShot shot = shownCursor();
    QCOMPARE(shot.image.size(), QSize(12, 10));
    QCOMPARE(shot.hotSpot, QPoint(3, 5));
    // Pixels 5 and 6 of the bottom row lie on either side of the colour edge. Hex text has no
    // leading zeros, so a fully transparent pixel reads "0".
    QCOMPARE(QString::number(shot.image.pixel(5, 9), 16), u"ffff0000"_s);
    QCOMPARE(QString::number(shot.image.pixel(6, 9), 16), u"0"_s);
}

void tst_Cursor::setPosMovesServerPointer_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("origin") << QPoint(0, 0);
    QTest::newRow("inside") << QPoint(641, 377);
    // Needs a screen of at least 1280 by 1024; on a smaller one the server would stop the pointer
    // short and the row would fail.
    QTest::newRow("last pixel") << QPoint(1279, 1023);
}

void tst_Cursor::setPosMovesServerPointer()
{
    QFETCH(QPoint, pos);
    QCursor::setPos(pos);
    // Read back through xdotool, so a position merely remembered inside Qt cannot satisfy the
    // test.
    QTRY_COMPARE(xPointer(), pos);
}

void tst_Cursor::posFollowsServerPointer_data()
{
    setPosMovesServerPointer_data();
}

void tst_Cursor::posFollowsServerPointer()
{
    QFETCH(QPoint, pos);
    // The opposite direction: the pointer moves behind Qt's back, and QCursor::pos must catch up.
    xdotool({ u"mousemove"_s, QString::number(pos.x()), QString::number(pos.y()) });
    QTRY_COMPARE(QCursor::pos(), pos);
}

void tst_Cursor::windowsHostPos_data()
{
    // Kept as text so that the digits reach the probe exactly as written in the rows.
    QTest::addColumn<QString>("x"); // what SDL reports, as a float
    QTest::addColumn<QString>("y");
    QTest::addColumn<QPoint>("expected");
    // Halves round away from zero, in single precision.
    QTest::newRow("halves") << u"10.5"_s << u"-10.5"_s << QPoint(11, -11);
    QTest::newRow("under a half") << u"10.49"_s << u"-10.49"_s << QPoint(10, -10);
    QTest::newRow("left of and above the origin") << u"-3.5"_s << u"-0.5"_s << QPoint(-4, -1);
    QTest::newRow("either side of zero") << u"-0.49"_s << u"0.49"_s << QPoint(0, 0);
    QTest::newRow("whole, far left and up") << u"-1920"_s << u"-1080"_s << QPoint(-1920, -1080);
    // 0.50000006 is the nearest single-precision value above 0.5, so it must round to 1, and its
    // negative to -1.
    QTest::newRow("just over a half") << u"0.50000006"_s << u"-0.50000006"_s << QPoint(1, -1);
}

// SDL's global mouse position through the Windows-host build's forwarders, with fractions and
// negative values that the X server does not give.
void tst_Cursor::windowsHostPos()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QPoint, expected);
    // The first row sends "pos 10.5 -10.5" and expects "pos 11 -11" back.
    const QByteArray answer = windowsHostCursor(u"pos %1 %2"_s.arg(x, y));
    // Checked after the call, which fills it on first use. The mangled name reads
    // QCosmoSdlWin::QCosmoSdlCursor, so the answer came from the Windows-host class and not from
    // the one used by the other tests.
    QCOMPARE(windowsHostClass, "N12QCosmoSdlWin15QCosmoSdlCursorE");
    QCOMPARE(answer,
             "pos " + QByteArray::number(expected.x()) + ' ' + QByteArray::number(expected.y()));
}

void tst_Cursor::windowsHostSetPos_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("left of and above the origin") << QPoint(-5, -7);
    QTest::newRow("on the screen") << QPoint(641, 377);
    // The ends of the signed 16-bit range must come through without being clamped to a screen.
    QTest::newRow("far out") << QPoint(-32768, 32767);
}

void tst_Cursor::windowsHostSetPos()
{
    QFETCH(QPoint, pos);
    const QByteArray answer = windowsHostCursor(u"setpos %1 %2"_s.arg(pos.x()).arg(pos.y()));
    QCOMPARE(windowsHostClass, "N12QCosmoSdlWin15QCosmoSdlCursorE");
    // The answer names the warp the probe saw: "setpos -5 -7" must give "warp -5 -7", with the
    // signs kept.
    QCOMPARE(answer, "warp " + QByteArray::number(pos.x()) + ' ' + QByteArray::number(pos.y()));
}

COSMOSDL_TEST_MAIN(tst_Cursor, QGuiApplication)
#include "tst_cursor.moc"
