// The verbator executable in engine mode with the committed English->Spanish model: real translations of
// everyday sentences, alone, in paragraphs and in a text of 3,000 words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

struct KnownTranslation {
    std::string english;
    std::string spanish;
};

// Sentences whose translation by the committed model is known, and the same whether a sentence is translated
// alone or in any batch. A retrained model changes them here, and nowhere else.
const KnownTranslation known[] = {
    {"We are lost.", "Estamos perdidos."},
    {"The house has four rooms.", "La casa tiene cuatro salas."},
    {"You are very kind.", "Eres muy amable."},
    {"The bus stop is in front of the church.", "La parada de autobús es delante de la iglesia."},
};

std::string result_frame(const std::vector<std::pair<std::string, bool>>& groups) {
    std::string frame = R"({"type":"result","requestId":"r","groups":[)";
    for (std::size_t index = 0; index < groups.size(); ++index) {
        frame += (index == 0 ? "" : ",") + (R"({"id":)" + std::to_string(index + 1) + R"(,"text":")") +
                 groups[index].first + R"(","isTruncated":)" + (groups[index].second ? "true" : "false") + "}";
    }
    return frame + R"(],"computeProvider":"cpu"})";
}

class VerbatorEnglishSpanish : public ::testing::Test {
protected:
    // A started worker with the handshake done.
    std::unique_ptr<WorkerProcess> start(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> arguments{"--log-path=" + (directory.path() / "verbator.log").string(),
                                           "--engine=ctranslate2",
                                           "--model-path=" + model,
                                           "--tokenizer-path=" + model + "/sentencepiece.model",
                                           "--language-map=en=en",
                                           "--language-map=es=es"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto worker = std::make_unique<WorkerProcess>(arguments);
        worker->send(hello_frame);
        EXPECT_EQ(worker->frame(), hello_reply);
        return worker;
    }

    static void stop(WorkerProcess& worker) {
        worker.send(shutdown_frame);
        EXPECT_THAT(worker.remaining_frames(), IsEmpty());
        EXPECT_EQ(worker.wait(), 0);
    }

    // The result frame of one translate request into Spanish (texts as JSON string contents), after its
    // progress frames.
    static std::string translate(WorkerProcess& worker, const std::vector<std::string>& texts) {
        std::vector<std::pair<std::int64_t, std::string>> groups;
        for (const std::string& text : texts) {
            groups.emplace_back(static_cast<std::int64_t>(groups.size() + 1), text);
        }
        worker.send(translate_frame("r", "es", groups));
        std::string frame = worker.frame();
        while (frame.starts_with(R"({"type":"progress")")) {
            frame = worker.frame();
        }
        return frame;
    }

    TemporaryDirectory directory;
};

TEST_F(VerbatorEnglishSpanish, TranslatesEverydaySentences) {
    std::vector<std::string> english;
    std::vector<std::pair<std::string, bool>> spanish;
    for (const KnownTranslation& sentence : known) {
        english.push_back(sentence.english);
        spanish.emplace_back(sentence.spanish, false);
    }
    auto worker = start();
    EXPECT_EQ(translate(*worker, english), result_frame(spanish));
    stop(*worker);
}

TEST_F(VerbatorEnglishSpanish, TranslatesEverySentenceOfAParagraphAndKeepsWhatLiesBetweenThem) {
    // JSON escapes: the texts travel in frames.
    const auto paragraph = [](const auto& sentence) {
        return R"(  )" + sentence(known[0]) + " " + sentence(known[1]) + R"(\r\n)" + sentence(known[2]) + "   " +
               sentence(known[3]) + R"(\n\t)";
    };
    auto worker = start();
    EXPECT_EQ(translate(*worker,
                        {paragraph([](const KnownTranslation& sentence) { return sentence.english; }), "", R"( \n )"}),
              result_frame({{paragraph([](const KnownTranslation& sentence) { return sentence.spanish; }), false},
                            {"", false},
                            {R"( \n )", false}}));
    stop(*worker);
}

TEST_F(VerbatorEnglishSpanish, TranslatesAGroupOf3000WordsInFull) {
    // 143 rounds of the four sentences (21 words) make 3,003 words, about four times the engine's input limit.
    std::string english;
    std::string spanish;
    for (int round = 0; round < 143; ++round) {
        for (const KnownTranslation& sentence : known) {
            english += (english.empty() ? "" : " ") + sentence.english;
            spanish += (spanish.empty() ? "" : " ") + sentence.spanish;
        }
    }
    auto worker = start();
    EXPECT_EQ(translate(*worker, {english}), result_frame({{spanish, false}}));
    stop(*worker);

    // Translated as one engine input, the same text loses most of it, and says so.
    auto whole_groups = start({"--sentence-split=off"});
    const std::string frame = translate(*whole_groups, {english});
    EXPECT_THAT(frame, StartsWith(R"({"type":"result","requestId":"r","groups":[{"id":1,"text":")"));
    EXPECT_THAT(frame, HasSubstr(R"(","isTruncated":true}],"computeProvider":"cpu"})"));
    EXPECT_LT(frame.size(), spanish.size() / 4);
    stop(*whole_groups);
}

}  // namespace
}  // namespace halvora
