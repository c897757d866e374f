/*
 * Leaves everything to run() and returns its result as the exit code.
 */
#include "lib/run.hpp"

int main() { return quarnel::run(); }
