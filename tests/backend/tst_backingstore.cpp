// The raster road: backing image to SDL window surface, and grabs of that surface, checked
// pixel by pixel; and the demo's F12 snapshot against what the X server shows.
#include "backendtest.h"
#include "demoprocess.h"

#include <qcosmosdlbackingstore.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <qpa/qplatformscreen.h>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

const QSize surfaceSize(120, 80);

QRgb pattern(int x, int y)
{
    return qRgb(x & 0xff, y & 0xff, 0x80);
}

QImage patternImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, pattern(x, y));
    }
    return image;
}

QPixmap grab(QWindow *window, int x, int y, int w, int h)
{
    return window->screen()->handle()->grabWindow(window->winId(), x, y, w, h);
}

// A window that the toolkit never paints: only the test's own store draws into it.
class BareWindow : public QWindow
{
public:
    BareWindow()
    {
        setSurfaceType(RasterSurface);
        setFlags(Qt::FramelessWindowHint);
        setGeometry(QRect(QPoint(200, 200), surfaceSize));
    }
};

} // namespace

class tst_BackingStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { window.reset(); }
    // SDL's X11 update that reaches past the window's image fails with an X error.
    void init() { QTest::failOnWarning(QRegularExpression(u"X error"_s)); }

    void flush_data();
    void flush();
    void presentedOnlyAfterAFlushWithAnImage();
    void resizeKeepsOrReplacesTheImage();
    void flushPastTheWindow_data();
    void flushPastTheWindow();
    void grabWindow_data();
    void grabWindow();
    void grabWindowOfNoWindow_data();
    void grabWindowOfNoWindow();
    void demoSnapshotEqualsTheXServersPicture();
    void windowSurfaceIsSdlsOwnOnTheLiveXWindow_data();
    void windowSurfaceIsSdlsOwnOnTheLiveXWindow();

private:
    std::unique_ptr<BareWindow> window;
};

void tst_BackingStore::initTestCase()
{
    window = std::make_unique<BareWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->geometry().size(), surfaceSize);
}

void tst_BackingStore::flush_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QRegion>("region");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("whole") << surfaceSize << QRegion(QRect(QPoint(), surfaceSize)) << QPoint();
    QTest::newRow("offset") << surfaceSize << QRegion(0, 0, 5, 5) << QPoint(10, 20);
    QTest::newRow("two rectangles")
            << surfaceSize << (QRegion(0, 0, 4, 4) + QRegion(20, 10, 6, 6)) << QPoint(3, 3);
    QTest::newRow("image larger than the surface")
            << QSize(200, 150) << QRegion(0, 0, 200, 150) << QPoint(0, 0);
    QTest::newRow("region past the surface") << surfaceSize << QRegion(100, 60, 50, 50) << QPoint(-90, -50);
    QTest::newRow("source before the image") << surfaceSize << QRegion(0, 0, 30, 20) << QPoint(-10, -5);
    QTest::newRow("source past the image") << surfaceSize << QRegion(60, 40, 60, 40) << QPoint(20, 10);
    // The toolkit still paints for a larger window than SDL now shows.
    const QSize larger(300, 200);
    QTest::newRow("region below the surface") << larger << QRegion(11, 150, 8, 15) << QPoint();
    QTest::newRow("region right of the surface") << larger << QRegion(200, 10, 8, 15) << QPoint();
    QTest::newRow("region beyond the corner") << larger << QRegion(130, 90, 8, 15) << QPoint();
    QTest::newRow("regions on and past the surface")
            << larger << (QRegion(5, 5, 20, 10) + QRegion(150, 5, 20, 10) + QRegion(5, 100, 20, 10))
            << QPoint();
    // Rows of the image longer than the surface's.
    QTest::newRow("medium area") << QSize(300, 200) << QRegion(0, 0, 300, 200) << QPoint(0, 0);
    QTest::newRow("large area") << QSize(600, 500) << QRegion(0, 0, 600, 500) << QPoint(0, 0);
    QTest::newRow("large area, offset") << QSize(600, 500) << QRegion(0, 0, 580, 480) << QPoint(7, 9);
}

