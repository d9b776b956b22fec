// Theme and fonts in a process whose host word says Windows (COSMO_HOSTOS=windows). The X11-host
// build serves the run under its own key, so SDL works natively while every host test in the
// shared source takes its Windows branch.
#include "cosmosdltest.h"
#include "fontfolders.h"
#include "rootfolders.h"

#include <qcosmosdlfontdatabase.h>
#include <qcosmosdltheme.h>

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/private/qfontdatabase_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <QtTest/QTest>
#include <qpa/qplatformintegrationplugin.h>

#include <cosmo.h>

#include <typeinfo>

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

class X11BuildPlugin : public QPlatformIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "x11build.json")
public:
    QPlatformIntegration *create(const QString &, const QStringList &) override
    {
        QString error;
        QPlatformIntegration *created = QCosmoSdlX11::qcosmosdlCreateIntegration(&error);
        if (!created)
            qWarning("cosmosdl: %s", qPrintable(error));
        return created;
    }
};

namespace {
QTemporaryDir *systemRoot = nullptr;

// Folders shown at the root, and a font of its own in each Windows fonts folder they hold.
struct RootFolder
{
    const char *name;
    const char *fonts;
    const char *family;
};
const RootFolder rootFolders[] = {
    { "C", "Windows/Fonts", "Cosmo Default Root" },
    { "D", "WINNT/Fonts", "Cosmo Drive D" },
    { "c", "windows/Fonts", "Cosmo Lower-Case Drive" },
    { "Fonts", "", "Cosmo Empty Root" },
};
} // namespace

class tst_WindowsDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void themeNamesAndHints_data();
    void themeNamesAndHints();
    void otherThemeNameIsPlain();
    void fontsFolderScan();
    void segoeUiBecomesDefault();
    void systemRootAsWindowsGivesIt_data();
    void systemRootAsWindowsGivesIt();
};

void tst_WindowsDesktop::initTestCase()
{
    QVERIFY2(IsWindows(), "the test runs with COSMO_HOSTOS=windows");
    QVERIFY(integration());
}

void tst_WindowsDesktop::themeNamesAndHints_data()
{
    QTest::addColumn<int>("hint");
    QTest::addColumn<QVariant>("expected");
    // Only hints whose answer differs from QPlatformTheme's own. WinLayout and
    // WindowsKeyboardScheme, the Windows host's button box layout and key scheme, are the
    // toolkit's defaults too: no value could tell them from an answer left to the toolkit.
    QTest::newRow("StyleNames") << int(QPlatformTheme::StyleNames)
                                << QVariant(QStringList{ u"Fusion"_s, u"Windows"_s });
}

void tst_WindowsDesktop::themeNamesAndHints()
{
    QFETCH(int, hint);
    QFETCH(QVariant, expected);
    QCOMPARE(integration()->themeNames(), QStringList{ u"cosmosdl"_s });
    const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    QVERIFY(dynamic_cast<const QCosmoSdlTheme *>(theme));
    const QVariant value = theme->themeHint(QPlatformTheme::ThemeHint(hint));
    QVERIFY(value != QPlatformTheme().themeHint(QPlatformTheme::ThemeHint(hint)));
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void tst_WindowsDesktop::otherThemeNameIsPlain()
{
    QCosmoSdlTheme *current = integration()->theme;
    std::unique_ptr<QPlatformTheme> other(integration()->createPlatformTheme(u"CosmoSDL"_s));
    QVERIFY(other);
    QCOMPARE(typeid(*other), typeid(QPlatformTheme));
    QCOMPARE(integration()->theme, current);
}

void tst_WindowsDesktop::fontsFolderScan()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(families.contains(u"DejaVu Sans"_s));
    const QSet<QString> expected{ u"Cosmo Lower"_s, u"Cosmo Upper"_s, u"Cosmo Collection"_s,
                                  u"Cosmo Open"_s, u"segoe ui"_s };
    QCOMPARE(integration()->fontDatabaseInstance->windowsFamilies, expected);
    for (const QString &family : expected)
        QVERIFY2(families.contains(family, Qt::CaseInsensitive), qPrintable(family));
    for (const QString &family : { u"Cosmo Type One"_s, u"Cosmo Backup"_s, u"Cosmo Nested"_s })
        QVERIFY2(!families.contains(family), qPrintable(family));

    // Only a family named exactly "Segoe UI" makes it the default.
    const QFont font = QGuiApplication::font();
    QCOMPARE(font.family(), u"Sans Serif"_s);
    QCOMPARE(font.pointSize(), 9);
}

