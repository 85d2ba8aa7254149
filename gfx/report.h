// The one line a start-up step prints when the program cannot go on (shared by the shell and
// the graphics set-up).
#pragma once

// Prints the one line for a start-up step that cannot go on: what failed and why.
void ReportStartupFailure(const char* what, const char* why);
