// The desktop's colour scheme, read through SDL from a settings portal on a private D-Bus
// session, and the theme's names and hints on a host that is not Windows.
#include "cosmosdltest.h"
#include "sessionbus.h"

#include <qcosmosdltheme.h>

#include <QtGui/QRasterWindow>
#include <QtGui/QStyleHints>
#include <QtGui/private/qgenericunixtheme_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

namespace {

constexpr int portalDark = 1;
constexpr int portalLight = 2;

class ThemeRecorder : public QRasterWindow
{
public:
    int themeChanges = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ThemeChange)
            ++themeChanges;
        return QRasterWindow::event(event);
    }
};

} // namespace

class tst_Theme : public QObject
{
    Q_OBJECT
public:
    explicit tst_Theme(SessionBus *bus) : bus(bus) { }

private slots:
    void schemeAtCreation();
    void onlyRealChangesAreAnnounced();
    void namesAndHints_data();
    void namesAndHints();
    void nameIsCaseSensitive();
    void laterThemeIsTheOneRefreshed();

private:
    SessionBus *bus;
};

void tst_Theme::schemeAtCreation()
{
    auto *theme = dynamic_cast<QCosmoSdlTheme *>(QGuiApplicationPrivate::platformTheme());
    QVERIFY(theme);
    QCOMPARE(integration()->theme, theme);
    QCOMPARE(theme->colorScheme(), Qt::ColorScheme::Light);
    QCOMPARE(QGuiApplication::styleHints()->colorScheme(), Qt::ColorScheme::Light);
    QVERIFY(!theme->refresh());
}

void tst_Theme::onlyRealChangesAreAnnounced()
{
    ThemeRecorder window;
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy schemeChanged(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged);

    QVERIFY(bus->setScheme(portalDark));
    QTRY_COMPARE(QGuiApplication::styleHints()->colorScheme(), Qt::ColorScheme::Dark);
    QCOMPARE(window.themeChanges, 1);
    QCOMPARE(schemeChanged.size(), 1);

    // The same value announced again, and a theme event from SDL with nothing new.
    QVERIFY(bus->setScheme(portalDark));
    SDL_Event repeat;
    SDL_zero(repeat);
    repeat.type = SDL_EVENT_SYSTEM_THEME_CHANGED;
    pushSdlEvent(repeat);

    // Events arrive in order: once the next real change is seen, the repeats have been handled.
    QVERIFY(bus->setScheme(portalLight));
    QTRY_COMPARE(QGuiApplication::styleHints()->colorScheme(), Qt::ColorScheme::Light);
    QCOMPARE(window.themeChanges, 2);
    QCOMPARE(schemeChanged.size(), 2);
}

void tst_Theme::namesAndHints_data()
{
    QTest::addColumn<int>("hint");
    QTest::addColumn<QVariant>("expected");
    // Only hints whose answer differs from QPlatformTheme's own: for the others (the button box
    // layout and key scheme here included) no value could tell the theme's answer from the
    // toolkit's default.
    QTest::newRow("StyleNames") << int(QPlatformTheme::StyleNames)
                                << QVariant(QStringList{ u"Fusion"_s, u"Windows"_s });
}

void tst_Theme::namesAndHints()
{
    QFETCH(int, hint);
    QFETCH(QVariant, expected);
    // The toolkit's Unix names: the desktop's, which the plugin leaves unknown, then its generic one.
    QCOMPARE(integration()->themeNames(),
             (QStringList{ u"cosmosdl"_s, u"unknown"_s, u"generic"_s }));
    // The toolkit's generic Unix theme gives the same style names: the answer must be this one's.
    const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    QVERIFY(dynamic_cast<const QCosmoSdlTheme *>(theme));
    const QVariant value = theme->themeHint(QPlatformTheme::ThemeHint(hint));
    QVERIFY(value != QPlatformTheme().themeHint(QPlatformTheme::ThemeHint(hint)));
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void tst_Theme::nameIsCaseSensitive()
{
    QCosmoSdlTheme *current = integration()->theme;
    std::unique_ptr<QPlatformTheme> other(integration()->createPlatformTheme(u"CosmoSDL"_s));
    QVERIFY(!dynamic_cast<QCosmoSdlTheme *>(other.get()));
    QCOMPARE(integration()->theme, current);
}

void tst_Theme::laterThemeIsTheOneRefreshed()
{
    QCosmoSdlTheme *applicationTheme = integration()->theme;
    QCOMPARE(applicationTheme->colorScheme(), Qt::ColorScheme::Light);
    std::unique_ptr<QPlatformTheme> first(integration()->createPlatformTheme(u"cosmosdl"_s));
    std::unique_ptr<QPlatformTheme> second(integration()->createPlatformTheme(u"cosmosdl"_s));
    QCOMPARE(integration()->theme, second.get());
    QCOMPARE(first->colorScheme(), Qt::ColorScheme::Light);

    QVERIFY(bus->setScheme(portalDark));
    QTRY_COMPARE(second->colorScheme(), Qt::ColorScheme::Dark);
    QCOMPARE(first->colorScheme(), Qt::ColorScheme::Light);
    QCOMPARE(applicationTheme->colorScheme(), Qt::ColorScheme::Light);
    integration()->theme = applicationTheme;
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    SessionBus bus;
    QString error;
    if (!bus.start(portalLight, &error))
        qFatal("%s", qPrintable(error));
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QGuiApplication app(argc, argv);
    tst_Theme tc(&bus);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_theme.moc"
