/* The peer of the door's start-up: the least a program started for a caller
 * can do, a C program that writes one byte to the caller's socket (handed
 * over as descriptor 3) and ends. */
#include <unistd.h>

int main(void) { return write(3, "x", 1) == 1 ? 0 : 1; }
