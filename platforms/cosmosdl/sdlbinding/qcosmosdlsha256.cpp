#include "qcosmosdlsha256.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QtEndian>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#  include <immintrin.h>
#  define QCOSMOSDL_SHA_NI
#endif

namespace QCOSMOSDL_NAMESPACE {

namespace {

#ifdef QCOSMOSDL_SHA_NI

// Only these functions are built for the SHA extensions; the rest of the program keeps the
// baseline target and reaches them after asking the processor.
#  define QCOSMOSDL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

alignas(16) const uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The instructions keep the eight working words in two registers, lanes high to low: A B E F
// and C D G H.
struct State
{
    __m128i abef;
    __m128i cdgh;
};

// Message words are big-endian: reverse the bytes within each 32-bit lane.
QCOSMOSDL_SHA_TARGET inline __m128i loadWords(const uchar *bytes)
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)), swap);
}

QCOSMOSDL_SHA_TARGET void compress(State &state, const uchar *block)
{
    const State start = state;
    // w0..w3 hold the sixteen schedule words before the next four rounds.
    __m128i w0 = loadWords(block);
    __m128i w1 = loadWords(block + 16);
    __m128i w2 = loadWords(block + 32);
    __m128i w3 = loadWords(block + 48);
#  pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
        const __m128i wk = _mm_add_epi32(
                w0, _mm_load_si128(reinterpret_cast<const __m128i *>(roundConstants + 4 * group)));
        // Each instruction does two rounds with the low two words of wk and returns the new
        // A B E F; the old A B E F is then the new C D G H, so the registers swap roles twice.
        state.cdgh = _mm_sha256rnds2_epu32(state.cdgh, state.abef, wk);
        state.abef = _mm_sha256rnds2_epu32(state.abef, state.cdgh, _mm_shuffle_epi32(wk, 0x0e));
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for the next four t: msg1 adds the
        // s0 terms to W[t-16], W[t-7] is w3:w2 shifted by one word, msg2 adds the s1 terms
        // (taking the two words it makes itself for the last two lanes). The last four groups
        // only use up what is there.
        __m128i next = _mm_setzero_si128();
        if (group < 12) {
            const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1),
                                                  _mm_alignr_epi8(w3, w2, 4));
            next = _mm_sha256msg2_epu32(partial, w3);
        }
        w0 = w1;
        w1 = w2;
        w2 = w3;
        w3 = next;
    }
    state.abef = _mm_add_epi32(state.abef, start.abef);
    state.cdgh = _mm_add_epi32(state.cdgh, start.cdgh);
}

QCOSMOSDL_SHA_TARGET QByteArray processorHash(QByteArrayView data)
{
    // The initial hash value, A to H.
    State state = {
        _mm_set_epi32(0x6a09e667, 0xbb67ae85, 0x510e527f, 0x9b05688c),
        _mm_set_epi32(0x3c6ef372, 0xa54ff53a, 0x1f83d9ab, 0x5be0cd19),
    };

    const auto *bytes = reinterpret_cast<const uchar *>(data.data());
    const qsizetype size = data.size();
    const qsizetype whole = size - size % 64;
    for (qsizetype offset = 0; offset < whole; offset += 64)
        compress(state, bytes + offset);

    // Padding: the last bytes, a 1 bit, zeros up to 8 bytes short of a block's end, and the
    // length in bits as a big-endian 64-bit number. When fewer than 9 bytes are left after the
    // last bytes, that takes a second block.
    uchar tail[128] = {};
    const qsizetype rest = size - whole;
    if (rest > 0)
        std::memcpy(tail, bytes + whole, size_t(rest));
    tail[rest] = 0x80;
    const qsizetype tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = uchar(bits >> (8 * i));
    for (qsizetype offset = 0; offset < tailSize; offset += 64)
        compress(state, tail + offset);

    alignas(16) uint32_t abef[4];
    alignas(16) uint32_t cdgh[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(abef), state.abef);
    _mm_store_si128(reinterpret_cast<__m128i *>(cdgh), state.cdgh);
    // Lanes are stored low first: F E B A and H G D C.
    const uint32_t words[8] = { abef[3], abef[2], cdgh[3], cdgh[2],
                                abef[1], abef[0], cdgh[1], cdgh[0] };
    QByteArray digest(32, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        qToBigEndian(words[i], digest.data() + 4 * i);
    return digest;
}

#endif // QCOSMOSDL_SHA_NI

} // namespace

bool QCosmoSdlSha256::processorSupported()
{
#ifdef QCOSMOSDL_SHA_NI
    static const bool supported = __builtin_cpu_supports("sha")
            && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    return supported;
#else
    return false;
#endif
}

QByteArray QCosmoSdlSha256::hash(QByteArrayView data)
{
    return hash(data, processorSupported() ? Implementation::Processor : Implementation::Portable);
}

QByteArray QCosmoSdlSha256::hash(QByteArrayView data, Implementation implementation)
{
#ifdef QCOSMOSDL_SHA_NI
    if (implementation == Implementation::Processor) {
        Q_ASSERT(processorSupported());
        return processorHash(data);
    }
#else
    Q_UNUSED(implementation);
#endif
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace QCOSMOSDL_NAMESPACE
