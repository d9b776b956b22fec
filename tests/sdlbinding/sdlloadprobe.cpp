// One start of the Windows-host loader: prints "loaded" or the loader's error text.
#include <QtCore/QString>

#include <cstdio>

namespace QCosmoSdlWin {
bool qcosmosdlLoadLibrary(QString *error);
}

int main()
{
    QString error;
    if (QCosmoSdlWin::qcosmosdlLoadLibrary(&error)) {
        std::puts("loaded");
        return 0;
    }
    std::puts(qPrintable(error));
    return 1;
}
