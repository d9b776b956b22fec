// What the integration answers about itself: its capabilities, and the debug output that
// COSMOSDL_DEBUG turns on.
#include "backendtest.h"

using namespace BackendTest;
using namespace Qt::StringLiterals;

// Checks two independent things. capabilities() asks the integration loaded in this process and
// compares each answer with a table, and for part of the enum also with the base class.
// debugOutput() starts a child program for each row, because the variable has to be in place
// before that program creates its own integration. It then judges the plugin by the child's exit
// code, standard output and standard error.
class tst_Integration : public QObject
{
    Q_OBJECT
private slots:
    void capabilities_data();
    void capabilities();
    void debugOutput_data();
    void debugOutput();
};

void tst_Integration::capabilities_data()
{
    QTest::addColumn<int>("capability");
    QTest::addColumn<bool>("expected");
    using C = QPlatformIntegration;
    // Answered by the plugin itself.
    QTest::newRow("ThreadedPixmaps") << int(C::ThreadedPixmaps) << true;
    QTest::newRow("MultipleWindows") << int(C::MultipleWindows) << true;
    QTest::newRow("NonFullScreenWindows") << int(C::NonFullScreenWindows) << true;
    QTest::newRow("WindowManagement") << int(C::WindowManagement) << true;
    QTest::newRow("WindowActivation") << int(C::WindowActivation) << true;
    // No OpenGL of any kind: windows are drawn through SDL's window surface.
    QTest::newRow("OpenGL") << int(C::OpenGL) << false;
    QTest::newRow("ThreadedOpenGL") << int(C::ThreadedOpenGL) << false;
    QTest::newRow("BufferQueueingOpenGL") << int(C::BufferQueueingOpenGL) << false;
    QTest::newRow("OpenGLOnRasterSurface") << int(C::OpenGLOnRasterSurface) << false;
    QTest::newRow("SharedGraphicsCache") << int(C::SharedGraphicsCache) << false;
    QTest::newRow("WindowMasks") << int(C::WindowMasks) << false;
    QTest::newRow("ApplicationState") << int(C::ApplicationState) << false;
    QTest::newRow("ForeignWindows") << int(C::ForeignWindows) << false;
    // The rest is the base's answer.
    QTest::newRow("NativeWidgets") << int(C::NativeWidgets) << true;
    QTest::newRow("SyncState") << int(C::SyncState) << false;
    QTest::newRow("TopStackedNativeChildWindows") << int(C::TopStackedNativeChildWindows) << true;
    QTest::newRow("RhiBasedRendering") << int(C::RhiBasedRendering) << true;
    QTest::newRow("ScreenWindowGrabbing") << int(C::ScreenWindowGrabbing) << true;
    QTest::newRow("OffscreenSurface") << int(C::OffscreenSurface) << false;
    // A number outside the enum: an unknown capability has to be refused.
    QTest::newRow("unknown value") << 1000 << false;
}

void tst_Integration::capabilities()
{
    QFETCH(int, capability);
    QFETCH(bool, expected);
    const auto cap = QPlatformIntegration::Capability(capability);
    QCOMPARE(integration()->hasCapability(cap), expected);
    // Rows with an enum value above WindowActivation must also agree with the base class. The
    // qualified name skips the virtual override, so the base answers directly. The row with 1000
    // lands here too.
    if (capability > int(QPlatformIntegration::WindowActivation))
        QCOMPARE(integration()->hasCapability(cap), integration()->QPlatformIntegration::hasCapability(cap));
}

void tst_Integration::debugOutput_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("debug");
    QTest::newRow("unset") << false << QString() << false;
    QTest::newRow("set") << true << u"1"_s << true;
    // Being set is what counts, not the value: 0 turns the output on just as 1 does.
    QTest::newRow("set to 0") << true << u"0"_s << true;
    QTest::newRow("set to the empty value") << true << QString() << true;
}

void tst_Integration::debugOutput()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(bool, debug);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings inherited from the caller could switch the category on or off, or make the "unset"
    // row see a variable that is set.
    env.remove(u"QT_LOGGING_RULES"_s);
    env.remove(u"QT_LOGGING_CONF"_s);
    env.remove(u"COSMOSDL_DEBUG"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"cosmosdl"_s);
    // Gives every message the form category|type|message, which the prefix searched for below
    // relies on.
    env.insert(u"QT_MESSAGE_PATTERN"_s, u"%{category}|%{type}|%{message}"_s);
    if (set)
        env.insert(u"COSMOSDL_DEBUG"_s, value);
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"platform"_s }, env);
    QCOMPARE(child.exitCode, 0);
    // The same for all rows: debug output must not leak into standard output or change how the
    // child starts.
    QCOMPARE(child.out, QByteArray("platform cosmosdl\nintegration yes\nthread running\nscreens 1\n"));
    // Without the variable standard error must be empty, so a stray warning fails the row as well.
    if (!debug) {
        QCOMPARE(child.err, QByteArray());
        return;
    }
    // The screen pass reports the display it read.
    const QList<QByteArray> lines = child.err.split('\n');
    // One matching line is enough; other debug lines may surround it.
    bool display = false;
    for (const QByteArray &line : lines)
        display = display || line.startsWith("qt.qpa.cosmosdl|debug|display ");
    QVERIFY2(display, child.err.constData());
}

COSMOSDL_TEST_MAIN(tst_Integration, QGuiApplication)
#include "tst_integration.moc"
