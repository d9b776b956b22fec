/*
 * Shows a small window with a label, a text field and a button, and runs the event loop until the
 * application quits. A click copies the field's text into the label, which starts out naming the
 * toolkit version, system, processor and platform plugin. With MARLOWVANE_SNAPSHOT set at
 * start-up, F12 also saves a picture of the window to the path it holds.
 */
#include <QtCore/QSysInfo>
#include <QtGui/QKeySequence>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(u"Hello from Cosmopolitan"_s);
    auto *layout = new QVBoxLayout(&window);

    // One multi-argument substitution, so a placeholder inside a value is never expanded.
    const QString info = u"Qt %1 on %2 (%3), platform: %4"_s.arg(QLatin1StringView(qVersion()),
                                                                  QSysInfo::prettyProductName(),
                                                                  QSysInfo::currentCpuArchitecture(),
                                                                  QGuiApplication::platformName());
    // Made without a parent, like the field and button below; addWidget hands all three to the
    // window, which deletes them.
    auto *label = new QLabel(info);
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(u"Type something"_s);
    auto *button = new QPushButton(u"Echo"_s);
    button->setToolTip(u"Copies the text into the label"_s);

    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(button);

    QObject::connect(button, &QAbstractButton::clicked, label,
                     [label, edit] { label->setText(edit->text()); });

    window.resize(520, 150);
    window.show();

    // Presence is tested once here, but the path is read again on each key press.
    if (qEnvironmentVariableIsSet("MARLOWVANE_SNAPSHOT")) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F12), &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, [&window] {
            const QString path = qEnvironmentVariable("MARLOWVANE_SNAPSHOT");
            // Width and height of -1 take everything from the offset to the window's far edges.
            const QPixmap pixmap = window.screen()->grabWindow(window.winId(), 0, 0, -1, -1);
            const bool ok = pixmap.save(path, "PNG", -1);
            qInfo("snapshot %dx%d -> %s: %s", pixmap.width(), pixmap.height(),
                  path.toLocal8Bit().constData(), ok ? "ok" : "failed");
        });
    }

    return app.exec();
}
