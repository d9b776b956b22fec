// The demo end to end through cosmosdl, used as a person would: a click into the line edit,
// typing, a click on Echo and F12 for a snapshot, all through the test's own X server. What the
// snapshot shows is compared with the same widgets drawn by this process with the same plugin,
// style and fonts.
#include "recordingwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

using namespace InputTest;
using namespace Qt::StringLiterals;

class tst_DemoInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void typeAndEcho();
    void cleanup();

private:
    QString findWindow();
    bool snapshot(int count);
    QString click(const QWidget *widget);
    QImage area(const QImage &image, const QWidget *widget) const;
    QImage replicaArea(const QWidget *widget);

    std::unique_ptr<QProcess> demo;
    QByteArray demoErr;
    QString window;
    QString f12;
    QWidget replica;
    QLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
};

void tst_DemoInput::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("DRAVONI_BIN")), "DRAVONI_BIN names the demo");
    f12 = keycodeOf(u"F12"_s);
    QVERIFY2(!f12.isEmpty(), "the X server's keymap has no F12");

    // The demo's window as it should look: its layout with the same widgets.
    auto *layout = new QVBoxLayout(&replica);
    label = new QLabel;
    edit = new QLineEdit;
    edit->setPlaceholderText(u"Type something"_s);
    button = new QPushButton(u"Echo"_s);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(button);
    replica.resize(520, 150);
    replica.ensurePolished();
    layout->activate();
}

// SDL names its windows' class after the program; their title is not searchable.
QString tst_DemoInput::findWindow()
{
    QProcess search;
    search.start(u"xdotool"_s, { u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--limit"_s,
                                 u"1"_s, u"--classname"_s, u"^dravoni$"_s });
    if (!search.waitForFinished(30000))
        return QString();
    return QString::fromLatin1(search.readAllStandardOutput().trimmed());
}

// Presses F12 until the demo has written snapshot number count: the first press may come
// before the window has the keyboard.
bool tst_DemoInput::snapshot(int count)
{
    QElapsedTimer sincePress;
    return QTest::qWaitFor(
            [&] {
                demoErr += demo->readAllStandardError();
                if (demoErr.count("snapshot 520x150 -> ") >= count)
                    return true;
                if (!sincePress.isValid() || sincePress.elapsed() > 3000) {
                    xdotool({ u"key"_s, f12 });
                    sincePress.start();
                }
                return false;
            },
            30000);
}

QString tst_DemoInput::click(const QWidget *widget)
{
    const QPoint at = widget->geometry().center();
    return xdotool({ u"mousemove"_s, u"--window"_s, window, QString::number(at.x()),
                     QString::number(at.y()), u"click"_s, u"1"_s });
}

QImage tst_DemoInput::area(const QImage &image, const QWidget *widget) const
{
    return image.copy(widget->geometry()).convertToFormat(QImage::Format_RGB32);
}

QImage tst_DemoInput::replicaArea(const QWidget *widget)
{
    return area(replica.grab().toImage(), widget);
}

void tst_DemoInput::typeAndEcho()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(u"shot.png"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MARLOWVANE_SNAPSHOT"_s, shot);
    // The demo picks its back end itself.
    env.remove(u"QT_QPA_PLATFORM"_s);
    demo = std::make_unique<QProcess>();
    demo->setProcessEnvironment(env);
    demo->start(qEnvironmentVariable("DRAVONI_BIN"), QStringList());
    QVERIFY(demo->waitForStarted());

    // Shown and holding the keyboard once a snapshot comes: the first shows the information
    // line.
    QVERIFY2(!findWindow().isEmpty(), demo->readAllStandardError().constData());
    QVERIFY2(snapshot(1), demoErr.constData());
    QVERIFY2(demoErr.contains("snapshot 520x150 -> " + QFile::encodeName(shot) + ": ok"),
             demoErr.constData());
    // Looked up again: a window of the demo seen during its start may be gone by now.
    window = findWindow();
    QVERIFY(!window.isEmpty());
    label->setText(u"Qt %1 on %2 (%3), platform: cosmosdl"_s.arg(QLatin1StringView(qVersion()),
                                                                 QSysInfo::prettyProductName(),
                                                                 QSysInfo::currentCpuArchitecture()));
    const QImage before(shot);
    QCOMPARE(before.size(), QSize(520, 150));
    QCOMPARE(area(before, label), replicaArea(label));

    QString error = click(edit);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"hello, world"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = click(button);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The label is painted after the click: snapshots until it shows the echo.
    label->setText(u"hello, world"_s);
    edit->setText(u"hello, world"_s);
    const QImage echoed = replicaArea(label);
    QVERIFY(echoed != area(before, label));
    int shots = 2;
    QImage after;
    const bool shown = QTest::qWaitFor(
            [&] {
                if (!snapshot(shots))
                    return false;
                ++shots;
                after = QImage(shot);
                return area(after, label) == echoed;
            },
            30000);
    if (!shown)
        dir.setAutoRemove(false);
    QVERIFY2(shown, qPrintable(u"the label never showed the echo; last snapshot: "_s + shot));
    QCOMPARE(area(after, edit), replicaArea(edit));
}

void tst_DemoInput::cleanup()
{
    if (demo) {
        // What the demo said helps to tell its failures from the test's.
        if (QTest::currentTestFailed()) {
            demoErr += demo->readAllStandardError();
            qWarning("demo %s; its output:\n%s",
                     demo->state() == QProcess::NotRunning
                             ? qPrintable(u"ended with status %1"_s.arg(demo->exitCode()))
                             : "still running",
                     demoErr.constData());
        }
        demo->kill();
        demo->waitForFinished();
        demo.reset();
    }
}

COSMOSDL_TEST_MAIN(tst_DemoInput, QApplication)

#include "tst_demoinput.moc"
