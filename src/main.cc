/*
 * Entry point: hands the arguments to the driver and returns its status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return kelpforge::driver::runMain(argc, argv); }
