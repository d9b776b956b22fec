// Windows that come and go within tens of milliseconds while another window repaints without
// pause: nothing of a window that is gone may reach the toolkit as if it were still there.
#include "backendtest.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

class PaintingWindow : public QRasterWindow
{
public:
    explicit PaintingWindow(bool continuous) : continuous(continuous) { }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor::fromHsv(paints * 7 % 360, 180, 220));
        ++paints;
        if (continuous)
            update();
    }

private:
    bool continuous;
};

} // namespace

class tst_WindowChurn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void churn_data();
    void churn();
    // Stops the SDL thread: last.
    void creationWithoutSdlThread();

private:
    std::unique_ptr<PaintingWindow> busy;
};

void tst_WindowChurn::initTestCase()
{
    busy = std::make_unique<PaintingWindow>(true);
    busy->setGeometry(50, 50, 300, 200);
    busy->show();
    QVERIFY(QTest::qWaitForWindowExposed(busy.get()));
    QVERIFY(QTest::qWaitFor([&] { return busy->paints > 5; }));
}

void tst_WindowChurn::cleanupTestCase()
{
    busy.reset();
    QTRY_VERIFY(integration()->windowMap.isEmpty());
}

void tst_WindowChurn::churn_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("hideFirst");
    QTest::newRow("top-level closed") << false << false;
    QTest::newRow("top-level hidden, then closed") << false << true;
    QTest::newRow("popup closed") << true << false;
    QTest::newRow("popup hidden, then closed") << true << true;
}

// Each window is made, shown, resized, moved and closed, with or without the event loop running
// between the steps, and deleted a moment later: its exposes queued while it was shown must not
// make the toolkit paint it once its platform window is gone.
void tst_WindowChurn::churn()
{
    QFETCH(bool, popup);
    QFETCH(bool, hideFirst);
    QTest::failOnWarning(QRegularExpression(u"does not have a handle"_s));

    for (int i = 0; i < 12; ++i) {
        QPointer<PaintingWindow> w = new PaintingWindow(false);
        if (popup) {
            w->setFlags(Qt::Popup);
            w->setTransientParent(busy.get());
        }
        w->setGeometry(400 + i * 5, 100 + i * 3, 120, 80);
        w->show();
        if (i % 3)
            QTest::qWait(i % 4 * 5);
        w->resize(140 + i, 90);
        if (i % 2)
            QTest::qWait(5);
        w->setPosition(420 + i * 3, 120);
        if (hideFirst)
            w->hide();
        w->close();
        QTest::qWait(i % 3 * 5);
        delete w;
    }
    // Whatever the last windows left queued is handled too.
    const int paints = busy->paints;
    QTRY_VERIFY(busy->paints > paints + 2);
    QCOMPARE(integration()->windowMap.size(), 1);
}

// A window made when the SDL thread no longer runs has no SDL window, and the warning says why.
void tst_WindowChurn::creationWithoutSdlThread()
{
    integration()->uiThread.stop();
    SDL_SetError("an old error of this thread");
    QTest::ignoreMessage(QtWarningMsg, "cosmosdl: the SDL thread is not running");
    QTest::ignoreMessage(QtWarningMsg, "cosmosdl: cannot create window: the SDL thread is not running");
    QRasterWindow w;
    w.create();
    QVERIFY(w.handle());
    QCOMPARE(static_cast<QCosmoSdlWindow *>(w.handle())->sdlWindowId, 0u);
    QCOMPARE(w.winId(), WId(0));
}

COSMOSDL_TEST_MAIN(tst_WindowChurn, QGuiApplication)
#include "tst_windowchurn.moc"
