/*
 * Speaks the client side of RFB over one TCP socket, in two phases. connectToServer() runs the
 * handshake synchronously through readExactly(); after that onReadyRead() collects bytes in
 * m_buffer, pendingMessageLength() finds where a message ends and applyUpdate() paints its
 * rectangles into m_frame. Each painted update sends the next incremental request, so keeping the
 * picture current needs a running event loop. The input methods only write to the socket and
 * expect a finished handshake.
 */
#include "rfbclient.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Each direction has its own numbering: 0 is SetPixelFormat when sent and FramebufferUpdate when
// received.
enum ClientMessage : quint8 {
    SetPixelFormat = 0,
    SetEncodings = 2,
    FramebufferUpdateRequest = 3,
    KeyEvent = 4,
    PointerEvent = 5,
};

enum ServerMessage : quint8 {
    FramebufferUpdate = 0,
    SetColourMapEntries = 1,
    Bell = 2,
    ServerCutText = 3,
};

constexpr qint32 RawEncoding = 0;

// No bounds check here or in u32(): the caller makes sure the bytes are there.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToBigEndian(v, raw);
    b.append(raw, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToBigEndian(v, raw);
    b.append(raw, 4);
}

} // namespace

// One deadline covers the whole read, however many pieces the data arrives in. Bytes beyond size
// stay in the socket for the next step, and *out is untouched on failure.
bool RfbClient::readExactly(QByteArray *out, qint64 size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.bytesAvailable() < size) {
        if (!m_socket.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = u"server went silent during the handshake: "_s + m_socket.errorString();
            return false;
        }
    }
    *out = m_socket.read(size);
    return true;
}

// timeoutMs applies to each step separately, so the whole call can take longer.
bool RfbClient::connectToServer(quint16 port, int timeoutMs)
{
    // Also detaches onReadyRead() from an earlier connection; otherwise it would swallow the
    // handshake bytes that readExactly() waits for.
    disconnectFromServer();
    m_error.clear();
    m_socket.connectToHost(u"127.0.0.1"_s, port);
    if (!m_socket.waitForConnected(timeoutMs)) {
        m_error = m_socket.errorString();
        m_socket.abort();
        return false;
    }

    QByteArray data;
    if (!readExactly(&data, 12, timeoutMs))
        return false;
    if (!data.startsWith("RFB 003.")) {
        m_error = u"not an RFB server: "_s + QString::fromLatin1(data.toPercentEncoding());
        return false;
    }
    m_socket.write("RFB 003.003\n");

    // Version 3.3: the server decides the security type, one 32-bit word; 1 is "none".
    if (!readExactly(&data, 4, timeoutMs))
        return false;
    if (u32(data, 0) != 1) {
        m_error = u"server asks for security type %1"_s.arg(u32(data, 0));
        return false;
    }

    m_socket.write(QByteArray(1, '\1')); // ClientInit: share the desktop
    if (!readExactly(&data, 24, timeoutMs))
        return false;
    // Bytes 4 to 19 hold the server's own pixel format, ignored because the client sets one below.
    m_serverSize = QSize(u16(data, 0), u16(data, 2));
    const quint32 nameLength = u32(data, 20);
    if (!readExactly(&data, nameLength, timeoutMs)) // the desktop's name, unused
        return false;

    // 32 bits per pixel, little-endian 0x00RRGGBB: the memory layout of QImage::Format_RGB32.
    QByteArray format;
    format.append(char(SetPixelFormat)).append(3, '\0');
    // Bits per pixel, depth, big-endian flag off, true-colour flag on; then the three channel
    // maxima and the shifts for red, green and blue.
    format.append(char(32)).append(char(24)).append(char(0)).append(char(1));
    put16(format, 255);
    put16(format, 255);
    put16(format, 255);
    format.append(char(16)).append(char(8)).append(char(0)).append(3, '\0');
    m_socket.write(format);

    QByteArray encodings;
    encodings.append(char(SetEncodings)).append('\0');
    put16(encodings, 1);
    put32(encodings, RawEncoding);
    m_socket.write(encodings);

    m_frame = QImage(m_serverSize, QImage::Format_RGB32);
    m_frame.fill(Qt::black);
    // Drops any partial message left from an earlier connection, which would misalign the parsing
    // of this one.
    m_buffer.clear();
    connect(&m_socket, &QTcpSocket::readyRead, this, &RfbClient::onReadyRead,
            Qt::UniqueConnection);
    requestUpdate(false);
    // waitForBytesWritten() also returns false when nothing is left to send, which the flush in
    // requestUpdate() may already have achieved.
    return m_socket.waitForBytesWritten(timeoutMs) || m_socket.bytesToWrite() == 0;
}

void RfbClient::disconnectFromServer()
{
    disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
}

