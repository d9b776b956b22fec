// The SHA-256 digest that names the SDL library cache file, taken on every start.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

namespace QCOSMOSDL_NAMESPACE {

class QCosmoSdlSha256
{
public:
    enum class Implementation {
        Processor, // the processor's SHA instructions
        Portable, // the toolkit's QCryptographicHash
    };

    // The 32-byte digest of data, with the processor's SHA instructions where it has them.
    static QByteArray hash(QByteArrayView data);

    // Whether this processor runs the Processor implementation.
    static bool processorSupported();
    // The digest by one implementation, for comparing the two; Processor only where
    // processorSupported().
    static QByteArray hash(QByteArrayView data, Implementation implementation);
};

} // namespace QCOSMOSDL_NAMESPACE
