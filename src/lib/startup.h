#pragma once

namespace tarnel {

/// The process entry: assembles the window shell and runs the application.
/// Returns the exit status once the application has ended.
int run_application(int argc, char** argv);

}  // namespace tarnel
