// The page starts the editor itself (qv_start), once it has built the window.
int main() { return 0; }
