// The screen update pass fed with display records of its own, as SDL would report them on a
// desktop with several monitors: what the toolkit is told, and in which order.
#include "backendtest.h"

#include <qcosmosdlscreen.h>

#include <QtGui/QScreen>
#include <QtGui/qpa/qwindowsysteminterface.h>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

// Feeds made-up display lists to updateScreensFrom() and compares the notifications the toolkit
// sends with the expected ones. init() connects handlers that append one text per notification to
// a shared log, and watch() does the same for the signals of a single screen, including screens
// added during a pass. A test first brings the screen list to a known state, clears the log, and
// then runs the pass it is about. cleanup() returns to the real display, so that no test depends
// on the one before.
struct Displays
{
    // The id of one of the records, matched against their info.id.
    quint32 primary = 0;
    QList<QCosmoSdlDisplayInfo> records;
};

// Without an available rectangle the whole geometry counts as usable, so a changed geometry also
// changes the work area.
QCosmoSdlDisplayInfo display(quint32 id, const QString &name, const QRect &geometry,
                             QRect available = QRect(), float scale = 1.0f, float refreshRate = 60.0f)
{
    QCosmoSdlDisplayInfo info;
    info.id = id;
    info.name = name;
    info.geometry = geometry;
    info.availableGeometry = available.isNull() ? geometry : available;
    info.scale = scale;
    info.refreshRate = refreshRate;
    return info;
}

// One line for a whole log, so that a failure shows both logs in full.
QString lines(const QStringList &log)
{
    return log.join(u"; "_s);
}

// Two monitors side by side: the second starts at x = 1280, just where the first ends.
const QRect left(0, 0, 1280, 1024);
const QRect right(1280, 0, 1920, 1080);

} // namespace

// Lets the struct travel through QVariant, which addColumn() and QFETCH need.
Q_DECLARE_METATYPE(Displays)

class tst_ScreenUpdate : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around every data row, not just around every function.
    void init();
    void cleanup();

    void pass_data();
    void pass();
    void fallbackScreen();
    void scaleGivesDotsPerInch();

private:
    void watch(QScreen *screen);
    QStringList log;
};

void tst_ScreenUpdate::init()
{
    // Every notification is delivered while the pass makes it, so the log keeps their order.
    QWindowSystemInterface::setSynchronousWindowSystemEvents(true);
    log.clear();
    // A screen that appears during a pass is watched from then on, so later changes to it are
    // logged too.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        log.append(u"added "_s + screen->name());
        watch(screen);
    });
    // The signal comes while the screen object still exists, so its name can be read here.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            [this](QScreen *screen) { log.append(u"removed "_s + screen->name()); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            [this](QScreen *screen) { log.append(u"primary "_s + screen->name()); });
    // Screens that exist already send no screenAdded, so they are watched here.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        watch(screen);
}

void tst_ScreenUpdate::cleanup()
{
    // Comes first, so that restoring the display is not logged and the next init() does not
    // connect these handlers a second time.
    disconnect(qGuiApp, nullptr, this, nullptr);
    // Back to the X server's own display.
    integration()->updateScreens();
    // Switched back only after the restoring pass, whose changes are therefore still delivered at
    // once.
    QWindowSystemInterface::setSynchronousWindowSystemEvents(false);
    QCOMPARE(QGuiApplication::screens().size(), 1);
    QVERIFY(static_cast<QCosmoSdlScreen *>(QGuiApplication::primaryScreen()->handle())->info.id != 0);
}

// The lambdas hold a bare screen pointer. That works because the screen is also the sender: its
// connections end when it is destroyed.
void tst_ScreenUpdate::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this,
            [this, screen](const QRect &r) { log.append(u"geometry %1 %2"_s.arg(screen->name(), QDebug::toString(r))); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this, screen](const QRect &r) {
        log.append(u"available %1 %2"_s.arg(screen->name(), QDebug::toString(r)));
    });
    connect(screen, &QScreen::logicalDotsPerInchChanged, this,
            [this, screen](qreal dpi) { log.append(u"dpi %1 %2"_s.arg(screen->name()).arg(dpi)); });
    connect(screen, &QScreen::refreshRateChanged, this,
            [this, screen](qreal hz) { log.append(u"refresh %1 %2"_s.arg(screen->name()).arg(hz)); });
}

