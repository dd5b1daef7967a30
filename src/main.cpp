/*
 * Hands the process arguments to the application entry and returns its exit status.
 */
#include "lib/startup.h"

int main(int argc, char** argv) { return tarnel::run_application(argc, argv); }
