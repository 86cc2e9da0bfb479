#include "vela_engine/extension/init/settings_writer.hpp"

#include "support/file_text.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>

#include <tarn_core/application/ini.hpp>

#include <platform/reactive/worker_pool.hpp>

#include <gtest/gtest.h>
#include <test_support/file_size_limit.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using vela_engine::extension::init::AppInit;
using vela_engine::extension::init::SettingsStore;
using vela_engine::extension::init::SettingsWriter;
using vela_engine::testing::file_text;

// Settings loaded into a temporary data folder, written behind by one worker thread; what the writer posts to the
// UI thread waits in `posted` until the test runs it. The worker can be held, so that the test decides when the
// writes queued behind the hold run.
class SettingsBehind : public ::testing::Test {
protected:
    SettingsBehind()
        : m_settings(load())
    {
        m_writer = std::make_shared<SettingsWriter>([this](SettingsWriter::Job job) { m_pool.submit(std::move(job)); },
            [this](SettingsWriter::Job job) {
                std::scoped_lock lock(m_mutex);
                m_posted.push_back(std::move(job));
            });
        m_settings.write_behind(m_writer);
    }

    AppInit load()
    {
        vela_engine::extension::init::SystemDefaults defaults;
        defaults.data_dir = m_folder.path() / "data";
        defaults.project_dir = m_folder.path();
        defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
        return AppInit::load(defaults, m_store);
    }

    std::filesystem::path data(std::string_view name) const { return m_folder.path() / "data" / name; }

    // Holds the worker until the returned function is called.
    std::function<void()> hold_worker()
    {
        auto open = std::make_shared<std::latch>(1);
        std::latch holding(1);
        m_pool.submit([open, &holding] {
            holding.count_down();
            open->wait();
        });
        holding.wait();
        return [open] { open->count_down(); };
    }

    // The settings files the worker has written so far, once every job queued before has run.
    std::uint64_t worker_writes()
    {
        std::promise<std::uint64_t> count;
        m_pool.submit([&] { count.set_value(SettingsWriter::writes_on_this_thread()); });
        return count.get_future().get();
    }

    void run_posted()
    {
        std::vector<SettingsWriter::Job> jobs;
        {
            std::scoped_lock lock(m_mutex);
            jobs.swap(m_posted);
        }
        for (auto& job : jobs)
            job();
    }

    std::string stored_model() const
    {
        return std::string(tarn_core::application::ini_get(m_settings.document(), "Chat", "model").value_or("none"));
    }

    test_support::TemporaryFolder m_folder;
    SettingsStore m_store;
    AppInit m_settings;
    platform::reactive::WorkerPool m_pool { 1 };
    std::mutex m_mutex;
    std::vector<SettingsWriter::Job> m_posted;
    std::shared_ptr<SettingsWriter> m_writer;
};

TEST_F(SettingsBehind, TheSettingsAnswerTheNewValueAtOnceAndAWorkerWritesTheFiles)
{
    auto const written_here = SettingsWriter::writes_on_this_thread();
    auto const open = hold_worker();
    TARN_ASSERT_OK(save_setting(m_settings, m_store, "Chat", "model", "qwen-plus"));
    EXPECT_EQ(stored_model(), "qwen-plus");
    EXPECT_EQ(m_store.get("VELA_CHAT_MODEL"), "qwen-plus") << "a run started now reads the new model";
    EXPECT_EQ(file_text(data("chat.env")), "VELA_CHAT_MODEL=glm-4-flash")
        << "nothing is written while the worker is held";

    open();
    auto const by_worker = worker_writes();
    EXPECT_EQ(by_worker, 2U) << "app.ini and chat.env";
    EXPECT_NE(file_text(data("app.ini")).find("model=qwen-plus"), std::string::npos);
    EXPECT_EQ(file_text(data("chat.env")), "VELA_CHAT_MODEL=qwen-plus");
    EXPECT_EQ(SettingsWriter::writes_on_this_thread(), written_here) << "nothing is written on the changing thread";
    // The next start reads what the worker wrote.
    SettingsStore next_store;
    vela_engine::extension::init::SystemDefaults defaults;
    defaults.data_dir = m_folder.path() / "data";
    defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
    EXPECT_EQ(
        tarn_core::application::ini_get(AppInit::load(defaults, next_store).document(), "Chat", "model"), "qwen-plus");
}

