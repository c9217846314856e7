// stb_image compiled into the QR target itself, so that the sanitizers and the
// fuzzer's coverage see inside the decoder: the system library's copy is not
// instrumented. The target's own definitions take precedence over it.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
