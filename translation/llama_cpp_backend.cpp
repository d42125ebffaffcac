/*
 * Answers every request for this backend with engine_unavailable, whatever the options say.
 */
#include "translation/translation_backend.h"

namespace halvora {

std::unique_ptr<TranslationBackend> create_llama_cpp_backend(LlamaCppBackendOptions /*options*/) {
    throw TranslationFailed{TranslationFailureReason::engine_unavailable};
}

}  // namespace halvora
