/*
 * Hands the arguments to VornikIDAuthdMain; main returns 0 if that returns.
 */
#include "VornikIDAuthd.h"

int main(int argc, char** argv) { VornikIDAuthdMain(argc, argv); }
