/*
 * Runs a bus daemon and a Python portal script as child processes, and drives the portal by lines
 * over its pipes, waiting for an answer line to each request. start must come before setScheme,
 * which writes to the running portal.
 */
#include "sessionbus.h"

#include <QtCore/QDir>

using namespace Qt::StringLiterals;

namespace {

QByteArray readLine(QProcess &process)
{
    while (!process.canReadLine()) {
        // Each wait may last 20 seconds; a timeout or an ended process gives an empty array, which
        // callers treat as failure.
        if (!process.waitForReadyRead(20000))
            return QByteArray();
    }
    return process.readLine().trimmed();
}

} // namespace

bool SessionBus::start(int scheme, QString *error)
{
    daemon.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    const QByteArray address = readLine(daemon);
    if (address.isEmpty()) {
        *error = u"dbus-daemon gave no address: "_s + QString::fromLocal8Bit(daemon.readAllStandardError());
        return false;
    }
    // Set before the portal starts, which inherits it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    const QString script = QDir(qEnvironmentVariable("DRAVONI_SOURCE")).filePath(u"tests/services/settingsportal.py"_s);
    portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    portal.start(u"python3"_s, { script, QString::number(scheme) });
    if (readLine(portal) != "ready") {
        *error = u"the settings portal did not start"_s;
        return false;
    }
    return true;
}

bool SessionBus::setScheme(int scheme)
{
    portal.write("set " + QByteArray::number(scheme) + '\n');
    return readLine(portal) == "done";
}

SessionBus::~SessionBus()
{
    // The portal ends before its bus; each child gets five seconds, then is killed.
    portal.closeWriteChannel();
    if (!portal.waitForFinished(5000))
        portal.kill();
    daemon.terminate();
    if (!daemon.waitForFinished(5000))
        daemon.kill();
}
