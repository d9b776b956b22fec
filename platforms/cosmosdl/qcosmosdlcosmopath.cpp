#include "qcosmosdlintegration.h"

namespace QCOSMOSDL_NAMESPACE {

// "C:\Windows" becomes "/C/Windows": the runtime's form of a Windows path.
QString qcosmosdlCosmoPath(QString path)
{
    path.replace(u'\\', u'/');
    if (path.size() >= 2 && path.at(1) == u':')
        return u'/' + path.at(0) + path.mid(2);
    return path;
}

} // namespace QCOSMOSDL_NAMESPACE
