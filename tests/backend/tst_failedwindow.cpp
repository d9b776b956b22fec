// A window that SDL refuses to make: one warning, no native handle, no entry for the event
// routing, and a platform window whose operations and destruction leave SDL alone.
#include "backendtest.h"

#include <QtCore/QRegularExpression>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

// SDL refuses every window while it is told to use an X visual that does not exist. It gives no
// reason of its own then, so the SDL thread's error text is set beforehand, and the Qt thread's
// to another: the warning must carry the SDL thread's.
void refuseWindows(bool refuse)
{
    onSdlThread([refuse] {
        if (refuse) {
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "0x7ffffff0");
            SDL_SetError("no visual 0x7ffffff0");
        } else {
            SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
        }
    });
    SDL_SetError("the Qt thread's error");
}

} // namespace

class tst_FailedWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QTRY_COMPARE(QGuiApplication::topLevelWindows().size(), 0); }

    void refusedWindow();
    void destructionMakesNoSdlCall();
};

void tst_FailedWindow::refusedWindow()
{
    const qsizetype mapped = integration()->windowMap.size();
    QTest::ignoreMessage(QtWarningMsg, "cosmosdl: cannot create window: no visual 0x7ffffff0");
    QTest::failOnWarning(QRegularExpression(u"cosmosdl"_s));

    RecordingWindow window;
    window.setGeometry(0, 0, 200, 100);
    refuseWindows(true);
    window.create();
    refuseWindows(false);
    auto *handle = static_cast<QCosmoSdlWindow *>(window.handle());
    QVERIFY(handle);
    QCOMPARE(handle->sdlWindowId, 0u);
    QCOMPARE(window.winId(), WId(0));
    QCOMPARE(integration()->windowMap.size(), mapped);
    QVERIFY(!integration()->windowMap.contains(0));

    // The toolkit side goes on as for any window.
    window.setIcon(QIcon(QPixmap(32, 32)));
    window.setOpacity(0.5);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.paints > 0);
    window.setGeometry(10, 20, 300, 100);
    QCOMPARE(handle->geometry(), QRect(10, 20, 300, 100));
    window.setWindowState(Qt::WindowMaximized);
    window.hide();
    QTRY_VERIFY(!window.isExposed());
    QCOMPARE(integration()->windowMap.size(), mapped);
}

void tst_FailedWindow::destructionMakesNoSdlCall()
{
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"failed-window"_s });
    QCOMPARE(child.status, QProcess::NormalExit);
    QCOMPARE(child.exitCode, 0);
    QCOMPARE(child.out, QByteArray("winId 0\ndone\n"));
    // After the SDL thread has stopped, any hand-over would warn.
    QCOMPARE(child.err, QByteArray("cosmosdl: cannot create window: no visual 0x7ffffff0\n"));
}

COSMOSDL_TEST_MAIN(tst_FailedWindow, QGuiApplication)
#include "tst_failedwindow.moc"