void tst_BackingStore::flush()
{
    QFETCH(QSize, imageSize);
    QFETCH(QRegion, region);
    QFETCH(QPoint, offset);

    QCosmoSdlBackingStore store(window.get());
    store.resize(surfaceSize, {});
    store.image.fill(Qt::black);
    store.flush(window.get(), QRegion(QRect(QPoint(), surfaceSize)), QPoint());

    store.resize(imageSize, {});
    store.image = patternImage(imageSize);
    const uchar *pixels = store.image.constBits();
    store.flush(window.get(), region, offset);
    // The flush lends the image's own pixels to SDL: no copy, no detach.
    QCOMPARE(store.image.constBits(), pixels);
    // Once the flush has returned the toolkit may paint again: the frame has left the image.
    store.image.fill(Qt::white);

    const QImage shown = grab(window.get(), 0, 0, -1, -1).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), surfaceSize);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // The blit clips the source to the image and moves the destination alike.
            const QPoint source = QPoint(x, y) + offset;
            const QRgb expected = region.contains(QPoint(x, y)) && QRect(QPoint(), imageSize).contains(source)
                    ? pattern(source.x(), source.y())
                    : qRgb(0, 0, 0);
            if (shown.pixel(x, y) != expected)
                QFAIL(qPrintable(u"pixel %1,%2 is %3, expected %4"_s.arg(x).arg(y)
                                         .arg(shown.pixel(x, y), 8, 16).arg(expected, 8, 16)));
        }
    }
    // The X server already shows the frame: nothing of it waits for the event loop.
    QCOMPARE(xPicture(window.get()), shown);
}

void tst_BackingStore::presentedOnlyAfterAFlushWithAnImage()
{
    BareWindow fresh;
    fresh.setGeometry(QRect(QPoint(400, 200), surfaceSize));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const quint32 id = sdlId(&fresh);
    QCosmoSdlBackingStore store(&fresh);
    store.flush(&fresh, QRegion(0, 0, 10, 10), QPoint());
    QVERIFY(!presented(id));
    store.resize(QSize(), {});
    store.flush(&fresh, QRegion(0, 0, 10, 10), QPoint());
    QVERIFY(!presented(id));
    store.resize(surfaceSize, {});
    store.flush(&fresh, QRegion(), QPoint());
    QVERIFY(presented(id));
}

void tst_BackingStore::resizeKeepsOrReplacesTheImage()
{
    QCosmoSdlBackingStore store(window.get());
    QVERIFY(store.toImage().isNull());
    store.resize(surfaceSize, {});
    QCOMPARE(store.image.size(), surfaceSize);
    QCOMPARE(store.image.format(), QImage::Format_RGB32);
    store.image.fill(qRgb(1, 2, 3));
    const uchar *pixels = store.image.constBits();

    store.resize(surfaceSize, QRegion(0, 0, 10, 10));
    QCOMPARE(store.image.constBits(), pixels);
    QCOMPARE(store.toImage().pixel(surfaceSize.width() - 1, surfaceSize.height() - 1), qRgb(1, 2, 3));

    store.resize(QSize(60, 40), QRegion(0, 0, 60, 40));
    QCOMPARE(store.image.size(), QSize(60, 40));
    QCOMPARE(store.image.format(), QImage::Format_RGB32);
    QCOMPARE(store.paintDevice(), static_cast<QPaintDevice *>(&store.image));

    store.resize(QSize(0, 40), {});
    QVERIFY(store.image.isNull());
}

void tst_BackingStore::flushPastTheWindow_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("X11 host") << QString();
    QTest::newRow("Windows host") << u"windows"_s;
}

