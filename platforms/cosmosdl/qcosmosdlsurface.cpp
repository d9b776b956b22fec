#include "qcosmosdlsurface.h"

namespace QCOSMOSDL_NAMESPACE {

SDL_Surface *borrowSurface(QImage &image)
{
    SDL_PixelFormat format = SDL_PIXELFORMAT_XRGB8888;
    if (image.format() != QImage::Format_RGB32) {
        image.convertTo(QImage::Format_ARGB32);
        format = SDL_PIXELFORMAT_ARGB8888;
    }
    // bits() detaches an image that shares its pixels, so SDL never writes into a copy's data.
    return SDL_CreateSurfaceFrom(image.width(), image.height(), format, image.bits(),
                                 int(image.bytesPerLine()));
}

} // namespace QCOSMOSDL_NAMESPACE
