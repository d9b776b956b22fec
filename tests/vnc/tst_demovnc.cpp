// The demo on the toolkit's VNC back end, used as a person would: through a VNC viewer of our
// own that looks at the framebuffer, types and clicks. What the window should look like comes
// from the same widgets rendered in this process, which runs on the VNC back end too, so fonts,
// style and metrics are the demo's own.
#include "rfbclient.h"
#include "../common/demoexit.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeout = 30000;
constexpr quint32 KeysymF12 = 0xffc9;
// The size main asks for; the layout makes the window wider when the information line needs it.
const QSize RequestedSize(520, 150);

quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

QString infoLine(const QString &platform)
{
    return u"Qt %1 on %2 (%3), platform: %4"_s.arg(QLatin1StringView(qVersion()),
                                                   QSysInfo::prettyProductName(),
                                                   QSysInfo::currentCpuArchitecture(), platform);
}

// The window is what the back end draws on its black desktop: the area of the colour that
// covers most of it, the window's background, which reaches every edge of the window.
QRect findWindow(const QImage &frame)
{
    QHash<QRgb, int> histogram;
    for (int y = 0; y < frame.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (qRgb(0, 0, 0) != line[x])
                ++histogram[line[x]];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    if (!most)
        return {};
    QRect found;
    for (int y = 0; y < frame.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (line[x] == background)
                found |= QRect(x, y, 1, 1);
    }
    return found;
}

// Empty when the images agree. The line edit's text cursor blinks on its own clock in each
// process, so one thin vertical line of difference is allowed.
QString mismatch(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return u"size %1x%2, expected %3x%4"_s.arg(actual.width()).arg(actual.height())
                .arg(expected.width()).arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    QRect differing;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if ((a.pixel(x, y) & 0xffffff) != (e.pixel(x, y) & 0xffffff)) {
                ++count;
                differing |= QRect(x, y, 1, 1);
            }
        }
    }
    if (count == 0 || (differing.width() <= 2 && differing.height() <= 30))
        return {};
    return u"%1 pixels differ within (%2,%3 %4x%5)"_s.arg(count).arg(differing.x())
            .arg(differing.y()).arg(differing.width()).arg(differing.height());
}

// Where the picture appears in the frame with its top left inside the area, pixel for pixel; a
// null point when it does not.
QPoint locate(const QImage &frame, const QImage &picture, const QRect &area)
{
    const QImage p = picture.convertToFormat(QImage::Format_RGB32);
    const auto same = [&](int fx, int fy) {
        for (int y = 0; y < p.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(frame.constScanLine(fy + y)) + fx;
            const auto *b = reinterpret_cast<const QRgb *>(p.constScanLine(y));
            for (int x = 0; x < p.width(); ++x)
                if ((a[x] & 0xffffff) != (b[x] & 0xffffff))
                    return false;
        }
        return true;
    };
    const QRect starts = area & QRect(0, 0, frame.width() - p.width() + 1,
                                      frame.height() - p.height() + 1);
    for (int y = starts.top(); y <= starts.bottom(); ++y)
        for (int x = starts.left(); x <= starts.right(); ++x)
            if (same(x, y))
                return QPoint(x, y);
    return {};
}

// One run of the demo executable on the VNC back end, serving on a port of its own.
class Demo
{
public:
    ~Demo()
    {
        // A test that fails after the start says how the demo fared, once.
        if (QTest::currentTestFailed() && started && !reported)
            qWarning("%s", qPrintable(report()));
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    void start(const std::optional<QString> &snapshot)
    {
        port = freePort();
        QVERIFY(port);
        QVERIFY(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &name : { u"DISPLAY"_s, u"QT_QPA_FONTDIR"_s, u"QT_MESSAGE_PATTERN"_s,
                                  u"QT_LOGGING_RULES"_s, u"COSMO_HOSTOS"_s,
                                  u"MARLOWVANE_SNAPSHOT"_s })
            env.remove(name);
        env.insert(u"QT_QPA_PLATFORM"_s, u"vnc:port=%1"_s.arg(port));
        if (snapshot)
            env.insert(u"MARLOWVANE_SNAPSHOT"_s, *snapshot);
        // The demo's messages go out with their category.
        env.insert(u"QT_MESSAGE_PATTERN"_s, u"%{category}: %{message}"_s);
        process.setProcessEnvironment(env);
        DemoExit::prepare(process, dir.path());
        const QString program = qEnvironmentVariable("DRAVONI_BIN");
        QVERIFY2(!program.isEmpty(), "run under ctest, which names the demo in DRAVONI_BIN");
        process.start(program, {});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        started = true;
    }

    QStringList errorLines()
    {
        errors += process.readAllStandardError();
        return QString::fromLocal8Bit(errors).split(u'\n', Qt::SkipEmptyParts);
    }

    QString report()
    {
        errors += process.readAllStandardError();
        reported = true;
        return DemoExit::describe(process, errors, dir.path());
    }

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    QByteArray errors;
    bool started = false;
    bool reported = false;
};

} // namespace

class tst_DemoVnc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void echo_data();
    void echo();
    void toolTip();
    void snapshot_data();
    void snapshot();

