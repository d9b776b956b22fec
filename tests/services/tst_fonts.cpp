// Fonts on a host that is not Windows: the application's font folder is used, text renders, and
// a Windows fonts folder named by SystemRoot plays no part.
#include "cosmosdltest.h"
#include "fontfolders.h"

#include <qcosmosdlfontdatabase.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>
#include <QtTest/QTest>

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

namespace {

class TextWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Qt::white);
        painter.setPen(Qt::black);
        QFont font = QGuiApplication::font();
        font.setPixelSize(32);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, width(), height() / 2), Qt::AlignCenter, u"Hamburgefonts"_s);
    }
};

} // namespace

class tst_Fonts : public QObject
{
    Q_OBJECT
private slots:
    void applicationFolderOnly();
    void textRenders();
};

void tst_Fonts::applicationFolderOnly()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY2(families.contains(u"DejaVu Sans"_s), qPrintable(families.join(u", "_s)));
    QVERIFY(!families.contains(u"Segoe UI"_s));
    QVERIFY(integration()->fontDatabaseInstance->windowsFamilies.isEmpty());

    const QFont font = QGuiApplication::font();
    QCOMPARE(font.family(), u"Sans Serif"_s);
    QCOMPARE(font.pointSize(), 9);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic());
    QVERIFY(families.contains(QFontInfo(font).family()));
}

void tst_Fonts::textRenders()
{
    TextWindow window;
    window.setGeometry(100, 100, 320, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Dark glyph pixels in the upper half where the text is; the lower half stays white.
    auto darkPixels = [&](const QRect &area) {
        const QImage image = window.screen()->grabWindow(window.winId()).toImage();
        int dark = 0;
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
            for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 96)
                    ++dark;
        return dark;
    };
    QTRY_VERIFY(darkPixels(QRect(0, 0, 320, 60)) > 100);
    QCOMPARE(darkPixels(QRect(0, 62, 320, 58)), 0);
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    qputenv("QT_QPA_FONTDIR", QFile::encodeName(applicationFontDir()));
    // A Windows fonts folder with a "Segoe UI" in it, which this host must not scan.
    QTemporaryDir systemRoot;
    if (!makeFont(systemRoot.filePath(u"Fonts/segoeui.ttf"_s), u"Segoe UI"_s))
        qFatal("cannot make the test font");
    qputenv("SystemRoot", QFile::encodeName(systemRoot.path()));
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QGuiApplication app(argc, argv);
    tst_Fonts tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_fonts.moc"
