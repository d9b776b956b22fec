// Screens as the X server describes its display: size, work area, dots per inch and refresh
// rate; a mode switched through RandR reaches the toolkit, and so does every display event
// that should bring the screen list up to date.
#include "backendtest.h"
#include "xstrutdock.h"

#include <qcosmosdlscreen.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

QString xrandr(const QStringList &args = {})
{
    const Result result = run(u"xrandr"_s, args);
    return QString::fromUtf8(result.out + result.err);
}

// The X server's whole screen, from xdpyinfo.
QSize xDimensions()
{
    const QString info = QString::fromUtf8(x(u"xdpyinfo"_s, {}));
    const QRegularExpressionMatch m = QRegularExpression(u"dimensions:\\s+(\\d+)x(\\d+) pixels"_s).match(info);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// The strip a panel of the test's own reserves along the top of the screen, from the start.
constexpr int panelHeight = 40;

// The window manager's work area on the root window, or the whole screen when it sets none.
QRect xWorkArea()
{
    const QString prop = QString::fromUtf8(x(u"xprop"_s, { u"-root"_s, u"_NET_WORKAREA"_s }));
    const QRegularExpressionMatch m =
            QRegularExpression(u"= (\\d+), (\\d+), (\\d+), (\\d+)"_s).match(prop);
    if (!m.hasMatch())
        return QRect(QPoint(), xDimensions());
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt());
}

// Counts the passes of the screen update: each one logs a line per display it read.
int displayLines = 0;
QtMessageHandler previousHandler = nullptr;

void countDisplayLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "qt.qpa.cosmosdl") == 0 && message.startsWith(u"display "_s)) {
        ++displayLines;
        return;
    }
    previousHandler(type, context, message);
}

} // namespace

class tst_Screens : public QObject
{
    Q_OBJECT
private slots:
    void asTheXServerSeesIt();
    void modeSwitchedThroughRandR();
    void displayEventsUpdateTheList_data();
    void displayEventsUpdateTheList();
};

void tst_Screens::asTheXServerSeesIt()
{
    QCOMPARE(QGuiApplication::screens().size(), 1);
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->geometry(), QRect(QPoint(), xDimensions()));
    QCOMPARE(screen->geometry(), QRect(0, 0, 1280, 1024));
    // Without SDL's usable bounds the work area would be the whole screen.
    QCOMPARE(screen->availableGeometry(), QRect(0, panelHeight, 1280, 1024 - panelHeight));
    QCOMPARE(screen->availableGeometry(), xWorkArea());
    QCOMPARE(screen->depth(), 32);
    // SDL gives a content scale of 1 here (no Xft.dpi): the logical dpi stays at its base,
    // whatever physical resolution the X server claims.
    QCOMPARE(screen->logicalDotsPerInch(), 96.0);
    QCOMPARE(screen->devicePixelRatio(), 1.0);
    // Xvfb's only mode reports 0 Hz, which reads as 60.
    QVERIFY2(xrandr().contains(u" 0.00*"_s), qPrintable(xrandr()));
    QCOMPARE(screen->refreshRate(), 60.0);
    const auto *platform = static_cast<QCosmoSdlScreen *>(screen->handle());
    QVERIFY(platform->info.id != 0);
    QCOMPARE(screen->virtualSiblings(), QList<QScreen *>{ screen });
}

void tst_Screens::modeSwitchedThroughRandR()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect original = screen->geometry();
    QSignalSpy geometrySpy(screen, &QScreen::geometryChanged);
    QSignalSpy refreshSpy(screen, &QScreen::refreshRateChanged);

    const QString output = xrandr().section(u'\n', 1, 1).section(u' ', 0, 0);
    QVERIFY2(!output.isEmpty(), qPrintable(xrandr()));
    xrandr({ u"--newmode"_s, u"small"_s, u"50"_s, u"1024"_s, u"1100"_s, u"1200"_s,
             u"1300"_s, u"768"_s, u"800"_s, u"850"_s, u"900"_s });
    xrandr({ u"--addmode"_s, output, u"small"_s });
    const QString switched = xrandr({ u"--output"_s, output, u"--mode"_s, u"small"_s });
    QVERIFY2(switched.isEmpty(), qPrintable(switched));
    const QRegularExpressionMatch rate =
            QRegularExpression(u"small\\s+(\\d+\\.\\d+)\\*"_s).match(xrandr());
    QVERIFY2(rate.hasMatch(), qPrintable(xrandr()));

    QTRY_COMPARE(screen->geometry(), QRect(0, 0, 1024, 768));
    QTRY_COMPARE(screen->availableGeometry(), xWorkArea());
    QTRY_VERIFY2(qAbs(screen->refreshRate() - rate.captured(1).toDouble()) < 0.01,
                 qPrintable(QString::number(screen->refreshRate())));
    QVERIFY(!geometrySpy.isEmpty());
    QVERIFY(!refreshSpy.isEmpty());
    QCOMPARE(QGuiApplication::screens().size(), 1);

    xrandr({ u"--output"_s, output, u"--mode"_s,
             u"%1x%2"_s.arg(original.width()).arg(original.height()) });
    QTRY_COMPARE(screen->geometry(), original);
    QTRY_COMPARE(screen->refreshRate(), 60.0);
}

void tst_Screens::displayEventsUpdateTheList_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<bool>("updates");
    QTest::newRow("orientation") << quint32(SDL_EVENT_DISPLAY_ORIENTATION) << true;
    QTest::newRow("added") << quint32(SDL_EVENT_DISPLAY_ADDED) << true;
    QTest::newRow("removed") << quint32(SDL_EVENT_DISPLAY_REMOVED) << true;
    QTest::newRow("moved") << quint32(SDL_EVENT_DISPLAY_MOVED) << true;
    QTest::newRow("desktop mode changed") << quint32(SDL_EVENT_DISPLAY_DESKTOP_MODE_CHANGED) << false;
    QTest::newRow("current mode changed") << quint32(SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED) << true;
    QTest::newRow("content scale changed") << quint32(SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED) << true;
    QTest::newRow("usable bounds changed") << quint32(SDL_EVENT_DISPLAY_USABLE_BOUNDS_CHANGED) << true;
}

// The X server has one display only, so the events come through SDL's own queue: each pass
// reads every display afresh, which the debug line per display shows.
void tst_Screens::displayEventsUpdateTheList()
{
    QFETCH(quint32, type);
    QFETCH(bool, updates);

    QLoggingCategory::setFilterRules(u"qt.qpa.cosmosdl.debug=true"_s);
    previousHandler = qInstallMessageHandler(countDisplayLines);
    auto restore = qScopeGuard([] {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    const QList<QScreen *> before = QGuiApplication::screens();
    const int perPass = before.size();
    displayLines = 0;

    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.display.displayID = static_cast<QCosmoSdlScreen *>(before.first()->handle())->info.id;
    SDL_Event marker = event;
    marker.type = SDL_EVENT_DISPLAY_MOVED;
    // Both wait in one batch, which the Qt thread handles in one go: once any pass has logged,
    // the count is final.
    QCOMPARE(captureWhileBlocked({ event, marker }).size(), 2);
    const int expected = perPass * (updates ? 2 : 1);
    QTRY_VERIFY(displayLines >= perPass);
    QCOMPARE(displayLines, expected);
    // Nothing changed on the X server, so the same screens stay.
    QCOMPARE(QGuiApplication::screens(), before);
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    XStrutDock panel(panelHeight);
    if (!panel.reserved())
        qFatal("the window manager never reserved the panel's strip");
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QGuiApplication app(argc, argv);
    tst_Screens tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_screens.moc"
