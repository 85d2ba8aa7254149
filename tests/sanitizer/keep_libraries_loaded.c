/* Linked into every executable of the sanitized build only. The leak check runs at the very end
 * of the process, after SDL and the GL dispatch have closed the libraries they opened (the GL
 * driver, above all): a block such a library still held is then reported as lost, in an
 * "<unknown module>" that no suppression can name. A library closed here stays mapped instead,
 * so its globals still count as references and its frames keep their file names. The
 * executable's own definition comes first in symbol lookup, ahead of the C library's. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