// Quick changes while the worker is busy: the last value reaches the files, each written once; a close with writes
// waiting writes them in place, and the worker finds nothing left to write.
TEST_F(SettingsBehind, QuickWritesLeaveTheLastValueAndAFinishWritesWhatWaits)
{
    struct Case {
        std::string_view name;
        bool finish_while_held;
        std::uint64_t on_worker;
        std::uint64_t here;
    };
    Case const cases[] = {
        { "the worker writes", false, 2, 0 },
        { "finished while the worker is held", true, 0, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto const worker_before = worker_writes();
        auto const here_before = SettingsWriter::writes_on_this_thread();
        auto const open = hold_worker();
        for (auto const* model : { "deepseek-chat", "qwen-plus", c.finish_while_held ? "glm-4-plus" : "glm-4-air" })
            TARN_ASSERT_OK(save_setting(m_settings, m_store, "Chat", "model", model));
        auto const last = c.finish_while_held ? "glm-4-plus" : "glm-4-air";
        if (c.finish_while_held) {
            m_writer->finish();
            EXPECT_EQ(file_text(data("chat.env")), std::string("VELA_CHAT_MODEL=") + last) << "on disk at once";
        }
        open();
        EXPECT_EQ(worker_writes() - worker_before, c.on_worker);
        EXPECT_EQ(SettingsWriter::writes_on_this_thread() - here_before, c.here);
        EXPECT_NE(file_text(data("app.ini")).find(std::string("model=") + last), std::string::npos);
        EXPECT_EQ(file_text(data("chat.env")), std::string("VELA_CHAT_MODEL=") + last);
        EXPECT_EQ(m_store.get("VELA_CHAT_MODEL"), last);
    }
    // After a finish the writes are made where they are asked.
    auto const here_before = SettingsWriter::writes_on_this_thread();
    TARN_ASSERT_OK(save_setting(m_settings, m_store, "Chat", "model", "after-close"));
    EXPECT_EQ(SettingsWriter::writes_on_this_thread() - here_before, 2U);
    EXPECT_EQ(file_text(data("chat.env")), "VELA_CHAT_MODEL=after-close");
}

// A write that fails reports, on the posting thread, the error and the document the file kept, unless a later write
// of the file was asked in the meantime.
TEST_F(SettingsBehind, AFailedWriteReportsWhatTheFileKeptUnlessALaterWriteFollows)
{
    auto const before = file_text(data("app.ini"));
    auto const document = m_settings.document();
    std::vector<std::string> reported;
    std::vector<tarn_core::application::IniDocument> held;
    auto const failed = [&](std::string message, tarn_core::application::IniDocument kept) {
        reported.push_back(std::move(message));
        held.push_back(std::move(kept));
    };
    for (bool const later_write : { true, false }) {
        SCOPED_TRACE(later_write ? "a later write follows" : "no later write");
        reported.clear();
        held.clear();
        {
            // Too small for the long model's settings file, as a full disk is.
            test_support::FileSizeLimit const full(before.size() + 20);
            auto const open = hold_worker();
            TARN_ASSERT_OK(m_settings.set("Chat", "model", std::string(200, 'm'), failed));
            open();
            (void)worker_writes();
        }
        EXPECT_EQ(file_text(data("app.ini")), before);
        if (later_write)
            TARN_ASSERT_OK(m_settings.set("Chat", "model", "glm-4-flash", failed));
        run_posted();
        if (later_write) {
            EXPECT_TRUE(reported.empty()) << "the later write decides what the file holds";
            (void)worker_writes();
            run_posted();
            EXPECT_TRUE(reported.empty());
            EXPECT_EQ(file_text(data("app.ini")), before);
            continue;
        }
        ASSERT_EQ(reported.size(), 1U);
        EXPECT_EQ(reported[0],
            "fail to save `model` of `Chat`: fail to write `" + data("app.ini").string() + "`: File too large");
        EXPECT_EQ(held[0], document);
        EXPECT_NE(m_settings.document(), document) << "the settings keep the value until the caller takes it back";
        vela_engine::extension::init::restore_settings(m_settings, m_store, held[0]);
        EXPECT_EQ(m_settings.document(), document);
        EXPECT_EQ(m_store.get("VELA_CHAT_MODEL"), "glm-4-flash");
    }
}

} // namespace
