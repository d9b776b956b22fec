// The demo end to end through cosmosdl, used as a person would: a click into the line edit,
// typing, a click on Echo and F12 for a snapshot, all through the test's own X server. What the
// snapshot shows is compared with the same widgets drawn by this process with the same plugin,
// style and fonts.
#include "demoprocess.h"
#include "heldpointer.h"
#include "pointerchildprocess.h"
#include "recordingwindow.h"

#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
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
    void contextMenu();
    void contextMenuOnWindowsHost();
    void cleanup();

private:
    QString click(const QWidget *widget);
    QImage area(const QImage &image, const QWidget *widget) const;
    QImage replicaArea(const QWidget *widget);

    std::unique_ptr<DemoProcess> demo;
    QWidget replica;
    QLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
};

void tst_DemoInput::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("DRAVONI_BIN")), "DRAVONI_BIN names the demo");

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

QString tst_DemoInput::click(const QWidget *widget)
{
    const QPoint at = widget->geometry().center();
    return xdotool({ u"mousemove"_s, u"--window"_s, demo->window, QString::number(at.x()),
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
    demo = std::make_unique<DemoProcess>();
    QVERIFY(demo->start(env));
    QVERIFY2(demo->findWindow(), qPrintable(demo->report()));
    QVERIFY2(demo->waitForKeyboard(), "the demo's window never got the keyboard");

    // The first snapshot shows the information line.
    QVERIFY2(demo->snapshot(), "F12 was lost");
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

    // The label is painted some time after the click: once the X server shows the echo, one
    // F12 takes the snapshot. The click took the focus from the line edit, so no caret blinks.
    label->setText(u"hello, world"_s);
    edit->setText(u"hello, world"_s);
    const QImage echoed = replicaArea(label);
    QVERIFY(echoed != area(before, label));
    QTRY_VERIFY2_WITH_TIMEOUT(area(demo->xPicture(), label) == echoed,
                              "the label never showed the echo", 20000);
    QVERIFY2(demo->snapshot(), "F12 was lost");
    const QImage after(shot);
    QCOMPARE(area(after, label), echoed);
    QCOMPARE(area(after, edit), replicaArea(edit));
}

// Where the pointer moved, as the toolkit delivered it to any of this process's widgets.
class MoveWatcher : public QObject
{
public:
    QList<QPointF> moves;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove)
            moves.append(static_cast<QMouseEvent *>(event)->globalPosition());
        return false;
    }
};

// A quick right click opens the line edit's context menu and leaves it open, also when the window
// manager holds the click back until the button is up again, as a busy openbox does: the click
// reaches the toolkit once. The line edit is made here, so that the test can tell which popup is
// open once the toolkit has had the click.
void tst_DemoInput::contextMenu()
{
    QLineEdit line;
    line.resize(300, 40);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    MoveWatcher watcher;
    qApp->installEventFilter(&watcher);
    const QString id = QString::number(line.winId());
    QString error = xdotool({ u"mousemove"_s, u"--window"_s, id, u"100"_s, u"20"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY(!watcher.moves.isEmpty());
    const QPointF at = watcher.moves.last();

    HeldPointer hold(3);
    error = xdotool({ u"click"_s, u"3"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(hold.waitForPress(), "the grab never took the press");
    hold.replay();
    // A move onto the menu reaches the toolkit after the click.
    error = xdotool({ u"mousemove"_s, u"--window"_s, id, u"108"_s, u"28"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY(watcher.moves.contains(at + QPointF(8, 8)));

    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY2(menu, "the context menu closed");
    QVERIFY(menu->isVisible());
    menu->close();
}

// The same through the Windows-host build, in a child that reports its moves and its menu.
void tst_DemoInput::contextMenuOnWindowsHost()
{
    PointerChildProcess child;
    QVERIFY2(child.start(u"context-menu"_s), "the child's window was never exposed");
    // The child may report a move from its start.
    const qsizetype start = child.lines().size();
    const auto lastMove = [&] {
        const QList<QByteArray> lines = child.lines();
        for (qsizetype i = lines.size() - 1; i >= start; --i) {
            if (lines[i].startsWith("move "))
                return lines[i];
        }
        return QByteArray();
    };
    QString error = xdotool({ u"mousemove"_s, u"--window"_s, child.window, u"100"_s, u"20"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY(!lastMove().isEmpty());
    const QList<QByteArray> at = lastMove().split(' ');
    QCOMPARE(at.size(), 3);

    HeldPointer hold(3);
    error = xdotool({ u"click"_s, u"3"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(hold.waitForPress(), "the grab never took the press");
    hold.replay();
    error = xdotool({ u"mousemove"_s, u"--window"_s, child.window, u"108"_s, u"28"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray moved = "move " + QByteArray::number(at[1].toInt() + 8) + ' '
            + QByteArray::number(at[2].toInt() + 8);
    QTRY_VERIFY2(child.said(moved), child.lines().join('\n').constData());

    QList<QByteArray> menu;
    for (const QByteArray &line : child.lines()) {
        if (line.startsWith("menu "))
            menu.append(line);
    }
    QCOMPARE(menu, QList<QByteArray>{ "menu shown" });
}

void tst_DemoInput::cleanup()
{
    if (demo) {
        // What the demo said helps to tell its failures from the test's.
        if (QTest::currentTestFailed())
            qWarning("%s", qPrintable(demo->report()));
        demo.reset();
    }
}

COSMOSDL_TEST_MAIN(tst_DemoInput, QApplication)

#include "tst_demoinput.moc"
