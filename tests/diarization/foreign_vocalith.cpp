// A library that carries the file name and soname of libvocalith_asr_c.so.1 but none of its diarizer
// functions, as another program may install one. Its probe answers "not available".
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t vocalith_diar_probe_backend(std::int32_t) {
    return 1;
}