// Where screens are swapped the expected order is added, primary, removed: a new screen is there
// and primary before the old one goes, so the toolkit is never left without one.
void tst_ScreenUpdate::pass_data()
{
    QTest::addColumn<Displays>("before");
    QTest::addColumn<Displays>("after");
    QTest::addColumn<QStringList>("expected");

    const QCosmoSdlDisplayInfo a = display(11, u"A"_s, left);
    const QCosmoSdlDisplayInfo b = display(12, u"B"_s, right);

    QTest::newRow("nothing changes") << Displays{ 11, { a, b } } << Displays{ 11, { a, b } } << QStringList();
    QTest::newRow("one display replaces another")
            << Displays{ 11, { a } } << Displays{ 12, { b } }
            << QStringList{ u"added B"_s, u"primary B"_s, u"removed A"_s };
    QTest::newRow("a display joins")
            << Displays{ 11, { a } } << Displays{ 11, { a, b } } << QStringList{ u"added B"_s };
    // Same records as the row above; only the primary id differs, which adds the second
    // notification.
    QTest::newRow("a display joins as the primary")
            << Displays{ 11, { a } } << Displays{ 12, { a, b } } << QStringList{ u"added B"_s, u"primary B"_s };
    QTest::newRow("a display goes")
            << Displays{ 11, { a, b } } << Displays{ 11, { a } } << QStringList{ u"removed B"_s };
    QTest::newRow("the primary goes")
            << Displays{ 11, { a, b } } << Displays{ 12, { b } }
            << QStringList{ u"primary B"_s, u"removed A"_s };
    QTest::newRow("the primary changes alone")
            << Displays{ 11, { a, b } } << Displays{ 12, { a, b } } << QStringList{ u"primary B"_s };
    QTest::newRow("usable bounds shrink alone")
            << Displays{ 11, { a } } << Displays{ 11, { display(11, u"A"_s, left, QRect(0, 0, 1280, 990)) } }
            << QStringList{ u"available A QRect(0,0 1280x990)"_s };
    // The work area follows the geometry because none is given, and the scale of 1.5 gives 96 *
    // 1.5 = 144 dpi.
    QTest::newRow("bounds, scale and refresh rate change")
            << Displays{ 11, { a } }
            << Displays{ 11, { display(11, u"A"_s, QRect(0, 0, 1024, 768), QRect(), 1.5f, 75.0f) } }
            << QStringList{ u"geometry A QRect(0,0 1024x768)"_s, u"available A QRect(0,0 1024x768)"_s,
                            u"dpi A 144"_s, u"refresh A 75"_s };
    // No watched signal reports a name, so the log stays empty; the comparison of names in pass()
    // still demands the new one.
    QTest::newRow("a name changes alone")
            << Displays{ 11, { a } } << Displays{ 11, { display(11, u"renamed"_s, left) } } << QStringList();
}

void tst_ScreenUpdate::pass()
{
    QFETCH(Displays, before);
    QFETCH(Displays, after);
    QFETCH(QStringList, expected);

    integration()->updateScreensFrom(before.primary, before.records);
    // Needs every "before" list to be non-empty and to start with its primary display.
    QCOMPARE(QGuiApplication::primaryScreen()->name(), before.records.first().name);
    log.clear();

    integration()->updateScreensFrom(after.primary, after.records);
    QCOMPARE(lines(log), lines(expected));

    QStringList names;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        names.append(screen->name());
    QStringList expectedNames;
    for (const QCosmoSdlDisplayInfo &info : std::as_const(after.records))
        expectedNames.append(info.name);
    // The toolkit lists the primary screen first.
    for (const QCosmoSdlDisplayInfo &info : std::as_const(after.records)) {
        // With A and B listed and 12 as the primary, B moves from index 1 to 0, giving B, A.
        if (info.id == after.primary)
            expectedNames.move(expectedNames.indexOf(info.name), 0);
    }
    QCOMPARE(names, expectedNames);
    for (const QCosmoSdlDisplayInfo &info : std::as_const(after.records)) {
        // Screens are looked up by name, so names must be unique within a row.
        QCosmoSdlScreen *platform = nullptr;
        for (QScreen *screen : screens) {
            if (screen->name() == info.name)
                platform = static_cast<QCosmoSdlScreen *>(screen->handle());
        }
        QVERIFY(platform);
        QCOMPARE(platform->info.id, info.id);
        QCOMPARE(platform->screen()->geometry(), info.geometry);
        QCOMPARE(platform->screen()->availableGeometry(), info.availableGeometry);
    }
}

