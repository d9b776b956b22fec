// The Windows-host build end to end on an X server: this process and the demo both run it
// (COSMO_HOSTOS=windows), reaching SDL through the archive's SDL3.dll and the per-user cache.
#include <qcosmosdlintegration.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtPlugin>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cosmo.h>

#include <dlfcn.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeout = 30000;

QString cacheFileName()
{
    QFile member(u"/zip/SDL3.dll"_s);
    if (!member.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray digest =
            QCryptographicHash::hash(member.readAll(), QCryptographicHash::Sha256).toHex();
    return u"dravoni/SDL3-%1.dll"_s.arg(QString::fromLatin1(digest.left(16)));
}

QString infoLine()
{
    return u"Qt %1 on %2 (%3), platform: %4"_s.arg(QLatin1StringView(qVersion()),
                                                   QSysInfo::prettyProductName(),
                                                   QSysInfo::currentCpuArchitecture(),
                                                   u"cosmosdl"_s);
}

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(StartTimeout) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput().trimmed();
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(StartTimeout) && process.exitCode() == 0;
}

// F12 through XTest by its keycode: xdotool's "key F12" adds an Alt press on this server's
// keymap, and Alt+F12 is no shortcut of the demo.
bool pressF12()
{
    static void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    static void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst)
        return false;
    using OpenDisplay = void *(*)(const char *);
    using KeysymToKeycode = unsigned char (*)(void *, unsigned long);
    using FakeKeyEvent = int (*)(void *, unsigned int, int, unsigned long);
    using Flush = int (*)(void *);
    static void *display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"))(nullptr);
    if (!display)
        return false;
    const auto fake = reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent"));
    const unsigned int keycode =
            reinterpret_cast<KeysymToKeycode>(dlsym(x11, "XKeysymToKeycode"))(display, 0xffc9);
    fake(display, keycode, 1, 0);
    fake(display, keycode, 0, 0);
    reinterpret_cast<Flush>(dlsym(x11, "XFlush"))(display);
    return keycode != 0;
}

} // namespace

class tst_WindowsHost : public QObject
{
    Q_OBJECT
public:
    static QTemporaryDir *ownCache;

private slots:
    void initTestCase();
    void integration();
    void demo();
    void cleanup();

private:
    bool snapshotTaken(int count);
    bool snapshotAfterF12(int count);
    QImage labelArea(const QImage &image) const;

    std::unique_ptr<QProcess> m_demo;
    QByteArray m_demoOutput;
    QWidget m_replica;
    QLabel *m_label = nullptr;
    QPushButton *m_button = nullptr;
};

QTemporaryDir *tst_WindowsHost::ownCache = nullptr;

void tst_WindowsHost::initTestCase()
{
    QVERIFY2(IsWindows(), "the test runs with COSMO_HOSTOS=windows");
    // The demo's window as it should look, drawn by this process with the same plugin and fonts.
    auto *layout = new QVBoxLayout(&m_replica);
    m_label = new QLabel;
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(u"Type something"_s);
    m_button = new QPushButton(u"Echo"_s);
    layout->addWidget(m_label);
    layout->addWidget(edit);
    layout->addWidget(m_button);
    m_replica.resize(520, 150);
}

void tst_WindowsHost::integration()
{
    QCOMPARE(QGuiApplication::platformName(), u"cosmosdl"_s);
    QVERIFY(QCosmoSdlWin::QCosmoSdlIntegration::s_instance);
    QCOMPARE(QGuiApplicationPrivate::platformIntegration()->themeNames(),
             QStringList { u"cosmosdl"_s });
    QVERIFY(!cacheFileName().isEmpty());
    QVERIFY(QFile::exists(QDir(ownCache->path()).filePath(cacheFileName())));

    // Windows of this process show and get exposed through the forwarders.
    m_replica.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_replica));
    m_replica.hide();
}

bool tst_WindowsHost::snapshotTaken(int count)
{
    m_demoOutput += m_demo->readAllStandardError();
    return m_demoOutput.count("snapshot 520x150 -> ") >= count;
}

// Presses F12 again while no new snapshot came: the window may not have the keyboard yet.
bool tst_WindowsHost::snapshotAfterF12(int count)
{
    static QElapsedTimer sincePress;
    if (snapshotTaken(count))
        return true;
    if (!sincePress.isValid() || sincePress.elapsed() > 2000) {
        pressF12();
        sincePress.start();
    }
    return false;
}

QImage tst_WindowsHost::labelArea(const QImage &image) const
{
    return image.copy(m_label->geometry()).convertToFormat(QImage::Format_RGB32);
}

void tst_WindowsHost::demo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(u"shot.png"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"COSMO_HOSTOS"_s, u"windows"_s);
    env.insert(u"LOCALAPPDATA"_s, dir.filePath(u"Local"_s));
    env.insert(u"MARLOWVANE_SNAPSHOT"_s, shot);
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.remove(u"COSMOSDL_LIBRARY"_s);
    m_demo = std::make_unique<QProcess>();
    m_demo->setProcessEnvironment(env);
    m_demo->start(qEnvironmentVariable("DRAVONI_BIN"), QStringList());
    QVERIFY(m_demo->waitForStarted());

    const QByteArray window = run(u"xdotool"_s, { u"search"_s, u"--sync"_s, u"--onlyvisible"_s,
                                                  u"--limit"_s, u"1"_s, u"--classname"_s,
                                                  u"^dravoni$"_s });
    QVERIFY2(!window.isEmpty(), m_demo->readAllStandardError().constData());
    QVERIFY(QFile::exists(dir.filePath(u"Local/"_s + cacheFileName())));

    // The information line names the platform.
    m_label->setText(infoLine());
    QTRY_VERIFY_WITH_TIMEOUT(snapshotAfterF12(1), StartTimeout);
    QVERIFY2(m_demoOutput.contains("snapshot 520x150 -> " + QFile::encodeName(shot) + ": ok"),
             m_demoOutput.constData());
    QCOMPARE(labelArea(QImage(shot)), labelArea(m_replica.grab().toImage()));

    // Typed text reaches the line edit; Echo copies it into the label.
    const QString text = u"Hello Windows 42"_s;
    QVERIFY(xdotool({ u"type"_s, u"--delay"_s, u"20"_s, text }));
    const QPoint button = m_button->geometry().center();
    QVERIFY(xdotool({ u"mousemove"_s, u"--window"_s, QString::fromLatin1(window),
                                 QString::number(button.x()), QString::number(button.y()),
                                 u"click"_s, u"1"_s }));
    m_label->setText(text);
    const QImage expected = labelArea(m_replica.grab().toImage());
    int shots = 1;
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Snapshots until the label shows the echo: typing and clicking take their time.
                if (!snapshotAfterF12(shots))
                    return false;
                if (labelArea(QImage(shot)) == expected)
                    return true;
                ++shots;
                return false;
            }(),
            StartTimeout);
}

void tst_WindowsHost::cleanup()
{
    if (m_demo) {
        m_demo->kill();
        m_demo->waitForFinished();
        m_demo.reset();
    }
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    // Before the application exists: the loader reads LOCALAPPDATA while the integration is made.
    QTemporaryDir cache;
    tst_WindowsHost::ownCache = &cache;
    qputenv("LOCALAPPDATA", cache.path().toLocal8Bit());
    qunsetenv("COSMOSDL_LIBRARY");
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/zip/fonts");
    QApplication app(argc, argv);
    tst_WindowsHost tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_windowshost.moc"