void tst_WindowsDesktop::segoeUiBecomesDefault()
{
    QVERIFY(makeFont(systemRoot->filePath(u"Fonts/SEGOEUI.TTF"_s), u"Segoe UI"_s));
    QFontDatabasePrivate::instance()->invalidate();
    QVERIFY(QFontDatabase::families().contains(u"Segoe UI"_s));
    QVERIFY(integration()->fontDatabaseInstance->windowsFamilies.contains(u"Segoe UI"_s));
    // Families found earlier stay.
    QVERIFY(integration()->fontDatabaseInstance->windowsFamilies.contains(u"Cosmo Lower"_s));
    const QFont font = integration()->fontDatabase()->defaultFont();
    QCOMPARE(font.family(), u"Segoe UI"_s);
    QCOMPARE(font.pointSize(), 9);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic());
}

void tst_WindowsDesktop::systemRootAsWindowsGivesIt_data()
{
    QTest::addColumn<QByteArray>("systemRoot"); // null: not set
    QTest::addColumn<QString>("family");
    QTest::newRow("not set") << QByteArray() << u"Cosmo Default Root"_s;
    QTest::newRow("drive letter, backslashes") << QByteArray("D:\\WINNT") << u"Cosmo Drive D"_s;
    QTest::newRow("lower-case drive letter, forward slashes")
            << QByteArray("c:/windows") << u"Cosmo Lower-Case Drive"_s;
    QTest::newRow("set but empty") << QByteArray("") << u"Cosmo Empty Root"_s;
}

// SystemRoot as Windows sets it names the fonts folder through its runtime path form.
void tst_WindowsDesktop::systemRootAsWindowsGivesIt()
{
    QFETCH(QByteArray, systemRoot);
    QFETCH(QString, family);
    const QByteArray before = qgetenv("SystemRoot");
    const auto restore = qScopeGuard([&] {
        qputenv("SystemRoot", before);
        QFontDatabasePrivate::instance()->invalidate();
    });
    if (systemRoot.isNull())
        qunsetenv("SystemRoot");
    else
        qputenv("SystemRoot", systemRoot);
    QFontDatabasePrivate::instance()->invalidate();
    QVERIFY(QFontDatabase::families().contains(family));
    QVERIFY(integration()->fontDatabaseInstance->windowsFamilies.contains(family));
}

Q_IMPORT_PLUGIN(X11BuildPlugin)

int main(int argc, char **argv)
{
    qputenv("QT_QPA_FONTDIR", QFile::encodeName(applicationFontDir()));
    // Qualifying suffixes in any case, and files the scan must pass over.
    QTemporaryDir root;
    systemRoot = &root;
    const struct { const char *file; const char *family; bool collection; } fonts[] = {
        { "Fonts/lower.ttf", "Cosmo Lower", false },
        { "Fonts/UPPER.TTF", "Cosmo Upper", false },
        { "Fonts/collection.ttc", "Cosmo Collection", true },
        { "Fonts/open.Otf", "Cosmo Open", false },
        { "Fonts/almost.ttf", "segoe ui", false },
        { "Fonts/typeone.pfb", "Cosmo Type One", false },
        { "Fonts/backup.ttf.bak", "Cosmo Backup", false },
        { "Fonts/nested/inner.ttf", "Cosmo Nested", false },
    };
    for (const auto &font : fonts) {
        if (!makeFont(root.filePath(QString::fromLatin1(font.file)), QString::fromLatin1(font.family),
                      font.collection))
            qFatal("cannot make %s", font.file);
    }
    // A path without a drive passes through the runtime path form unchanged.
    qputenv("SystemRoot", QFile::encodeName(root.path()));
    QTemporaryDir shown;
    QList<std::pair<QString, QString>> atRoot;
    for (const RootFolder &folder : rootFolders) {
        const QString name = QString::fromLatin1(folder.name);
        const QString fonts = shown.filePath(name) + u'/' + QString::fromLatin1(folder.fonts);
        if (!makeFont(fonts + u"/font.ttf"_s, QString::fromLatin1(folder.family)))
            qFatal("cannot make a font for %s", folder.name);
        atRoot.append({ name, shown.filePath(name) });
    }
    if (const QString error = showAtRoot(atRoot); !error.isEmpty())
        qFatal("cannot show the drives: %s", qPrintable(error));
    qputenv("QT_QPA_PLATFORM", "cosmosdl-x11build");
    QGuiApplication app(argc, argv);
    tst_WindowsDesktop tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_windowsdesktop.moc"
