#include "lib/run.hpp"

int main() { quarnel::run(); }
