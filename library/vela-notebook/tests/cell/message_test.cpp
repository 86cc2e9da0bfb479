/*
 * Checks how take_cell_output merges a finished message into the output of its cell. An error
 * result replaces the data, while a text result or none leaves it as it was. In both tests the
 * message's result is empty after the call.
 */
#include "vela_notebook/cell/message.hpp"

#include <gtest/gtest.h>

namespace vela_notebook::cell {
namespace {

    // Starts unfinished and with an extra entry, so a test can see whether the call completes the
    // output and whether it drops the extra.
    Output value_output()
    {
        Output output;
        output.data = value::Value("data");
        output.media_type = media::MediaType::Text;
        output.completed = false;
        output.extra.insert("raw_text", "kept");
        return output;
    }

    TEST(TakeCellOutput, AnErrorResultReplacesTheDataAndKeepsTheExtra)
    {
        auto message = CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        // Moving the start back by two seconds gives a known lower bound for the execution time
        // without sleeping.
        message.started_at -= std::chrono::seconds(2);
        message.result = error::Error("boom");
        auto output = value_output();
        take_cell_output(output, message);

        ASSERT_NE(output.error_text(), nullptr);
        EXPECT_EQ(*output.error_text(), "boom");
        EXPECT_EQ(output.media_type, media::MediaType::Error);
        EXPECT_TRUE(output.completed);
        EXPECT_EQ(output.extra.find("raw_text")->as_string(), "kept");
        EXPECT_FALSE(message.result.has_value());
        // Measured from the message's preparation, not taken from the evaluator's own `elapsed`.
        EXPECT_GE(output.execution_time, std::chrono::seconds(2));
    }

    TEST(TakeCellOutput, ATextResultOrNoneLeavesTheDataAlone)
    {
        // Both rounds expect the same: the text "note" must not reach the data, and the output
        // stays unfinished.
        for (bool with_text : { false, true }) {
            SCOPED_TRACE(with_text);
            auto message = CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
            if (with_text)
                message.result = std::string("note");
            auto output = value_output();
            take_cell_output(output, message);
            EXPECT_EQ(*output.value(), value::Value("data"));
            EXPECT_FALSE(output.completed);
            EXPECT_FALSE(message.result.has_value());
        }
    }

} // namespace
} // namespace vela_notebook::cell
