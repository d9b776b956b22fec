// A program that the pointer tests run beside themselves on either host (the host that
// COSMO_HOSTOS names), so that input through the Windows-host build is seen as it arrives. It
// reports on standard output, one fact a line, and runs until it is ended.
//   buttons: a window's mouse events, "press|release|move X Y BUTTON BUTTONS GLOBALX GLOBALY TIME"
//   context-menu: a line edit; every move the application sees, "move GLOBALX GLOBALY", and
//   "menu shown" and "menu hidden" for its context menu
// Each begins with "winId N" once its window is exposed and "focused" once it has the focus.
#include <QtCore/QtPlugin>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <cstdio>
#include <memory>

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

namespace {

void say(const QByteArray &line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

QByteArray number(qreal value)
{
    return QByteArray::number(value, 'g', 10);
}

class ButtonsWindow : public QWindow
{
protected:
    bool event(QEvent *e) override
    {
        QByteArray kind;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            kind = "press";
            break;
        case QEvent::MouseButtonRelease:
            kind = "release";
            break;
        case QEvent::MouseMove:
            kind = "move";
            break;
        case QEvent::FocusIn:
            say("focused");
            return QWindow::event(e);
        default:
            return QWindow::event(e);
        }
        const auto *m = static_cast<QMouseEvent *>(e);
        say(kind + ' ' + number(m->position().x()) + ' ' + number(m->position().y()) + ' '
            + QByteArray::number(int(m->button())) + ' ' + QByteArray::number(int(m->buttons()))
            + ' ' + number(m->globalPosition().x()) + ' ' + number(m->globalPosition().y()) + ' '
            + QByteArray::number(qulonglong(m->timestamp())));
        return QWindow::event(e);
    }
};

class MenuWatcher : public QObject
{
protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            if (object->isWidgetType()) {
                const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
                say("move " + number(at.x()) + ' ' + number(at.y()));
            }
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (qobject_cast<QMenu *>(object))
                say(event->type() == QEvent::Show ? "menu shown" : "menu hidden");
            break;
        case QEvent::FocusIn:
            if (qobject_cast<QLineEdit *>(object))
                say("focused");
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QApplication app(argc, argv);
    std::unique_ptr<QWindow> window;
    std::unique_ptr<QLineEdit> line;
    MenuWatcher watcher;
    if (mode == "buttons") {
        window = std::make_unique<ButtonsWindow>();
        window->setGeometry(100, 100, 300, 200);
        window->show();
    } else if (mode == "context-menu") {
        app.installEventFilter(&watcher);
        line = std::make_unique<QLineEdit>();
        line->resize(300, 40);
        line->show();
        window.reset();
    } else {
        std::fprintf(stderr, "usage: %s buttons|context-menu\n", argv[0]);
        return 1;
    }
    QWindow *shown = window ? window.get() : line->windowHandle();
    if (!QTest::qWaitForWindowExposed(shown))
        return 2;
    say("winId " + QByteArray::number(shown->winId()));
    return app.exec();
}
