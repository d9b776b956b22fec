// Creating the cosmosdl integration through the plugin factory: which keys create it, what the
// arguments after the key do, and what is left when SDL cannot start.
#include "backendtest.h"

#include <QtCore/QDir>
#include <QtCore/QPluginLoader>
#include <qpa/qplatformintegrationfactory_p.h>
#include <qpa/qplatformintegrationplugin.h>

using namespace BackendTest;

namespace {

// Filled in step by recordMessage: entry n of one list belongs to entry n of the other.
QStringList messages;
QStringList categories;

void recordMessage(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    messages.append(text);
    categories.append(QString::fromLatin1(context.category));
}

// Finds the statically linked plugin by its class name, so no header of the plugin is needed. The
// instance belongs to Qt and must not be deleted; the result is null when no such class is
// registered.
QPlatformIntegrationPlugin *plugin()
{
    const QObjectList instances = QPluginLoader::staticInstances();
    for (QObject *instance : instances) {
        if (qstrcmp(instance->metaObject()->className(), "QCosmoSdlIntegrationPlugin") == 0)
            return qobject_cast<QPlatformIntegrationPlugin *>(instance);
    }
    return nullptr;
}

// Linux lists one directory per thread here. The tests compare counts taken before and after, so
// threads that were already running don't matter.
qsizetype threadCount()
{
    return QDir(u"/proc/self/task"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A display number that no X server of this machine answers.
QByteArray unreachableDisplay()
{
    // A number counts as free only if neither its socket nor its lock file exists: with a lock for
    // 4711 and nothing for 4712, the result is ":4712".
    for (int n = 4711;; ++n) {
        if (!QFile::exists(u"/tmp/.X11-unix/X%1"_qs.arg(n)) && !QFile::exists(u"/tmp/.X%1-lock"_qs.arg(n)))
            return ":" + QByteArray::number(n);
    }
}

// Replaces only the platform in a copy of this process's environment; the string may carry
// arguments after a colon.
QProcessEnvironment childEnvironment(const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_qs, platform);
    return env;
}

} // namespace

class tst_Creation : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        messages.clear();
        categories.clear();
        qInstallMessageHandler(recordMessage);
    }
    // A null handler brings back Qt's default one.
    void cleanup() { qInstallMessageHandler(nullptr); }

    void keys_data();
    void keys();
    void theToolkitsFactoryFindsThePlugin();
    void argumentsAfterTheKeyChangeNothing();
    void failedSdlInitLeavesNothing();
    void failedSdlInitEndsTheApplication();
};

// The plugin compares the whole key, ignoring case. Arguments reach it separately, so a key that
// still has ":foo=bar" attached is refused.
void tst_Creation::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("creates");
    QTest::newRow("lower case") << u"cosmosdl"_qs << true;
    QTest::newRow("upper case") << u"COSMOSDL"_qs << true;
    QTest::newRow("mixed case") << u"CosmoSdl"_qs << true;
    QTest::newRow("longer") << u"cosmosdlx"_qs << false;
    QTest::newRow("shorter") << u"cosmosd"_qs << false;
    QTest::newRow("with argument") << u"cosmosdl:foo=bar"_qs << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_Creation::keys()
{
    QFETCH(QString, key);
    QFETCH(bool, creates);
    QPlatformIntegrationPlugin *factory = plugin();
    QVERIFY(factory);
    // Taken before the creation, as the base for both outcomes: unchanged for a refused key, one
    // more for an accepted one.
    const qsizetype threads = threadCount();

    std::unique_ptr<QPlatformIntegration> created(factory->create(key, { u"foo=bar"_qs }));
    QCOMPARE(bool(created), creates);
    QCOMPARE(messages, QStringList());
    if (!creates) {
        QVERIFY(!integration());
        QCOMPARE(threadCount(), threads);
        return;
    }
    QCOMPARE(static_cast<QPlatformIntegration *>(integration()), created.get());
    QVERIFY(integration()->uiThread.isRunning());
    QCOMPARE(threadCount(), threads + 1);
    // The count is compared at once, without a retry, so the destructor has to wait for the SDL
    // thread's end and clear integration() before it returns.
    created.reset();
    QVERIFY(!integration());
    QCOMPARE(threadCount(), threads);
    QCOMPARE(messages, QStringList());
}

void tst_Creation::theToolkitsFactoryFindsThePlugin()
{
    QVERIFY(QPlatformIntegrationFactory::keys().contains(u"cosmosdl"_qs));
    // The factory takes argc by reference, hence the variable.
    int argc = 0;
    std::unique_ptr<QPlatformIntegration> created(
            QPlatformIntegrationFactory::create(u"CosmoSdl"_qs, {}, argc, nullptr, QString()));
    QVERIFY(created);
    QCOMPARE(static_cast<QPlatformIntegration *>(integration()), created.get());
    created.reset();
    QVERIFY(!integration());
}

void tst_Creation::argumentsAfterTheKeyChangeNothing()
{
    // The plain run is checked against fixed text, the second against the first. Error output
    // common to both runs therefore does no harm.
    const Result plain = run(QStringLiteral(BACKEND_CHILD), { u"platform"_qs }, childEnvironment(u"cosmosdl"_qs));
    const Result withArguments = run(QStringLiteral(BACKEND_CHILD), { u"platform"_qs },
                                     childEnvironment(u"cosmosdl:foo=bar:fontengine=none"_qs));
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.out, QByteArray("platform cosmosdl\nintegration yes\nthread running\nscreens 1\n"));
    QCOMPARE(withArguments.exitCode, 0);
    QCOMPARE(withArguments.out, plain.out);
    QCOMPARE(withArguments.err, plain.err);
}

void tst_Creation::failedSdlInitLeavesNothing()
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", unreachableDisplay());
    const qsizetype threads = threadCount();
    std::unique_ptr<QPlatformIntegration> created(plugin()->create(u"cosmosdl"_qs, {}));
    // Put back before the first check: a failed check returns from the function and would leave
    // the dead display set for the rest of the process.
    qputenv("DISPLAY", display);

    QVERIFY(!created);
    QCOMPARE(messages, QStringList{ u"cosmosdl: SDL_Init failed: x11 not available"_qs });
    // A handler or a message pattern sees the category of plain warnings.
    QCOMPARE(categories, QStringList{ u"default"_qs });
    QVERIFY(!integration());
    // No thread may outlive the failed attempt.
    QCOMPARE(threadCount(), threads);
}

void tst_Creation::failedSdlInitEndsTheApplication()
{
    QProcessEnvironment env = childEnvironment(u"cosmosdl"_qs);
    env.insert(u"DISPLAY"_qs, QString::fromLatin1(unreachableDisplay()));
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"platform"_qs }, env);
    // Qt ends a program without a usable platform plugin through a fatal message, which aborts: a
    // crash, not an exit code.
    QCOMPARE(child.status, QProcess::CrashExit);
    QCOMPARE(child.out, QByteArray());
    // The plugin's warning must come first. Of Qt's own text only one sentence is looked for,
    // since the rest depends on the plugins available.
    const QList<QByteArray> lines = child.err.split('\n');
    QCOMPARE(lines.value(0), QByteArray("cosmosdl: SDL_Init failed: x11 not available"));
    QVERIFY2(child.err.contains("This application failed to start because no Qt platform plugin "
                                "could be initialized."),
             child.err.constData());
}

// Registers the plugin among the static instances that plugin() searches. The main below makes no
// GUI application, so no integration exists until a test creates one.
Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)
QTEST_GUILESS_MAIN(tst_Creation)
#include "tst_creation.moc"
