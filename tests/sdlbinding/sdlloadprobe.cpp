// One start of the Windows-host loader: prints "loaded" or the loader's error text.
// With the argument "each" it reads one folder per line and starts the loader for each in a
// process forked for it, since a library once taken is kept for the process: COSMOSDL_LIBRARY
// names SDL3.dll in that folder, and the start's output goes to the folder's files "out" and
// "err". It answers each line with "exit CODE", or "crashed" for a start that did not exit.
#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QCosmoSdlWin {
bool qcosmosdlLoadLibrary(QString *error);
}

namespace {

int start()
{
    QString error;
    if (QCosmoSdlWin::qcosmosdlLoadLibrary(&error)) {
        std::puts("loaded");
        return 0;
    }
    std::puts(qPrintable(error));
    return 1;
}

bool redirect(int fd, const std::string &path)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return file >= 0 && ::dup2(file, fd) == fd;
}

int startEach()
{
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        const std::string folder(line, std::strcspn(line, "\n"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string library = folder + "/SDL3.dll";
            if (!redirect(STDOUT_FILENO, folder + "/out")
                || !redirect(STDERR_FILENO, folder + "/err")
                || ::setenv("COSMOSDL_LIBRARY", library.c_str(), 1) != 0)
                ::_exit(127);
            const int code = start();
            std::fflush(nullptr);
            ::_exit(code);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            std::puts("crashed");
        else
            std::printf("exit %d\n", WEXITSTATUS(status));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "each") == 0)
        return startEach();
    return start();
}