// A non-incremental request asks for the full contents, an incremental one only for what changed,
// so its answer may wait until something does.
void RfbClient::requestUpdate(bool incremental)
{
    QByteArray msg;
    msg.append(char(FramebufferUpdateRequest)).append(char(incremental ? 1 : 0));
    put16(msg, 0);
    put16(msg, 0);
    put16(msg, quint16(m_serverSize.width()));
    put16(msg, quint16(m_serverSize.height()));
    m_socket.write(msg);
    m_socket.flush();
}

void RfbClient::key(quint32 keysym, bool down)
{
    QByteArray msg;
    msg.append(char(KeyEvent)).append(char(down ? 1 : 0)).append(2, '\0');
    put32(msg, keysym);
    m_socket.write(msg);
    m_socket.flush();
}

void RfbClient::tap(quint32 keysym)
{
    key(keysym, true);
    key(keysym, false);
}

void RfbClient::type(const QString &latin1Text)
{
    // Keysyms of Latin-1 characters are their code points.
    for (QChar c : latin1Text)
        tap(c.unicode());
}

// buttons is the mask of buttons held after the event: 1 is the left one, 0 releases all.
void RfbClient::pointer(QPoint pos, quint8 buttons)
{
    QByteArray msg;
    msg.append(char(PointerEvent)).append(char(buttons));
    put16(msg, quint16(pos.x()));
    put16(msg, quint16(pos.y()));
    m_socket.write(msg);
    m_socket.flush();
}

void RfbClient::click(QPoint pos)
{
    // Moves there first with no button held, so the press arrives at a position the pointer
    // already has.
    pointer(pos, 0);
    pointer(pos, 1);
    pointer(pos, 0);
}

// Checks that each field has arrived before reading it. A raw update with one 10x5 rectangle is 4
// + 12 + 10 * 5 * 4 = 216 bytes long.
qint64 RfbClient::pendingMessageLength() const
{
    const qsizetype have = m_buffer.size();
    if (have < 1)
        return 0;
    switch (quint8(m_buffer.at(0))) {
    case FramebufferUpdate: {
        if (have < 4)
            return 0;
        qint64 at = 4;
        for (int i = u16(m_buffer, 2); i > 0; --i) {
            if (have < at + 12)
                return 0;
            const qint64 w = u16(m_buffer, at + 4);
            const qint64 h = u16(m_buffer, at + 6);
            if (qint32(u32(m_buffer, at + 8)) != RawEncoding)
                return -1;
            at += 12 + w * h * 4;
        }
        return have < at ? 0 : at;
    }
    case SetColourMapEntries:
        if (have < 6)
            return 0;
        return have < 6 + 6 * u16(m_buffer, 4) ? 0 : 6 + 6 * u16(m_buffer, 4);
    case Bell:
        return 1;
    case ServerCutText:
        if (have < 8)
            return 0;
        // The 64-bit sum matters: in 32 bits a length of 0xffffffff plus 8 would wrap to 7.
        return have < 8 + qint64(u32(m_buffer, 4)) ? 0 : 8 + qint64(u32(m_buffer, 4));
    default:
        return -1;
    }
}

void RfbClient::onReadyRead()
{
    m_buffer += m_socket.readAll();
    // One read may bring several messages or part of one, so this loops until the rest is
    // incomplete and keeps that for the next call.
    for (;;) {
        const qint64 length = pendingMessageLength();
        if (length == 0)
            return;
        if (length < 0) {
            m_error = u"unexpected server message type %1"_s.arg(quint8(m_buffer.at(0)));
            m_socket.abort();
            return;
        }
        const QByteArray message = m_buffer.left(length);
        m_buffer.remove(0, length);
        if (quint8(message.at(0)) == FramebufferUpdate) {
            applyUpdate(message);
            requestUpdate(true);
        }
    }
}

// Needs a complete message of raw rectangles as measured by pendingMessageLength(), since it reads
// without checking the size.
void RfbClient::applyUpdate(const QByteArray &message)
{
    qsizetype at = 4;
    for (int i = u16(message, 2); i > 0; --i) {
        const QRect rect(u16(message, at), u16(message, at + 2), u16(message, at + 4),
                         u16(message, at + 6));
        at += 12;
        const QRect visible = rect & m_frame.rect();
        for (int y = 0; y < rect.height(); ++y) {
            const int row = rect.y() + y;
            if (row >= visible.top() && row <= visible.bottom()) {
                // scanLine() detaches the image, so copies handed out by frame() keep their older
                // picture.
                auto *line = reinterpret_cast<QRgb *>(m_frame.scanLine(row));
                const char *pixels = message.constData() + at + (visible.x() - rect.x()) * 4;
                // The padding byte of a pixel is unspecified; the image wants it opaque.
                for (int x = 0; x < visible.width(); ++x) {
                    const quint32 pixel = qFromLittleEndian<quint32>(pixels + 4 * x);
                    line[visible.x() + x] = 0xff000000u | pixel;
                }
            }
            // Advances by the full sent width even for clipped rows. In a frame 800 wide, a
            // rectangle at x 790 with width 20 paints 10 pixels a row but skips 80 bytes.
            at += rect.width() * 4;
        }
    }
}