// A restore from maximised as the window manager does it: SDL has made the window smaller before
// the toolkit hears of it, and the toolkit flushes a region of the old size. The program goes on,
// no X error reaches it, and it ends with the new size.
void tst_BackingStore::flushPastTheWindow()
{
    QFETCH(QString, host);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"flush-past-the-window"_s },
                             childEnvironment(host, cache.path()));
    const QString said = QString::fromLocal8Bit(child.out + child.err);
    QVERIFY2(child.status == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(u"exit %1: %2"_s.arg(child.exitCode).arg(said)));
    QCOMPARE(child.out.split('\n'),
             QList<QByteArray>({ "toolkit size old", "x errors 0", "toolkit size 200x100", "" }));
    QVERIFY2(!QString::fromLocal8Bit(child.err).contains(u"x error"_s, Qt::CaseInsensitive),
             child.err.constData());
}

void tst_BackingStore::grabWindow_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("whole") << QRect(0, 0, -1, -1) << surfaceSize << QPoint(0, 0);
    QTest::newRow("without the first ten") << QRect(10, 10, -1, -1) << QSize(110, 70) << QPoint(10, 10);
    QTest::newRow("without the first ten columns and twenty rows")
            << QRect(10, 20, -1, -1) << QSize(110, 60) << QPoint(10, 20);
    QTest::newRow("before the origin") << QRect(-10, -5, 30, 20) << QSize(30, 20) << QPoint(-10, -5);
    QTest::newRow("before the origin, to the far edges")
            << QRect(-10, -5, -1, -1) << QSize(130, 85) << QPoint(-10, -5);
    QTest::newRow("x at the width") << QRect(120, 0, -1, -1) << QSize() << QPoint();
    QTest::newRow("x beyond the width") << QRect(130, 0, -1, -1) << QSize() << QPoint();
    QTest::newRow("past the surface") << QRect(100, 60, 40, 40) << QSize(40, 40) << QPoint(100, 60);
    QTest::newRow("zero size is the whole") << QRect(5, 5, 0, 0) << surfaceSize << QPoint(0, 0);
}

void tst_BackingStore::grabWindow()
{
    QFETCH(QRect, rect);
    QFETCH(QSize, size);
    QFETCH(QPoint, origin);

    QCosmoSdlBackingStore store(window.get());
    store.resize(surfaceSize, {});
    store.image = patternImage(surfaceSize);
    store.flush(window.get(), QRegion(QRect(QPoint(), surfaceSize)), QPoint());

    // QRect cannot hold a width of -1 with x 0, so the raw numbers travel separately.
    const QPixmap grabbed = grab(window.get(), rect.x(), rect.y(), rect.width(), rect.height());
    if (size.isEmpty()) {
        QVERIFY(grabbed.isNull());
        return;
    }
    const QImage image = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), size);
    const QRect surface(QPoint(), surfaceSize);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPoint p = origin + QPoint(x, y);
            const QRgb expected = surface.contains(p) ? pattern(p.x(), p.y()) : qRgb(0, 0, 0);
            if (image.pixel(x, y) != expected)
                QFAIL(qPrintable(u"pixel %1,%2"_s.arg(x).arg(y)));
        }
    }
}

void tst_BackingStore::grabWindowOfNoWindow_data()
{
    QTest::addColumn<WId>("handle");
    QTest::newRow("desktop") << WId(0);
    QTest::newRow("unknown") << WId(0x7fff0001);
}

void tst_BackingStore::grabWindowOfNoWindow()
{
    QFETCH(WId, handle);
    QVERIFY(window->screen()->handle()->grabWindow(handle, 0, 0, -1, -1).isNull());
}

