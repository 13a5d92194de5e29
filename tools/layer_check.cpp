// The entry point of the layer-check programs: each links one folder's library whole, so the
// program exists only if that folder resolves every symbol from the folders it declares.
int main() { return 0; }
