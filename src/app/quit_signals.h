#pragma once

class QCoreApplication;

// The desktop ending the session (SIGTERM at logout, SIGHUP when a terminal
// goes, SIGINT for Ctrl+C) ends the program as closing its window does:
// the event loop returns and everything closing keeps is kept, and the exit
// status is 0. On Windows, Qt ends the loop itself when the session ends,
// after aboutToQuit; nothing more is needed there.
void quitOnSessionEnd(QCoreApplication &app);
