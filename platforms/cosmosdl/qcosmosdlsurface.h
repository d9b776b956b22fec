#pragma once

#include "qcosmosdlsdl.h"

#include <QtGui/QImage>

namespace QCOSMOSDL_NAMESPACE {

// Wraps the image's pixels as an SDL surface without copying them (SDL thread only). The image
// may be converted to Format_ARGB32 in place first. The caller destroys the surface while the
// image is still alive and untouched.
SDL_Surface *borrowSurface(QImage &image);

} // namespace QCOSMOSDL_NAMESPACE
