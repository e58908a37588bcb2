// halvex-render: runs a file's bytes through the door's local ANSI emulation
// and prints the resulting window. STUB: replaced by the emulation work.
int main() { return 0; }
