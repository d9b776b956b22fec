// The environment defaults that the start-up unit writes before the toolkit starts, observed in
// a child process that runs the real unit.
#include <QtCore/QProcess>
#include <QtTest/QTest>

#include <optional>

using namespace Qt::StringLiterals;

using Variable = std::optional<QByteArray>;
// The optional keeps "not set" apart from "set to nothing"; the declaration lets it travel through
// test columns and QFETCH.
Q_DECLARE_METATYPE(Variable)

namespace {

const Variable unset;

// The quotes keep the cases apart in a failure message: an empty value gives '', a missing one
// gives unset without quotes.
QByteArray describe(const Variable &v)
{
    return v ? "'" + *v + "'" : "unset"_ba;
}

// Removal matters because the child's environment starts as a copy of this process's own, which
// may already hold the variable.
void setOrRemove(QProcessEnvironment &env, const QString &name, const Variable &v)
{
    if (v)
        env.insert(name, QString::fromLocal8Bit(*v));
    else
        env.remove(name);
}

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
};

// The first 18 rows cross three platform states, three display states and two hosts. The last six
// vary the font folder, which the start-up unit must treat independently of the platform key.
void tst_Startup::defaults_data()
{
    QTest::addColumn<Variable>("platform");
    QTest::addColumn<Variable>("display");
    QTest::addColumn<bool>("windowsHost");
    QTest::addColumn<Variable>("fontDir");
    QTest::addColumn<Variable>("expectedPlatform");
    QTest::addColumn<Variable>("expectedFontDir");

    const Variable offscreen = "offscreen"_ba;
    const Variable empty = ""_ba;
    const Variable display = ":7"_ba;
    const Variable cosmosdl = "cosmosdl"_ba;
    const Variable vnc = "vnc"_ba;
    const Variable archiveFonts = "/zip/fonts"_ba;
    const Variable ownFonts = "/opt/fonts"_ba;

    // The typed parameters turn each argument into the exact type of its column, which the test
    // library insists on.
    const auto row = [](const char *name, Variable platform, Variable displayValue, bool windows,
                        Variable fontDir, Variable expectedPlatform, Variable expectedFontDir) {
        QTest::newRow(name) << platform << displayValue << windows << fontDir << expectedPlatform
                            << expectedFontDir;
    };

    // Platform key: a set value, the empty one included, is kept; otherwise one key is chosen.
    row("platform set, display set", offscreen, display, false, unset, offscreen, archiveFonts);
    row("platform set, display empty", offscreen, empty, false, unset, offscreen, archiveFonts);
    row("platform set, display unset", offscreen, unset, false, unset, offscreen, archiveFonts);
    row("platform empty, display set", empty, display, false, unset, empty, archiveFonts);
    row("platform empty, display empty", empty, empty, false, unset, empty, archiveFonts);
    row("platform empty, display unset", empty, unset, false, unset, empty, archiveFonts);
    row("platform unset, display set", unset, display, false, unset, cosmosdl, archiveFonts);
    // An empty DISPLAY counts as no display, so the choice off Windows is the same as for an unset
    // one.
    row("platform unset, display empty", unset, empty, false, unset, vnc, archiveFonts);
    row("platform unset, display unset", unset, unset, false, unset, vnc, archiveFonts);
    row("windows, platform set, display set", offscreen, display, true, unset, offscreen,
        archiveFonts);
    row("windows, platform set, display empty", offscreen, empty, true, unset, offscreen,
        archiveFonts);
    row("windows, platform set, display unset", offscreen, unset, true, unset, offscreen,
        archiveFonts);
    row("windows, platform empty, display set", empty, display, true, unset, empty, archiveFonts);
    row("windows, platform empty, display empty", empty, empty, true, unset, empty, archiveFonts);
    row("windows, platform empty, display unset", empty, unset, true, unset, empty, archiveFonts);
    row("windows, platform unset, display set", unset, display, true, unset, cosmosdl,
        archiveFonts);
    // On a Windows host the display has no say: set, empty or unset, an unset platform becomes
    // cosmosdl.
    row("windows, platform unset, display empty", unset, empty, true, unset, cosmosdl,
        archiveFonts);
    row("windows, platform unset, display unset", unset, unset, true, unset, cosmosdl,
        archiveFonts);

    // Font folder: a value already there, the empty one included, is never overwritten.
    row("font dir set, platform set", offscreen, unset, false, ownFonts, offscreen, ownFonts);
    // One default is filled in while the other is left alone: vnc is chosen, yet the given font
    // folder stays.
    row("font dir set, platform unset", unset, unset, false, ownFonts, vnc, ownFonts);
    row("font dir set, windows", unset, display, true, ownFonts, cosmosdl, ownFonts);
    row("font dir empty, platform set", offscreen, unset, false, empty, offscreen, empty);
    row("font dir empty, platform unset", unset, display, false, empty, cosmosdl, empty);
    row("font dir empty, windows", empty, unset, true, empty, empty, empty);
}