private:
    enum class Focus { Edit, Button };
    QImage expected(const QString &label, const QString &edit, Focus focus);
    // Starts the demo, connects the viewer and waits for the window's first picture.
    void startAndConnect(Demo &demo, RfbClient &viewer, const std::optional<QString> &snapshot);
    QString windowMismatch(const RfbClient &viewer, const QImage &expectedImage);
    QPoint onScreen(const RfbClient &viewer, const QWidget *widget);

    QWidget m_window;
    QSize m_windowSize;
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_button = nullptr;
};

void tst_DemoVnc::initTestCase()
{
    // The demo as it should look: size, layout order, texts.
    auto *layout = new QVBoxLayout(&m_window);
    m_label = new QLabel;
    m_edit = new QLineEdit;
    m_edit->setPlaceholderText(u"Type something"_s);
    m_button = new QPushButton(u"Echo"_s);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    m_label->setText(infoLine(u"vnc"_s));
    m_window.resize(RequestedSize);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    m_windowSize = RequestedSize.expandedTo(m_window.minimumSize());
    QCOMPARE(m_window.size(), m_windowSize);
    if (m_windowSize != RequestedSize)
        qInfo("the information line needs a window of %dx%d here", m_windowSize.width(),
              m_windowSize.height());
}

QImage tst_DemoVnc::expected(const QString &label, const QString &edit, Focus focus)
{
    m_label->setText(label);
    m_edit->setText(edit);
    QWidget *focused = focus == Focus::Edit ? static_cast<QWidget *>(m_edit) : m_button;
    focused->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    // A longer label may have widened the window; a shorter one leaves it as the demo has it.
    m_window.resize(m_windowSize);
    QCoreApplication::processEvents();
    return m_window.grab().toImage();
}

QString tst_DemoVnc::windowMismatch(const RfbClient &viewer, const QImage &expectedImage)
{
    const QImage frame = viewer.frame();
    const QRect window = findWindow(frame);
    if (window.size() != m_windowSize)
        return u"window drawn at (%1,%2 %3x%4)"_s.arg(window.x()).arg(window.y())
                .arg(window.width()).arg(window.height());
    return mismatch(frame.copy(window), expectedImage);
}

QPoint tst_DemoVnc::onScreen(const RfbClient &viewer, const QWidget *widget)
{
    return findWindow(viewer.frame()).topLeft() + widget->geometry().center();
}

void tst_DemoVnc::startAndConnect(Demo &demo, RfbClient &viewer,
                                  const std::optional<QString> &snapshot)
{
    demo.start(snapshot);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(viewer.connectToServer(demo.port, 2000)
                                      || demo.process.state() == QProcess::NotRunning,
                              qPrintable(viewer.error()), StartTimeout);
    if (demo.process.state() != QProcess::Running)
        QFAIL(qPrintable(demo.report()));
    // The back end draws the pointer into the picture; keep it off the window.
    viewer.pointer(QPoint(viewer.serverSize().width() - 1, viewer.serverSize().height() - 1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
            windowMismatch(viewer, expected(infoLine(u"vnc"_s), {}, Focus::Edit)), QString(),
            StartTimeout);
}

void tst_DemoVnc::window()
{
    Demo demo;
    RfbClient viewer;
    startAndConnect(demo, viewer, std::nullopt);
    if (QTest::currentTestFailed())
        return;

    // The whole desktop is the server's framebuffer; the window sits inside it, undecorated.
    const QImage frame = viewer.frame();
    QCOMPARE(frame.size(), viewer.serverSize());
    const QRect window = findWindow(frame);
    QCOMPARE(window.size(), m_windowSize);
    const QRgb desktop = qRgb(0, 0, 0);
    const QRgb background = frame.pixel(window.topLeft());
    QVERIFY(background != desktop);
    // Both sides of each edge; an edge on the border of the desktop has no outside.
    const QPoint middle = window.center();
    for (const auto &[inside, outward] :
         { std::pair(QPoint(window.left(), middle.y()), QPoint(-1, 0)),
           std::pair(QPoint(window.right(), middle.y()), QPoint(1, 0)),
           std::pair(QPoint(middle.x(), window.top()), QPoint(0, -1)),
           std::pair(QPoint(middle.x(), window.bottom()), QPoint(0, 1)) }) {
        QCOMPARE(frame.pixel(inside), background);
        if (frame.rect().contains(inside + outward))
            QCOMPARE(frame.pixel(inside + outward), desktop);
    }
    QVERIFY(frame.rect().contains(window.bottomRight() + QPoint(1, 1)));

    // The comparison does read the texts: one letter less in the label shows, and so does the
    // placeholder turned into text.
    QVERIFY(!mismatch(frame.copy(window), expected(infoLine(u"vn"_s), {}, Focus::Edit)).isEmpty());
    QVERIFY(!mismatch(frame.copy(window), expected(infoLine(u"vnc"_s), u"Type something"_s,
                                                   Focus::Edit)).isEmpty());
}

void tst_DemoVnc::echo_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << u"hello vnc"_s;
    QTest::newRow("empty line edit empties the label") << QString();
}