// SDL reports no display: one stand-in screen, added before the last real one goes, and
// replaced again as soon as a display comes back.
void tst_ScreenUpdate::fallbackScreen()
{
    integration()->updateScreensFrom(11, { display(11, u"A"_s, left) });
    log.clear();

    integration()->updateScreensFrom(0, {});
    QCOMPARE(lines(log), u"added fallback; primary fallback; removed A"_s);
    QCOMPARE(QGuiApplication::screens().size(), 1);
    QScreen *fallback = QGuiApplication::primaryScreen();
    QCOMPARE(fallback->name(), u"fallback"_s);
    QCOMPARE(fallback->geometry(), QRect(0, 0, 1024, 768));
    QCOMPARE(fallback->availableGeometry(), QRect(0, 0, 1024, 768));
    QCOMPARE(fallback->logicalDotsPerInch(), 96.0);
    QCOMPARE(fallback->refreshRate(), 60.0);
    // Size in millimetres worked out from 96 dpi: about 270.9 by 203.2.
    QCOMPARE(fallback->physicalSize(), QSizeF(1024 * 25.4 / 96, 768 * 25.4 / 96));
    QCOMPARE(static_cast<QCosmoSdlScreen *>(fallback->handle())->info.id, 0u);
    // An id that matches no display still yields a screen.
    QCOMPARE(integration()->screenFor(4711), fallback->handle());

    // Another pass without displays keeps the same stand-in.
    log.clear();
    integration()->updateScreensFrom(0, {});
    QCOMPARE(lines(log), QString());
    // Compares pointers: the same object must survive, not an equal replacement.
    QCOMPARE(QGuiApplication::primaryScreen(), fallback);

    integration()->updateScreensFrom(12, { display(12, u"B"_s, right) });
    QCOMPARE(lines(log), u"added B; primary B; removed fallback"_s);
}

void tst_ScreenUpdate::scaleGivesDotsPerInch()
{
    integration()->updateScreensFrom(11, { display(11, u"A"_s, left, QRect(), 2.0f) });
    QScreen *screen = QGuiApplication::primaryScreen();
    // A scale of 2 doubles the logical dpi, 96 * 2 = 192, while the base dpi and the device pixel
    // ratio stay put.
    QCOMPARE(screen->logicalDotsPerInch(), 192.0);
    QCOMPARE(screen->handle()->logicalBaseDpi(), QDpi(96.0, 96.0));
    QCOMPARE(screen->devicePixelRatio(), 1.0);
    // The physical size shrinks as the dpi grows: 1280 * 25.4 / 192 is about 169.3 mm.
    QCOMPARE(screen->physicalSize(), QSizeF(1280 * 25.4 / 192, 1024 * 25.4 / 192));
    log.clear();

    // Same id, so the existing screen is updated in place; 96 * 1.25 = 120 is the only change
    // reported.
    integration()->updateScreensFrom(11, { display(11, u"A"_s, left, QRect(), 1.25f) });
    QCOMPARE(lines(log), u"dpi A 120"_s);
    QCOMPARE(screen->logicalDotsPerInch(), 120.0);
    QCOMPARE(QGuiApplication::primaryScreen(), screen);
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    // The platform is chosen while the application object is constructed, so this must be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    // With its own high-dpi scaling the toolkit turns a dpi above the base into a device pixel
    // ratio and reports a change of geometry instead; the dpi itself is what is tested here.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication app(argc, argv);
    tst_ScreenUpdate tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_screenupdate.moc"
