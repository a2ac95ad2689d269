#pragma once

#include <functional>

class QQuickWindow;

/// The window program from its first line to its end, shared by main() and
/// the start-up benchmark, which follows it through the hooks.
struct ProgramHooks
{
    /// After each start-up step, with the step's name.
    std::function<void(const char *step)> stepDone;
    /// The main window, as soon as it has been made (before its first frame).
    std::function<void(QQuickWindow *window)> windowMade;
};

/// Makes the application, the core and the main window and runs the event
/// loop: the loop's result, or -1 when the main window could not be made.
int runProgram(int &argc, char **argv, const ProgramHooks &hooks = {});
