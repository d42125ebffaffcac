// The verbator executable in engine mode with the committed English->Spanish model: real translations of
// everyday sentences, and a group far longer than the engine's input limit, which the engine truncates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_frames.h"
#include "worker_process.h"

namespace halvora {
namespace {

using namespace support;

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string model = std::string(HALVORA_TEST_MODELS_DIR) + "/m2m100-en-es";

class VerbatorEnglishSpanish : public ::testing::Test {
protected:
    VerbatorEnglishSpanish()
        : worker({"--log-path=" + (directory.path() / "verbator.log").string(), "--engine=ctranslate2",
                  "--model-path=" + model, "--tokenizer-path=" + model + "/sentencepiece.model", "--language-map=en=en",
                  "--language-map=es=es"}) {
        worker.send(hello_frame);
        EXPECT_EQ(worker.frame(), hello_reply);
    }

    ~VerbatorEnglishSpanish() override {
        worker.send(shutdown_frame);
        EXPECT_THAT(worker.remaining_frames(), IsEmpty());
        EXPECT_EQ(worker.wait(), 0);
    }

    // The result frame of one translate request into Spanish, after its progress frames.
    std::string translate(const std::vector<std::pair<std::int64_t, std::string>>& groups) {
        worker.send(translate_frame("r", "es", groups));
        std::string frame = worker.frame();
        while (frame.starts_with(R"({"type":"progress")")) {
            frame = worker.frame();
        }
        return frame;
    }

    TemporaryDirectory directory;
    WorkerProcess worker;
};

TEST_F(VerbatorEnglishSpanish, TranslatesEverydaySentences) {
    // The model's own outputs, the same whether a sentence is translated alone or in any batch.
    const std::string frame = translate({{1, "We have three children and two dogs."},
                                         {2, "The house has four rooms."},
                                         {3, "I have twenty euros."},
                                         {4, "The water is too hot."}});
    EXPECT_EQ(frame,
              R"({"type":"result","requestId":"r","groups":[)"
              R"({"id":1,"text":"Tenemos tres niños y dos perros.","isTruncated":false},)"
              R"({"id":2,"text":"La casa tiene cuatro salas.","isTruncated":false},)"
              R"({"id":3,"text":"Tengo veinte euros.","isTruncated":false},)"
              R"({"id":4,"text":"El agua es demasiado caliente.","isTruncated":false}],"computeProvider":"cpu"})");
}

TEST_F(VerbatorEnglishSpanish, TruncatesAGroupLongerThanTheInputLimit) {
    // 3,000 words are far more than the 1,024 source tokens the engine reads: the engine cuts the rest off
    // (keeping the end and language tokens) and the group is translated, not refused.
    std::string text = "The cat is sleeping.";  // four words, then 2,996 more
    for (int sentence = 1; sentence < 750; ++sentence) {
        text += " The cat is sleeping.";
    }
    const std::string frame = translate({{1, text}});
    EXPECT_THAT(frame, StartsWith(R"({"type":"result","requestId":"r","groups":[{"id":1,"text":"El gato es )"));
    EXPECT_THAT(frame, HasSubstr(R"(","isTruncated":false}],"computeProvider":"cpu"})"));
}

}  // namespace
}  // namespace halvora
