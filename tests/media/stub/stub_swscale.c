/* Exports every swscale entry the program binds except sws_scale. */
unsigned swscale_version(void) { return 0; }
void* sws_getContext(void) { return 0; }
void* sws_getCachedContext(void) { return 0; }
void sws_freeContext(void) {}
int sws_isSupportedInput(void) { return 0; }
int sws_isSupportedOutput(void) { return 0; }
