// A platform file: its POSIX part has its Windows branch.
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