void tst_BackingStore::demoSnapshotEqualsTheXServersPicture()
{
    // Where the demo's button sits: its layout with the same widgets.
    QWidget replica;
    auto *layout = new QVBoxLayout(&replica);
    layout->addWidget(new QLabel(u"Qt"_s));
    layout->addWidget(new QLineEdit);
    auto *button = new QPushButton(u"Echo"_s);
    layout->addWidget(button);
    replica.resize(520, 150);
    layout->activate();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString snapshot = dir.filePath(u"snapshot.png"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MARLOWVANE_SNAPSHOT"_s, snapshot);
    // The pointer away from the demo's button, whose tooltip would cover part of the window.
    x(u"xdotool"_s, { u"mousemove"_s, u"1279"_s, u"1023"_s });
    DemoProcess demo;
    QVERIFY(demo.start(env));
    QVERIFY2(demo.findWindow(), qPrintable(demo.report()));
    QVERIFY2(demo.waitForKeyboard(), qPrintable(demo.report()));

    // The line edit's caret blinks: the focus moves on to the button first, and the window
    // holds still from then on.
    QVERIFY2(demo.focusNext(button->geometry()), "Tab was lost");
    QVERIFY2(demo.snapshot(), "F12 was lost");
    const QImage saved = QImage(snapshot).convertToFormat(QImage::Format_RGB32);
    const QImage shown = demo.xPicture();
    QCOMPARE(saved.size(), QSize(520, 150));
    if (saved != shown) {
        shown.save(dir.filePath(u"x.png"_s));
        dir.setAutoRemove(false);
        QFAIL(qPrintable(u"the snapshot differs from the X server's picture; see %1"_s.arg(dir.path())));
    }
}

void tst_BackingStore::windowSurfaceIsSdlsOwnOnTheLiveXWindow_data()
{
    // SDL's choice of surface, as a user could set it through SDL's environment.
    QTest::addColumn<QByteArray>("acceleration");
    QTest::newRow("SDL's default") << QByteArray();
    QTest::newRow("accelerated by the environment") << QByteArray("1");
    QTest::newRow("OpenGL by the environment") << QByteArray("opengl");
}

// The window surface is SDL's own framebuffer, never an OpenGL texture (SDL would replace the X
// window by one fit for OpenGL), so the id that winId() gave at creation still names the X
// window on the screen once the window has been painted.
void tst_BackingStore::windowSurfaceIsSdlsOwnOnTheLiveXWindow()
{
    QFETCH(QByteArray, acceleration);
    const char *name = "SDL_FRAMEBUFFER_ACCELERATION";
    onSdlThread([&] {
        if (acceleration.isEmpty())
            SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
        else
            SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, acceleration.constData(), true);
    });
    auto restore = qScopeGuard([&] { onSdlThread([&] { SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name); }); });

    RecordingWindow painted(Qt::darkGreen);
    painted.setGeometry(QRect(QPoint(400, 300), surfaceSize));
    painted.show();
    QVERIFY(QTest::qWaitForWindowExposed(&painted));
    QTRY_VERIFY(painted.paints > 0);
    const WId handle = painted.winId();
    const quint32 id = sdlId(&painted);
    SDL_WindowFlags flags = 0;
    Sint64 xWindow = 0;
    onSdlThread([&] {
        SDL_Window *sdlWindow = SDL_GetWindowFromID(id);
        flags = SDL_GetWindowFlags(sdlWindow);
        xWindow = SDL_GetNumberProperty(SDL_GetWindowProperties(sdlWindow), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    });
    QVERIFY(!(flags & SDL_WINDOW_OPENGL));
    QCOMPARE(WId(xWindow), handle);
    const QString info = QString::fromUtf8(x(u"xwininfo"_s, { u"-id"_s, QString::number(handle) }));
    QVERIFY2(info.contains(u"Map State: IsViewable"_s), qPrintable(info));
    const QImage shown = grab(&painted, 0, 0, -1, -1).toImage();
    QCOMPARE(shown.pixel(surfaceSize.width() / 2, surfaceSize.height() / 2), QColor(Qt::darkGreen).rgb());
}

COSMOSDL_TEST_MAIN(tst_BackingStore, QApplication)
#include "tst_backingstore.moc"
