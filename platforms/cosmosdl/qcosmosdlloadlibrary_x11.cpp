#include "qcosmosdlintegration.h"

namespace QCOSMOSDL_NAMESPACE {

// The X11-host build links SDL3 directly.
bool qcosmosdlLoadLibrary(QString *)
{
    return true;
}

} // namespace QCOSMOSDL_NAMESPACE