void tst_DemoVnc::echo()
{
    QFETCH(QString, text);
    Demo demo;
    RfbClient viewer;
    startAndConnect(demo, viewer, std::nullopt);
    if (QTest::currentTestFailed())
        return;

    const QPoint away(viewer.serverSize().width() - 1, viewer.serverSize().height() - 1);
    viewer.click(onScreen(viewer, m_edit));
    viewer.pointer(away, 0);
    viewer.type(text);
    QTRY_COMPARE_WITH_TIMEOUT(windowMismatch(viewer, expected(infoLine(u"vnc"_s), text,
                                                              Focus::Edit)),
                              QString(), StartTimeout);

    viewer.click(onScreen(viewer, m_button));
    viewer.pointer(away, 0);
    QTRY_COMPARE_WITH_TIMEOUT(windowMismatch(viewer, expected(text, text, Focus::Button)),
                              QString(), StartTimeout);
}

void tst_DemoVnc::toolTip()
{
    const QString text = u"Copies the text into the label"_s;
    QToolTip::showText(m_window.mapToGlobal(QPoint(0, 0)), text, m_button);
    QWidget *tipWidget = nullptr;
    QTRY_VERIFY((tipWidget = [] {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets)
            if (w->inherits("QTipLabel") && w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    }()));
    const QImage tip = tipWidget->grab().toImage();
    QToolTip::hideText();

    Demo demo;
    RfbClient viewer;
    startAndConnect(demo, viewer, std::nullopt);
    if (QTest::currentTestFailed())
        return;

    // Resting on the button brings the tip up beside the pointer, partly below the window.
    const QRect window = findWindow(viewer.frame());
    const QPoint rest = onScreen(viewer, m_button);
    viewer.pointer(rest, 0);
    const QRect below(window.left(), window.bottom() + 1, window.width(), 40);
    QImage desktop(below.size(), QImage::Format_RGB32);
    desktop.fill(Qt::black);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.frame().copy(below) != desktop, StartTimeout);
    // Moving within the button keeps the tip and takes the pointer's picture off it.
    viewer.pointer(window.topLeft() + m_button->geometry().topLeft() + QPoint(2, 2), 0);
    const QRect nearPointer = QRect(rest, QSize(1, 1)).adjusted(-64, -64, 64, 64);
    QTRY_VERIFY_WITH_TIMEOUT(!locate(viewer.frame(), tip, nearPointer).isNull(), StartTimeout);
}

void tst_DemoVnc::snapshot_data()
{
    QTest::addColumn<std::optional<QString>>("variable");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("path") << std::optional<QString>(u"shot.png"_s) << u"ok"_s;
    QTest::newRow("empty") << std::optional<QString>(QString()) << u"failed"_s;
    QTest::newRow("absent, no shortcut") << std::optional<QString>() << QString();
}

void tst_DemoVnc::snapshot()
{
    QFETCH(std::optional<QString>, variable);
    QFETCH(QString, outcome);

    Demo demo;
    QVERIFY(demo.dir.isValid());
    // A relative name becomes a path in the demo's own temporary folder.
    if (variable && !variable->isEmpty())
        variable = demo.dir.filePath(*variable);
    RfbClient viewer;
    startAndConnect(demo, viewer, variable);
    if (QTest::currentTestFailed())
        return;
    const QImage before = viewer.frame().copy(findWindow(viewer.frame()));

    viewer.tap(KeysymF12);
    // A key typed after F12 shows once F12 has been handled: the same queue carries both.
    viewer.type(u"a"_s);
    QTRY_COMPARE_WITH_TIMEOUT(windowMismatch(viewer, expected(infoLine(u"vnc"_s), u"a"_s,
                                                              Focus::Edit)),
                              QString(), StartTimeout);

    const QStringList snapshotLines =
            demo.errorLines().filter(QRegularExpression(u"^default: snapshot "_s));
    const QStringList files = QDir(demo.dir.path()).entryList(QDir::Files);
    if (!variable) {
        QCOMPARE(snapshotLines, QStringList());
        QCOMPARE(files, QStringList());
        return;
    }
    QCOMPARE(snapshotLines, QStringList(u"default: snapshot %1x%2 -> %3: %4"_s.arg(m_windowSize.width())
                                                .arg(m_windowSize.height())
                                                .arg(*variable, outcome)));
    if (variable->isEmpty()) {
        QCOMPARE(files, QStringList());
        return;
    }
    QCOMPARE(files, QStringList(u"shot.png"_s));
    QImage shot;
    QVERIFY(shot.load(*variable, "PNG"));
    QCOMPARE(shot.size(), m_windowSize);
    QCOMPARE(mismatch(shot, before), QString());
    QCOMPARE(mismatch(shot, expected(infoLine(u"vnc"_s), {}, Focus::Edit)), QString());
}

int main(int argc, char **argv)
{
    // This process renders the expected window on the same back end, on a port of its own.
    qputenv("QT_QPA_PLATFORM", "vnc:port=" + QByteArray::number(freePort()));
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/zip/fonts");
    QApplication app(argc, argv);
    tst_DemoVnc test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demovnc.moc"