void tst_Startup::defaults()
{
    QFETCH(Variable, platform);
    QFETCH(Variable, display);
    QFETCH(bool, windowsHost);
    QFETCH(Variable, fontDir);
    QFETCH(Variable, expectedPlatform);
    QFETCH(Variable, expectedFontDir);

    const QString probe = qEnvironmentVariable("DRAVONI_STARTUP_PROBE");
    QVERIFY2(!probe.isEmpty(), "run under ctest, which names the probe in DRAVONI_STARTUP_PROBE");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    setOrRemove(env, u"QT_QPA_PLATFORM"_s, platform);
    setOrRemove(env, u"DISPLAY"_s, display);
    setOrRemove(env, u"QT_QPA_FONTDIR"_s, fontDir);
    // Off Windows the host word is removed rather than left, so one inherited from the caller
    // cannot switch the branch.
    setOrRemove(env, u"COSMO_HOSTOS"_s, windowsHost ? Variable("windows"_ba) : unset);

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(probe, {});
    // A probe that cannot be started also ends up here, and errorString() then says why.
    QVERIFY2(child.waitForFinished(30000), qPrintable(child.errorString()));
    // The exit code means something only after a normal exit, so this check comes first.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QMap<QByteArray, Variable> seen;
    QByteArray plugins;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // The order of the branches matters. "DISPLAY unset" loses its last 6 characters and is
        // stored as a missing value. The plugin line also contains '=', so it must be caught
        // before the general branch, or its count would be stored as a variable; its prefix is 17
        // characters long. Other lines split at the first '=', so a value may contain more of
        // them.
        if (line.endsWith(" unset"))
            seen.insert(line.chopped(6), unset);
        else if (line.startsWith("cosmosdl plugins="))
            plugins = line.mid(17);
        else if (const qsizetype eq = line.indexOf('='); eq > 0)
            seen.insert(line.left(eq), line.mid(eq + 1));
    }
    // value() gives an empty optional for a key that was not found, which would pass for "unset".
    // This check makes sure each variable was really reported.
    QVERIFY2(seen.contains("QT_QPA_PLATFORM") && seen.contains("QT_QPA_FONTDIR")
                     && seen.contains("DISPLAY"),
             "the probe printed no report");

    QCOMPARE(describe(seen.value("QT_QPA_PLATFORM")), describe(expectedPlatform));
    QCOMPARE(describe(seen.value("QT_QPA_FONTDIR")), describe(expectedFontDir));
    // The unit may read DISPLAY to choose the platform but must hand it on unchanged.
    QCOMPARE(describe(seen.value("DISPLAY")), describe(display));
    // The unit and the plugin's own import may both register the descriptor; it counts once.
    QCOMPARE(plugins, "1"_ba);
}

QTEST_APPLESS_MAIN(tst_Startup)
#include "tst_startup.moc"
