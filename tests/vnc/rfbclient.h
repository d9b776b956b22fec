// A small RFB 3.3 viewer for tests: no authentication, 32-bit true colour, raw rectangles. It
// keeps a copy of the remote framebuffer current by asking for the next change after each update.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtNetwork/QTcpSocket>

class RfbClient : public QObject
{
    Q_OBJECT

public:
    // Connects and runs the handshake; false (with error() set) if the server is not there yet
    // or answers with anything unexpected.
    bool connectToServer(quint16 port, int timeoutMs);
    void disconnectFromServer();

    QString error() const { return m_error; }
    QSize serverSize() const { return m_serverSize; }
    // The framebuffer as last updated, in Format_RGB32.
    QImage frame() const { return m_frame; }

    void requestUpdate(bool incremental);
    void key(quint32 keysym, bool down);
    void tap(quint32 keysym);
    void type(const QString &latin1Text);
    void pointer(QPoint pos, quint8 buttons);
    void click(QPoint pos);

private:
    bool readExactly(QByteArray *out, qint64 size, int timeoutMs);
    void onReadyRead();
    // Length of the complete server message at the front of the buffer, 0 while it is still
    // arriving, -1 for a message this client does not speak.
    qint64 pendingMessageLength() const;
    void applyUpdate(const QByteArray &message);

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QImage m_frame;
    QSize m_serverSize;
    QString m_error;
};
